// The snapshot tool and the benchmark when something goes wrong around them: a window
// closed before the work is done, odd paths for their files, odd values. Each failure is
// one line and a failing exit status, and the files are left as they were.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/demo_process.h"
#include "tests/support/scratch_files.h"

namespace {

using demotest::describe;
using demotest::oneLine;

using scratch::readFile;
using scratch::writeFile;

}  // namespace

// Closed by the window manager once it has drawn, long before its last frame.
TEST(ToolWindow, ClosedBeforeTheWorkIsDoneSaysSoAndWritesNothing) {
  scratch::scratchFolder folder("tool_failures");
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    const char* file;
  } cases[] = {
      {SNAPSHOT_TOOL, {"--frames", "100000", "--out", folder / "x.png"}, "x.png"},
#ifdef BENCH_TOOL
      {BENCH_TOOL,
       {"--technique", "None", "--type", "Sphere", "--frames", "100000", "--csv", folder / "r.csv"},
       "r.csv"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tool);
    writeFile(folder / c.file, "what was there");
    demotest::toolResult r = demotest::runDemo(c.tool, c.args);
    ASSERT_TRUE(r.drew) << describe(r);
    EXPECT_TRUE(r.exited) << describe(r);
    EXPECT_EQ(r.status, 1) << describe(r);
    EXPECT_TRUE(oneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("the window was closed before the work was done"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(folder / c.file), "what was there");
    EXPECT_EQ(folder.names(), std::vector<std::string>{c.file});
    std::remove((folder / c.file).c_str());
  }
}

namespace {

using demotest::toolRequest;
using demotest::toolResult;

toolResult snapshot(const std::vector<std::string>& args, int timeoutSeconds = 120) {
  return demotest::runTool({SNAPSHOT_TOOL, args, {}}, timeoutSeconds);
}

}  // namespace

// A folder named as the file to write is refused at once, before any window opens.
TEST(ToolFiles, AFolderIsRefusedAtOnce) {
  scratch::scratchFolder folder("tool_failures");
  struct Case {
    const char* tool;
    std::vector<std::string> args;
    const char* option;
  } cases[] = {
      {SNAPSHOT_TOOL, {"--frames", "100000", "--out", folder.path()}, "--out"},
#ifdef BENCH_TOOL
      {BENCH_TOOL, {"--frames", "100000", "--csv", folder.path()}, "--csv"},
      {BENCH_TOOL, {"--frames", "100000", "--json", folder.path() + "/"}, "--json"},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    toolResult r = demotest::runTool({c.tool, c.args, {"DISPLAY"}}, 60);  // no display needed
    EXPECT_TRUE(r.exited) << describe(r);
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_TRUE(oneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find(c.option), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not a folder"), std::string::npos) << r.err;
    EXPECT_TRUE(folder.names().empty());
  }
}

namespace {

// A tool run through the shell, `prefix` before it (a limit such as "ulimit -f 1;"), its
// arguments quoted; $FOLDER is `folder`.
toolResult throughShell(const std::string& folder, const std::string& prefix, const char* tool,
                        const std::vector<std::string>& args) {
  std::string cmd = "FOLDER='" + folder + "'; " + prefix + " '" + tool + "'";
  for (const std::string& a : args) cmd += " '" + a + "'";
  return demotest::runTool({"/bin/sh", {"-c", cmd}, {}}, 120);
}

// The two tools that write a file: a short run of each, the option that names its file,
// a name for that file and how the whole file starts.
struct fileTool {
  const char* tool;
  const char* name;
  std::vector<std::string> args;
  const char* option;
  const char* file;
  const char* starts;
};

std::vector<fileTool> fileTools() {
  std::vector<fileTool> tools = {
      {SNAPSHOT_TOOL, "shadowdemo-snapshot", {"--technique", "None", "--size", "300x300"}, "--out", "old.png",
       "\x89PNG\r\n"},
  };
#ifdef BENCH_TOOL
  // Three rows of JSON pass a file-size limit of 1 KiB.
  tools.push_back({BENCH_TOOL,
                   "shadowdemo-bench",
                   {"--technique", "0,1,2", "--type", "Sphere", "--frames", "1", "--warmup", "0"},
                   "--json",
                   "old.json",
                   "{\n  \"renderer\": "});
#endif
  return tools;
}

std::vector<std::string> writing(const fileTool& t, const std::string& path) {
  std::vector<std::string> args = t.args;
  args.push_back(t.option);
  args.push_back(path);
  return args;
}

}  // namespace

// A write that fails says why on one line, exits 1, and leaves what was there as it was,
// with no temporary file beside it.
TEST(ToolFiles, AFailedWriteKeepsTheOldFile) {
  struct Case {
    const char* what;
    std::string target;  // in the case's folder ("old" the old file), or absolute
    std::string prefix;  // before the command
    const char* reason;  // strerror's text
    bool unlessRoot;     // permissions do not stop root
  } cases[] = {
      {"a full device", "/dev/full", "", "No space left on device", false},
      {"a file-size limit", "old", "ulimit -f 1;", "File too large", false},
      {"a folder that is not there", "no-such-folder/new", "", "No such file or directory", false},
      {"a folder that is a file", "old/new", "", "Not a directory", false},
      {"a folder without write permission", "old", "chmod 555 \"$FOLDER\";", "Permission denied", true},
  };
  for (const fileTool& t : fileTools())
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(t.name) + ": " + c.what);
      if (c.unlessRoot && geteuid() == 0) continue;
      scratch::scratchFolder folder("tool_files");
      ASSERT_FALSE(folder.path().empty());
      writeFile(folder / t.file, "what was there");
      std::string target = c.target;
      if (target.compare(0, 3, "old") == 0) target = t.file + target.substr(3);
      if (target[0] != '/') target = folder / target;
      const toolResult r = throughShell(folder.path(), c.prefix, t.tool, writing(t, target));
      EXPECT_EQ(r.status, 1) << describe(r);
      EXPECT_EQ(r.err, std::string(t.name) + ": cannot write " + target + ": " + c.reason + "\n");
      chmod(folder.path().c_str(), 0755);
      EXPECT_EQ(readFile(folder / t.file), "what was there");
      EXPECT_EQ(folder.names(), std::vector<std::string>{t.file});
    }
}

