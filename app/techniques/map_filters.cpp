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
#include "ogl/fatal.h"
#include "ogl/program.h"

float vsm_bleeding_reduction = vsmBleedingReduction;

const char* mapFilterMissing(int filter) {
  const bool samplers = GLEW_VERSION_3_3 || GLEW_ARB_sampler_objects;
  switch (filter) {
    case filterPcss: return samplers ? "" : "sampler objects (OpenGL 3.3 or GL_ARB_sampler_objects)";
    case filterVsm:
      return samplers && (GLEW_VERSION_3_0 ||
                          (GLEW_ARB_texture_float && GLEW_ARB_texture_rg && GLEW_ARB_framebuffer_object))
                 ? ""
                 : "float textures and framebuffer objects (OpenGL 3.0), and sampler objects";
    default: return "";
  }
}

bool mapFilterDrawn(int filter) {
  // With point-like lights every filter's kernel is the point itself: the plain lookup
  // draws the same picture, at its own speed.
  if (!(light_size > 0)) return false;
  return filter == filterPcf || ((filter == filterPcss || filter == filterVsm) && !*mapFilterMissing(filter));
}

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
    "/* How r changes with s and t along the receiver's own plane, from the pixel's */\n"
    "/* derivatives, so that a tap beside the point compares with its own surface */\n"
    "vec2 slope(vec3 c) {\n"
    "\tvec3 dx=dFdx(c), dy=dFdy(c);\n"
    "\tfloat det=dx.x*dy.y-dy.x*dx.y;\n"
    "\tif (abs(det)<1e-12) return vec2(0.0);\n"
    "\tvec2 g=vec2(dy.y*dx.z-dx.y*dy.z,dx.x*dy.z-dy.x*dx.z)/det;\n"
    "\tfloat n=length(g);\n"
    "\treturn n>4.0 ? g*(4.0/n) : g;\n"
    "}\n"
    "float lit(sampler2DShadow m, sampler2D d, vec3 c, vec3 L, float turn) {\n"
    "\tvec2 g=slope(c);\n"
    "\tfloat dh=fixedHeight;\n"
    "\tif (dh<0.0) {\n"
    "\t\t/* blockers: 8 of the taps over the disc's footprint up to the slab's top */\n"
    "\t\tfloat sum=0.0, n=0.0;\n"
    "\t\tfor (int i=0;i<16;i+=2) {\n"
    "\t\t\tvec2 o=across(tap(i,turn),L,c.z);\n"
    "\t\t\tfloat z=texture2D(d,c.xy+o).x;\n"
    "\t\t\tif (z<c.z+dot(g,o)) { sum+=z; n+=1.0; }\n"
    "\t\t}\n"
    "\t\tif (n==0.0) return shadow2D(m,c).x;\n"
    "\t\tdh=c.z-sum/n;\n"
    "\t}\n"
    "\tfloat s=0.0;\n"
    "\tfor (int i=0;i<16;i++) {\n"
    "\t\tvec2 o=across(tap(i,turn),L,dh);\n"
    "\t\ts+=shadow2D(m,vec3(c.xy+o,c.z+dot(g,o))).x;\n"
    "\t}\n"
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

// "VSM": each light's blurred moments (mean depth, mean depth squared) on units 2 and 3.
const char* const varianceFragmentSource =
    "/* Fragment program-- variance shadow maps */\n"
    "varying vec4 shadowCoords, shadowCoords2, color;\n"
    "varying vec3 normal;\n"
    "uniform vec4 lightDir, lightDir2;\n"
    "uniform sampler2D moments;\n"
    "uniform sampler2D moments2;\n"
    "uniform float bleeding, minVariance;\n"
    "float lit(sampler2D m, vec3 c) {\n"
    "\tvec2 mo=texture2D(m,c.xy).xy;\n"
    "\tif (c.z<=mo.x) return 1.0;\n"
    "\tfloat v=max(mo.y-mo.x*mo.x,minVariance);\n"
    "\tfloat d=c.z-mo.x;\n"
    "\tfloat p=v/(v+d*d);\n"
    "\treturn clamp((p-bleeding)/(1.0-bleeding),0.0,1.0);\n"
    "}\n"
    "void main(void) { \n"
    "\tfloat shadow=lit(moments,vec3(shadowCoords));\n"
    "\tfloat shadow2=lit(moments2,vec3(shadowCoords2));\n"
    "\tvec3 N=normalize(normal);\n"
    "\tfloat dotNL=clamp(dot(N,vec3(lightDir)),0.0,1.0);\n"
    "\tfloat dotNL2=clamp(dot(N,vec3(lightDir2)),0.0,1.0);\n"
    "\tgl_FragColor=color*(0.1+0.4*shadow*dotNL+0.4*shadow2*dotNL2);\n"
    "\tgl_FragColor.a=1.0;\n"
    "}\n";

