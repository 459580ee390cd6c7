// The filtered lookups of "Shadow Maps" and "Penumbra Limit Maps".
//
// Map units: s and t run over the 3-unit ground square, r over the 3-unit slab, so a
// height difference dh in world units is 3 dr, and a ground offset dx is 3 ds. Seen from
// a receiver, a light's disc of angular radius a covers, at a height dh above it and
// projected along the light onto the ground as the map is, an ellipse: dh tan(a) / L.z
// across the light's tilt and dh tan(a) / L.z^2 along it. Both filters spread their 16
// taps over that ellipse for their height: "PCF" for pcfTypicalHeight, "PCSS" for the
// mean height of the blockers its search finds.
#include "app/techniques/map_filters.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "app/settings/settings.h"
#include "ogl/program.h"

bool mapFilterDrawn(int filter) { return filter == filterPcf || filter == filterPcss; }

float pcssRadius(float rReceiver, float rBlocker, float sizeDeg, float lightZ) {
  const float tanA = std::tan(0.5f * sizeDeg * 3.14159265f / 180.0f);
  return std::max(rReceiver - rBlocker, 0.0f) * tanA / lightZ;
}

namespace {

// 16 taps over the unit disc, a Vogel spiral (even in area), turned per pixel by an
// angle from a hash of its position so that the kernel's pattern shows as fine noise.
const char* const filteredFragmentSource =
    "/* Fragment program-- filtered shadow-map lookups */\n"
    "varying vec4 shadowCoords, shadowCoords2, color;\n"
    "varying vec3 normal;\n"
    "uniform vec4 lightDir, lightDir2;\n"
    "uniform sampler2DShadow shadowMap;\n"
    "uniform sampler2DShadow shadowMap2;\n"
    "uniform sampler2D depthMap;\n"
    "uniform sampler2D depthMap2;\n"
    "uniform float tanA; /* tan of the light's angular radius */\n"
    "uniform float fixedHeight; /* PCF: the height its kernel is for, in map r units; PCSS: negative */\n"
    "vec2 tap(int i, float turn) {\n"
    "\tfloat r=sqrt((float(i)+0.5)/16.0);\n"
    "\tfloat a=float(i)*2.39996323+turn;\n"
    "\treturn r*vec2(cos(a),sin(a));\n"
    "}\n"
    "/* A unit-disc offset o to the map's ellipse of a light L at height dh (map r units) */\n"
    "vec2 across(vec2 o, vec3 L, float dh) {\n"
    "\tfloat lz=max(L.z,0.05);\n"
    "\tvec2 t=length(L.xy)>1e-6 ? normalize(L.xy) : vec2(1.0,0.0);\n"
    "\tvec2 e=o+(1.0/lz-1.0)*dot(o,t)*t;\n"
    "\treturn e*(dh*tanA/lz);\n"
    "}\n"
    "float lit(sampler2DShadow m, sampler2D d, vec3 c, vec3 L, float turn) {\n"
    "\tfloat dh=fixedHeight;\n"
    "\tif (dh<0.0) {\n"
    "\t\t/* blockers: over the disc's footprint up to the slab's top */\n"
    "\t\tfloat sum=0.0, n=0.0;\n"
    "\t\tfor (int i=0;i<16;i++) {\n"
    "\t\t\tfloat z=texture2D(d,c.xy+across(tap(i,turn),L,c.z)).x;\n"
    "\t\t\tif (z<c.z) { sum+=z; n+=1.0; }\n"
    "\t\t}\n"
    "\t\tif (n==0.0) return shadow2D(m,c).x;\n"
    "\t\tdh=c.z-sum/n;\n"
    "\t}\n"
    "\tfloat s=0.0;\n"
    "\tfor (int i=0;i<16;i++) s+=shadow2D(m,vec3(c.xy+across(tap(i,turn),L,dh),c.z)).x;\n"
    "\treturn s/16.0;\n"
    "}\n"
    "void main(void) { \n"
    "\tfloat turn=6.2831853*fract(sin(dot(gl_FragCoord.xy,vec2(12.9898,78.233)))*43758.5453);\n"
    "\tfloat shadow=lit(shadowMap,depthMap,vec3(shadowCoords),vec3(lightDir),turn);\n"
    "\tfloat shadow2=lit(shadowMap2,depthMap2,vec3(shadowCoords2),vec3(lightDir2),turn);\n"
    "\tvec3 N=normalize(normal);\n"
    "\tfloat dotNL=clamp(dot(N,vec3(lightDir)),0.0,1.0);\n"
    "\tfloat dotNL2=clamp(dot(N,vec3(lightDir2)),0.0,1.0);\n"
    "\tgl_FragColor=color*(0.1+0.4*shadow*dotNL+0.4*shadow2*dotNL2);\n"
    "\tgl_FragColor.a=1.0;\n"
    "}\n";

GLuint depthSampler() {
  static GLuint s = 0;
  if (s == 0) {
    glGenSamplers(1, &s);
    glSamplerParameteri(s, GL_TEXTURE_COMPARE_MODE, GL_NONE);
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
    static const GLfloat farDepth[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glSamplerParameterfv(s, GL_TEXTURE_BORDER_COLOR, farDepth);
  }
  return s;
}

}  // namespace

oglProgramObject* filteredShadowProgram(int filter, const char* vertexSource, float slabHeight) {
  static oglProgramObject* p = nullptr;
  static int tanA = -1, fixedHeight = -1, depth1 = -1, depth2 = -1;
  if (!p) {
    p = oglProgramFromStrings(vertexSource, filteredFragmentSource);
    tanA = glGetUniformLocationARB(p->prog, "tanA");
    fixedHeight = glGetUniformLocationARB(p->prog, "fixedHeight");
    depth1 = glGetUniformLocationARB(p->prog, "depthMap");
    depth2 = glGetUniformLocationARB(p->prog, "depthMap2");
  }
  p->begin();
  glUniform1fARB(tanA, std::tan(0.5f * light_size * 3.14159265f / 180.0f));
  // World heights to map r: the slab is slabHeight high.
  glUniform1fARB(fixedHeight, filter == filterPcf ? pcfTypicalHeight / slabHeight : -1.0f);
  p->set(depth1, 2);
  p->set(depth2, 3);
  return p;
}

void bindBlockerSamplers(unsigned map1, unsigned map2) {
  const GLuint s = depthSampler();
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, map1);
  glBindSampler(2, s);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, map2);
  glBindSampler(3, s);
  glActiveTexture(GL_TEXTURE0);
}

void unbindBlockerSamplers() {
  for (GLenum unit : {GL_TEXTURE3, GL_TEXTURE2}) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindSampler(unit - GL_TEXTURE0, 0);
  }
  glActiveTexture(GL_TEXTURE0);
}
