// Runs the built demo as a user would, on a virtual X display of its own, and closes its
// window the way a window manager does.
#pragma once

#include <sys/resource.h>

#include <string>
#include <vector>

namespace demotest {

struct DemoRun {
  bool exited = false;  // ended through exit(): `status` holds its exit status
  int status = -1;
  int signal = 0;             // the signal that ended it, 0 if none
  bool drew = false;          // its window showed a drawn frame
  int width = 0, height = 0;  // the window's size when it had drawn
  std::string err;            // all it wrote to standard error
};

// Starts `program args...` on a fresh Xvfb display (1280x1024x24), its address space
// limited to `addressSpace` bytes when that is not 0. Once the window "GLSL Lighting
// Demo" shows a drawn frame, sends it WM_DELETE_WINDOW and waits for the process. A
// process that neither draws nor ends within `timeoutSeconds` is killed (signal SIGKILL).
DemoRun runDemo(const std::string& program, const std::vector<std::string>& args, rlim_t addressSpace = 0,
                int timeoutSeconds = 120);

}  // namespace demotest
