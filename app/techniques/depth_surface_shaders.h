// The shaders of the "Show shadow map" surface, for the GLSL the driver offers. With
// GLSL 4.00 the vertex shader reads each texel exactly (texelFetch) and moves the point
// without a fused multiply-add (precise), so the surface lands where the CPU's
// projection of it says; with less, the same surface comes from a GLSL 1.10 lookup of
// the texel's centre, unfiltered, within the driver's rounding of the same picture.
#pragma once

struct depthSurfaceShaders {
  const char* vertex;
  const char* fragment;
  // The GLSL 4.00 pair: uniforms "depthMap" and "zFmDepth" only. Otherwise the pair
  // also reads "texelSize" (1 / the map's width and height) and needs the map's
  // filters set to GL_NEAREST while it draws.
  bool exact;
};

// The GLSL version of the current context as a number (110, 330, 450), from
// GL_SHADING_LANGUAGE_VERSION; 110 when the driver gives no version it can read.
int currentGlslVersion();

// The pair for a driver of that GLSL version.
depthSurfaceShaders depthSurfaceShadersFor(int glslVersion);
