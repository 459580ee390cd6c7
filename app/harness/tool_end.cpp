#include "app/harness/tool_end.h"

#include <GL/freeglut.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/window/display.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// freeglut destroys its windows at exit too, calling the close callback: a process
// on its way out has done its work.
bool exiting = false;
void noteExit() { exiting = true; }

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
