/*
 * Runs a program on a private virtual X server, waits until its window shows a drawn frame, asks
 * the window to close, and reports how the process ended. runDemo starts the server, forks the
 * program with stderr sent to a temporary file, then polls both the process and the window until
 * the process ends or the time runs out. The server object outlives the program and the display
 * connection, and its destructor stops the server on return.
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
#include <fstream>
#include <sstream>
#include <thread>

namespace demotest {
namespace {

using Clock = std::chrono::steady_clock;

void nap() { std::this_thread::sleep_for(std::chrono::milliseconds(50)); }

// Xvfb on a display number of its own choosing, told back through a pipe.
class Xvfb {
 public:
  // With -displayfd, Xvfb writes its display number and a newline once it is ready, so the read
  // loop doubles as the wait for startup: "99\n" gives the name ":99".
  Xvfb() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-noreset",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    // The parent must drop its write end, or the read below would never see end of file when Xvfb
    // exits without writing a number.
    close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) name = ":" + number;
  }
  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  pid_t pid = -1;
  std::string name;  // empty if it did not start
};

// Xlib's default handler exits the process on a protocol error. The demo's window can vanish
// between two requests, so here such a request just fails and the polling goes on.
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
  if (!XGetWindowAttributes(dpy, w, &a) || a.map_state != IsViewable) return false;
  XImage* img = XGetImage(dpy, w, 4, 4, 1, 1, AllPlanes, ZPixmap);
  if (!img) return false;
  unsigned long p = XGetPixel(img, 0, 0);
  XDestroyImage(img);
  width = a.width;
  height = a.height;
  // Only the 24 colour bits count. Width and height are already set by now, even when the answer
  // is false.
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
  XSendEvent(dpy, w, False, NoEventMask, &ev);
  // Once the request is sent the polling loop makes no more X calls, so without a flush the event
  // could stay in Xlib's buffer.
  XFlush(dpy);
}

void record(int wstatus, DemoRun& r) {
  if (WIFEXITED(wstatus)) {
    r.exited = true;
    r.status = WEXITSTATUS(wstatus);
  } else if (WIFSIGNALED(wstatus)) {
    r.signal = WTERMSIG(wstatus);
  }
}

}  // namespace

DemoRun runDemo(const std::string& program, const std::vector<std::string>& args, rlim_t addressSpace,
                int timeoutSeconds) {
  DemoRun r;
  Xvfb x;
  if (x.name.empty()) {
    r.err = "Xvfb did not start";
    return r;
  }
  char errPath[] = "/tmp/demo_stderr_XXXXXX";
  int errFd = mkstemp(errPath);
  pid_t pid = fork();
  if (pid == 0) {
    setenv("DISPLAY", x.name.c_str(), 1);
    dup2(errFd, 2);
    int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    // Zero means no limit. Set in the child, the limit carries over execv and leaves the test
    // process and Xvfb alone.
    if (addressSpace) {
      rlimit lim{addressSpace, addressSpace};
      setrlimit(RLIMIT_AS, &lim);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only if execv failed; the caller then sees a normal exit with status 127.
    _exit(127);
  }
  close(errFd);

  Display* dpy = XOpenDisplay(x.name.c_str());
  XErrorHandler previous = XSetErrorHandler(ignoreXErrors);
  // One deadline covers startup, drawing and closing together.
  const auto deadline = Clock::now() + std::chrono::seconds(timeoutSeconds);
  bool ended = false, asked = false;
  int wstatus = 0;
  while (!ended) {
    if (waitpid(pid, &wstatus, WNOHANG) == pid) {
      ended = true;
      break;
    }
    if (Clock::now() > deadline) {
      // A timeout shows up in the result as death by SIGKILL, with exited left as it was.
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      ended = true;
      break;
    }
    if (dpy && !asked) {
      Window w = findDemoWindow(dpy);
      if (w && hasDrawn(dpy, w, r.width, r.height)) {
        r.drew = true;
        askToClose(dpy, w);
        asked = true;
      }
    }
    nap();
  }
  record(wstatus, r);
  if (dpy) {
    XSetErrorHandler(previous);
    XCloseDisplay(dpy);
  }
  std::ifstream in(errPath);
  std::stringstream ss;
  ss << in.rdbuf();
  r.err = ss.str();
  std::remove(errPath);
  return r;
}

}  // namespace demotest
