// The tools at the edges of what they are given: a driver with less than the work needs,
// a standard output that cannot be written or is not a file, odd file names and
// environments, tiny numbers. Each is run as a shell runs it; each failure is one line
// and a failing exit status, and the files are left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/scratch_files.h"
#include "tests/support/demo_process.h"

namespace {

using demotest::oneLine;
using demotest::toolResult;
using scratch::readFile;
using scratch::writeFile;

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
  EXPECT_NE(
      r.err.find("shadowdemo-bench: no floor figures for the map frames: this OpenGL lacks framebuffer objects\n"),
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
    toolResult r = shell(
        "\"$SNAPSHOT\" --technique 'Shadow Volumes' --size 300x400 --light2 0,1,2 --light1 \"$L1\" "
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

// A path that is not a regular file is written straight through, never replaced:
// standard output by any of its names, whatever it leads to (a file opened for
// appending keeps what it held, a pipe gets the bytes), and a FIFO only while a process
// reads it; one that no process reads is refused at once, not waited on.
TEST(ToolFiles, StandardOutputAndFifosAreWrittenThrough) {
  scratch::scratchFolder folder("tool_edges");
  toolResult r = shell("\"$SNAPSHOT\" --technique None --size 300x300 --out \"$DIR/file.png\"", folder.path());
  ASSERT_TRUE(r.exited && r.status == 0) << demotest::describe(r);
  const std::string picture = readFile(folder / "file.png");
  for (const char* name : {"/dev/stdout", "/dev/fd/1", "/proc/self/fd/1"}) {
    SCOPED_TRACE(name);
    r = shell(
        "{ \"$SNAPSHOT\" --technique None --size 300x300 --out \"$NAME\"; echo $? > \"$DIR/status\"; } "
        "| cat > \"$DIR/piped.png\"",
        folder.path(), {std::string("NAME=") + name});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(readFile(folder / "status"), "0\n");
    EXPECT_TRUE(readFile(folder / "piped.png") == picture);
#ifdef BENCH_TOOL
    writeFile(folder / "log.txt", "what was there\n");
    r = shell("\"$BENCH\" $ONE_ROW --csv \"$NAME\" >> \"$DIR/log.txt\"", folder.path(),
              {std::string("ONE_ROW=") + oneBenchRow, std::string("NAME=") + name});
    EXPECT_TRUE(r.exited && r.status == 0) << demotest::describe(r);
    // What was there, the table, then the CSV.
    const std::string log = readFile(folder / "log.txt");
    EXPECT_EQ(log.compare(0, 25, "what was there\nrenderer: "), 0) << log;
    const size_t csv = log.find("\ntechnique,type,resolution,");
    EXPECT_NE(csv, std::string::npos) << log;
    EXPECT_NE(log.find("\nNone,Sphere,", csv), std::string::npos) << log;
    EXPECT_LT(log.find("\nheap allocations: "), csv) << log;
#endif
    std::remove((folder / "piped.png").c_str());
    std::remove((folder / "status").c_str());
    std::remove((folder / "log.txt").c_str());
  }

  ASSERT_EQ(mkfifo((folder / "fifo").c_str(), 0644), 0);
  struct Case {
    const char* script;
  } unread[] = {
      {"\"$SNAPSHOT\" --technique None --size 300x300 --out \"$DIR/fifo\""},
#ifdef BENCH_TOOL
      {"\"$BENCH\" $ONE_ROW --csv \"$DIR/fifo\""},
#endif
  };
  for (const Case& c : unread) {
    SCOPED_TRACE(c.script);
    r = shell(c.script, folder.path(), {std::string("ONE_ROW=") + oneBenchRow}, 60);
    EXPECT_TRUE(r.exited) << demotest::describe(r);
    EXPECT_EQ(r.status, 1) << demotest::describe(r);
    EXPECT_TRUE(oneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("cannot write " + (folder / "fifo") + ": no process reads this FIFO"), std::string::npos)
        << r.err;
  }
  // Read, the FIFO gets the whole file; the benchmark's check before the run keeps it
  // open, so that its reader does not see the end before the CSV comes.
  r = shell(
      "cat \"$DIR/fifo\" > \"$DIR/got.png\" & reader=$!; sleep 0.2;"
      "\"$SNAPSHOT\" --technique None --size 300x300 --out \"$DIR/fifo\"; wait $reader",
      folder.path(), {}, 60);
  EXPECT_TRUE(r.exited && r.status == 0) << demotest::describe(r);
  EXPECT_TRUE(readFile(folder / "got.png") == picture);
#ifdef BENCH_TOOL
  r = shell(
      "cat \"$DIR/fifo\" > \"$DIR/got.csv\" & reader=$!; sleep 0.2;"
      "\"$BENCH\" $ONE_ROW --csv \"$DIR/fifo\"; wait $reader",
      folder.path(), {std::string("ONE_ROW=") + oneBenchRow}, 120);
  EXPECT_TRUE(r.exited && r.status == 0) << demotest::describe(r);
  EXPECT_NE(readFile(folder / "got.csv").find("\nNone,Sphere,"), std::string::npos) << readFile(folder / "got.csv");
#endif
}

// A name as long as the folder takes (255 bytes) is written: the temporary file beside
// it gets a shorter name, never the file itself.
TEST(ToolFiles, TheLongestNameIsWritten) {
  scratch::scratchFolder folder("tool_edges");
  struct Case {
    const char* script;
    const char* suffix;
  } cases[] = {
      {"\"$SNAPSHOT\" --technique None --size 300x300 --out \"$DIR/$NAME\"", ".png"},
#ifdef BENCH_TOOL
      {"\"$BENCH\" $ONE_ROW --csv \"$DIR/$NAME\"", ".csv"},
#endif
  };
  for (const Case& c : cases) {
    for (size_t length : {247, 248, 255}) {
      const std::string name = std::string(length - 4, 'n') + c.suffix;
      SCOPED_TRACE(std::string(c.suffix) + " " + std::to_string(length));
      for (int twice = 0; twice < 2; twice++) {  // made, then replaced
        toolResult r = shell(c.script, folder.path(), {std::string("ONE_ROW=") + oneBenchRow, "NAME=" + name});
        EXPECT_TRUE(r.exited && r.status == 0) << demotest::describe(r);
        EXPECT_EQ(folder.names(), std::vector<std::string>{name});
      }
      std::remove((folder / name).c_str());
    }
  }
}

#ifdef DEMO_PROGRAM
// Two demos in one folder, s pressed in both at once, again and again: every path printed
// is a file of its own, none replaced by another.
TEST(ToolFiles, ScreenshotsOfTwoDemosAtOnceNeverReplaceEachOther) {
  scratch::scratchFolder folder("tool_edges");
  demotest::virtualDisplay display;
  ASSERT_FALSE(display.name().empty());
  // Side by side: a window that another covers draws no frames, and so takes no pictures.
  const char* script = R"sh(
cd "$DIR" || exit 1
"$DEMO" -geometry 630x560+0+0 > paths1 & p1=$!
"$DEMO" -geometry 630x560+640+0 > paths2 & p2=$!
for i in $(seq 600); do
  windows=$(xdotool search --onlyvisible --name "^GLSL Lighting Demo$" 2>/dev/null)
  [ "$(echo $windows | wc -w)" -eq 2 ] && break
  sleep 0.1
done
sleep 1
for k in $(seq 12); do
  for w in $windows; do xdotool windowfocus --sync "$w" key s; done
done
for i in $(seq 600); do
  [ "$(cat paths1 paths2 | wc -l)" -ge 24 ] && break
  sleep 0.1
done
for w in $windows; do xdotool windowfocus --sync "$w" key q; done
wait $p1 && wait $p2
)sh";
  toolResult r = shell(script, folder.path(), {std::string("DEMO=") + DEMO_PROGRAM, "DISPLAY=" + display.name()}, 180);
  EXPECT_TRUE(r.exited && r.status == 0) << demotest::describe(r);
  std::vector<std::string> printed;
  for (const char* list : {"paths1", "paths2"}) {
    std::string text = readFile(folder / list);
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
      printed.push_back(text.substr(start, end - start));
  }
  EXPECT_EQ(printed.size(), 24u);
  std::sort(printed.begin(), printed.end());
  EXPECT_EQ(std::unique(printed.begin(), printed.end()), printed.end());
  std::vector<std::string> pictures;
  for (const std::string& name : folder.names())
    if (name.compare(0, 11, "shadowdemo-") == 0) {
      pictures.push_back(folder / name);
      EXPECT_EQ(readFile(folder / name).compare(0, 4, "\x89PNG"), 0) << name;
    }
  EXPECT_EQ(pictures.size(), 24u);
  EXPECT_EQ(folder.names().size(), 26u);  // no temporary file left
}
#endif

// SIGTERM in the moment the temporary file is made, with threads about (the thread crew's
// and Embree's, which "--errors" and "Exact" start): the file goes, the old one stays,
// and the tool ends by the signal, whichever thread the signal lands in.
TEST(ToolFiles, ASignalAsTheTemporaryFileIsMadeLeavesNoFile) {
  struct Case {
    const char* args;
  } cases[] = {
      {"--errors"},
      {"--compare Exact"},
      {"--technique None"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    scratch::scratchFolder folder("tool_edges");
    writeFile(folder / "out.png", "what was there");
    toolResult r = shell(
        "LD_PRELOAD=\"$SHIM\" SIGNAL_AT_TEMPORARY=\"$DIR/out.png\" exec \"$SNAPSHOT\" $ARGS --size 300x300 "
        "--out \"$DIR/out.png\"",
        folder.path(), {std::string("SHIM=") + SIGNAL_SHIM, std::string("ARGS=") + c.args}, 120);
    EXPECT_EQ(r.signal, SIGTERM) << demotest::describe(r);
    EXPECT_EQ(readFile(folder / "out.png"), "what was there");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.png"});
  }
}

// Out of memory at any point of a large "--errors" picture (the window's buffers, Embree,
// the surface pass's buffers and framebuffer, the rays, the picture): one line naming
// what could not be made and exit status 1, the old file as it was; never an abort.
TEST(ToolMemory, RunningOutIsOneLineAndStatusOne) {
  scratch::scratchFolder folder("tool_edges");
  // Every quarter of a GiB: each limit runs out somewhere else (Embree's device or its
  // threads, the crew's threads, the surface pass, the error view's buffers or its kept
  // scene, the driver at a check), and where moves with what else the machine holds.
  for (double gib = 3.0; gib <= 10.5; gib += 0.25) {
    SCOPED_TRACE(std::to_string(gib) + " GiB");
    writeFile(folder / "out.png", "what was there");
    demotest::toolRequest run{SNAPSHOT_TOOL, {"--errors", "--size", "8192x8192", "--out", folder / "out.png"}, {}};
    run.addressSpace = static_cast<rlim_t>(gib * 1e9);
    toolResult r = demotest::runTool(run, 300);
    ASSERT_TRUE(r.exited) << demotest::describe(r);
    if (r.status == 0) {
      EXPECT_EQ(readFile(folder / "out.png").compare(0, 4, "\x89PNG"), 0);
    } else {
      EXPECT_EQ(r.status, 1) << demotest::describe(r);
      EXPECT_TRUE(oneLine(r.err)) << r.err;
      EXPECT_TRUE(r.err.compare(0, 27, "shadowdemo-snapshot: cannot") == 0) << r.err;
      EXPECT_EQ(readFile(folder / "out.png"), "what was there");
    }
    EXPECT_EQ(folder.names(), std::vector<std::string>{"out.png"});
  }
}
