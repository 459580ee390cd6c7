// Runs a built tool as a shell would, with extra environment variables, and tells how it
// ended and what it wrote to standard error. Several can run at once.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace tooltest {

struct toolRequest {
  std::string program;
  std::vector<std::string> args;
  std::vector<std::string> env;  // "NAME=VALUE", added to the test's own environment
};

struct toolResult {
  bool exited = false;  // ended through exit(): `status` holds its exit status
  int status = -1;
  int signal = 0;   // the signal that ended it, 0 if none
  std::string err;  // all it wrote to standard error
};

// One running tool, its standard output thrown away.
class toolProcess {
 public:
  explicit toolProcess(const toolRequest& request);
  ~toolProcess();  // waits for it, killing it first if it still runs
  toolProcess(const toolProcess&) = delete;
  toolProcess& operator=(const toolProcess&) = delete;

  pid_t pid() const { return pid_; }
  bool running();  // false once it has ended
  // Waits for the end; a tool still running after `timeoutSeconds` gets SIGKILL.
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

// Whether the text is exactly one line, ending in a newline.
bool oneLine(const std::string& s);
std::string describe(const toolResult& r);

}  // namespace tooltest
