// shadowdemo-snapshot: frames of the demo, with given settings, and the last one as a PNG file.
#include <cstdio>
#include <string>

#include "app/frame/error_view.h"
#include "app/exact/exact_support.h"
#include "app/exact/exact_visibility.h"
#include "app/files/png_file.h"
#include "app/harness/harness.h"
#include "app/techniques/map_filters.h"
#include "app/harness/harness_options.h"
#include "app/harness/tool_end.h"
#include "app/window/panel.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "glui/glui.h"

namespace {

// The frames and the picture: the exit status.
int drawAndWrite(const SnapshotOptions& opts, const std::string& out) {
  if (opts.filter != filterOff) {
    // Whether the driver runs the filter, as the panel greys it.
    harnessStart(opts.width, opts.height);
    if (*mapFilterMissing(opts.filter)) {
      std::fprintf(stderr, "shadowdemo-snapshot: --filter %s cannot be drawn: the driver lacks %s\n",
                   shadow_filter_names[opts.filter], mapFilterMissing(opts.filter));
      return 2;
    }
  }
  if (opts.errors || opts.compare == compareExact) {
    // Both need exact visibility, which start-up found this driver can or cannot run.
    harnessStart(opts.width, opts.height);
    if (!exactVisibilityAvailable()) {
      std::fprintf(stderr, "shadowdemo-snapshot: %s cannot be drawn: %s\n",
                   opts.errors ? "--errors" : "--compare Exact", exactVisibilityUnavailable().c_str());
      return 2;
    }
  }
  SnapshotImage img = renderSnapshot(opts);
  if (img.width <= 0 || img.height <= 0) {
    std::fprintf(stderr,
                 "shadowdemo-snapshot: the 3-D view is empty: a %dx%d window is no taller than the panel (%d pixels)\n",
                 opts.width, opts.height, glui->get_height());
    return 1;
  }
  if (opts.window) {
    std::string problem = wholeWindowProblem();
    if (!problem.empty()) {
      std::fprintf(stderr, "shadowdemo-snapshot: --window --size %dx%d cannot be drawn whole: %s\n", opts.width,
                   opts.height, problem.c_str());
      return 2;
    }
  }
  if (opts.errors) {
    const errorPicture& e = lastErrorPicture();
    char line[2][64] = {};
    for (int side = 0; side < (e.split ? 2 : 1); side++)
      formatErrorLine(e.sides[side], e.split ? (side ? "R " : "L ") : "", line[side], sizeof line[side]);
    std::printf(e.split ? "%s  %s" : "%s", line[0], line[1]);
    // With disc lights, the rays per pixel and light of the exact penumbra compared with.
    if (opts.lightSize > 0) std::printf("  %d rays", exactVisibilityStats().held);
    std::printf("\n");
    // The figures are the answer asked for: lost, the picture is not written either.
    endUnlessStandardOutputWritten("shadowdemo-snapshot");
  }
  std::string error;
  if (!writePng(out, img.width, img.height, img.rgba.data(), error)) {
    std::fprintf(stderr, "shadowdemo-snapshot: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  SnapshotOptions opts;
  std::string out = "snapshot.png";
  toolOptionTable table = settingsOptions(opts);
  table.push_back(pathOption("--out", &out, "the PNG file written"));
  table.push_back(flagOption("--errors", &opts.errors,
                             "\"Show errors\": the picture tinted where its shadows are wrong, and the shares of false "
                             "and missed shadow pixels printed on one line"));
  bool list = false;
  table.push_back(flagOption("--list-techniques", &list,
                             "print the \"Shadows:\" entries, one a line in the list's order, and draw nothing"));

  parseToolCommandLine("shadowdemo-snapshot", "Draws frames of the shadow demo and writes the last one as a PNG.",
                       table, argc, argv);
  if (list) {
    for (const techniqueEntry& t : techniqueTable) std::printf("%s\n", t.name);
    endUnlessStandardOutputWritten("shadowdemo-snapshot");
    return 0;
  }
  const int status = drawAndWrite(opts, out);
  // The work is done, with everything the program keeps still held: a sanitizer build's
  // leak check is made now, as the demo makes it when its window closes.
  leakCheckNow();
  return status;
}
