// Program start-up, the control panel, and the two callbacks of the main window.
#include "app/main.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <malloc.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "app/cost_line.h"
#include "app/geometry_option.h"
#include "app/panel_help.h"
#include "app/techniques/planar_shadows.h"
#include "app/techniques/shadow_maps.h"
#include "app/techniques/shadow_method.h"
#include "app/techniques/shadow_volumes.h"
#include "app/raster_assist/surface_painters.h"
#include "app/view_input.h"
#include "app/world.h"
#include "glui/glui.h"
#include "ogl/program.h"
#include "ogl/util.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int shadow_mode = 4;  // "Shadow Volumes"
int shadow_detail1 = 0, shadow_detail2 = 0, shadow_detail3 = 0;
int shadowmap_res = 0;
mat4 gui_modelMat(1.0);
int model_mode = 0;
int model_anim = 0;
mat4 gui_viewMat(1.0);
float cameraDist = 3.0f;
float cameraZoom = 0.5f;
mat4 light1Mat(1.0), light2Mat(1.0);
int win_h = 0;
int view_w = 0, view_h = 0;
GLUI_Checkbox *check_detail1 = nullptr, *check_detail2 = nullptr, *check_detail3 = nullptr;
drawWorld* mainObject = nullptr;
int main_window = 0;
GLUI* glui = nullptr;
int compare_mode = 0;
int compare_res = 0;
bool detail_names_held = false;

PanelControls panel;
bool keep_freed_heap = true;
void (*before_swap_hook)() = nullptr;

const char* shadow_mode_names[] = {
    "None", "Decal", "Projected (no stencil)", "Projected (stencil)",
    "Shadow Volumes", "Shadow Maps", "Penumbra Limit Maps", nullptr};
const char* shadowmap_res_names[] = {"High", "Med", "Low", nullptr};
const char* model_mode_names[] = {"Sphere", "Teapot", "Torus", "Plane", nullptr};
const char* model_anim_names[] = {"Off", "Fast", "Slow", nullptr};
const char* compare_mode_names[] = {
    "Off", "None", "Decal", "Projected (no stencil)", "Projected (stencil)",
    "Shadow Volumes", "Shadow Maps", "Penumbra Limit Maps", nullptr};

// make_list hands back nothing, so the last list box it built is kept here for
// demo_start to record in `panel`.
static GLUI_Listbox* last_listbox = nullptr;

void make_list(GLUI* glui, const char* title, int* mode_ptr, const char** names) {
  GLUI_Listbox* box = new GLUI_Listbox(glui, title, mode_ptr, -1, GLUI_CB());
  for (int i = 0; names[i] != nullptr; i++) box->add_item(i, names[i]);
  box->do_selection(*mode_ptr);
  last_listbox = box;
}

bool splitViewChosen() { return compare_mode > 0 && compare_mode <= 7; }

void setname(GLUI_Checkbox* c, const char* n) {
  // Called every frame: relabelling only on change keeps the panel from redrawing.
  if (std::strcmp(c->get_name(), n) != 0) {
    c->set_name(n);
    c->set_tooltip(detailTooltip(n));
  }
}

void set_shadow_detail_names(const char* n1, const char* n2, const char* n3) {
  if (detail_names_held) return;
  setname(check_detail1, n1);
  setname(check_detail2, n2);
  setname(check_detail3, n3);
}

void Check(const char* where) {
  GLenum e = glGetError();
  if (e != GL_NO_ERROR) Exit(where, reinterpret_cast<const char*>(gluErrorString(e)));
}

void Exit(const char* where, const char* why) {
  std::fprintf(stderr, "FATALITY: OpenGL Error in %s: %s\n", where, why);
  oglFatalEnd();
}

// From demo_start until the first frame is on the screen, a failure is one of setting
// up, not a fault of the running program: it ends the process with one line and exit
// status 1 (GL errors through oglFatalExitStatus, allocations through the new-handler).
static const char* program_name = "shadowdemo";
static const char* startup_stage = nullptr;  // what start-up is doing; null once done

static void startupOutOfMemory() {
  std::fprintf(stderr, "%s: out of memory while %s\n", program_name, startup_stage);
  std::fflush(stderr);
  std::_Exit(1);
}

static void startupStage(const char* stage) {
  if (!startup_stage) {
    std::set_new_handler(startupOutOfMemory);
    oglFatalExitStatus = 1;
  }
  startup_stage = stage;
}

static void startupDone() {
  startup_stage = nullptr;
  std::set_new_handler(nullptr);
  oglFatalExitStatus = 0;
}

