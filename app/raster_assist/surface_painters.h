// Many small triangles drawn on several GL contexts at once. llvmpipe sets up every
// triangle on the thread that draws it, so a context draws a few hundred thousand
// triangles no faster than one core allows. Here the window's rows are split into
// bands, one per context: the calling context draws the first band straight into the
// window, and each other context draws its band into a copy of the window's colour and
// depth, which is then copied back. Each band is drawn with the very triangles, state
// and order the window would have seen there, and rendered in the window's own
// orientation (upper-left clip origin into a copy held upside down), so every pixel
// comes out as if drawn in the window.
#ifndef APP_SURFACE_PAINTERS_H
#define APP_SURFACE_PAINTERS_H

#include <GL/glew.h>

#include "vexl/vec4.h"

// Lets other threads make GL contexts on the program's X display (rasterAssistStart
// calls it, before anything opens the display); painters are offered only after it.
void allowPainterThreads();

// One draw for the painters: glDrawElements(GL_TRIANGLES) of the indices in `runs`
// (runs of whole triangles, one after another in drawing order) from `vertices`, with
// the program of the two sources, its uniforms "depthMap" (texture unit 0, holding
// `map`) and "zFmDepth".
struct surfacePaintJob {
  const char* vertexSource;
  const char* fragmentSource;
  GLuint vertices;  // array buffer: position (3 floats) at 0, texture coordinates (3 floats) after it
  GLsizei stride;
  GLuint map;
  vec3 zFmDepth;
  const GLuint* indices;  // three per triangle
  const int* lowRow;      // per triangle (index / 3): the lowest and highest window rows
  const int* highRow;     // whose pixel centres it may reach
  int runs;
  const GLsizei* runFirst;  // in indices
  const GLsizei* runCount;
  const int* reach;     // the first and last window column, then row, whose pixel centres any may reach
  unsigned version;     // changes whenever the triangles do
  GLsizei mostIndices;  // room every painter keeps for one band's indices
};

// Draws the job in the current context's window (windowHeight rows) with its current
// matrices, viewport, scissor, blending and depth state, as that draw would have, in
// `bands` bands of rows at most (the number is taken on the first call). False, drawing
// nothing, when there are no painters or the state is not one they reproduce; the
// caller then draws the job itself.
bool paintSurface(const surfacePaintJob& job, int windowHeight, int bands);

#endif
