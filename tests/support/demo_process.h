// Runs the built programs as a user or a shell would: started with extra environment
// variables, waited for with a time limit, their standard error read back. The demo and
// the tools that open a window can be run on a virtual X display of their own, and their
// window closed the way a window manager does.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace demotest {

struct toolRequest {
  std::string program;
  std::vector<std::string> args;
  // "NAME=VALUE" added to the test's own environment (replacing NAME there), or "NAME"
  // alone to leave NAME out.
  std::vector<std::string> env;
  rlim_t addressSpace = 0;  // the address space limit in bytes, 0 for none
};

struct toolResult {
  bool exited = false;  // ended through exit(): `status` holds its exit status
  int status = -1;
  int signal = 0;             // the signal that ended it, 0 if none
  bool drew = false;          // (runDemo) its window showed a drawn frame
  int width = 0, height = 0;  // (runDemo) the window's size when it had drawn
  std::string err;            // all it wrote to standard error
};

// One running program, its standard output thrown away.
class toolProcess {
 public:
  explicit toolProcess(const toolRequest& request);
  ~toolProcess();  // waits for it, killing it first if it still runs
  toolProcess(const toolProcess&) = delete;
  toolProcess& operator=(const toolProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();  // false once it has ended
  // Waits for the end; one still running after `timeoutSeconds` gets SIGKILL.
  toolResult wait(int timeoutSeconds = 300);

 private:
  pid_t pid_ = -1;
  std::string errPath_;
  bool ended_ = false;
  int wstatus_ = 0;
};

toolResult runTool(const toolRequest& request, int timeoutSeconds = 300);
// The results in the order of the requests, with at most `atOnce` running at a time.
std::vector<toolResult> runTools(const std::vector<toolRequest>& requests, int atOnce);

// A virtual X display (Xvfb, 1280x1024x24) on a number the server chooses itself
// (-displayfd), so that any number of them run side by side; stopped at the end. One
// that `refuses` clients asks them for a key they do not have: XOpenDisplay fails on it.
class virtualDisplay {
 public:
  explicit virtualDisplay(bool refuses = false);
  ~virtualDisplay();
  virtualDisplay(const virtualDisplay&) = delete;
  virtualDisplay& operator=(const virtualDisplay&) = delete;
  const std::string& name() const { return name_; }  // ":N", empty if it did not start

 private:
  pid_t pid_ = -1;
  std::string name_;
  std::string authPath_;
};

// Starts `program args...` on a virtual display of its own, the address space limited to
// `addressSpace` bytes when that is not 0. Once the window "GLSL Lighting Demo" shows a
// drawn frame, sends it WM_DELETE_WINDOW and waits for the process. A process that
// neither draws nor ends within `timeoutSeconds` is killed (signal SIGKILL).
toolResult runDemo(const std::string& program, const std::vector<std::string>& args, rlim_t addressSpace = 0,
                   int timeoutSeconds = 120);

// Whether the text is exactly one line, ending in a newline.
bool oneLine(const std::string& s);
// How the run ended, for the message of a failed check.
std::string describe(const toolResult& r);

}  // namespace demotest
