// The harness that draws the program for the tools and the tests, and the snapshot
// tool and the benchmark run as a user runs them: options, errors, and the files they
// write, which are whole or not there at all.
#include <GL/freeglut.h>
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "app/window/display.h"
#include "app/harness/harness.h"
#include "app/harness/harness_options.h"
#include "app/window/panel.h"
#include "app/settings/settings.h"
#include "app/scene/world.h"
#include "glui/glui.h"
#include "tests/support/demo_process.h"
#include "tests/support/scratch_files.h"

namespace {

SnapshotImage shot(SnapshotOptions o = SnapshotOptions()) { return renderSnapshot(o); }

int byte(const SnapshotImage& img, int x, int y, int c) {
  return img.rgba[(static_cast<size_t>(y) * img.width + x) * 4 + c];
}

}  // namespace

TEST(Snapshot, RotationTakesZToTheDirection) {
  const vec3 dirs[] = {vec3(0, 0, 1),  vec3(0.6f, 0, 0.8f), vec3(1, 0, 0), vec3(0, -1, 0), vec3(0.48f, 0.6f, -0.64f),
                       vec3(0, 0, -1), vec3(0, 0, 5)};
  for (const vec3& d : dirs) {
    SCOPED_TRACE(testing::Message() << d.x << "," << d.y << "," << d.z);
    mat4 m;
    rotationTakingZTo(d, &m[0].x);
    vec3 u = d / d.mag();
    EXPECT_NEAR(m[2].x, u.x, 1e-6);
    EXPECT_NEAR(m[2].y, u.y, 1e-6);
    EXPECT_NEAR(m[2].z, u.z, 1e-6);
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) {
        float dotIJ = m[i].x * m[j].x + m[i].y * m[j].y + m[i].z * m[j].z;
        EXPECT_NEAR(dotIJ, i == j ? 1 : 0, 1e-6);
      }
    vec3 x(m[0].x, m[0].y, m[0].z), y(m[1].x, m[1].y, m[1].z);
    EXPECT_NEAR(x.cross(y).dist(vec3(m[2].x, m[2].y, m[2].z)), 0, 1e-6);  // a rotation, not a mirror
    EXPECT_EQ(m[3].w, 1);
    EXPECT_EQ(m[3].x, 0);
  }
}

TEST(Snapshot, ParsesTheToolsOptions) {
  const char* argv[] = {"tool",        "--technique",
                        "Shadow Maps", "--detail3",
                        "1",           "--resolution=Low",
                        "--type",      "2",
                        "--animate",   "Slow",
                        "--frames",    "4",
                        "--size",      "640x480",
                        "--distance",  "2.5",
                        "--zoom",      "0.1",
                        "--light1",    "0,0,2",
                        "--view",      "1,0,1",
                        "--window",    "--out",
                        "x.png",       "--compare",
                        "Penumbra",    "--compare-resolution",
                        "med"};
  SnapshotOptions o;
  std::string out;
  toolOptionTable table = settingsOptions(o);
  table.push_back(pathOption("--out", &out, ""));
  std::string err;
  bool help = false;
  ASSERT_TRUE(parseToolOptions(table, sizeof argv / sizeof *argv, const_cast<char**>(argv), help, err)) << err;
  EXPECT_FALSE(help);
  EXPECT_EQ(o.technique, 5);
  EXPECT_EQ(o.detail1, 0);
  EXPECT_EQ(o.detail3, 1);
  EXPECT_EQ(o.resolution, 2);
  EXPECT_EQ(o.type, 2);
  EXPECT_EQ(o.animate, 2);
  EXPECT_EQ(o.frames, 4);
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 480);
  EXPECT_FLOAT_EQ(o.distance, 2.5f);
  EXPECT_FLOAT_EQ(o.zoom, 0.1f);
  EXPECT_TRUE(o.setLight1);
  EXPECT_FALSE(o.setLight2);
  EXPECT_FLOAT_EQ(o.light1.z, 1);  // normalised
  EXPECT_TRUE(o.setView);
  EXPECT_NEAR(o.view.x, std::sqrt(0.5), 1e-6);
  EXPECT_TRUE(o.window);
  EXPECT_EQ(out, "x.png");
  EXPECT_EQ(o.compare, 7);  // the "Compare:" list's index: "Off" comes first
  EXPECT_EQ(o.compareResolution, 1);
}

