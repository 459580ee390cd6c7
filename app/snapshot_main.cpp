// shadowdemo-snapshot: one frame of the demo, with given settings, as a PNG file.
#include <cstdio>
#include <string>

#include "app/snapshot.h"
#include "glui/glui.h"
#include "app/main.h"

// Parses, renders, then writes, stopping at the first failure: returns 2 for a bad command line, 1
// for an empty picture or a failed write, 0 otherwise.
int main(int argc, char** argv) {
  SnapshotOptions opts;
  std::string error;
  if (!parseSnapshotArgs(argc, argv, opts, error)) {
    std::fprintf(stderr, "shadowdemo-snapshot: %s\n", error.c_str());
    return 2;
  }
  // Answered before renderSnapshot starts the program, so help needs no window.
  if (opts.help) {
    std::fputs(snapshotUsage(), stdout);
    return 0;
  }
  SnapshotImage img = renderSnapshot(opts);
  if (img.width <= 0 || img.height <= 0) {
    // The panel's height can be read here because renderSnapshot has already started the program.
    std::fprintf(stderr, "shadowdemo-snapshot: the 3-D view is empty: a %dx%d window is no taller than the panel (%d pixels)\n",
                 opts.width, opts.height, glui->get_height());
    return 1;
  }
  if (!writeSnapshotPng(img, opts.out)) {
    std::fprintf(stderr, "shadowdemo-snapshot: cannot write %s\n", opts.out.c_str());
    return 1;
  }
  return 0;
}
