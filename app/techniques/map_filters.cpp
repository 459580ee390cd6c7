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
#include <string>

#include "app/settings/settings.h"
#include "ogl/fatal.h"
#include "ogl/program.h"

float vsm_bleeding_reduction = vsmBleedingReduction;
bool map_filter_bounds = true;
bool map_filter_shared_maps = true;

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
//
// Most points are decided before any tap: each map's bounds (below) give the least and
// greatest depth around the point, and where even the nearest of them is behind every
// comparison the taps would make, each tap would answer lit (or, behind the farthest,
// shadowed), so the answer is that without them. Only the rest run the taps' loops,
// whose count is then 0 or the kernel's: a software rasterizer leaves a loop as soon as
// none of its pixels has turns left, where it would run both sides of a branch.
const char* const filteredFragmentSource =
    "/* Fragment program-- filtered shadow-map lookups */\n"
    "varying vec4 shadowCoords, shadowCoords2, color;\n"
    "varying vec3 normal;\n"
    "uniform vec4 lightDir, lightDir2;\n"
    "uniform sampler2DShadow shadowMap;\n"
    "uniform sampler2DShadow shadowMap2;\n"
    "uniform sampler2D depthMap;\n"
    "uniform sampler2D depthMap2;\n"
    "uniform sampler2D bounds; /* per tile: least and greatest depth over it and its 8 neighbours */\n"
    "uniform sampler2D bounds2;\n"
    "uniform vec2 tileReach; /* per light: how far around a point its tile's bounds reach (s units); 0: none */\n"
    "uniform float texel; /* one texel of the maps, s units */\n"
    "uniform float tanA; /* tan of the light's angular radius */\n"
    "uniform float fixedHeight; /* PCF: the height its kernel is for, in map r units */\n"
    "uniform int taps; /* 16, from outside, so that the loops stay loops */\n"
    "/* Tap i of the spiral: its radius, and its direction turned on from tap i-1's */\n"
    "float radius(int i) { return sqrt((float(i)+0.5)/16.0); }\n"
    "vec2 turned(vec2 d, vec2 w) { return vec2(d.x*w.x-d.y*w.y,d.x*w.y+d.y*w.x); }\n"
    "/* The unit disc, turned by `turn` (its cosine and sine), to the map's ellipse of a */\n"
    "/* light L at height dh (map r units): the matrix taking a kernel tap to its offset */\n"
    "mat2 across(vec2 turn, vec3 L, float dh) {\n"
    "\tfloat lz=max(L.z,0.05);\n"
    "\tvec2 t=length(L.xy)>1e-6 ? normalize(L.xy) : vec2(1.0,0.0);\n"
    "\tmat2 stretch=mat2(1.0)+(1.0/lz-1.0)*mat2(t.x*t,t.y*t);\n"
    "\treturn (dh*tanA/lz)*stretch*mat2(turn.x,turn.y,-turn.y,turn.x);\n"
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
    "float lit(sampler2DShadow m, sampler2D d, sampler2D b, float reach, vec3 c, vec3 L, vec2 turn, bool faces) {\n"
    "\tvec2 g=slope(c);\n"
    "\t/* The widest ellipse of taps: PCF's own, or PCSS's search up to the slab's top; */\n"
    "\t/* over it, the compared depth strays from c.z by at most rise */\n"
    "\tfloat lz=max(L.z,0.05);\n"
    "\tfloat spread=abs(SEARCH ? c.z : fixedHeight)*tanA/(lz*lz);\n"
    "\tfloat rise=length(g)*spread+1e-5;\n"
    "\tvec2 near=texture2D(b,c.xy).xy;\n"
    "\tbool known=spread+2.0*texel<=reach;\n"
    "\tbool allLit=known && c.z+rise<=near.x;\n"
    "\tbool allDark=known && c.z-rise>near.y && near.y<1.0;\n"
    "\tint n=allLit||allDark||!faces ? 0 : taps;\n"
    "\tfloat dh=fixedHeight;\n"
    "\tbool plain=false;\n"
    "\tif (SEARCH) {\n"
    "\t\t/* blockers: 8 of the taps over the disc's footprint up to the slab's top */\n"
    "\t\tfloat sum=0.0, k=0.0;\n"
    "\t\tmat2 a=across(turn,L,c.z);\n"
    "\t\tvec2 e=vec2(1.0,0.0);\n"
    "\t\tfor (int i=0;i<n;i+=2) {\n"
    "\t\t\tvec2 o=a*(radius(i)*e);\n"
    "\t\t\tfloat z=texture2D(d,c.xy+o).x;\n"
    "\t\t\tif (z<c.z+dot(g,o)) { sum+=z; k+=1.0; }\n"
    "\t\t\te=turned(e,vec2(0.08742572526,-0.99617104082));\n"
    "\t\t}\n"
    "\t\tplain=allLit || (n>0 && k==0.0);\n"
    "\t\tif (plain) n=0;\n"
    "\t\tdh=k>0.0 ? c.z-sum/k : 0.0;\n"
    "\t}\n"
    "\tfloat s=0.0;\n"
    "\tmat2 a=across(turn,L,dh);\n"
    "\tvec2 e=vec2(1.0,0.0);\n"
    "\tfor (int i=0;i<n;i++) {\n"
    "\t\tvec2 o=a*(radius(i)*e);\n"
    "\t\ts+=shadow2D(m,vec3(c.xy+o,c.z+dot(g,o))).x;\n"
    "\t\te=turned(e,vec2(-0.73736887826,0.67549029406));\n"
    "\t}\n"
    "\tif (plain) return shadow2D(m,c).x;\n"
    "\treturn allLit ? 1.0 : allDark ? 0.0 : s/16.0;\n"
    "}\n"
    "void main(void) { \n"
    "\tfloat angle=6.2831853*fract(sin(dot(gl_FragCoord.xy,vec2(12.9898,78.233)))*43758.5453);\n"
    "\tvec2 turn=vec2(cos(angle),sin(angle));\n"
    "\tvec3 N=normalize(normal);\n"
    "\tfloat dotNL=clamp(dot(N,vec3(lightDir)),0.0,1.0);\n"
    "\tfloat dotNL2=clamp(dot(N,vec3(lightDir2)),0.0,1.0);\n"
    "\t/* a point facing away from a light takes none of its term, whatever its taps say */\n"
    "\tfloat shadow=lit(shadowMap,depthMap,bounds,tileReach.x,vec3(shadowCoords),vec3(lightDir),turn,dotNL>0.0);\n"
    "\tfloat shadow2=ONE_LOOKUP ? shadow : lit(shadowMap2,depthMap2,bounds2,tileReach.y,vec3(shadowCoords2),vec3(lightDir2),turn,dotNL2>0.0);\n"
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

