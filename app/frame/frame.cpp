// The per-frame pass: lights, camera and lighting program, the technique, the animation.
#include <GL/glew.h>
#include <GL/freeglut.h>

#include "app/frame/error_view.h"
#include "app/frame/split_view.h"
#include "app/scene/lighting.h"
#include "app/scene/pass_timer.h"
#include "app/scene/world.h"
#include "app/settings/settings.h"
#include "app/techniques/shadow_method.h"
#include "ogl/util.h"

// drawWorld::draw (app/scene/world.h): the frame pass, above the techniques it draws.
void drawWorld::draw(shadowMethod& shadow, shadowMethod* compared) {
  oglCheck("start draw");
  double new_z = groundZ + 0.002;  // flattened shadows lie just above the ground

  // A ball's rotation carries +z to the direction towards its light.
  lightDir = vec3(light1Mat[2].x, light1Mat[2].y, light1Mat[2].z);
  lightFlatten = make_flatten(new_z, lightDir);
  lightDir2 = vec3(light2Mat[2].x, light2Mat[2].y, light2Mat[2].z);
  lightFlatten2 = make_flatten(new_z, lightDir2);

  modelMat = gui_modelMat;
  viewMat = gui_viewMat;
  // Rotate the scene about (0.5, 0.5, 0.7), which stays at the origin of view space.
  translate(viewMat, (-viewMat) * vec4(0.5f, 0.5f, 0.7f, 0.0f));

  // Eye at view-space (0, 0, D) looking down -z; no far plane. A 3-D area without
  // width or height (window smaller than the panel) draws nothing, so any finite
  // aspect does; 1 keeps the matrix invertible.
  double s = double(cameraZoom) * double(cameraDist);
  persMat = mat4(1.0);
  if (view_w > 0 && view_h > 0)
    persMat[0][0] = float(view_h * s / float(view_w));
  else
    persMat[0][0] = float(s);
  persMat[1][1] = float(s);
  persMat[2][2] = -0.1f;
  persMat[2][3] = -1.0f;
  persMat[3][3] = cameraDist;

  beginTechnique(*this);
  // The error view's readout may draw the visible frame (the left half of a split view)
  // on the way, timed as the frame's passes; what it draws besides is not timed.
  gpuPasses.beginFrame();
  const bool drawn = errorViewOn() && errorViewReadout(*this, shadow, compared);
  if (compared) {
    drawSplitView(*this, shadow, *compared, drawn);
  } else if (!drawn) {
    gpuPasses.side(0, passSetting(shadow_mode, shadowmap_res, shadow_detail1, shadow_detail2, shadow_detail3));
    shadow.draw(*this);
  }
  gpuPasses.endFrame();
  glUseProgramObjectARB(0);  // whatever program the technique left bound
  if (errorViewOn())
    errorViewTint();
  else
    errorViewSkipped();

  // The step comes after drawing: a frame shows the objects before its own step.
  static double lastAnim = oglTimer();
  double elapsed = oglTimer() - lastAnim;
  lastAnim = oglTimer();
  double del = animationStep(elapsed, model_anim);
  if (del > 0)
    for (size_t i = 0; i < objects.size(); i++) objects[i].animate(*this, del);

  oglRepaint(10);
}