// The blur passes over a full-texture quad: `source` read at `taps` points spread evenly
// over [-radius, radius] texels along `step`; from a depth texture (first pass) the
// moments of its depths, from a moments texture their mean.
const char* const blurVertexSource =
    "/* Vertex program */\n"
    "varying vec2 at;\n"
    "void main(void) { gl_Position=gl_Vertex; at=gl_Vertex.xy*0.5+0.5; }\n";
const char* const blurFragmentSource =
    "/* Fragment program-- box blur of moments */\n"
    "varying vec2 at;\n"
    "uniform sampler2D source;\n"
    "uniform vec2 step; /* one texel along the blur */\n"
    "uniform float radius; /* texels */\n"
    "uniform int taps;\n"
    "uniform float fromDepth;\n"
    "void main(void) { \n"
    "\tvec2 sum=vec2(0.0);\n"
    "\tfor (int i=0;i<taps;i++) {\n"
    "\t\tfloat o=taps>1 ? radius*(2.0*float(i)/float(taps-1)-1.0) : 0.0;\n"
    "\t\tvec4 t=texture2D(source,at+o*step);\n"
    "\t\tsum+=fromDepth>0.5 ? vec2(t.x,t.x*t.x) : t.xy;\n"
    "\t}\n"
    "\tgl_FragColor=vec4(sum/float(taps),0.0,1.0);\n"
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

// The variance maps of one depth texture, kept while it is not drawn again.
struct varianceEntry {
  unsigned depth = 0;
  unsigned made = 0, madeFor = ~0u;  // the depth texture's draws, and those the moments are of
  int size = 0;
  float radius = -1;
  GLuint moments = 0;
};
varianceEntry varianceEntries[8];
GLuint varianceScratch = 0, varianceFbo = 0;
int scratchSize = 0;

varianceEntry& varianceFor(unsigned depth) {
  for (varianceEntry& e : varianceEntries)
    if (e.depth == depth) return e;
  for (varianceEntry& e : varianceEntries)
    if (e.depth == 0) {
      e.depth = depth;
      return e;
    }
  varianceEntries[0] = varianceEntry();  // more maps than ever drawn at once: start over
  varianceEntries[0].depth = depth;
  return varianceEntries[0];
}

void sizeMoments(GLuint& tex, int size) {
  if (!tex) glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, size, size, 0, GL_RG, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_BORDER);
  static const GLfloat far[4] = {1.0f, 1.0f, 0.0f, 1.0f};  // outside the square: nothing nearer
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, far);
}

// One blur pass of `source` into `target` (both size x size) along `step`.
void blurPass(GLuint source, bool fromDepth, GLuint target, int size, float dx, float dy, float radius) {
  static oglProgramObject* p = nullptr;
  static int sourceAt = -1, stepAt = -1, radiusAt = -1, tapsAt = -1, fromDepthAt = -1;
  if (!p) {
    p = oglProgramFromStrings(blurVertexSource, blurFragmentSource);
    sourceAt = glGetUniformLocationARB(p->prog, "source");
    stepAt = glGetUniformLocationARB(p->prog, "step");
    radiusAt = glGetUniformLocationARB(p->prog, "radius");
    tapsAt = glGetUniformLocationARB(p->prog, "taps");
    fromDepthAt = glGetUniformLocationARB(p->prog, "fromDepth");
  }
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    oglExit("variance map framebuffer", "incomplete framebuffer");
  glViewport(0, 0, size, size);
  p->begin();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, source);
  glBindSampler(0, fromDepth ? depthSampler() : 0);
  glUniform1iARB(sourceAt, 0);
  glUniform2fARB(stepAt, dx / float(size), dy / float(size));
  glUniform1fARB(radiusAt, radius);
  // Taps a texel apart or closer, at most 33.
  glUniform1iARB(tapsAt, radius > 0 ? std::min(33, 2 * int(std::ceil(radius)) + 1) : 1);
  glUniform1fARB(fromDepthAt, fromDepth ? 1.0f : 0.0f);
  glBegin(GL_QUADS);
  glVertex2f(-1, -1);
  glVertex2f(1, -1);
  glVertex2f(1, 1);
  glVertex2f(-1, 1);
  glEnd();
  p->end();
  glBindSampler(0, 0);
}