// The moments of a block of depths (nearest texels of a depth texture).
const char* const blockMomentsFragmentSource =
    "/* Fragment program-- moments of a block of depths */\n"
    "uniform sampler2D source;\n"
    "uniform float sourceTexel; /* one texel of the depth texture */\n"
    "uniform int block;\n"
    "void main(void) { \n"
    "\tvec2 p=floor(gl_FragCoord.xy)*float(block)+0.5;\n"
    "\tvec2 sum=vec2(0.0);\n"
    "\tfor (int j=0;j<block;j++) for (int i=0;i<block;i++) {\n"
    "\t\tfloat z=texture2D(source,(p+vec2(float(i),float(j)))*sourceTexel).x;\n"
    "\t\tsum+=vec2(z,z*z);\n"
    "\t}\n"
    "\tgl_FragColor=vec4(sum/float(block*block),0.0,1.0);\n"
    "}\n";

// The bounds passes, one output texel per fragment: the least and greatest depth over a
// tile of `tile` x `tile` texels of a depth texture and its 8 neighbours, tiles outside
// the grid counting as the border's depth 1, in two passes, one along each axis: first
// along x over the depths of each texel row of three tiles (into a texture as tall as
// the depth texture), then along y over those rows' bounds.
const char* const boundsFragmentSource =
    "/* Fragment program-- least and greatest depths around a tile, along one axis */\n"
    "uniform sampler2D source;\n"
    "uniform vec2 sourceTexel; /* one texel of the source */\n"
    "uniform vec2 along; /* (1,0): from the depths, along x; (0,1): from the rows' bounds, along y */\n"
    "uniform int tile;\n"
    "uniform float grid; /* tiles across the map */\n"
    "void main(void) { \n"
    "\tvec2 p=floor(gl_FragCoord.xy);\n"
    "\tfloat g=dot(p,along); /* the tile's place along the pass */\n"
    "\tfloat n=float(tile);\n"
    "\tvec2 q=p-g*along+(g-1.0)*n*along+0.5; /* the first texel of the tile before it */\n"
    "\tvec2 lo=vec2(1.0,g<1.0||g+1.0>=grid ? 1.0 : 0.0);\n"
    "\tfor (int i=0;i<3*tile;i++) {\n"
    "\t\tvec2 at=q+float(i)*along;\n"
    "\t\tfloat k=dot(at,along);\n"
    "\t\tvec4 t=texture2D(source,at*sourceTexel);\n"
    "\t\tvec2 z=along.x>0.5 ? t.xx : t.xy;\n"
    "\t\tbool inside=k>0.0 && k<grid*n;\n"
    "\t\tlo=inside ? vec2(min(lo.x,z.x),max(lo.y,z.y)) : lo;\n"
    "\t}\n"
    "\tgl_FragColor=vec4(lo,0.0,1.0);\n"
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

