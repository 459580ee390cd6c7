// The tools at the edges of what they are given: a driver with less than the work needs,
// a standard output that cannot be written or is not a file, odd file names and
// environments, tiny numbers. Each is run as a shell runs it; each failure is one line
// and a failing exit status, and the files are left as they were.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scratch_files.h"
#include "tests/support/demo_process.h"

namespace {

using scratch::readFile;
using scratch::writeFile;
using demotest::oneLine;
using demotest::toolResult;

// `script` run by /bin/sh, the tools' paths in $SNAPSHOT, $BENCH and $FLOOR, the
// scratch folder in $DIR; its standard output is thrown away unless the script sends it
// somewhere.
toolResult shell(const std::string& script, const std::string& dir, std::vector<std::string> env = {},
                 int timeoutSeconds = 300) {
  env.push_back(std::string("SNAPSHOT=") + SNAPSHOT_TOOL);
#ifdef BENCH_TOOL
  env.push_back(std::string("BENCH=") + BENCH_TOOL);
  env.push_back(std::string("FLOOR=") + FLOOR_TOOL);
#endif
  env.push_back("DIR=" + dir);
  return demotest::runTool({"/bin/sh", {"-c", script}, env}, timeoutSeconds);
}

const char* const oneBenchRow = "--frames 1 --warmup 0 --technique None --type Sphere --no-error-rows";

}  // namespace

#ifdef BENCH_TOOL
// Without framebuffer objects the floor's map frame cannot be drawn: the benchmark and
// the floor leave it out with one line and run the rest.
TEST(ToolDrivers, TheFloorsMapFrameIsLeftOutWithoutFramebufferObjects) {
  scratch::scratchFolder folder("tool_edges");
  const std::vector<std::string> noFbo = {"MESA_EXTENSION_OVERRIDE=-GL_ARB_framebuffer_object"};
  // "Projected (no stencil)" is compared with the floor's map frame, "None" with its None.
  toolResult r = shell(
      "\"$BENCH\" --frames 1 --warmup 0 --technique 'None,Projected (no stencil)' --type Sphere --csv \"$DIR/r.csv\"",
      folder.path(), noFbo);
  ASSERT_TRUE(r.exited && r.status == 0) << demotest::describe(r);
  EXPECT_NE(r.err.find("shadowdemo-bench: no floor figures for the map frames: this OpenGL lacks framebuffer objects\n"),
            std::string::npos)
      << r.err;
  const std::string csv = readFile(folder / "r.csv");
  // technique,type,resolution,maps,view,false,missed,wrong,median,p90,fps,x None,floor_ms,...
  auto floorField = [&](const std::string& technique) {
    const size_t at = csv.find("\n" + technique + ",Sphere,");
    if (at == std::string::npos) return std::string("no row");
    size_t start = at + 1;
    for (int comma = 0; comma < 12; comma++) start = csv.find(',', start) + 1;
    return csv.substr(start, csv.find(',', start) - start);
  };
  EXPECT_NE(floorField("None"), "") << csv;
  EXPECT_NE(floorField("None"), "no row") << csv;
  EXPECT_EQ(floorField("Projected (no stencil)"), "") << csv;

  r = shell("\"$FLOOR\" --frames 1 > \"$DIR/floor.txt\"", folder.path(), noFbo);
  ASSERT_TRUE(r.exited && r.status == 0) << demotest::describe(r);
  EXPECT_EQ(r.err, "shadowdemo-floor: no map frames: this OpenGL lacks framebuffer objects\n");
  // Each type's line: the None median, "-" for the maps.
  const std::string table = readFile(folder / "floor.txt");
  for (const char* type : {"Sphere", "Teapot", "Torus"}) {
    const size_t at = table.find(std::string("\n") + type + " ");
    ASSERT_NE(at, std::string::npos) << table;
    const std::string line = table.substr(at + 1, table.find('\n', at + 1) - at - 1);
    EXPECT_EQ(line.substr(line.size() - 2), " -") << line;
  }
}
#endif

