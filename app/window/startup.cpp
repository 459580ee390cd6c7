// Start-up: from the command line to the first frame.
#include "app/window/startup.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <malloc.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <string>

#include "app/window/display.h"
#include "app/driver/gl_capabilities.h"
#include "app/exact/exact_support.h"
#include "app/window/geometry_option.h"
#include "app/window/panel.h"
#include "app/raster_assist/raster_assist.h"
#include "app/window/startup_stage.h"
#include "app/window/view_input.h"
#include "app/scene/world.h"
#include "glui/glui.h"
#include "ogl/program.h"
#include "ogl/fatal.h"
#include "ogl/util.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

bool keep_freed_heap = true;

bool keepFreedHeap() {
  // 32 MiB is the largest mmap threshold glibc takes on 64-bit systems; a trim
  // threshold of 1 GiB keeps freed blocks for the next frame.
  bool trim = mallopt(M_TRIM_THRESHOLD, 1 << 30) != 0;
  bool mmap = mallopt(M_MMAP_THRESHOLD, 32 << 20) != 0;
  return trim && mmap;
}

// True when argv names a display for GLUT (its -display option).
static bool displayOption(int argc, char** argv) {
  for (int i = 1; i < argc; i++)
    if (std::strcmp(argv[i], "-display") == 0) return true;
  return false;
}

static const char* kTitle = "GLSL Lighting Demo";

#if defined(__SANITIZE_ADDRESS__)
// A sanitizer build makes its one leak check as the window closes, not at exit: the
// objects the program keeps until the end are still held then (at exit the technique
// list's own storage is already gone, which would leave them unreachable), and the GL
// driver is still loaded, so the suppressions of its own leaks can name it. A leak of
// the program's still ends the process with LeakSanitizer's report and a failing status.
static void main_close() { __lsan_do_leak_check(); }
#endif

// Opens the main window at the size GLUT was given, or smaller where the driver cannot
// draw that: a side beyond the largest viewport could not be drawn whole, and buffers
// the driver cannot allocate leave GL_OUT_OF_MEMORY pending once the context is current
// (drawing into them would crash). Such a window is made again at most as large as the
// largest viewport, and the size used is said on one line; if that one cannot be
// allocated either, the program ends with one line and exit status 1.
static int openMainWindow(int askedW, int askedH) {
  glutInitWindowSize(std::min(askedW, largestXWindowSide), std::min(askedH, largestXWindowSide));
  int win = glutCreateWindow(kTitle);
  const int madeW = glutGet(GLUT_WINDOW_WIDTH), madeH = glutGet(GLUT_WINDOW_HEIGHT);
  GLenum err = glGetError();
  GLint maxDims[2] = {madeW, madeH};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxDims);
  const int w = std::min(madeW, int(maxDims[0])), h = std::min(madeH, int(maxDims[1]));
  if (err == GL_OUT_OF_MEMORY || w != askedW || h != askedH) {
    if (w != madeW || h != madeH) {
      glutDestroyWindow(win);
      glutInitWindowSize(w, h);
      win = glutCreateWindow(kTitle);
      err = glGetError();
    }
    if (err == GL_OUT_OF_MEMORY) {
      std::fprintf(stderr, "%s: cannot open a %d x %d window: no memory for its buffers\n", program_name, w, h);
      std::_Exit(1);
    }
    std::fprintf(stderr, "%s: a %d x %d window is more than this OpenGL can draw; it opens at %d x %d\n", program_name,
                 askedW, askedH, w, h);
  }
  if (err != GL_NO_ERROR) Exit("opening the window", reinterpret_cast<const char*>(gluErrorString(err)));
  return win;
}

// An allocation, or a thread that a library starts, that fails where nothing catches it
// (the program's own buffers say what they are themselves, view_buffers.h): one line
// and exit status 1, not an abort. Any other exception still aborts, with its text.
static void endOnUncaught() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      oglCannotMake("what it needed", "out of memory");
    } catch (const std::exception& x) {
      // TBB, say, says why it could not start a worker in a runtime_error.
      const std::string what = x.what();
      for (int err : {EAGAIN, ENOMEM})
        if (what.find(std::strerror(err)) != std::string::npos) oglCannotMake("a thread", what.c_str());
      std::fprintf(stderr, "%s: uncaught exception: %s\n", program_invocation_short_name, what.c_str());
    } catch (...) {
    }
  }
  std::abort();
}

void demo_start(int* argc, char** argv, int width, int height) {
  std::set_terminate(endOnUncaught);
  if (keep_freed_heap) keepFreedHeap();
  if (*argc > 0 && argv[0]) program_name = argv[0];
  // freeglut's own message for a missing display names an empty display; say why.
  const char* display = std::getenv("DISPLAY");
  if ((display == nullptr || *display == '\0') && !displayOption(*argc, argv)) {
    std::fprintf(stderr, "%s: no X display: DISPLAY is not set\n", program_name);
    std::exit(1);
  }

  // freeglut sets the size from -geometry even when the option gives none: the size is
  // set again once GLUT has read its options.
  const geometryChoice geometry = readGeometryOption(*argc, argv);
  if (!geometry.error.empty()) {
    std::fprintf(stderr, "%s: %s\n", program_name, geometry.error.c_str());
    std::exit(2);
  }
  startupStage("opening the window");
  rasterAssistStart();  // before anything opens the display
  glutInit(argc, argv);
  glutInitDisplayMode(50);  // GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL
  main_window = geometry.sizeGiven ? openMainWindow(geometry.width, geometry.height) : openMainWindow(width, height);
  GLenum glewResult = glewInit();

  // Every shader and stencil pass depends on these; stop here with one line rather
  // than fail later inside a technique.
  std::string missing = missingGlRequirements(queryGlCapabilities(glewResult == GLEW_OK));
  if (!missing.empty()) {
    std::fprintf(stderr, "%s: this OpenGL lacks %s\n", program_name, missing.c_str());
    std::exit(1);
  }
  rasterAssistPlanned();  // what the "Show shadow map" surface's speed path does, once
  // Exact visibility asks more of the driver; where it cannot run, its two views are
  // offered disabled.
  decideExactVisibility();

  startupStage("building the scene and the panel");
  mainObject = new drawWorld;
  glui = GLUI_Master.create_glui_subwindow(main_window, GLUI_SUBWINDOW_BOTTOM);
  glui->set_main_gfx_window(main_window);
  glutSetWindow(main_window);
  glutDisplayFunc(main_display);
  installViewInput();
#if defined(__SANITIZE_ADDRESS__)
  glutCloseFunc(main_close);
#endif
  GLUI_Master.set_glutReshapeFunc(main_reshape);

  buildPanel();

  // The panel draws in a context of its own.
  glutSetWindow(glui->get_glut_window_id());
  Check("building the panel");
  glutSetWindow(main_window);
  Check("building the scene and the panel");
}
