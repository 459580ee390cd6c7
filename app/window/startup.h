// Start-up: the heap's settings, the window, GLEW and the check of what the driver
// offers, the scene and the panel; failures on the way end the program with one line.
#pragma once

#include <string>
#include <vector>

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

// From demo_start until the first frame is on the screen, a failure is one of setting
// up, not a fault of the running program: it ends the process with one line and exit
// status 1 (GL errors through oglFatalExitStatus, allocations through the new-handler).
// The display callback marks the first frame's beginning and end.
bool startingUp();
void startupStage(const char* stage);
void startupDone();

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