// A map made from one depth texture (its variance maps, or its bounds), kept while the
// depth texture is not drawn again and what it was made for stays the same.
struct derivedMap {
  unsigned depth = 0;
  unsigned made = 0, madeFor = ~0u;  // the depth texture's draws, and those the map is of
  int size = 0;                      // the depth texture's
  float param = -1;                  // the blur radius, or the tile size
  GLuint tex = 0;
  int width = 0;      // tex's
  // The passes' own textures: the bounds' first pass (width x scratchHeight); the
  // moments of blocks and their blur along x (width x width).
  GLuint scratch[2] = {0, 0};
  int scratchHeight = 0;
  unsigned used = 0;  // when last asked for
  bool current(int size_, float param_) const { return madeFor == made && size == size_ && param == param_; }
};
derivedMap varianceEntries[8], boundsEntries[8];
GLuint varianceFbo = 0;

// The entry of a depth texture, made for it in place of the one longest unused when
// none is: maps of textures long deleted make way, never one just asked for.
unsigned entryUses = 0;
derivedMap& entryFor(derivedMap (&entries)[8], unsigned depth) {
  derivedMap* oldest = &entries[0];
  for (derivedMap& e : entries) {
    if (e.depth == depth) {
      e.used = ++entryUses;
      return e;
    }
    if (e.used < oldest->used) oldest = &e;
  }
  const GLuint tex = oldest->tex, scratch0 = oldest->scratch[0], scratch1 = oldest->scratch[1];
  *oldest = derivedMap();
  oldest->depth = depth;
  oldest->tex = tex;
  oldest->scratch[0] = scratch0;
  oldest->scratch[1] = scratch1;
  oldest->used = ++entryUses;
  return *oldest;
}

// Makes or remakes tex as a width x height texture of two floats per texel.
void sizeTwoFloats(GLuint& tex, int width, int height, GLint filter, GLint wrap) {
  if (!tex) glGenTextures(1, &tex);
  glBindTexture(GL_TEXTURE_2D, tex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RG32F, width, height, 0, GL_RG, GL_FLOAT, nullptr);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
  static const GLfloat far[4] = {1.0f, 1.0f, 0.0f, 1.0f};  // outside the square: nothing nearer
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, far);
}

void sizeMoments(GLuint& tex, int size) { sizeTwoFloats(tex, size, size, GL_LINEAR, GL_CLAMP_TO_BORDER); }

// Draws through varianceFbo into textures of its own, the caller's framebuffers, viewport
// and enables kept.
struct offscreenPasses {
  GLint drawFb = 0, readFb = 0;
  offscreenPasses() {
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
  }
  ~offscreenPasses() {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFb);
    glPopAttrib();
  }
  // Points the passes at the first width x height texels of target.
  static void into(GLuint target, int width, int height) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      oglExit("filter map framebuffer", "incomplete framebuffer");
    glViewport(0, 0, width, height);
  }
  static void into(GLuint target, int size) { into(target, size, size); }
  static void quad() {
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(1, -1);
    glVertex2f(1, 1);
    glVertex2f(-1, 1);
    glEnd();
  }
};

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
  offscreenPasses::into(target, size);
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
  offscreenPasses::quad();
  p->end();
  glBindSampler(0, 0);
}

