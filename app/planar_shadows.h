// Shadows flattened onto the ground along each light: "Decal", "Projected (no stencil)",
// "Projected (stencil)".
#pragma once

#include "app/shadow_method.h"
#include "vexl/mat4.h"

class oglTexture;
class drawObject;

class decalShadows : public shadowMethod {
 public:
  oglTexture* decal;  // 32 x 32 radial falloff, mipmapped; owned, never released

  decalShadows();
  void draw(const drawWorld& w) override;
  virtual void shadowObjects(const drawWorld& w, const mat4& toGround);
  virtual void shadowObject(const drawWorld& w, const drawObject& o, const mat4& toGround);
};

class projectedShadows : public shadowMethod {
 public:
  void draw(const drawWorld& w) override;
  virtual void squishAndDraw(const drawWorld& w, const mat4& toGround);
};

class projectedStencilShadows : public projectedShadows {
 public:
  void draw(const drawWorld& w) override;
  virtual void stencilSquish(const drawWorld& w, const mat4& toGround);
};
