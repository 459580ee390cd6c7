// The depth surface's triangles that can reach a pixel centre in the current view, as
// indices into the grid's strip in the strip's own order. Where the map's texels are
// smaller than the window's pixels most triangles reach none, and the driver would set
// each of them up for nothing; without them every fragment, and so the picture, stays
// as it is. Found by a crew of threads, each taking a run of the strips.
#pragma once

#include <GL/glew.h>

#include <vector>

#include "app/raster_assist/surface_draw.h"
#include "vexl/mat4.h"

struct surfaceSubset {
  static const int mostParts = 8;

  GLsizei count = 0;            // indices kept, three per triangle
  unsigned version = 0;         // changes whenever the kept triangles do
  std::vector<GLuint> indices;  // room for every triangle of the largest map
  // Per kept triangle (its first index / 3): the lowest and highest window rows whose
  // pixel centres it may reach.
  std::vector<int> lowRow, highRow;
  // Each part's kept indices start at indices[partFirst[p]]; partCount[p] of them.
  int parts = 1;
  GLsizei partFirst[mostParts] = {}, partCount[mostParts] = {};
  // The first and last window column, then row, whose pixel centres the kept triangles
  // may reach.
  int reach[4] = {};

  // Draws the kept triangles with the current program and vertex arrays (the element
  // buffer is sent anew only when they have changed).
  void draw();

  // Internal: what the kept triangles were found for.
  GLuint texture = 0;
  unsigned madeThen = 0, gridBuilds = 0;
  mat4 clipFmWorld;
  GLint viewport[4] = {};
  bool keptAll = false;
  bool exactDepths = false;
  bool found = false;
  GLuint buffer = 0;
  unsigned sent = 0;
  int partBox[mostParts][4] = {};
  std::vector<unsigned short> depth;
};

// The subset of the surface in d for the current matrices and viewport: every triangle
// with keepAll, else those that can reach a pixel centre. Null when the map's depths
// cannot be read back exactly (not 16 bits), or when, without keepAll, so many are
// kept that the strip draws sooner. Two subsets are kept, one for each map the surface
// is drawn from (a split view can show both techniques' maps).
surfaceSubset* findSurfaceSubset(const depthSurfaceDraw& d, bool keepAll, int parts);