// The moments of blocks of `block` x `block` depths: their mean depth and mean depth
// squared, into a texture `block` times narrower.
void momentsPass(GLuint depth, GLuint target, int size, int block) {
  static oglProgramObject* p = nullptr;
  static int sourceAt = -1, texelAt = -1, blockAt = -1;
  if (!p) {
    p = oglProgramFromStrings(blurVertexSource, blockMomentsFragmentSource);
    sourceAt = glGetUniformLocationARB(p->prog, "source");
    texelAt = glGetUniformLocationARB(p->prog, "sourceTexel");
    blockAt = glGetUniformLocationARB(p->prog, "block");
  }
  offscreenPasses::into(target, size / block);
  p->begin();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, depth);
  glBindSampler(0, depthSampler());
  glUniform1iARB(sourceAt, 0);
  glUniform1fARB(texelAt, 1.0f / float(size));
  glUniform1iARB(blockAt, block);
  offscreenPasses::quad();
  p->end();
  glBindSampler(0, 0);
}

// The moments of the depth textures of `entries` (those not null), blurred over
// `radius` texels, made now. A blur of 2 texels or more runs at half the map's
// resolution (of 8 or more, a quarter), from the moments of 2x2 (4x4) blocks of depths,
// over radius / 2 (/ 4) of its texels: as wide, at a quarter (a sixteenth) of the work.
// Each pass is made for every map before the next, as the bounds are.
void makeMoments(derivedMap* const (&entries)[2], int size, const float (&radius)[2]) {
  int block[2] = {1, 1}, width[2] = {0, 0};
  for (int l = 0; l < 2; l++) {
    derivedMap* e = entries[l];
    if (!e) continue;
    block[l] = std::min(radius[l] >= 8 ? 4 : radius[l] >= 2 ? 2 : 1, std::max(size / 32, 1));
    width[l] = size / block[l];
    if (e->width != width[l] || e->scratchHeight != width[l]) {
      sizeMoments(e->tex, width[l]);
      sizeMoments(e->scratch[0], width[l]);
      sizeMoments(e->scratch[1], width[l]);
      e->width = e->scratchHeight = width[l];
    }
  }
  {
    offscreenPasses passes;
    for (int l = 0; l < 2; l++) {
      derivedMap* e = entries[l];
      if (!e) continue;
      if (block[l] == 1)
        blurPass(e->depth, true, e->scratch[1], size, 1, 0, radius[l]);
      else
        momentsPass(e->depth, e->scratch[0], size, block[l]);
    }
    for (int l = 0; l < 2; l++) {
      derivedMap* e = entries[l];
      if (e && block[l] != 1)
        blurPass(e->scratch[0], false, e->scratch[1], width[l], 1, 0, radius[l] / float(block[l]));
    }
    for (int l = 0; l < 2; l++) {
      derivedMap* e = entries[l];
      if (e) blurPass(e->scratch[1], false, e->tex, width[l], 0, 1, radius[l] / float(block[l]));
    }
  }
  for (int l = 0; l < 2; l++) {
    derivedMap* e = entries[l];
    if (!e) continue;
    e->size = size;
    e->param = radius[l];
    e->madeFor = e->made;
  }
}

// A bounds pass into the first width x height texels of `target`, from `source`
// (sourceWidth x sourceHeight texels): along x from a depth texture, or along y from
// the rows' bounds.
void boundsPass(GLuint source, bool rows, GLuint target, int width, int height, int sourceWidth, int sourceHeight,
                int tile, int grid) {
  static oglProgramObject* p = nullptr;
  static int sourceAt = -1, texelAt = -1, alongAt = -1, tileAt = -1, gridAt = -1;
  if (!p) {
    p = oglProgramFromStrings(blurVertexSource, boundsFragmentSource);
    sourceAt = glGetUniformLocationARB(p->prog, "source");
    texelAt = glGetUniformLocationARB(p->prog, "sourceTexel");
    alongAt = glGetUniformLocationARB(p->prog, "along");
    tileAt = glGetUniformLocationARB(p->prog, "tile");
    gridAt = glGetUniformLocationARB(p->prog, "grid");
  }
  offscreenPasses::into(target, width, height);
  p->begin();
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, source);
  glBindSampler(0, rows ? depthSampler() : 0);
  glUniform1iARB(sourceAt, 0);
  glUniform2fARB(texelAt, 1.0f / float(sourceWidth), 1.0f / float(sourceHeight));
  glUniform2fARB(alongAt, rows ? 1.0f : 0.0f, rows ? 0.0f : 1.0f);
  glUniform1iARB(tileAt, tile);
  glUniform1fARB(gridAt, float(grid));
  offscreenPasses::quad();
  p->end();
  glBindSampler(0, 0);
}

