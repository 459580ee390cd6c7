// The frame of one light's shadow map: where the map lies, how large it is, and the
// matrix from the world to its texture coordinates. Shared by the map techniques and
// the "Show shadow map" surface.
#pragma once

#include "vexl/mat4.h"
#include "vexl/vec4.h"

class drawWorld;

// The affine map taking origin to (0,0,0) and unit to (1,1,1) along the three axes.
mat4 makeMatrix(vec3 origin, vec3 unit, vec3 axX, vec3 axY, vec3 axZ);

// The map of one light: an oblique parallel projection along the light onto the ground.
// texFmWorld takes a world point to (s, t, r): s and t its ground position seen along the
// light over the square [-span.x, span.x] x [-span.y, span.y], r = 0 at span.z above the
// ground and 1 on it. A light that is not lightAboveHorizon has no such frame (it would
// divide by its height): its map is left empty and every point gets r = 0, never blocked.
struct shadowMapParameters {
  int shadow_wid;
  int shadow_ht;
  vec3 span;
  vec3 shadowZspan;
  vec3 sh0;
  vec3 sh1;
  vec3 shX;
  vec3 shY;
  vec3 shZ;
  mat4 texFmWorld;

  shadowMapParameters(const vec3& lightDir, const vec3& span_, double groundZ);
  void renderCoords(const drawWorld& w);
};

// The largest map ("High"); the off-screen target is made this big.
const int maxShadowMapSize = 512;
