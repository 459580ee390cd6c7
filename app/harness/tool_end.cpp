#include "app/harness/tool_end.h"

#include <GL/freeglut.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

#include "app/files/atomic_file.h"
#include "app/window/display.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// freeglut destroys its windows at exit too, calling the close callback: a process
// on its way out has done its work.
bool exiting = false;
void noteExit() { exiting = true; }

bool standardOutputClosed = false;

void closedBeforeDone() {
  if (exiting) return;
  std::fflush(stdout);
  std::fprintf(stderr, "%s: the window was closed before the work was done; no file was written\n",
               program_invocation_short_name);
  std::_Exit(1);
}

}  // namespace

void endOnWindowClose() {
  static bool noted = false;
  // After glutInit, so that this runs before freeglut's own exit handler.
  if (!noted) std::atexit(noteExit);
  noted = true;
  const int current = glutGetWindow();
  glutSetWindow(main_window);
  glutCloseFunc(closedBeforeDone);
  if (current) glutSetWindow(current);
}

void leakCheckNow() {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
}

void noteStandardOutput() {
  static bool noted = false;
  if (noted) return;
  noted = true;
  if (fcntl(STDOUT_FILENO, F_GETFD) != -1 || errno != EBADF) return;
  standardOutputClosed = true;
  noteStandIn(STDOUT_FILENO);
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (fd >= 0 && fd != STDOUT_FILENO) {
    dup2(fd, STDOUT_FILENO);
    close(fd);
  }
}

void endUnlessStandardOutputWritten(const char* tool) {
  errno = 0;
  const bool flushed = std::fflush(stdout) == 0;
  const int err = errno;
  if (flushed && !std::ferror(stdout)) return;
  // A failure at an earlier flush leaves only the error flag: its reason is gone.
  const char* reason = standardOutputClosed ? std::strerror(EBADF) : err ? std::strerror(err) : "write error";
  std::fprintf(stderr, "%s: cannot write standard output: %s\n", tool, reason);
  std::_Exit(1);
}
