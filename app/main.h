// Panel settings, the callbacks of the main window, and the application's GL check.
#pragma once

#include <string>
#include <vector>

#include "vexl/mat4.h"

class GLUI;
class GLUI_Checkbox;
class GLUI_Listbox;
class GLUI_Rotation;
class GLUI_Spinner;
class GLUI_StaticText;
class drawWorld;

// Settings bound to the panel's controls; the rest of the program only reads them.
extern int shadow_mode;
extern int shadow_detail1, shadow_detail2, shadow_detail3;
extern int shadowmap_res;
extern mat4 gui_modelMat;
extern int model_mode;
extern int model_anim;
extern mat4 gui_viewMat;
extern float cameraDist;
extern float cameraZoom;
extern mat4 light1Mat, light2Mat;
extern int win_h;
extern int view_w, view_h;
extern GLUI_Checkbox *check_detail1, *check_detail2, *check_detail3;
extern drawWorld* mainObject;
extern int main_window;
extern GLUI* glui;

extern const char* shadow_mode_names[];
extern const char* shadowmap_res_names[];
extern const char* model_mode_names[];
extern const char* model_anim_names[];

// The split view: "Compare:" 0 ("Off") or 1 + the index of the technique drawn in the
// right half, and the shadow-map resolution that technique draws with there.
extern int compare_mode;
extern int compare_res;
extern const char* compare_mode_names[];
// Whether "Compare:" names a technique (anything but 0 to 7 draws no split).
bool splitViewChosen();
// While set, set_shadow_detail_names leaves the boxes alone: the compared side of the
// split view draws without relabelling the panel.
extern bool detail_names_held;

void make_list(GLUI* glui, const char* title, int* mode_ptr, const char** names);
void setname(GLUI_Checkbox* c, const char* n);
void set_shadow_detail_names(const char* n1, const char* n2, const char* n3);
void Check(const char* where);
[[noreturn]] void Exit(const char* where, const char* why);

void main_display();
void main_reshape(int w, int h);

// Start-up up to (not including) glutMainLoop: the heap (keepFreedHeap, unless
// keep_freed_heap is cleared first), window, GLEW, world, panel, callbacks.
// The window size defaults to 900 x 750; GLUT's own options in argv override it.
void demo_start(int* argc, char** argv, int width = 900, int height = 750);

// The GL driver allocates and frees tens of megabytes in large blocks every frame while
// it processes the objects' vertices. With glibc's defaults each such block is mapped
// and unmapped (or the heap trimmed) every frame, and the page faults cost as much as
// the drawing; this keeps freed memory in the process instead. False when the
// allocator refused a setting.
bool keepFreedHeap();
extern bool keep_freed_heap;  // demo_start calls keepFreedHeap; true unless cleared

// The panel's other controls, kept so that tests and the snapshot tool can look at
// what the user sees. Filled by demo_start.
struct PanelControls {
  GLUI_Listbox* shadows = nullptr;
  GLUI_Listbox* resolution = nullptr;
  GLUI_Rotation* model = nullptr;
  GLUI_Listbox* type = nullptr;
  GLUI_Listbox* animate = nullptr;
  GLUI_Rotation* view = nullptr;
  GLUI_Spinner* distance = nullptr;
  GLUI_Spinner* zoom = nullptr;
  GLUI_Rotation* light1 = nullptr;
  GLUI_Rotation* light2 = nullptr;
  GLUI_Listbox* compare = nullptr;
  GLUI_Listbox* compareResolution = nullptr;
  GLUI_StaticText* costLines[5] = {};  // see app/cost_line.h
};
extern PanelControls panel;

// Called by main_display after the frame is drawn and checked, before the buffers
// swap: the finished frame is still in the back buffer. Null in the demo.
extern void (*before_swap_hook)();

// What the driver offers of the features the program cannot run without.
struct GlCapabilities {
  bool glewOk = false;
  int glMajor = 0, glMinor = 0;
  std::vector<std::string> extensions;
  bool shaderEntryPoints = false;  // every entry point of oglMissingEntryPoint was loaded
  int textureUnits = 0;            // GL_MAX_TEXTURE_UNITS
  int vertexTextureUnits = 0;      // GL_MAX_VERTEX_TEXTURE_IMAGE_UNITS ("Show shadow map")
  int stencilBits = 0;             // of the window's framebuffer
};
// Asks the current context (GLEW already initialised when glewOk).
GlCapabilities queryGlCapabilities(bool glewOk);
// The missing features, comma-separated, in a fixed order; empty when all are there.
std::string missingGlRequirements(const GlCapabilities& caps);