TEST(Snapshot, EveryCallSetsEverySetting) {
  SnapshotOptions o;
  o.technique = 2;
  o.detail1 = o.detail2 = o.detail3 = 1;
  o.resolution = 1;
  o.type = 3;
  o.distance = 5;
  o.zoom = 2;
  o.setLight1 = o.setLight2 = o.setView = true;
  o.light1 = vec3(0.6f, 0, 0.8f);
  o.light2 = vec3(0, 0.6f, 0.8f);
  o.view = vec3(1, 0, 0);
  o.compare = 2;
  o.compareResolution = 2;
  shot(o);
  EXPECT_EQ(compare_mode, 2);
  EXPECT_NEAR(mainObject->lightDir.x, 0.6, 1e-6);
  EXPECT_NEAR(mainObject->lightDir2.y, 0.6, 1e-6);
  gui_modelMat[3].x = 7;  // as if the Model ball had been dragged

  shot();  // the defaults again
  EXPECT_EQ(shadow_mode, 4);
  EXPECT_EQ(shadow_detail1 + shadow_detail2 + shadow_detail3, 0);
  EXPECT_EQ(shadowmap_res, 0);
  EXPECT_EQ(compare_mode, 0);
  EXPECT_EQ(compare_res, 0);
  EXPECT_EQ(model_mode, 0);
  EXPECT_EQ(model_anim, 0);
  EXPECT_EQ(cameraDist, 3.0f);
  EXPECT_EQ(cameraZoom, 0.5f);
  for (const mat4* m : {&gui_modelMat, &gui_viewMat, &light1Mat, &light2Mat})
    for (int i = 0; i < 16; i++) EXPECT_EQ((&(*m)[0].x)[i], i % 5 == 0 ? 1.0f : 0.0f);
  EXPECT_EQ(mainObject->lightDir.z, 1);
  EXPECT_STREQ(panel.shadows->curr_text(), "Shadow Volumes");  // the panel shows the variable
}

namespace {

using ToolRun = demotest::toolResult;

// Runs a built tool through the shell; `prefix` goes before it on the command line
// (an environment change, or a limit such as "ulimit -f 8;").
ToolRun runTool(const char* tool, const std::string& args, const std::string& prefix = "") {
  return demotest::runTool({"/bin/sh", {"-c", prefix + " '" + tool + "' " + args}, {}});
}

ToolRun runTool(const std::string& args, const std::string& prefix = "") {
  return runTool(SNAPSHOT_TOOL, args, prefix);
}

using scratch::readFile;
using scratch::writeFile;

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

bool fileExists(const std::string& p) { return std::ifstream(p).good(); }

}  // namespace

TEST(SnapshotTool, RejectsBadOptionsWithOneLineAndNoFile) {
  std::string out = testing::TempDir() + "snapshot_tool_bad_" + std::to_string(getpid()) + ".png";
  struct Case {
    const char* args;
    const char* named;  // what the line must name
  } cases[] = {
      {"--bogus", "--bogus"},
      {"--technique Shadows", "--technique"},
      {"--technique 7", "--technique"},
      {"--detail2 2", "--detail2"},
      {"--resolution Ultra", "--resolution"},
      {"--type Cube", "--type"},
      {"--animate Medium", "--animate"},
      {"--frames 0", "--frames"},
      {"--frames 2x", "--frames"},
      {"--size 900", "--size"},
      {"--size 0x100", "--size"},
      {"--distance 20", "--distance"},
      {"--zoom nan", "--zoom"},
      {"--light1 1,2", "--light1"},
      {"--view 0,0,0", "--view"},
      {"--light2", "--light2"},
      {"--window=1", "--window"},
      {"--compare Split", "--compare"},
      {"--compare 9", "--compare"},
      {"--compare-resolution 3", "--compare-resolution"},
      {"--out ''", "--out"},
      {"--help=1", "--help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::remove(out.c_str());
    ToolRun r = runTool(std::string(c.args) + " --out '" + out + "'");
    EXPECT_EQ(r.status, 2);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_FALSE(fileExists(out));
  }
}

TEST(SnapshotTool, NeedsADisplay) {
  std::string out = testing::TempDir() + "snapshot_tool_nodisplay_" + std::to_string(getpid()) + ".png";
  std::remove(out.c_str());
  ToolRun r = runTool("--out '" + out + "'", "env -u DISPLAY");
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err, "shadowdemo-snapshot: no X display: DISPLAY is not set\n");
  EXPECT_FALSE(fileExists(out));

  // A display that will not take it: Xlib says why, and freeglut's own line names it.
  demotest::virtualDisplay refusing(true);
  ASSERT_FALSE(refusing.name().empty());
  r = runTool("--out '" + out + "'", "DISPLAY=" + refusing.name());
  EXPECT_NE(r.status, 0);
  EXPECT_EQ(r.err,
            "Authorization required, but no authorization protocol specified\n\n"
            "freeglut (shadowdemo-snapshot): failed to open display '" +
                refusing.name() + "'\n");
  EXPECT_FALSE(fileExists(out));
}

