// The interface every shadow technique implements.
//
// draw() is called once per frame with:
//   colour and depth cleared, stencil cleared to 0;
//   GL_BLEND on with (GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); GL_DEPTH_TEST on with GL_LESS;
//   depth writes and all colour writes on; stencil test and face culling off;
//   projection = persMat * viewMat, model-view = identity, matrix mode GL_MODELVIEW;
//   the per-pixel lighting program in use with its uniforms set.
// On return the blend enable and function, depth test and function, depth and colour
// write masks, stencil test and face culling are as on entry. The program in use, the
// current colour, the texture bindings and the GL_TEXTURE_2D enable may differ.
#pragma once

class drawWorld;

class shadowMethod {
 public:
  virtual ~shadowMethod() {}
  virtual void draw(const drawWorld& w) = 0;
};

// "None": the lit scene alone.
class noShadows : public shadowMethod {
 public:
  void draw(const drawWorld& w) override;
};

// Which lights' shadows the techniques draw: bit 0 light 1's, bit 1 light 2's. Both
// (3) but while the error view draws a frame with one light's shadows alone; a light
// left out lights the scene as before, only its shadows are not drawn.
extern int cast_shadows;
inline bool castsShadow(int light) { return (cast_shadows >> light) & 1; }

// drawScene, timed as the technique's "scene" pass.
void timedScene(const drawWorld& w);

// Multiplies every pixel the stencil test lets through by 1 - alphaIntensity.
void screenQuad(double alphaIntensity);
