// "None" and the darkening quad shared by the stencil techniques.
#include "app/techniques/shadow_method.h"

#include <GL/glew.h>

#include "app/scene/pass_timer.h"
#include "app/scene/world.h"
#include "ogl/util.h"

int cast_shadows = 3;
bool lit_scene_in_place = false;
bool lights_apart = false;
bool stencil_in_place = false;

void noShadows::draw(const drawWorld& w) { timedScene(w); }

void timedScene(const drawWorld& w) {
  if (lit_scene_in_place) return;
  passScope timed(passKind::scene);
  w.drawScene();
}

void screenQuad(double alphaIntensity) {
  glColor4f(0, 0, 0, float(alphaIntensity));
  // Darken whatever the stencil lets through, however near it is.
  glDisable(GL_DEPTH_TEST);
  oglDrawScreenQuad();
  glEnable(GL_DEPTH_TEST);
}