// The moments of `e`'s depth texture, blurred over `radius` texels, made now.
void makeMoments(varianceEntry& e, int size, float radius) {
  if (scratchSize != size) {
    sizeMoments(varianceScratch, size);
    scratchSize = size;
  }
  if (e.size != size) sizeMoments(e.moments, size);
  GLint drawFb = 0, readFb = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
  if (!varianceFbo) glGenFramebuffers(1, &varianceFbo);
  glPushAttrib(GL_ENABLE_BIT | GL_VIEWPORT_BIT | GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_CULL_FACE);
  glBindFramebuffer(GL_FRAMEBUFFER, varianceFbo);
  glDrawBuffer(GL_COLOR_ATTACHMENT0);
  blurPass(e.depth, true, varianceScratch, size, 1, 0, radius);
  blurPass(varianceScratch, false, e.moments, size, 0, 1, radius);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFb);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, readFb);
  glPopAttrib();
  e.size = size;
  e.radius = radius;
  e.madeFor = e.made;
}

// The tangent of the light disc's angular radius ("Light size:" is its diameter).
float tanLightRadius() { return std::tan(0.5f * light_size * 3.14159265f / 180.0f); }

}  // namespace

void noteDepthMapMade(unsigned depth) {
  for (varianceEntry& e : varianceEntries)
    if (e.depth == depth) e.made++;
}

void bindVarianceMaps(unsigned depth1, unsigned depth2, int size, float lightZ1, float lightZ2) {
  const unsigned depths[2] = {depth1, depth2};
  const float lightZ[2] = {lightZ1, lightZ2};
  GLuint moments[2];
  for (int l = 0; l < 2; l++) {
    // PCF's width: the penumbra of a blocker pcfTypicalHeight above the receiver, across
    // the light, in texels (the map's 3 units are `size` texels).
    const float tanA = tanLightRadius();
    const float radius = pcfTypicalHeight * tanA / std::max(lightZ[l], 0.05f) / 3.0f * float(size);
    varianceEntry& e = varianceFor(depths[l]);
    if (e.madeFor != e.made || e.size != size || e.radius != radius) makeMoments(e, size, radius);
    moments[l] = e.moments;
  }
  glActiveTexture(GL_TEXTURE2);
  glBindTexture(GL_TEXTURE_2D, moments[0]);
  glActiveTexture(GL_TEXTURE3);
  glBindTexture(GL_TEXTURE_2D, moments[1]);
  glActiveTexture(GL_TEXTURE0);
}

namespace {

oglProgramObject* varianceProgram(const char* vertexSource) {
  static oglProgramObject* p = nullptr;
  static int bleeding = -1, minVariance = -1, m1 = -1, m2 = -1;
  if (!p) {
    p = oglProgramFromStrings(vertexSource, varianceFragmentSource);
    bleeding = glGetUniformLocationARB(p->prog, "bleeding");
    minVariance = glGetUniformLocationARB(p->prog, "minVariance");
    m1 = glGetUniformLocationARB(p->prog, "moments");
    m2 = glGetUniformLocationARB(p->prog, "moments2");
  }
  p->begin();
  glUniform1fARB(bleeding, std::min(std::max(vsm_bleeding_reduction, 0.0f), 0.99f));
  glUniform1fARB(minVariance, vsmMinVariance);
  glUniform1iARB(m1, 2);
  glUniform1iARB(m2, 3);
  return p;
}

}  // namespace

oglProgramObject* filteredShadowProgram(int filter, const char* vertexSource, float slabHeight) {
  if (filter == filterVsm) return varianceProgram(vertexSource);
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
  glUniform1fARB(tanA, tanLightRadius());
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
