/*
 * Forks programs and X servers for tests and turns the way a program ended into a result. A
 * program writes its standard error to a temporary file, is polled without blocking until it ends
 * or its time is up, and has that file read back afterwards. Single runs, batches and windowed
 * runs share this one process object, which owns both the child and the file. A windowed run first
 * starts a private X server, passes its name through DISPLAY, then watches for the window over the
 * test's own connection.
 */
#include "tests/support/demo_process.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

extern char** environ;

namespace demotest {
namespace {

using Clock = std::chrono::steady_clock;

std::string readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void record(int wstatus, toolResult& r) {
  if (WIFEXITED(wstatus)) {
    r.exited = true;
    r.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    r.signal = WTERMSIG(wstatus);
  }
}

}  // namespace

toolProcess::toolProcess(const toolRequest& request) {
  char errPath[] = "/tmp/tool_stderr_XXXXXX";
  const int errFd = mkstemp(errPath);
  errPath_ = errPath;
  // Everything the child needs is made before the fork: it only redirects and execs.
  std::vector<std::string> env;
  // An entry without '=' yields its whole text, so a bare "DISPLAY" also matches an inherited
  // "DISPLAY=:0" and drops it; the second loop then adds back only entries that have a value.
  auto nameOf = [](const std::string& e) { return e.substr(0, e.find('=')); };
  for (char** e = environ; *e; e++) {
    const std::string kept = *e;
    bool replaced = false;
    for (const std::string& added : request.env) replaced = replaced || nameOf(kept) == nameOf(added);
    if (!replaced) env.push_back(kept);
  }
  for (const std::string& added : request.env)
    if (added.find('=') != std::string::npos) env.push_back(added);
  // These arrays point into `request` and `env`, so neither may change between here and the exec.
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(request.program.c_str()));
  for (const std::string& a : request.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (std::string& e : env) envp.push_back(&e[0]);
  envp.push_back(nullptr);
  const rlim_t limit = request.addressSpace;

  pid_ = errFd >= 0 ? fork() : -1;
  if (pid_ == 0) {
    dup2(errFd, 2);
    close(errFd);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    close(devnull);
    if (limit) {
      // Set in the child, so the limit binds the program and not the test process; it survives the
      // exec.
      rlimit lim{limit, limit};
      setrlimit(RLIMIT_AS, &lim);
    }
    execve(argv[0], argv.data(), envp.data());
    // Reached only if the exec failed. _exit skips the exit handlers and stdio buffers copied from
    // the parent; the caller sees exit status 127.
    _exit(127);
  }
  if (errFd >= 0) close(errFd);
  // Marking a failed start as ended keeps the destructor from calling kill with -1, which would
  // signal every process it may.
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
  // A child can be reaped only once, so its status is kept in `wstatus_` and `ended_` stops
  // further waitpid calls.
  if (!ended_ && waitpid(pid_, &wstatus_, WNOHANG) == pid_) ended_ = true;
  return !ended_;
}

toolResult toolProcess::wait(int timeoutSeconds) {
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  while (running()) {
    if (Clock::now() > deadline) {
      kill(pid_, SIGKILL);
      // Blocks until the kill has taken effect, so the status recorded below shows SIGKILL.
      waitpid(pid_, &wstatus_, 0);
      ended_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  toolResult r;
  if (pid_ < 0) {
    r.err = "could not start the program";
    return r;
  }
  record(wstatus_, r);
  r.err = readWhole(errPath_);
  return r;
}

toolResult runTool(const toolRequest& request, int timeoutSeconds) {
  toolProcess p(request);
  return p.wait(timeoutSeconds);
}

// Needs `atOnce` of at least 1 to start anything, and sets no time limit while polling. Each
// process carries its request's index because they finish in any order: with three requests and
// two at once, request 1 may end first, fill results[1] and let request 2 start.
std::vector<toolResult> runTools(const std::vector<toolRequest>& requests, int atOnce) {
  std::vector<toolResult> results(requests.size());
  std::deque<std::pair<size_t, std::unique_ptr<toolProcess>>> running;
  size_t next = 0;
  while (next < requests.size() || !running.empty()) {
    while (next < requests.size() && int(running.size()) < atOnce) {
      running.emplace_back(next, std::make_unique<toolProcess>(requests[next]));
      next++;
    }
    bool any = false;
    for (auto it = running.begin(); it != running.end();) {
      if (!it->second->running()) {
        results[it->first] = it->second->wait();
        // Erasing destroys the process object and its error file, so the result has to be taken
        // first.
        it = running.erase(it);
        any = true;
      } else {
        ++it;
      }
    }
    // Sleeps only when nothing ended, so a freed slot is refilled at once.
    if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return results;
}

namespace {

// An authority file of one key for any display (family FamilyWild), which the server
// then asks every client for.
bool writeKeyFile(const std::string& path) {
  std::random_device random;
  std::string key(16, '\0');
  for (char& c : key) c = char(random() & 0xFF);
  // Puts a two-byte length, high byte first, before the text: the 18 characters of the protocol
  // name get 0x00 0x12.
  auto field = [](const std::string& s) { return std::string{char(s.size() >> 8), char(s.size() & 0xFF)} + s; };
  const std::string entry =
      std::string{char(0xFF), char(0xFF)} + field("") + field("") + field("MIT-MAGIC-COOKIE-1") + field(key);
  std::ofstream out(path, std::ios::binary);
  out << entry;
  return bool(out);
}

}  // namespace

// Every early return leaves `name_` empty, which is how callers learn that no server is running.
virtualDisplay::virtualDisplay(bool refuses) {
  if (refuses) {
    char path[] = "/tmp/xvfb_key_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return;
    close(fd);
    authPath_ = path;
    if (!writeKeyFile(authPath_)) return;
  }
  int fds[2];
  if (pipe(fds) != 0) return;
  const std::string fd = std::to_string(fds[1]);
  std::vector<const char*> argv = {"Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten",
                                   "tcp", "-noreset"};
  if (refuses) {
    argv.push_back("-auth");
    argv.push_back(authPath_.c_str());
  }
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    // Only the read end is closed: the server inherits the write end under the number given in its
    // arguments.
    close(fds[0]);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execvp("Xvfb", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  // With the parent's copy closed, a server that exits without reporting gives end of file below
  // instead of a read that never returns. A report of "7" and a newline becomes ":7".
  close(fds[1]);
  std::string number;
  char c;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (!number.empty()) name_ = ":" + number;
}

virtualDisplay::~virtualDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    // The server is reaped before its key file is removed.
    waitpid(pid_, nullptr, 0);
  }
  if (!authPath_.empty()) std::remove(authPath_.c_str());
}

namespace {

// Xlib's default handler ends the process on a protocol error, and the window can vanish between
// being listed and being queried.
int ignoreXErrors(Display*, XErrorEvent*) { return 0; }

// The top-level window titled "GLSL Lighting Demo", or 0.
Window findDemoWindow(Display* dpy) {
  Window root, parent, *children = nullptr, found = 0;
  unsigned int n = 0;
  if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &n)) return 0;
  for (unsigned int i = 0; i < n && !found; i++) {
    char* title = nullptr;
    if (XFetchName(dpy, children[i], &title) && title) {
      if (std::strcmp(title, "GLSL Lighting Demo") == 0) found = children[i];
      XFree(title);
    }
  }
  if (children) XFree(children);
  return found;
}

// Whether the window is mapped and its top-left corner shows something other than the
// black it starts with: the program has drawn a frame.
bool hasDrawn(Display* dpy, Window w, int& width, int& height) {
  XWindowAttributes a;
  // XGetImage fails with an error on a window that is not viewable, so the map state is checked
  // first.
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return false;
  XImage* img = XGetImage(dpy, w, 4, 4, 1, 1, AllPlanes, ZPixmap);
  if (!img) return false;
  unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  width = a.width;
  height = a.height;
  // Keeps the 24 colour bits, so 0xFF000000 still counts as black.
  return (p & 0xFFFFFF) != 0;
}

void askToClose(Display* dpy, Window w) {
  XEvent ev;
  std::memset(&ev, 0, sizeof ev);
  ev.xclient.type = ClientMessage;
  ev.xclient.window = w;
  ev.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the event goes to the client that created the window.
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  // Once a frame is seen the polling loop makes no more X calls, so without the flush the request
  // could stay in the output buffer.
  XFlush(dpy);
}

}  // namespace

toolResult runDemo(const std::string& program, const std::vector<std::string>& args, rlim_t addressSpace,
                   int timeoutSeconds) {
  // Declared before the process so that it is destroyed after it, and the server outlives its
  // client.
  virtualDisplay x;
  if (x.name().empty()) {
    toolResult r;
    r.err = "Xvfb did not start";
    return r;
  }
  toolProcess p({program, args, {"DISPLAY=" + x.name()}, addressSpace});
  Display* dpy = XOpenDisplay(x.name().c_str());
  XErrorHandler previous = XSetErrorHandler(ignoreXErrors);
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  bool drew = false;
  int width = 0, height = 0;
  while (p.running() && Clock::now() < deadline) {
    if (dpy && !drew) {
      Window w = findDemoWindow(dpy);
      if (w && hasDrawn(dpy, w, width, height)) {
        drew = true;
        askToClose(dpy, w);
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  toolResult r = p.wait(0);  // killed if the time is up
  r.drew = drew;
  r.width = width;
  r.height = height;
  if (dpy) {
    XSetErrorHandler(previous);
    XCloseDisplay(dpy);
  }
  return r;
}

// The first newline must also be the last character: "a\n" passes, "a\nb\n" does not. Without the
// empty check, size() - 1 would wrap round to npos and match the failed find.
bool oneLine(const std::string& s) { return !s.empty() && s.find('\n') == s.size() - 1; }

// A program that could not be started reads as "signal 0", with the reason in the stderr part.
std::string describe(const toolResult& r) {
  return (r.exited ? "exit status " + std::to_string(r.status) : "signal " + std::to_string(r.signal)) +
         (r.drew ? ", drew" : "") + ", stderr: " + r.err;
}

}  // namespace demotest
