// The per-frame pass: lights, camera and lighting program, the technique, the animation.
#include "app/frame/frame.h"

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

void drawFrame(drawWorld& w, shadowMethod& shadow, shadowMethod* compared) {
  oglCheck("start draw");
  double new_z = w.groundZ + 0.002;  // flattened shadows lie just above the ground

  // A ball's rotation carries +z to the direction towards its light.
  w.lightDir = vec3(light1Mat[2].x, light1Mat[2].y, light1Mat[2].z);
  w.lightFlatten = make_flatten(new_z, w.lightDir);
  w.lightDir2 = vec3(light2Mat[2].x, light2Mat[2].y, light2Mat[2].z);
  w.lightFlatten2 = make_flatten(new_z, w.lightDir2);

  w.modelMat = gui_modelMat;
  w.viewMat = gui_viewMat;
  // Rotate the scene about (0.5, 0.5, 0.7), which stays at the origin of view space.
  translate(w.viewMat, (-w.viewMat) * vec4(0.5f, 0.5f, 0.7f, 0.0f));

  // Eye at view-space (0, 0, D) looking down -z; no far plane. A 3-D area without
  // width or height (window smaller than the panel) draws nothing, so any finite
  // aspect does; 1 keeps the matrix invertible.
  double s = double(cameraZoom) * double(cameraDist);
  w.persMat = mat4(1.0);
  if (view_w > 0 && view_h > 0)
    w.persMat[0][0] = float(view_h * s / float(view_w));
  else
    w.persMat[0][0] = float(s);
  w.persMat[1][1] = float(s);
  w.persMat[2][2] = -0.1f;
  w.persMat[2][3] = -1.0f;
  w.persMat[3][3] = cameraDist;

  beginTechnique(w);
  if (errorViewOn()) errorViewReadout(w, shadow, compared);
  gpuPasses.beginFrame();
  if (compared) {
    drawSplitView(w, shadow, *compared);
  } else {
    gpuPasses.side(0, passSetting(shadow_mode, shadowmap_res, shadow_detail1, shadow_detail2, shadow_detail3));
    shadow.draw(w);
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
    for (size_t i = 0; i < w.objects.size(); i++) w.objects[i].animate(w, del);

  oglRepaint(10);
}
