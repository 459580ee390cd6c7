// Start-up: from the command line to the first frame.
#include "app/window/startup.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "app/window/display.h"
#include "app/exact/exact_support.h"
#include "app/window/geometry_option.h"
#include "app/window/panel.h"
#include "app/raster_assist/raster_assist.h"
#include "app/window/view_input.h"
#include "app/scene/world.h"
#include "glui/glui.h"
#include "ogl/program.h"
#include "ogl/util.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

bool keep_freed_heap = true;

static const char* program_name = "shadowdemo";
static const char* startup_stage = nullptr;  // what start-up is doing; null once done

static void startupOutOfMemory() {
  std::fprintf(stderr, "%s: out of memory while %s\n", program_name, startup_stage);
  std::fflush(stderr);
  std::_Exit(1);
}

bool startingUp() { return startup_stage != nullptr; }

void startupStage(const char* stage) {
  if (!startup_stage) {
    std::set_new_handler(startupOutOfMemory);
    oglFatalExitStatus = 1;
  }
  startup_stage = stage;
}

void startupDone() {
  startup_stage = nullptr;
  std::set_new_handler(nullptr);
  oglFatalExitStatus = 0;
}

std::string missingGlRequirements(const GlCapabilities& caps) {
  std::string missing;
  auto lack = [&missing](const char* what) {
    if (!missing.empty()) missing += ", ";
    missing += what;
  };
  auto has = [&caps](const char* ext) {
    for (const std::string& e : caps.extensions)
      if (e == ext) return true;
    return false;
  };
  if (!caps.glewOk) {
    lack("GLEW initialisation");
    return missing;  // nothing else can be asked of a GL that GLEW cannot load
  }
  const char* shaderExts[] = {"GL_ARB_shader_objects", "GL_ARB_vertex_shader", "GL_ARB_fragment_shader"};
  for (const char* e : shaderExts)
    if (!has(e)) lack(e);
  if (has("GL_ARB_shader_objects") && !caps.shaderEntryPoints) lack("the GL_ARB_shader_objects entry points");
  // Depth textures and depth comparison are core from OpenGL 1.4 on.
  bool core14 = caps.glMajor > 1 || (caps.glMajor == 1 && caps.glMinor >= 4);
  if (!core14 && !has("GL_ARB_depth_texture")) lack("GL_ARB_depth_texture");
  if (!core14 && !has("GL_ARB_shadow")) lack("GL_ARB_shadow");
  if (caps.textureUnits < 2) lack("two texture units");
  // The "Show shadow map" surface's vertex shader reads the depth map.
  if (caps.vertexTextureUnits < 1) lack("texture lookups in vertex shaders");
  if (caps.stencilBits < 1) lack("a stencil buffer");
  return missing;
}

GlCapabilities queryGlCapabilities(bool glewOk) {
  GlCapabilities caps;
  caps.glewOk = glewOk;
  if (!glewOk) return caps;
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  if (version) std::sscanf(version, "%d.%d", &caps.glMajor, &caps.glMinor);
  // The window's context is a compatibility one, where GL_EXTENSIONS still answers
  // as one space-separated string.
  const char* ext = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
  if (ext) {
    const char* p = ext;
    while (*p) {
      while (*p == ' ') p++;
      const char* start = p;
      while (*p && *p != ' ') p++;
      if (p > start) caps.extensions.emplace_back(start, p);
    }
  }
  caps.shaderEntryPoints = oglMissingEntryPoint() == nullptr;
  glGetIntegerv(GL_MAX_TEXTURE_UNITS, &caps.textureUnits);
  glGetIntegerv(GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS_ARB, &caps.vertexTextureUnits);
  glGetIntegerv(GL_STENCIL_BITS, &caps.stencilBits);
  glGetError();  // a driver that refuses one of the queries just counts as lacking it
  return caps;
}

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
static int openMainWindow() {
  int win = glutCreateWindow(kTitle);
  const int askedW = glutGet(GLUT_WINDOW_WIDTH), askedH = glutGet(GLUT_WINDOW_HEIGHT);
  GLenum err = glGetError();
  GLint maxDims[2] = {askedW, askedH};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxDims);
  const int w = std::min(askedW, int(maxDims[0])), h = std::min(askedH, int(maxDims[1]));
  if (err == GL_OUT_OF_MEMORY || w != askedW || h != askedH) {
    if (w != askedW || h != askedH) {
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

void demo_start(int* argc, char** argv, int width, int height) {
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
  if (geometry.sizeGiven)
    glutInitWindowSize(geometry.width, geometry.height);
  else
    glutInitWindowSize(width, height);
  glutInitDisplayMode(50);  // GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL
  main_window = openMainWindow();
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