// The bounds of the depth textures of `entries` (those not null; size texels wide)
// over tiles of `tiles` texels, each dilated over its 8 neighbours, made now, each pass
// for every map before the next.
void makeBounds(derivedMap* const (&entries)[2], int size, const int (&tiles)[2]) {
  {
    offscreenPasses passes;
    for (int l = 0; l < 2; l++) {
      derivedMap* e = entries[l];
      if (!e) continue;
      const int grid = size / tiles[l];
      if (e->width != grid || e->scratchHeight != size) {
        sizeTwoFloats(e->tex, grid, grid, GL_NEAREST, GL_CLAMP_TO_EDGE);
        sizeTwoFloats(e->scratch[0], grid, size, GL_NEAREST, GL_CLAMP_TO_EDGE);
        e->width = grid;
        e->scratchHeight = size;
      }
      boundsPass(e->depth, true, e->scratch[0], grid, size, size, size, tiles[l], grid);
    }
    for (int l = 0; l < 2; l++) {
      derivedMap* e = entries[l];
      if (!e) continue;
      const int grid = size / tiles[l];
      boundsPass(e->scratch[0], false, e->tex, grid, grid, grid, size, tiles[l], grid);
    }
  }
  for (int l = 0; l < 2; l++) {
    derivedMap* e = entries[l];
    if (!e) continue;
    e->size = size;
    e->param = float(tiles[l]);
    e->madeFor = e->made;
  }
}

// The tangent of the light disc's angular radius ("Light size:" is its diameter).
float tanLightRadius() { return std::tan(0.5f * light_size * 3.14159265f / 180.0f); }

// For the frame's filtered program: how far around a point its tile's bounds reach, per
// light, in s units (0: no bounds), and one texel of the maps.
float boundsReach[2] = {0, 0};
float mapTexel = 0;

}  // namespace

void noteDepthMapMade(unsigned depth) {
  for (derivedMap* entries : {varianceEntries, boundsEntries})
    for (int i = 0; i < 8; i++)
      if (entries[i].depth == depth) entries[i].made++;
}

void bindFilterMaps(int filter, unsigned depth1, unsigned depth2, int size, float lightZ1, float lightZ2,
                    float slabHeight, bool sameMaps) {
  const unsigned depths[2] = {depth1, depth2};
  const float lightZ[2] = {std::max(lightZ1, 0.05f), std::max(lightZ2, 0.05f)};
  const float tanA = tanLightRadius();
  // Maps drawn alike have their filter maps alike: light 2 reads light 1's.
  const int lights = sameMaps && map_filter_shared_maps ? 1 : 2;
  GLuint maps[2] = {0, 0};
  if (filter == filterVsm) {
    derivedMap* stale[2] = {nullptr, nullptr};
    derivedMap* made[2] = {nullptr, nullptr};
    float radius[2] = {0, 0};
    for (int l = 0; l < lights; l++) {
      // PCF's width: the penumbra of a blocker pcfTypicalHeight above the receiver, across
      // the light, in texels (the map's 3 units are `size` texels).
      radius[l] = pcfTypicalHeight * tanA / lightZ[l] / 3.0f * float(size);
      derivedMap& e = entryFor(varianceEntries, depths[l]);
      if (!e.current(size, radius[l])) stale[l] = &e;
      made[l] = &e;
    }
    if (stale[0] || stale[1]) makeMoments(stale, size, radius);
    for (int l = 0; l < lights; l++) maps[l] = made[l]->tex;
    if (lights == 1) maps[1] = maps[0];
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, maps[0]);
    glActiveTexture(GL_TEXTURE3);
    glBindTexture(GL_TEXTURE_2D, maps[1]);
  } else {
    // The widest ellipse of taps, in texels, as the filtered program works it out, with
    // two texels more for the linear lookups' neighbours and rounding: PCF's kernel, or
    // PCSS's search from the ground up to the slab's top.
    // The bounds are made as the variance maps are: where that cannot run, every point
    // runs its taps.
    const float height = filter == filterPcf ? pcfTypicalHeight / slabHeight : 1.0f;
    const bool bounded = map_filter_bounds && !*mapFilterMissing(filterVsm);
    derivedMap* stale[2] = {nullptr, nullptr};
    int tiles[2] = {0, 0};
    derivedMap* made[2] = {nullptr, nullptr};
    for (int l = 0; l < lights; l++) {
      const float reach = height * tanA / (lightZ[l] * lightZ[l]) * float(size) + 2.0f;
      int tile = 2;
      while (tile < reach && tile <= size / 8) tile *= 2;
      boundsReach[l] = 0;
      if (!bounded || tile < reach) continue;  // wider than a few tiles: every point runs its taps
      derivedMap& e = entryFor(boundsEntries, depths[l]);
      tiles[l] = tile;
      if (!e.current(size, float(tile))) stale[l] = &e;
      made[l] = &e;
      boundsReach[l] = float(tile) / float(size);
    }
    if (stale[0] || stale[1]) makeBounds(stale, size, tiles);
    for (int l = 0; l < lights; l++)
      if (made[l]) maps[l] = made[l]->tex;
    if (lights == 1) {
      maps[1] = maps[0];
      boundsReach[1] = boundsReach[0];
    }
    glActiveTexture(GL_TEXTURE4);
    glBindTexture(GL_TEXTURE_2D, maps[0]);
    glActiveTexture(GL_TEXTURE5);
    glBindTexture(GL_TEXTURE_2D, maps[1]);
  }
  mapTexel = 1.0f / float(size);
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

