// "Shadow Maps" and "Penumbra Limit Maps": depth maps of both lights, compared per pixel.
#pragma once

#include "app/shadow_method.h"
#include "vexl/mat4.h"
#include "vexl/vec4.h"

class oglTexture;

// The affine map taking origin to (0,0,0) and unit to (1,1,1) along the three axes.
mat4 makeMatrix(vec3 origin, vec3 unit, vec3 axX, vec3 axY, vec3 axZ);

// The map of one light: an oblique parallel projection along the light onto the ground.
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

class shadowMaps : public shadowMethod {
 public:
  oglTexture* shadowMap;   // light 1's depth map; owned
  oglTexture* shadowMap2;  // light 2's

  shadowMaps();
  void draw(const drawWorld& w) override;
  virtual void makeShadowMap(const drawWorld& w, const shadowMapParameters& sp, oglTexture*& dest);
  virtual void drawWithShadows(const drawWorld& w, const shadowMapParameters& sp, const shadowMapParameters& sp2);
};

class penumbraLimitMaps : public shadowMaps {
 public:
  penumbraLimitMaps() {}
};