// scripts/run.sh names its pictures from this list: the "Shadows:" entries in order,
// printed without a display.
TEST(SnapshotTool, ListsTheTechniquesWithoutADisplay) {
  FILE* out = popen(("env -u DISPLAY '" + std::string(SNAPSHOT_TOOL) + "' --list-techniques").c_str(), "r");
  ASSERT_NE(out, nullptr);
  std::string listed;
  char buf[256];
  while (std::fgets(buf, sizeof buf, out)) listed += buf;
  EXPECT_EQ(pclose(out), 0);
  EXPECT_EQ(listed,
            "None\nDecal\nProjected (no stencil)\nProjected (stencil)\nShadow Volumes\nShadow Maps\n"
            "Penumbra Limit Maps\n");
}

TEST(SnapshotTool, WritesThePictureTopRowFirst) {
  std::string out = testing::TempDir() + "snapshot_tool_ok_" + std::to_string(getpid()) + ".png";
  std::remove(out.c_str());
  ToolRun r = runTool("--technique None --size 400x600 --out '" + out + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  int w = 0, h = 0, n = 0;
  std::ifstream in(out, std::ios::binary);
  std::vector<unsigned char> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(png.empty());
  unsigned char* pixels = stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &n, 4);
  ASSERT_NE(pixels, nullptr);

  // The same frame drawn here, in GL's bottom-up order.
  SnapshotOptions o;
  o.technique = 0;
  o.width = 400;
  o.height = 600;
  SnapshotImage img = shot(o);
  ASSERT_EQ(w, img.width);
  ASSERT_EQ(h, img.height);
  size_t differing = 0;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (int c = 0; c < 3; c++)
        if (pixels[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + c] != byte(img, x, y, c)) differing++;
  EXPECT_EQ(differing, 0u);
  stbi_image_free(pixels);
  std::remove(out.c_str());
}