// The filtered program for PCF (no blocker search) or PCSS, with its uniforms' places.
struct filteredProgram {
  oglProgramObject* p = nullptr;
  int tanA = -1, fixedHeight = -1, depth1 = -1, depth2 = -1, bounds1 = -1, bounds2 = -1, reach = -1, texel = -1;
  void make(const char* vertexSource, bool search, bool oneLookup) {
    const std::string fragment = std::string(search ? "#define SEARCH true\n" : "#define SEARCH false\n") +
                                 (oneLookup ? "#define ONE_LOOKUP true\n" : "#define ONE_LOOKUP false\n") +
                                 filteredFragmentSource;
    p = oglProgramFromStrings(vertexSource, fragment.c_str());
    tanA = glGetUniformLocationARB(p->prog, "tanA");
    fixedHeight = glGetUniformLocationARB(p->prog, "fixedHeight");
    depth1 = glGetUniformLocationARB(p->prog, "depthMap");
    depth2 = glGetUniformLocationARB(p->prog, "depthMap2");
    bounds1 = glGetUniformLocationARB(p->prog, "bounds");
    bounds2 = glGetUniformLocationARB(p->prog, "bounds2");
    reach = glGetUniformLocationARB(p->prog, "tileReach");
    texel = glGetUniformLocationARB(p->prog, "texel");
  }
};

}  // namespace

oglProgramObject* filteredShadowProgram(int filter, const char* vertexSource, float slabHeight, bool oneLookup) {
  if (filter == filterVsm) return varianceProgram(vertexSource);
  // By the blocker search, and by the lookups made: for each light, or once for both.
  static filteredProgram programs[2][2];
  const bool search = filter == filterPcss, once = oneLookup && map_filter_shared_maps;
  filteredProgram& f = programs[search][once];
  const bool made = f.p != nullptr;
  if (!made) f.make(vertexSource, search, once);
  f.p->begin();
  if (!made) {
    glUniform1iARB(glGetUniformLocationARB(f.p->prog, "taps"), 16);
  }
  glUniform1fARB(f.tanA, tanLightRadius());
  // World heights to map r: the slab is slabHeight high.
  glUniform1fARB(f.fixedHeight, pcfTypicalHeight / slabHeight);
  f.p->set(f.depth1, 2);
  f.p->set(f.depth2, 3);
  f.p->set(f.bounds1, 4);
  f.p->set(f.bounds2, 5);
  glUniform2fARB(f.reach, boundsReach[0], boundsReach[1]);
  glUniform1fARB(f.texel, mapTexel);
  return f.p;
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
  for (GLenum unit : {GL_TEXTURE5, GL_TEXTURE4, GL_TEXTURE3, GL_TEXTURE2}) {
    glActiveTexture(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    glBindSampler(unit - GL_TEXTURE0, 0);
  }
  glActiveTexture(GL_TEXTURE0);
}
