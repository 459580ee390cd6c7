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
  // True when draw() draws the lit scene first, through timedScene, and then only adds
  // the shadows of the lights castsShadow names, one light after the other, each over a
  // stencil of zeros, changing the colour alone and leaving the depth and the stencil's
  // zeros as it found them: with cast_shadows 0 it draws the lit scene alone, and with
  // the lit scene already in place (lit_scene_in_place) only the shadows over it.
  virtual bool litSceneFirst() const { return false; }
  // True when, with lights_apart set, draw() writes the lit scene, light 1's shadows
  // alone, light 2's alone and both lights' at once, into draw buffers 0, 1, 2 and 3 of
  // the framebuffer bound (drawn with cast_shadows 3): each the very picture a draw with
  // cast_shadows 0, 1, 2 and 3 leaves, pixel for pixel.
  virtual bool drawsLightsApart() const { return false; }
  // True when, for a technique that draws the lit scene first, the shadows of the last
  // light it drew can be drawn again from what that draw left in the stencil buffer
  // (with stencil_in_place set): the same colour change over whatever colour is in place,
  // without drawing the objects again.
  virtual bool redrawsFromStencil() const { return false; }
};

// "None": the lit scene alone.
class noShadows : public shadowMethod {
 public:
  void draw(const drawWorld& w) override;
  bool litSceneFirst() const override { return true; }
};

// Which lights' shadows the techniques draw: bit 0 light 1's, bit 1 light 2's. Both
// (3) but while the error view draws a frame with one light's shadows alone; a light
// left out lights the scene as before, only its shadows are not drawn.
extern int cast_shadows;
inline bool castsShadow(int light) { return (cast_shadows >> light) & 1; }

// Set while a frame is drawn whose lit scene (its colour and depth, as timedScene leaves
// them) is already in place: timedScene then draws nothing. The error view sets it to
// draw each light's shadows over a lit scene it drew once for both.
extern bool lit_scene_in_place;

// Set while a frame is drawn over the stencil buffer a technique that redrawsFromStencil
// left with its last draw, that of the same light's shadows alone (cast_shadows) over the
// same depth: it then changes the colour as that draw did, from the stencil in place.
extern bool stencil_in_place;

// Set while a frame is drawn whose three pictures a technique that drawsLightsApart
// writes at once (the error view's readout).
extern bool lights_apart;

// drawScene, timed as the technique's "scene" pass.
void timedScene(const drawWorld& w);

// Multiplies every pixel the stencil test lets through by 1 - alphaIntensity.
void screenQuad(double alphaIntensity);