// A standard output that cannot be written (a full device, a closed one) fails the tool
// that prints to it, with one line and exit status 1; the picture is then not written.
// A tool that prints nothing does not mind a closed one.
TEST(ToolStandardOutput, AFailedStandardOutputIsOneLineAndStatusOne) {
  scratch::scratchFolder folder("tool_edges");
  struct Case {
    const char* script;
    int status;
    const char* reason;
  } cases[] = {
      {"\"$SNAPSHOT\" --errors --size 300x300 --out \"$DIR/x.png\" > /dev/full", 1, "No space left on device"},
      {"\"$SNAPSHOT\" --errors --size 300x300 --out \"$DIR/x.png\" >&-", 1, "Bad file descriptor"},
      {"\"$SNAPSHOT\" --help > /dev/full", 1, "No space left on device"},
      {"\"$SNAPSHOT\" --list-techniques > /dev/full", 1, "No space left on device"},
      {"\"$SNAPSHOT\" --list-techniques >&-", 1, "Bad file descriptor"},
      {"\"$SNAPSHOT\" --size 300x300 --out \"$DIR/x.png\" >&-", 0, nullptr},
#ifdef BENCH_TOOL
      {"\"$BENCH\" $ONE_ROW --csv \"$DIR/x.png\" > /dev/full", 1, "No space left on device"},
      {"\"$BENCH\" $ONE_ROW --csv \"$DIR/x.png\" >&-", 1, "Bad file descriptor"},
      {"\"$BENCH\" --help > /dev/full", 1, "No space left on device"},
      {"\"$FLOOR\" --frames 1 > /dev/full", 1, "No space left on device"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.script);
    writeFile(folder / "x.png", "what was there");
    toolResult r = shell(c.script, folder.path(), {std::string("ONE_ROW=") + oneBenchRow});
    EXPECT_TRUE(r.exited) << demotest::describe(r);
    EXPECT_EQ(r.status, c.status) << demotest::describe(r);
    if (c.reason) {
      EXPECT_TRUE(oneLine(r.err)) << r.err;
      EXPECT_NE(r.err.find(std::string(": cannot write standard output: ") + c.reason + "\n"), std::string::npos)
          << r.err;
      EXPECT_EQ(readFile(folder / "x.png"), "what was there");
    } else {
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"x.png"});
  }
}

#ifdef BENCH_TOOL
// What the benchmark records from the environment is valid JSON whatever it holds, and
// its table's header stays one line per entry, control characters shown as '?'.
TEST(ToolStandardOutput, ControlCharactersFromTheEnvironmentAreEscaped) {
  scratch::scratchFolder folder("tool_edges");
  toolResult r = shell("\"$BENCH\" $ONE_ROW --json \"$DIR/r.json\" > \"$DIR/table.txt\"", folder.path(),
                       {std::string("ONE_ROW=") + oneBenchRow, "LP_NUM_THREADS=2\t\n\x01\"\\\xff"});
  ASSERT_TRUE(r.exited && r.status == 0) << demotest::describe(r);
  const std::string json = readFile(folder / "r.json");
  EXPECT_NE(json.find("\n  \"lp_num_threads\": \"2\\u0009\\u000a\\u0001\\\"\\\\\\ufffd\",\n"), std::string::npos)
      << json;
  // Raw control characters: only the newlines between its lines.
  size_t raw = 0;
  for (char c : json) raw += c != '\n' && static_cast<unsigned char>(c) < 0x20;
  EXPECT_EQ(raw, 0u) << json;
  const std::string table = readFile(folder / "table.txt");
  EXPECT_NE(table.find("\nthreads:  "), std::string::npos) << table;
  EXPECT_NE(table.find("LP_NUM_THREADS 2???\"\\\xff; load average"), std::string::npos) << table;
}
#endif

// A direction is taken at any scale, down to the least double there is.
TEST(ToolOptions, TinyDirectionsAreTaken) {
  scratch::scratchFolder folder("tool_edges");
  auto picture = [&](const std::string& light1) {
    toolResult r = shell("\"$SNAPSHOT\" --technique 'Shadow Volumes' --size 300x400 --light2 0,1,2 --light1 \"$L1\" "
                         "--out \"$DIR/p.png\"",
                         folder.path(), {"L1=" + light1});
    EXPECT_TRUE(r.exited && r.status == 0) << light1 << ": " << demotest::describe(r);
    const std::string png = readFile(folder / "p.png");
    std::remove((folder / "p.png").c_str());
    return png;
  };
  struct Case {
    const char *tiny, *same;
  } cases[] = {
      {"1e-308,0,1e-308", "1,0,1"},
      {"1e-310,0,1e-310", "1,0,1"},
      {"4.9e-324,0,4.9e-324", "1,0,1"},
      {"-0,0,2.5e-320", "0,0,1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tiny);
    const std::string reference = picture(c.same);
    ASSERT_EQ(reference.compare(0, 4, "\x89PNG"), 0);
    EXPECT_TRUE(picture(c.tiny) == reference);
  }
}
