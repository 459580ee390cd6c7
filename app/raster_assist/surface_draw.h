// What the depth surface's speed path is handed of one surface to draw: the shared
// description that the entry point (raster_assist.h) and the culling
// (surface_subset.h) both read.
#pragma once

#include <GL/glew.h>

#include "vexl/vec4.h"

// The depth surface, as app/techniques/depth_surface.cpp lays it out: a grid of
// wid x ht points with depth 0 (`base`, texel row after texel row, the bottom row
// first), each moved along the light by zFmDepth times its texel's depth in `map`. The
// array buffer `vertices` holds it as one triangle strip: for texel row y from ht - 2
// down to 0, the points (x, y) and (x, y + 1) for x from 0 to wid - 2, each such strip
// joined to the next by repeating the last point of one and the first of the other.
struct depthSurfaceDraw {
  const vec3* base;
  int wid, ht;
  int largestSide;      // of any map: storage is made for that once, on first use
  unsigned gridBuilds;  // changes whenever the grid does
  GLuint vertices;
  GLsizei stride;  // position (3 floats) at 0, texture coordinates (3 floats) after it
  GLuint map;      // bound on unit 0
  vec3 zFmDepth;
  unsigned mapsMade;         // changes whenever a map is made again
  const char* vertexSource;  // the program in use, for the painters' own copies
  const char* fragmentSource;
  bool exactShaders;  // uniforms "depthMap" and "zFmDepth" only: the painters can draw it
  int windowHeight;
};
