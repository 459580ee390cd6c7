// Shadows flattened onto the ground along each light: "Decal", "Projected (no stencil)",
// "Projected (stencil)".
//
// Every technique here draws the lit scene first, then works on the ground once per
// light with that light's flattening matrix (drawWorld::lightFlatten, lightFlatten2),
// which slides world points along the light onto the plane z = groundZ + 0.002.
// A light that lightAboveHorizon rejects casts no ground shadow: its pass is skipped
// (its flattening matrix collapses the scene onto one point, which would still pile
// every decal up at the world origin).
#pragma once

#include "app/techniques/shadow_method.h"
#include "vexl/mat4.h"

class oglTexture;
class drawObject;

// The 32 x 32 luminance image of the decal, row 0 first: 51 within radius 0.2 of texel
// (16, 16) (in units of the image width), 255 beyond 0.4, a linear ramp between.
void makeDecalImage(unsigned char out[32 * 32]);

// "Decal": a soft dark disc multiplied into the frame under each object, once per light.
class decalShadows : public shadowMethod {
 public:
  oglTexture* decal;  // 32 x 32 radial falloff, mipmapped; owned, never released

  decalShadows();
  void draw(const drawWorld& w) override;
  bool litSceneFirst() const override { return true; }
  virtual void shadowObjects(const drawWorld& w, const mat4& toGround);
  virtual void shadowObject(const drawWorld& w, const drawObject& o, const mat4& toGround);
};

// "Projected (no stencil)": every object drawn again, flattened, in translucent black.
class projectedShadows : public shadowMethod {
 public:
  void draw(const drawWorld& w) override;
  // Unless "Enable depth writes" lets the flattened objects write depth.
  bool litSceneFirst() const override;
  virtual void squishAndDraw(const drawWorld& w, const mat4& toGround);
};

// "Projected (stencil)": flattened objects only count into the stencil buffer; one
// translucent quad then darkens each counted pixel once per light.
class projectedStencilShadows : public projectedShadows {
 public:
  void draw(const drawWorld& w) override;
  // The count of the last light's flattened layers stays in the stencil after a draw,
  // and its darkening depends on nothing else: but where the stencil buffer itself is
  // shown.
  bool redrawsFromStencil() const override;
  virtual void stencilSquish(const drawWorld& w, const mat4& toGround);
};