// Same order as shadow_mode_names: shadow_mode indexes the list directly.
static void makeTechniques(std::vector<shadowMethod*>& list) {
  list.push_back(new noShadows);
  list.push_back(new decalShadows);
  list.push_back(new projectedShadows);
  list.push_back(new projectedStencilShadows);
  list.push_back(new shadowVolumes);
  list.push_back(new shadowMaps);
  list.push_back(new penumbraLimitMaps);
}

void main_display() {
  static std::vector<shadowMethod*> shadows;
  // The split view's right half draws with objects of its own, so that its textures
  // (a map of another resolution, say) never displace those of the left half.
  static std::vector<shadowMethod*> compared;
  if (startup_stage) startupStage("drawing the first frame");
  if (shadows.empty()) makeTechniques(shadows);
  const bool split = splitViewChosen();
  if (split && compared.empty()) makeTechniques(compared);
  Check("Entering display routine");
  costLineFrame();
  glClearColor(0.2, 0.3, 0.4, 1.0);
  glClearDepth(1.0);
  glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  Check("About to draw");
  mainObject->draw(*shadows[shadow_mode], split ? compared[compare_mode - 1] : nullptr);
  Check("Done drawing");
  viewInputBeforeSwap();
  if (before_swap_hook) before_swap_hook();
  glutSwapBuffers();
  if (startup_stage) startupDone();
}

void main_reshape(int w, int h) {
  (void)w;  // the 3-D area's width comes from the panel layer below
  win_h = h;
  Check("Before glViewport");
  int tx, ty, tw, th;
  GLUI_Master.get_viewport_area(&tx, &ty, &tw, &th);
  view_h = th;
  view_w = tw;
  glViewport(tx, ty, tw, th);
  Check("After glViewport");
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
    std::fprintf(stderr, "%s: a %d x %d window is more than this OpenGL can draw; it opens at %d x %d\n",
                 program_name, askedW, askedH, w, h);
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
  allowPainterThreads();  // before anything opens the display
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

  make_list(glui, "Shadows:", &shadow_mode, shadow_mode_names);
  panel.shadows = last_listbox;
  for (int i = 0; shadow_mode_names[i]; i++) panel.shadows->set_item_tooltip(i, techniqueTooltip(i));
  check_detail1 = new GLUI_Checkbox(glui, "Detail 1:", &shadow_detail1, -1, GLUI_CB());
  check_detail2 = new GLUI_Checkbox(glui, "Detail 2:", &shadow_detail2, -1, GLUI_CB());
  check_detail3 = new GLUI_Checkbox(glui, "Detail 3:", &shadow_detail3, -1, GLUI_CB());
  make_list(glui, "Resolution:", &shadowmap_res, shadowmap_res_names);
  panel.resolution = last_listbox;
  // The split view's lists, below the specified controls of the first column.
  make_list(glui, "Compare:", &compare_mode, compare_mode_names);
  panel.compare = last_listbox;
  for (int i = 0; shadow_mode_names[i]; i++) panel.compare->set_item_tooltip(i + 1, techniqueTooltip(i));
  make_list(glui, "Compare at:", &compare_res, shadowmap_res_names);
  panel.compareResolution = last_listbox;
  new GLUI_Column(glui, 1);

  // The balls edit the sixteen floats of each matrix in storage order.
  panel.model = new GLUI_Rotation(glui, "Model:", &gui_modelMat[0].x, -1, GLUI_CB());
  make_list(glui, "Type:", &model_mode, model_mode_names);
  panel.type = last_listbox;
  make_list(glui, "Animate:", &model_anim, model_anim_names);
  panel.animate = last_listbox;
  new GLUI_Column(glui, 0);

  panel.view = new GLUI_Rotation(glui, "View:", &gui_viewMat[0].x, -1, GLUI_CB());
  panel.distance = new GLUI_Spinner(glui, "Distance:", &cameraDist, -1, GLUI_CB());
  panel.distance->set_float_limits(0.1, 10.0, GLUI_LIMIT_CLAMP);
  panel.zoom = new GLUI_Spinner(glui, "Zoom:", &cameraZoom, -1, GLUI_CB());
  panel.zoom->set_float_limits(0.1, 10.0, GLUI_LIMIT_CLAMP);
  new GLUI_Column(glui, 0);

  panel.light1 = new GLUI_Rotation(glui, "Light1:", &light1Mat[0].x, -1, GLUI_CB());
  panel.light2 = new GLUI_Rotation(glui, "Light2:", &light2Mat[0].x, -1, GLUI_CB());
  addCostLines(glui, panel.costLines);
  // Room for the longest pass line, so that a narrow panel wraps by it once and for all.
  for (GLUI_StaticText* line : panel.costLines) line->set_room("R map 1: 00.0  map 2: 00.0");

  // The panel draws in a context of its own.
  glutSetWindow(glui->get_glut_window_id());
  Check("building the panel");
  glutSetWindow(main_window);
  Check("building the scene and the panel");
}