// Symbolic links lead where they point: a link to a file not made yet makes that file, a
// link to a file replaces that file and stays a link, and links in a circle are one line
// and status 1.
TEST(ToolFiles, SymbolicLinksAreFollowed) {
  enum Kind { toNew, toOld, circle };
  struct Case {
    const char* what;
    Kind kind;
  } cases[] = {{"a link to a file not made yet", toNew}, {"a link to the old file", toOld}, {"links in a circle", circle}};
  for (const fileTool& t : fileTools())
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(t.name) + ": " + c.what);
      scratch::scratchFolder folder("tool_files");
      writeFile(folder / t.file, "what was there");
      const std::string made = std::string("new") + std::strrchr(t.file, '.');
      if (c.kind == circle) {
        ASSERT_EQ(symlink("loop2", (folder / "loop1").c_str()), 0);
        ASSERT_EQ(symlink("loop1", (folder / "loop2").c_str()), 0);
      } else {
        ASSERT_EQ(symlink(c.kind == toNew ? made.c_str() : t.file, (folder / "link").c_str()), 0);
      }
      const std::string path = folder / (c.kind == circle ? "loop1" : "link");
      const toolResult r = demotest::runTool({t.tool, writing(t, path), {}}, 120);
      std::vector<std::string> names = {t.file, "link"};
      if (c.kind == circle) {
        EXPECT_EQ(r.status, 1) << describe(r);
        EXPECT_EQ(r.err, std::string(t.name) + ": cannot write " + path + ": Too many levels of symbolic links\n");
        names = {"loop1", "loop2", t.file};
      } else {
        ASSERT_EQ(r.status, 0) << describe(r);
        const std::string written = c.kind == toNew ? made : t.file;
        EXPECT_EQ(readFile(folder / written).rfind(t.starts, 0), 0u) << written;
        struct stat st;
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode));
        if (c.kind == toNew) names.push_back(made);
      }
      if (c.kind != toOld) {
        EXPECT_EQ(readFile(folder / t.file), "what was there");
      }
      std::sort(names.begin(), names.end());
      EXPECT_EQ(folder.names(), names);
    }
}

