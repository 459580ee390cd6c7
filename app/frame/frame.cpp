// The per-frame pass: lights, camera and lighting program, the technique, the animation.
#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cmath>

#include "app/frame/error_view.h"
#include "app/scene/pass_timer.h"
#include "app/settings/settings.h"
#include "app/frame/split_view.h"
#include "app/techniques/shadow_method.h"
#include "app/scene/world.h"
#include "ogl/program.h"
#include "ogl/util.h"

// Per-pixel lighting with two directional lights. The model-view matrix places what is
// drawn in the world; clipFmWorld is the whole camera.
const char* const simpleVertexSource =
    "/* Vertex program */\n"
    "uniform mat4 clipFmWorld;\n"
    "varying vec4 color;\n"
    "varying vec3 normal;\n"
    "void main(void) { \n"
    "\tvec4 world=gl_ModelViewMatrix*gl_Vertex; /* world coords */ \n"
    "\tgl_Position=clipFmWorld*world; \n"
    "\tcolor=gl_Color;\n"
    "\tnormal=normalize(gl_NormalMatrix*gl_Normal);\n"
    "}\n";

const char* const simpleFragmentSource =
    "/* Fragment program-- usual per-pixel lighting */\n"
    "varying vec4 color;\n"
    "varying vec3 normal;\n"
    "uniform vec4 lightDir, lightDir2;\n"
    "void main(void) { \n"
    "\tvec3 N=normalize(normal);\n"
    "\tfloat dotNL=clamp(dot(N,vec3(lightDir)),0.0,1.0);\n"
    "\tfloat dotNL2=clamp(dot(N,vec3(lightDir2)),0.0,1.0);\n"
    "\tgl_FragColor=color*(0.1+0.4*dotNL+0.4*dotNL2);\n"
    "\tgl_FragColor.a=1.0;\n"
    "}\n";

void translate(mat4& m, const vec4& v) {
  for (int i = 0; i < 4; i++) m[3][i] += v[i];
}

bool lightAboveHorizon(const vec3& d) {
  // Written so that a NaN component answers false.
  return d.z > minLightElevation * d.mag();
}

mat4 make_flatten(double to_z, vec3 along_dir) {
  if (!lightAboveHorizon(along_dir)) {
    mat4 collapse;  // zero: every point goes to (0, 0, to_z)
    collapse[3] = vec4(0.0f, 0.0f, float(to_z), 1.0f);
    return collapse;
  }
  vec3 d = along_dir / along_dir.z;  // (a, b, 1)
  mat4 m(1.0);
  m[2] += vec4(-d, 0.0f);
  m[3] += vec4(to_z * d, 0.0f);
  return m;
}

double animationStep(double elapsed, int anim) {
  double del = elapsed;
  if (del > 0.1) del = 0.1;  // a stall moves the objects by at most 0.1 s
  switch (anim) {
    case 0: del = 0; break;
    case 1: break;
    case 2: del = del * 0.01; break;
    default: break;
  }
  return del;
}

void beginTechnique(const drawWorld& w) {
  mat4 clipMat = w.persMat * w.viewMat;
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(&clipMat[0].x);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  static oglProgramObject* simpleP = oglProgramFromStrings(simpleVertexSource, simpleFragmentSource);
  simpleP->begin();
  simpleP->set("clipFmWorld", clipMat);
  vec4 l1(w.lightDir, 1.0f), l2(w.lightDir2, 1.0f);
  simpleP->set("lightDir", l1, 1);
  simpleP->set("lightDir2", l2, 1);
  oglCheck("after uploading simple program");
}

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
  if (errorViewOn()) errorViewReadout(*this, shadow, compared);
  gpuPasses.beginFrame();
  if (compared) {
    drawSplitView(*this, shadow, *compared);
  } else {
    gpuPasses.side(0, passSetting(shadow_mode, shadowmap_res, shadow_detail1, shadow_detail2, shadow_detail3));
    shadow.draw(*this);
  }
  gpuPasses.endFrame();
  glUseProgramObjectARB(0);  // whatever program the technique left bound
  if (errorViewOn()) errorViewTint();

  // The step comes after drawing: a frame shows the objects before its own step.
  static double lastAnim = oglTimer();
  double elapsed = oglTimer() - lastAnim;
  lastAnim = oglTimer();
  double del = animationStep(elapsed, model_anim);
  if (del > 0)
    for (size_t i = 0; i < objects.size(); i++) objects[i].animate(*this, del);

  oglRepaint(10);
}
