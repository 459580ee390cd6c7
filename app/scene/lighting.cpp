// The frame pass's lighting program and the state a technique's draw starts from.
#include "app/scene/lighting.h"

#include <GL/glew.h>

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

void beginTechnique(const drawWorld& w) {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  techniqueMatricesAndLighting(w);
}

void techniqueMatricesAndLighting(const drawWorld& w) {
  mat4 clipMat = w.persMat * w.viewMat;
  glMatrixMode(GL_PROJECTION);
  glLoadMatrixf(&clipMat[0].x);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();

  static oglProgramObject* simpleP = oglProgramFromStrings(simpleVertexSource, simpleFragmentSource);
  simpleP->begin();
  simpleP->set("clipFmWorld", clipMat);
  vec4 l1(w.lightDir, 1.0f), l2(w.lightDir2, 1.0f);
  simpleP->set("lightDir", l1, 1);
  simpleP->set("lightDir2", l2, 1);
  oglCheck("after uploading simple program");
}