// A write that fails, and writes through symbolic links: see the tools' failures.
TEST(SnapshotTool, ReplacesTheOldFileWhole) {
  scratch::scratchFolder folder("tool_files");
  writeFile(folder / "old.png", "the picture that was there");
  chmod((folder / "old.png").c_str(), 0640);
  ToolRun r = runTool("--technique None --size 300x300 --out '" + (folder / "old.png") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(startsWith(readFile(folder / "old.png"), "\x89PNG\r\n"));
  EXPECT_EQ(folder.names(), std::vector<std::string>{"old.png"});
  struct stat st;
  ASSERT_EQ(stat((folder / "old.png").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the old file's permissions
}

// A whole-window picture of a window taller than the screen is the 3-D view above the
// panel, both complete: the same view as without --window, the same panel as in a
// window that fits.
TEST(SnapshotTool, WholeWindowTallerThanTheScreenKeepsItsPanel) {
  shot();
  const int tall = glutGet(GLUT_SCREEN_HEIGHT) + 300;
  scratch::scratchFolder folder("tool_files");
  ToolRun r = runTool("--window --size 900x" + std::to_string(tall) + " --out '" + (folder / "tall.png") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string png = readFile(folder / "tall.png");
  int w = 0, h = 0, n = 0;
  unsigned char* pixels = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.data()),
                                                static_cast<int>(png.size()), &w, &h, &n, 4);
  ASSERT_NE(pixels, nullptr);
  ASSERT_EQ(w, 900);
  ASSERT_EQ(h, tall);

  SnapshotOptions o;
  o.window = true;
  SnapshotImage fits = shot(o);
  o.window = false;
  o.height = tall;
  SnapshotImage view = shot(o);
  const int panelH = glui->get_height();
  ASSERT_EQ(view.height, tall - panelH);
  size_t panelDiffers = 0, viewDiffers = 0;
  for (int y = 0; y < tall; y++)  // y from the bottom; the file's rows run top-down
    for (int x = 0; x < 900; x++)
      for (int c = 0; c < 3; c++) {
        int got = pixels[(static_cast<size_t>(tall - 1 - y) * w + x) * 4 + c];
        if (y < panelH)
          panelDiffers += got != byte(fits, x, y, c);
        else
          viewDiffers += got != byte(view, x, y - panelH, c);
      }
  stbi_image_free(pixels);
  // The panel's read-only lines show this process's frame times, not the tool's; all
  // the rest of it is the same. A panel cut off or not drawn differs almost everywhere.
  EXPECT_LT(panelDiffers, 900u * panelH * 3 / 50) << "of " << 900 * panelH * 3;
  EXPECT_EQ(viewDiffers, 0u);
}

// Each tool's page shows its --help text as it is.
TEST(ToolHelp, TheToolsPagesShowWhatHelpPrints) {
  struct Tool {
    const char* path;
    const char* page;
  };
#ifdef BENCH_TOOL
  const Tool tools[] = {{SNAPSHOT_TOOL, DOCS_DIR "/snapshot-tool.md"}, {BENCH_TOOL, DOCS_DIR "/benchmark.md"}};
#else
  const Tool tools[] = {{SNAPSHOT_TOOL, DOCS_DIR "/snapshot-tool.md"}};
#endif
  for (const Tool& t : tools) {
    SCOPED_TRACE(t.page);
    const char* tool = t.path;
    const std::string page = readFile(t.page);
    ASSERT_FALSE(page.empty());
    std::string name = tool;
    name = name.substr(name.rfind('/') + 1);
    const std::string marker = "<!-- " + name + " --help -->\n```text\n";
    size_t start = page.find(marker);
    ASSERT_NE(start, std::string::npos) << "no block after " << marker;
    start += marker.size();
    std::string shown = page.substr(start, page.find("```", start) - start);

    std::string printed;
    FILE* p = popen(("'" + std::string(tool) + "' --help").c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[4096];
    while (size_t n = std::fread(buf, 1, sizeof buf, p)) printed.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(shown, printed);
  }
}

#ifdef BENCH_TOOL
// ---------------------------------------------------------------------------------
// The benchmark's command line and files (one short row: "None" with spheres).

namespace {

ToolRun runBench(const std::string& args, const std::string& prefix = "") {
  return runTool(BENCH_TOOL, "--technique None --type Sphere --frames 1 --warmup 0 " + args, prefix);
}

}  // namespace

TEST(BenchTool, RejectsBadOptionsWithOneLine) {
  scratch::scratchFolder folder("tool_files");
  struct Case {
    std::string args;
    const char* named;
  } cases[] = {
      {"--bogus", "--bogus"},
      {"--frames 0", "--frames"},
      {"--warmup -1", "--warmup"},
      {"--technique Shadow", "--technique"},  // "Shadow Volumes" or "Shadow Maps"?
      {"--model Cube", "--model"},
      {"--csv ''", "--csv"},
      {"--json=", "--json"},
      {"--options=1", "--options"},
      {"--keep-heap --glibc-heap", "--keep-heap"},
      {"--csv", "--csv"},  // the two files named as one: see the tools' failures
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    ToolRun r = runBench(c.args);
    EXPECT_EQ(r.status, 2);
    ASSERT_FALSE(r.err.empty());
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;  // exactly one line
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(folder.names().empty());
}

// Both files whole (their failed writes: see the tools' failures).
TEST(BenchTool, WritesItsFilesWhole) {
  scratch::scratchFolder folder("tool_files");
  ToolRun r = runBench("--csv '" + (folder / "r.csv") + "' --json '" + (folder / "r.json") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(startsWith(readFile(folder / "r.csv"), "technique,type,resolution,"));
  EXPECT_TRUE(startsWith(readFile(folder / "r.json"), "{\n  \"renderer\": "));
  EXPECT_EQ(folder.names(), (std::vector<std::string>{"r.csv", "r.json"}));
}

// The comma-separated fields of the CSV line that starts with `start`; empty if none does.
std::vector<std::string> csvRow(const std::string& csv, const std::string& start) {
  std::vector<std::string> fields;
  for (size_t at = 0; at < csv.size();) {
    size_t end = csv.find('\n', at);
    if (end == std::string::npos) end = csv.size();
    const std::string line = csv.substr(at, end - at);
    at = end + 1;
    if (line.rfind(start, 0) != 0) continue;
    for (size_t from = 0;;) {
      const size_t comma = line.find(',', from);
      fields.push_back(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      if (comma == std::string::npos) return fields;
      from = comma + 1;
    }
  }
  return fields;
}

TEST(BenchTool, TimesTheErrorViewStillMovingAndBesideExactAndNoRateOfAKeptAnswer) {
  scratch::scratchFolder folder("tool_files");
  ToolRun r = runTool(
      BENCH_TOOL, "--technique None --type Sphere --frames 1 --warmup 2 --exact --csv '" + (folder / "r.csv") + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string csv = readFile(folder / "r.csv");
  // technique, type, resolution, maps, view, false_pct, missed_pct, wrong_pct, median_ms, p90_ms, fps, ...
  for (const char* motion : {"still,errors", "moving,errors", "moving,errors+exact"}) {
    SCOPED_TRACE(motion);
    const std::vector<std::string> row = csvRow(csv, std::string("None,Sphere,-,") + motion + ",");
    ASSERT_GT(row.size(), 10u) << csv;
    EXPECT_EQ(row[6], "100.000");  // "None" misses every shadow
    EXPECT_GT(std::stod(row[8]), 0.0);
  }
  // The rays' rows: a rate of the casts, and none where every frame kept the answer.
  const std::vector<std::string> cast = csvRow(csv, "Exact (ray cast),Sphere,-,cast,");
  const std::vector<std::string> kept = csvRow(csv, "Exact (ray cast),Sphere,-,kept,");
  ASSERT_GT(cast.size(), 10u) << csv;
  ASSERT_GT(kept.size(), 10u) << csv;
  EXPECT_NEAR(std::stod(cast[10]), 1e3 / std::stod(cast[8]), 1.0);
  EXPECT_EQ(kept[10], "");
}
// --light1 and --light2 set every row's lights as the snapshot tool sets its own: the
// row of "Shadow Volumes" under lights apart has the error figures the snapshot tool
// prints for them, which differ from those of the start-up lights.
TEST(BenchTool, RowsTakeTheLightsGiven) {
  scratch::scratchFolder folder("tool_files");
  const std::string lights = "--light1 0.6,0.2,0.77 --light2 -0.5,0.4,0.77";
  // The row's false and missed shares, to one decimal as the snapshot tool prints them.
  auto benchFigures = [&](const std::string& args) {
    ToolRun r =
        runTool(BENCH_TOOL, "--technique 'Shadow Volumes' --type Sphere --frames 1 --warmup 0 --no-error-rows " + args +
                                " --csv '" + (folder / "r.csv") + "'");
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> row = csvRow(readFile(folder / "r.csv"), "Shadow Volumes,Sphere,-,-,plain,");
    if (row.size() < 7) return std::string("no row");
    char text[64];
    std::snprintf(text, sizeof text, "false %.1f%%  missed %.1f%%", std::stod(row[5]), std::stod(row[6]));
    return std::string(text);
  };
  ToolRun shot = runTool("--technique 'Shadow Volumes' --errors " + lights + " --out '" + (folder / "s.png") + "' > '" +
                         (folder / "s.txt") + "'");
  ASSERT_EQ(shot.status, 0) << shot.err;
  const std::string apart = benchFigures(lights);
  EXPECT_EQ(apart + "\n", readFile(folder / "s.txt"));
  EXPECT_NE(apart, benchFigures(""));
}

// The soft rows' keys after the line that starts with `header`, up to the next empty
// line: the technique (its column 24 wide) and the words after it up to `words` of them.
std::vector<std::string> sectionRows(const std::string& out, const std::string& header, int words) {
  std::vector<std::string> rows;
  size_t at = out.find("\n" + header);
  if (at == std::string::npos) return rows;
  at = out.find('\n', at + 1);      // the section's first line
  at = out.find('\n', at + 1) + 1;  // past the column names
  for (size_t end; at < out.size() && out[at] != '\n'; at = end + 1) {
    end = out.find('\n', at);
    const std::string line = out.substr(at, end - at);
    std::string key = line.substr(0, line.find_last_not_of(' ', 23) + 1), word;
    std::istringstream rest(line.substr(24));
    for (int i = 0; i < words && rest >> word; ++i) key += " " + word;
    rows.push_back(key);
  }
  return rows;
}

// --soft adds every filter of the map techniques asked for at light sizes 0, 2 and 5,
// of the types asked for only, with error figures, and with the exact rows those of the
// exact penumbra at 2 and 5; without it nothing of them.
TEST(BenchTool, SoftRowsFollowTheTechniqueAndTypeFilters) {
  scratch::scratchFolder folder("tool_files");
  auto soft = [](const std::string& technique, const std::string& type) {
    std::vector<std::string> rows;
    for (const char* size : {"0", "2", "5"})
      for (const char* filter : {"Off", "PCF", "PCSS", "VSM"})
        rows.push_back(technique + " " + type + " " + filter + " " + size);
    return rows;
  };
  struct Case {
    std::string args;
    std::vector<std::string> softRows, exactRows;
    std::string technique, type;  // of the soft rows
  } cases[] = {
      {"--technique 'Shadow Maps' --type Torus", {}, {}, "", ""},
      {"--soft --technique 'Shadow Maps' --type Torus", soft("Shadow Maps", "Torus"), {}, "Shadow Maps", "Torus"},
      {"--soft --technique 'None,Penumbra Limit Maps' --type Sphere --exact",
       soft("Penumbra Limit Maps", "Sphere"),
       {"Exact (ray cast) Sphere 2 moving", "Exact (ray cast) Sphere 2 still", "Exact (ray cast) Sphere 5 moving",
        "Exact (ray cast) Sphere 5 still"},
       "Penumbra Limit Maps",
       "Sphere"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = folder / "out.txt";
    ToolRun r = runTool(BENCH_TOOL, "--frames 1 --warmup 0 --no-error-rows " + c.args + " > '" + out + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string text = readFile(out);
    EXPECT_EQ(sectionRows(text, "soft shadows:", 3), c.softRows) << text;
    EXPECT_EQ(sectionRows(text, "exact penumbra,", 3), c.exactRows) << text;
    // Every soft row has its error figures; a still exact penumbra row its full count.
    if (!c.softRows.empty()) {
      EXPECT_EQ(text.find("      -       -", text.find("\nsoft shadows:")), std::string::npos) << text;
    }
    if (!c.exactRows.empty()) {
      EXPECT_NE(text.find("    256\n"), std::string::npos) << text;
    }
    // "Off" at size 0 is the table's own scene at the start-up resolution: the same
    // figures as its still row at "High", whatever rows ran before.
    if (!c.softRows.empty()) {
      // The words of the line of `text` whose words after the technique start with `key`.
      auto words = [&](size_t from, const std::vector<std::string>& key) {
        std::istringstream lines(text.substr(from));
        for (std::string line; std::getline(lines, line);) {
          if (line.compare(0, c.technique.size(), c.technique) != 0 || line.size() < 24) continue;
          std::istringstream rest(line.substr(24));
          std::vector<std::string> w;
          for (std::string word; rest >> word;) w.push_back(word);
          if (w.size() >= key.size() && std::equal(key.begin(), key.end(), w.begin())) return w;
        }
        return std::vector<std::string>();
      };
      const std::vector<std::string> table = words(0, {c.type, "High", "still", "plain"});
      const std::vector<std::string> off = words(text.find("\nsoft shadows:"), {c.type, "Off", "0"});
      ASSERT_GE(table.size(), 6u) << text;
      ASSERT_GE(off.size(), 5u) << text;
      EXPECT_EQ(off[3], table[4]) << "false%\n" << text;
      EXPECT_EQ(off[4], table[5]) << "missed%\n" << text;
    }
  }
}
#endif  // BENCH_TOOL