#ifdef BENCH_TOOL
// The benchmark's two files named as one file, in any of the ways a name can: refused on
// one line with status 2 before the run, nothing written.
TEST(ToolFiles, TheBenchmarksTwoFilesMustBeTwo) {
  scratch::scratchFolder folder("tool_files");
  ASSERT_EQ(symlink("r.csv", (folder / "link.csv").c_str()), 0);
  struct Case {
    const char* what;
    std::string csv, json;
  } cases[] = {
      {"the same name", folder / "r.csv", folder / "r.csv"},
      {"through ./", folder / "r.csv", folder.path() + "/./r.csv"},
      {"through a symbolic link", folder / "r.csv", folder / "link.csv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const toolResult r = demotest::runTool(
        {BENCH_TOOL,
         {"--technique", "None", "--type", "Sphere", "--frames", "1", "--warmup", "0", "--csv", c.csv, "--json", c.json},
         {}},
        120);
    EXPECT_EQ(r.status, 2) << describe(r);
    EXPECT_TRUE(oneLine(r.err)) << r.err;
    EXPECT_NE(r.err.find("same file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("--help"), std::string::npos) << r.err;
    EXPECT_EQ(folder.names(), std::vector<std::string>{"link.csv"});
  }
}
#endif

// An error line shows a short, printable part of the value; a direction is read whatever
// its scale and with spaces beside its commas.
TEST(ToolOptions, ValuesInErrorLinesAndDirections) {
  const std::string huge = "1,2\n" + std::string(130000, '9');
  struct Case {
    std::vector<std::string> args;
  } refused[] = {
      {{"--light1", huge}},
      {{"--technique=" + huge}},
      {{"--" + huge}},
  };
  for (const Case& c : refused) {
    toolResult r = snapshot(c.args);
    EXPECT_EQ(r.status, 2) << r.err.substr(0, 200);
    EXPECT_TRUE(oneLine(r.err)) << r.err.substr(0, 200);
    EXPECT_LT(r.err.size(), 400u) << r.err.substr(0, 400);
    EXPECT_EQ(r.err.find(std::string(50, '9')), std::string::npos) << r.err.substr(0, 400);
  }

  // A file name with a newline in it is still one line.
  toolResult r = snapshot({"--technique", "None", "--size", "300x300", "--out", "/no-such-folder/a\nb.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "shadowdemo-snapshot: cannot write /no-such-folder/a?b.png: No such file or directory\n");
#ifdef BENCH_TOOL
  r = demotest::runTool({BENCH_TOOL, {"--csv", "a\nb.csv", "--json", "./a\nb.csv"}, {}}, 60);
  EXPECT_EQ(r.status, 2);
  EXPECT_TRUE(oneLine(r.err)) << r.err;
#endif

  scratch::scratchFolder folder("tool_failures");
  const std::vector<std::string> common = {"--technique", "Shadow Volumes", "--size", "300x400", "--light2", "0,1,2"};
  auto picture = [&](const std::string& light1, const std::string& name) {
    std::vector<std::string> args = common;
    args.insert(args.end(), {"--light1", light1, "--out", folder / name});
    toolResult drawn = snapshot(args);
    EXPECT_EQ(drawn.status, 0) << light1 << ": " << drawn.err;
    return readFile(folder / name);
  };
  const std::string reference = picture("1,0,1", "reference.png");
  ASSERT_FALSE(reference.empty());
  for (const char* light1 : {"1e200,0,1e200", "1e-200,0,1e-200", "1, 0, 1", " 2 ,0 , 2 "}) {
    SCOPED_TRACE(light1);
    EXPECT_TRUE(picture(light1, "other.png") == reference);
  }
}

namespace {

// Whether the process is stopped (state T in /proc/PID/stat).
bool stopped(pid_t pid) {
  std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] == 'T';
}

}  // namespace

// SIGINT or SIGTERM while the picture is written: the temporary file beside it goes, the
// old picture stays, and the tool ends by the signal.
TEST(ToolFiles, ASignalDuringTheWriteLeavesNoTemporaryFile) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(strsignal(sig));
    scratch::scratchFolder folder("tool_failures");
    // The temporary file shows up as the write starts. The tool is stopped then; if
    // the file is still there, the signal is sent and the tool let go, so the signal
    // arrives while the file exists. Should the write have finished first, the run is
    // made again.
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; attempt++) {
      writeFile(folder / "x.png", "what was there");
      const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
      ASSERT_GE(watch, 0);
      ASSERT_GE(inotify_add_watch(watch, folder.path().c_str(), IN_CREATE), 0);
      demotest::toolProcess p(
          {SNAPSHOT_TOOL, {"--technique", "None", "--size", "2048x2048", "--out", folder / "x.png"}, {}});
      bool sent = false;
      while (!sent && p.running()) {
        pollfd fd = {watch, POLLIN, 0};
        if (poll(&fd, 1, 20) <= 0) continue;
        kill(p.pid(), SIGSTOP);
        while (p.running() && !stopped(p.pid())) usleep(100);
        if (folder.names().size() > 1) {
          kill(p.pid(), sig);
          sent = true;
        }
        kill(p.pid(), SIGCONT);
        break;
      }
      close(watch);
      toolResult r = p.wait(120);
      if (!sent) continue;
      EXPECT_EQ(r.signal, sig) << describe(r);
      caught = true;
    }
    EXPECT_TRUE(caught) << "the signal never arrived during the write";
    EXPECT_EQ(readFile(folder / "x.png"), "what was there");
    EXPECT_EQ(folder.names(), std::vector<std::string>{"x.png"});
  }
}
