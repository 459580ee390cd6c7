/*
 * Starts a tool as a child process, lets its standard error collect in a temporary file, and polls
 * until it ends. The constructor spawns the child, running() asks without blocking and keeps the
 * wait status, and wait() turns that status and the file into a result. The destructor removes the
 * file, so the result has to be taken before the object goes.
 */
#include "tests/support/tool_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

extern char** environ;

namespace tooltest {

toolProcess::toolProcess(const toolRequest& request) {
  char errPath[] = "/tmp/tool_stderr_XXXXXX";
  int errFd = mkstemp(errPath);
  errPath_ = errPath;
  std::vector<std::string> env;
  for (char** e = environ; *e; e++) {
    std::string kept = *e;
    bool replaced = false;
    // The comparison includes the '=', so an added PATH=/x displaces PATH=/bin but leaves
    // PATHEXT=y in place.
    for (const std::string& added : request.env)
      if (kept.compare(0, kept.find('=') + 1, added, 0, added.find('=') + 1) == 0) replaced = true;
    if (!replaced) env.push_back(kept);
  }
  env.insert(env.end(), request.env.begin(), request.env.end());
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const std::string& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // These pointers reach into the strings of `env`, which must not change before the spawn.
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, errFd, 2);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, errFd);
  if (posix_spawn(&pid_, request.program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  close(errFd);
  // For waitpid and kill a pid of -1 means more than one process, so a failed start counts as
  // ended and neither gets called.
  if (pid_ < 0) ended_ = true;
}

toolProcess::~toolProcess() {
  if (!ended_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &wstatus_, 0);
  }
  std::remove(errPath_.c_str());
}

bool toolProcess::running() {
  if (!ended_ && waitpid(pid_, &wstatus_, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

toolResult toolProcess::wait(int timeoutSeconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  while (running()) {
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // Reaping after the kill leaves SIGKILL in the status, which is then reported as the signal.
      waitpid(pid_, &wstatus_, 0);
      ended_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  toolResult r;
  if (pid_ < 0) {
    r.err = "could not start the tool";
    return r;
  }
  if (WIFEXITED(wstatus_)) {
    r.exited = true;
    r.status = WEXITSTATUS(wstatus_);
  } else if (WIFSIGNALED(wstatus_)) {
    r.signal = WTERMSIG(wstatus_);
  }
  std::ifstream in(errPath_);
  std::stringstream ss;
  ss << in.rdbuf();
  r.err = ss.str();
  return r;
}

toolResult runTool(const toolRequest& request, int timeoutSeconds) {
  toolProcess p(request);
  return p.wait(timeoutSeconds);
}

std::vector<toolResult> runTools(const std::vector<toolRequest>& requests, int atOnce) {
  std::vector<toolResult> results(requests.size());
  std::deque<std::pair<size_t, std::unique_ptr<toolProcess>>> running;
  size_t next = 0;
  // A slot is refilled as soon as its tool ends: with three requests and `atOnce` 2, request 2
  // starts when either 0 or 1 is done. The stored index puts each result in its request's place.
  // `atOnce` must be at least 1, or nothing would ever start.
  while (next < requests.size() || !running.empty()) {
    while (next < requests.size() && int(running.size()) < atOnce) {
      running.emplace_back(next, std::make_unique<toolProcess>(requests[next]));
      next++;
    }
    bool any = false;
    for (auto it = running.begin(); it != running.end();) {
      if (!it->second->running()) {
        results[it->first] = it->second->wait();
        it = running.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return results;
}

// The first newline must be the last character, so "a\nb\n" fails (1 against 3). Without the empty
// check "" would pass, since size() - 1 wraps round to npos.
bool oneLine(const std::string& s) { return !s.empty() && s.find('\n') == s.size() - 1; }

std::string describe(const toolResult& r) {
  return (r.exited ? "exit status " + std::to_string(r.status) : "signal " + std::to_string(r.signal)) +
         ", stderr: " + r.err;
}

}  // namespace tooltest
