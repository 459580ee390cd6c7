// "Show shadow map": light 1's depth map drawn into the scene as a translucent surface,
// alternate rows of texels yellow and orange, each point where its texel recorded depth.
#pragma once

#include "app/techniques/shadow_map_frame.h"
#include "vexl/vec4.h"

// The "Show shadow map" surface built strip by strip into strip[] (room for
// 2 * (maxShadowMapSize - 1) points): emit(y, strip, count) is called once per texel row
// y, from shadow_ht - 2 down to 0. depth holds shadow_wid x shadow_ht values, bottom row
// first. Each point is the world point the texel recorded, seen along the light from the
// texel's centre, lifted 0.002.
template <class Emit>
void buildDepthSurface(const shadowMapParameters& sp, const unsigned short* depth, vec3* strip, Emit emit) {
  float delX = (sp.span.x + sp.span.x) / sp.shadow_wid;
  float delY = (sp.span.y + sp.span.y) / sp.shadow_ht;
  vec3 zFmDepth = -sp.shadowZspan / 65535.0f;
  for (int y = sp.shadow_ht - 2; y >= 0; y--) {
    vec3 loY = sp.sh0 + vec3(0.5f * delX, (y + 0.5f) * delY, 0.002f);
    vec3 hiY = sp.sh0 + vec3(0.5f * delX, (y + 1.5f) * delY, 0.002f);
    int n = 0;
    for (int x = 0; x <= sp.shadow_wid - 2; x++) {
      strip[n++] = loY + zFmDepth * float(depth[y * sp.shadow_wid + x]);
      strip[n++] = hiY + zFmDepth * float(depth[(y + 1) * sp.shadow_wid + x]);
      loY.x += delX;
      hiY.x += delX;
    }
    emit(y, strip, n);
  }
}

// Draws the surface of the map bound on unit 0 with the frame's blending and depth
// test; that map is left answering plain lookups (drawWithShadows sets its comparison
// again). Leaves no program in use. mapsMade counts the depth passes made so far: what
// was read from a map before the count moved on is out of date. On a software
// rasterizer the raster assist (app/raster_assist/raster_assist.h) may draw it.
void drawDepthSurface(const shadowMapParameters& sp, unsigned mapsMade, int windowHeight);
