// "Shadow Maps" and "Penumbra Limit Maps".
//
// For each light, the objects' depth seen along the light is rendered straight into a
// depth texture through a framebuffer object (or, where the driver has none, into the
// top-left corner of the window's back buffer and copied from there), and then the scene
// is drawn once with a program that compares every fragment with both maps. A map is
// rendered again only when what it shows can have changed.
#include "app/techniques/shadow_maps.h"

#include <GL/glew.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/techniques/depth_surface_shaders.h"
#include "app/main.h"
#include "app/pass_timer.h"
#include "app/split_view.h"
#include "app/raster_assist/surface_painters.h"
#include "app/raster_assist/thread_crew.h"
#include "app/shader_sources.h"
#include "app/world.h"
#include "ogl/program.h"
#include "ogl/readback.h"
#include "ogl/util.h"

mat4 makeMatrix(vec3 origin, vec3 unit, vec3 axX, vec3 axY, vec3 axZ) {
  mat4 m(1.0);
  vec3 del = unit - origin;
  // Each row is perpendicular to the other two axes, so it measures along its own one;
  // the scale puts `unit` at 1.
  vec3 rowX = axY.cross(axZ).dir();
  rowX = rowX * (1.0f / dot(rowX, del));
  vec3 rowY = axZ.cross(axX).dir();
  rowY = rowY * (1.0f / dot(rowY, del));
  vec3 rowZ = axX.cross(axY).dir();
  rowZ = rowZ * (1.0f / dot(rowZ, del));
  for (int col = 0; col < 3; col++) {
    m[col][0] = rowX[col];
    m[col][1] = rowY[col];
    m[col][2] = rowZ[col];
  }
  m[3] = vec4(-dot(rowX, origin), -dot(rowY, origin), -dot(rowZ, origin), 1.0f);
  return m;
}

shadowMapParameters::shadowMapParameters(const vec3& lightDir, const vec3& span_, double groundZ) {
  span = span_;
  switch (shadowmap_res) {
    case 1: shadow_wid = shadow_ht = 128; break;
    case 2: shadow_wid = shadow_ht = 32; break;
    default: shadow_wid = shadow_ht = 512; break;
  }
  shX = vec3(1.0f, 0.0f, 0.0f);
  shY = vec3(0.0f, 1.0f, 0.0f);
  shZ = lightDir;
  sh1 = vec3(span.x, span.y, float(groundZ));
  if (lightAboveHorizon(lightDir)) {
    shadowZspan = (lightDir / lightDir.z) * span.z;
    sh0 = vec3(-span.x, -span.y, float(groundZ)) + shadowZspan;
    texFmWorld = makeMatrix(sh0, sh1, shX, shY, shZ);
  } else {
    // No light frame exists: keep the ground square as seen from straight above, with a
    // slab of zero height, and put every point at r = 0, where no stored depth blocks it.
    shadowZspan = vec3(0.0f, 0.0f, 0.0f);
    sh0 = vec3(-span.x, -span.y, float(groundZ));
    texFmWorld = makeMatrix(sh0 + vec3(0.0f, 0.0f, span.z), sh1, shX, shY, vec3(0.0f, 0.0f, 1.0f));
    for (int col = 0; col < 4; col++) texFmWorld[col][2] = 0.0f;
  }
}

bool shadowMapFitsWindow(const shadowMapParameters& sp) {
  // The 3-D area spans the window's full width from its top edge down to the panel. In
  // the split view the corner is not all this technique's.
  return sp.shadow_wid <= view_w && sp.shadow_ht <= view_h && !splitViewDrawing();
}

static const char* coordsVertexSource =
    "/* Vertex program */\n"
    "uniform mat4 clipFmWorld, texFmWorld;\n"
    "varying vec4 shadowCoords;\n"
    "void main(void) { \n"
    "\tvec4 world=gl_ModelViewMatrix*gl_Vertex; /* world coords */ \n"
    "\tgl_Position=clipFmWorld*world; \n"
    "\tshadowCoords=texFmWorld*world; \n"
    "}\n";

static const char* coordsFragmentSource =
    "/* Fragment program */\n"
    "varying vec4 shadowCoords;\n"
    "void main(void) { gl_FragColor=fract(shadowCoords); gl_FragColor.a=1.0;}\n";

void shadowMapParameters::renderCoords(const drawWorld& w) {
  static oglProgramObject* p = nullptr;
  if (!p) p = oglProgramFromStrings(coordsVertexSource, coordsFragmentSource);
  p->begin();
  p->set("clipFmWorld", w.persMat * w.viewMat);
  // The ground's r is exactly 1 only before interpolation, which leaves it a rounding
  // either side; lifting r by a fraction of a colour step keeps fract(r), the blue, at 0
  // there rather than flickering between 0 and 1.
  mat4 shown = texFmWorld;
  shown[3][2] += 1.0f / 4096;
  p->set("texFmWorld", shown);
  w.drawScene();
  p->end();
}

static void showLightView(const shadowMapParameters& sp);

shadowMaps::shadowMaps() : shadowMap(nullptr), shadowMap2(nullptr), shadowMapWid(0), shadowMap2Wid(0) {}

void shadowMaps::draw(const drawWorld& w) {
  set_shadow_detail_names("Show shadow map", "Show light-source view", "Show shadow-map coordinates");
  vec3 span(1.5f, 1.5f, 3.0f);
  shadowMapParameters sp(w.lightDir, span, w.groundZ);
  shadowMapParameters sp2(w.lightDir2, span, w.groundZ);
  if (shadow_detail3) {
    passScope timed(passKind::scene);
    sp.renderCoords(w);
    return;
  }
  // A map is remade only when what it shows can have changed, or when the light's
  // view is shown (it is drawn by the depth pass). Light 1 last: its render is the one
  // left for "Show light-source view".
  bool always = !keep_unchanged_maps || shadow_detail2;
  if (madeFor2.update(w, sp2) || always) {
    passScope timed(passKind::map2);
    makeShadowMap(w, sp2, shadowMap2);
  }
  if (madeFor.update(w, sp) || always) {
    passScope timed(passKind::map1);
    makeShadowMap(w, sp, shadowMap);
  }
  if (shadow_detail2) {
    showLightView(sp);
  } else {
    passScope timed(passKind::scene);
    drawWithShadows(w, sp, sp2);
  }
}

const char* const depthVertexSource =
    "/* Vertex program */\n"
    "uniform mat4 clipFmWorld;\n"
    "void main(void) { \n"
    "\tvec4 world=gl_ModelViewMatrix*gl_Vertex; /* world coords */ \n"
    "\tgl_Position=clipFmWorld*world; \n"
    "}\n";

const char* const depthFragmentSource =
    "/* Fragment program-- all we need is depth; might as well draw purple objects! */\n"
    "void main(void) { gl_FragColor=vec4(1.0,0.0,1.0,1.0);}\n";

bool shadowMapFramebuffers = true;
bool keep_unchanged_maps = true;
bool cullDepthSurface = true;

static bool renderMapsOffscreen() {
  return shadowMapFramebuffers && (GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object);
}

// The framebuffer the depth passes render through: each pass attaches its own depth
// texture, and the colour of the largest map goes to a renderbuffer of our own, which
// "Show light-source view" copies into the window's corner. Made on first need, kept.
struct mapFramebuffer {
  GLuint fbo, color;
};

static const mapFramebuffer& mapTarget() {
  static mapFramebuffer t = {0, 0};
  if (t.fbo == 0) {
    glGenRenderbuffers(1, &t.color);
    glBindRenderbuffer(GL_RENDERBUFFER, t.color);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, maxShadowMapSize, maxShadowMapSize);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    GLint drawFb = 0, readFb = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
    glGenFramebuffers(1, &t.fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, t.color);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, readFb);
    oglCheck("after making the shadow map framebuffer");
  }
  return t;
}

// A lookup outside the mapped square meets the border, depth 1.0: nothing there is nearer
// the light, so the point is lit. (Clamping would repeat the edge texels out to the
// ground's edge.) Applies to the texture makeTex just left bound.
static void answerLitOutsideTheSquare() {
  static const GLfloat farDepth[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  oglTexWrap(GL_CLAMP_TO_BORDER, GL_TEXTURE_2D);
  glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, farDepth);
}

// Set by a depth pass drawn in the window's corner; the frame's next pass clears it away.
static bool windowHoldsAMap = false;

int* shadowMaps::madeWidth(oglTexture*& dest) {
  if (&dest == &shadowMap) return &shadowMapWid;
  if (&dest == &shadowMap2) return &shadowMap2Wid;
  return nullptr;
}

// Makes dest when it is missing or was made for another map width.
void shadowMaps::sizeMapTexture(const drawWorld& w, const shadowMapParameters& sp, oglTexture*& dest) {
  int* wid = madeWidth(dest);
  bool stale = dest == nullptr;
  if (!stale && wid) {
    stale = *wid != sp.shadow_wid;
  } else if (!stale) {
    GLint texWid = 0;
    dest->bind(GL_TEXTURE_2D);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &texWid);
    stale = texWid != sp.shadow_wid;
  }
  if (stale) {
    delete dest;
    w.rb->readDepth(0, 0, sp.shadow_wid, sp.shadow_ht);  // makeTex makes the recorded size
    dest = w.rb->makeTex();
    answerLitOutsideTheSquare();
    if (wid) *wid = sp.shadow_wid;
  }
}

// The depth pass itself, into whatever framebuffer and viewport are current.
static void drawMapDepth(const drawWorld& w, const shadowMapParameters& sp) {
  static oglProgramObject* shP = nullptr;
  if (!shP) shP = oglProgramFromStrings(depthVertexSource, depthFragmentSource);
  shP->begin();
  // [0,1] map coordinates to [-1,1] clip coordinates, so window depth equals r.
  mat4 clipFmTex(2.0);
  clipFmTex[3] = vec4(-1.0f, -1.0f, -1.0f, 1.0f);
  const mat4 clipFmWorld = clipFmTex * sp.texFmWorld;
  shP->set("clipFmWorld", clipFmWorld);
  // A light below the horizon leaves its map empty: cleared depth, nothing blocked.
  // An object that reaches above the slab's top is cut open there.
  if (lightAboveHorizon(sp.shZ)) w.drawObjects(objectFaces::nearest, clipFmWorld);
  shP->end();
}

// Counts the depth passes made, so that whatever was read from a map can tell it is
// out of date.
static unsigned mapsMade = 0;

void shadowMaps::makeShadowMap(const drawWorld& w, const shadowMapParameters& sp, oglTexture*& dest) {
  mapsMade++;
  sizeMapTexture(w, sp, dest);
  glPushAttrib(0xFFFFF);
  if (renderMapsOffscreen()) {
    // Straight into the texture. Colour only when the light's view is shown.
    GLint windowDrawFb = 0, windowReadFb = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &windowDrawFb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &windowReadFb);
    glBindFramebuffer(GL_FRAMEBUFFER, mapTarget().fbo);
    glDisable(GL_SCISSOR_TEST);  // the split view's scissor is about the window
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, dest->texName, 0);
    GLenum colour = shadow_detail2 ? GL_COLOR_ATTACHMENT0 : GL_NONE;
    glDrawBuffer(colour);
    glReadBuffer(colour);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      oglExit("shadow map framebuffer", "incomplete framebuffer");
    glViewport(0, 0, sp.shadow_wid, sp.shadow_ht);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawMapDepth(w, sp);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, windowDrawFb);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, windowReadFb);
  } else {
    // In the window's top-left corner, then copied into the texture.
    windowHoldsAMap = true;
    int shadow_x = 0, shadow_y = win_h - sp.shadow_ht;
    glViewport(shadow_x, shadow_y, sp.shadow_wid, sp.shadow_ht);
    // A clear ignores the viewport: colour and depth of the whole window are reset.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawMapDepth(w, sp);
    w.rb->readDepth(shadow_x, shadow_y, sp.shadow_wid, sp.shadow_ht);
    w.rb->readTex(dest);
  }
  glPopAttrib();
}

// "Show light-source view" after the maps: the window as the corner path leaves it,
// cleared, with light 1's purple render in its top-left corner.
static void showLightView(const shadowMapParameters& sp) {
  if (windowHoldsAMap) {  // already there
    windowHoldsAMap = false;
    return;
  }
  GLint windowReadFb = 0;
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &windowReadFb);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, mapTarget().fbo);
  glReadBuffer(GL_COLOR_ATTACHMENT0);
  glBlitFramebuffer(0, 0, sp.shadow_wid, sp.shadow_ht, 0, win_h - sp.shadow_ht, sp.shadow_wid, win_h,
                    GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, windowReadFb);
}

bool shadowMaps::mapInputs::update(const drawWorld& w, const shadowMapParameters& sp) {
  bool same = made && wid == sp.shadow_wid && type == model_mode && lightDir.x == sp.shZ.x &&
              lightDir.y == sp.shZ.y && lightDir.z == sp.shZ.z && objects.size() == w.objects.size() * 13;
  for (int c = 0; same && c < 4; c++)
    for (int r = 0; r < 4; r++) same = same && modelMat[c][r] == w.modelMat[c][r];
  size_t i = 0;
  auto keep = [&](double v) {
    if (same && objects[i] != v) same = false;
    if (!same) {
      objects[i] = v;
    }
    i++;
  };
  if (!same) objects.resize(w.objects.size() * 13);  // allocates only when the scene grows
  for (const drawObject& o : w.objects) {
    keep(o.radius);
    for (int k = 0; k < 3; k++) keep(o.center[k]);
    for (int k = 0; k < 3; k++) keep(o.orientation.getX()[k]);
    for (int k = 0; k < 3; k++) keep(o.orientation.getY()[k]);
    for (int k = 0; k < 3; k++) keep(o.orientation.getZ()[k]);
  }
  if (same) return false;
  made = true;
  wid = sp.shadow_wid;
  type = model_mode;
  lightDir = sp.shZ;
  modelMat = w.modelMat;
  return true;
}

const char* const shadowVertexSource =
    "/* Vertex program */\n"
    "uniform mat4 clipFmWorld, texFmWorld, texFmWorld2;\n"
    "varying vec4 shadowCoords, shadowCoords2, color;\n"
    "varying vec3 normal;\n"
    "void main(void) { \n"
    "\tvec4 world=gl_ModelViewMatrix*gl_Vertex; /* world coords */ \n"
    "\tgl_Position=clipFmWorld*world; \n"
    "\tshadowCoords = texFmWorld*world;\n"
    "\tshadowCoords2 = texFmWorld2*world;\n"
    "\tcolor=gl_Color;\n"
    "\tnormal=normalize(gl_NormalMatrix*gl_Normal);\n"
    "}\n";

const char* const shadowFragmentSource =
    "/* Fragment program-- use shadow map to determine shadowed points */\n"
    "varying vec4 shadowCoords, shadowCoords2, color;\n"
    "varying vec3 normal;\n"
    "uniform vec4 lightDir, lightDir2;\n"
    "uniform sampler2DShadow shadowMap;\n"
    "uniform sampler2DShadow shadowMap2;\n"
    "void main(void) { \n"
    "\tfloat shadow=shadow2D(shadowMap,vec3(shadowCoords)).x;\n"
    "\tfloat shadow2=shadow2D(shadowMap2,vec3(shadowCoords2)).x;\n"
    "// usual per-pixel lighting\n"
    "\tvec3 N=normalize(normal);\n"
    "\tfloat dotNL=clamp(dot(N,vec3(lightDir)),0.0,1.0);\n"
    "\tfloat dotNL2=clamp(dot(N,vec3(lightDir2)),0.0,1.0);\n"
    "\tgl_FragColor=color*(0.1+0.4*shadow*dotNL+0.4*shadow2*dotNL2);\n"
    "\tgl_FragColor.a=1.0;\n"
    "}\n";

// The texture bound on the active unit answers lookups with a depth comparison.
static void compareDepth() {
  oglTextureType(oglTexture_linear, GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
}

// "Show shadow map": light 1's depth map as a translucent surface, alternate rows of
// texels yellow and orange. The surface's points seen straight down the light (every
// depth taken as 0) depend only on the light and the resolution: they are built once
// into a vertex buffer, strip after strip as buildDepthSurface lays them, and kept
// while both stay. A vertex shader moves each point along the light by the depth its
// texel holds, read from the map texture itself.
// (The shaders, for the GLSL the driver offers: app/depth_surface_shaders.h.)

namespace {

// Where each point of the surface lies with depth 0, texel row after texel row.
vec3 surfaceBase[maxShadowMapSize * maxShadowMapSize];

// One point of the surface: where it lies with depth 0, the texel whose depth moves it,
// and the green of its row's colour.
struct surfacePoint {
  vec3 p;
  float texelX, texelY, green;
};

// All strips of the surface in one triangle strip, joined by repeating the last point
// of one strip and the first of the next: the triangles between them have no area and
// draw nothing, so the surface is drawn in the same order as strip after strip.
struct depthSurfaceGrid {
  GLuint buffer = 0;
  GLsizei count = 0;
  unsigned builds = 0;
  int wid = 0, ht = 0;  // of the map the buffer was built for; 0 before
  vec3 sh0, shadowZspan;

  // Rebuilds the points when the map's frame or size has changed.
  void follow(const shadowMapParameters& sp) {
    bool same = wid == sp.shadow_wid && ht == sp.shadow_ht && sh0.x == sp.sh0.x && sh0.y == sp.sh0.y &&
                sh0.z == sp.sh0.z && shadowZspan.x == sp.shadowZspan.x && shadowZspan.y == sp.shadowZspan.y &&
                shadowZspan.z == sp.shadowZspan.z;
    if (same) return;
    static const unsigned short flat[maxShadowMapSize * maxShadowMapSize] = {};
    const int strips = sp.shadow_ht - 1, perStrip = 2 * (sp.shadow_wid - 1);
    count = strips * perStrip + 2 * (strips - 1);
    const GLsizeiptr bytes = GLsizeiptr(sizeof(surfacePoint)) * count;
    if (buffer == 0) glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STATIC_DRAW);
    surfacePoint* out = static_cast<surfacePoint*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT));
    int n = 0;
    vec3 row[2 * (maxShadowMapSize - 1)];
    buildDepthSurface(sp, flat, row, [&](int y, const vec3* v, int points) {
      const float green = (y & 1) ? 1.0f : 0.7f;
      for (int k = 0; k < points; k++) {
        surfacePoint pt = {v[k], float(k / 2), float(y + (k & 1)), green};
        surfaceBase[(y + (k & 1)) * sp.shadow_wid + k / 2] = v[k];
        if (k == 0 && n > 0) {
          out[n] = out[n - 1];  // the join: last point again, then this strip's first
          n++;
          out[n++] = pt;
        }
        out[n++] = pt;
      }
    });
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    wid = sp.shadow_wid;
    ht = sp.shadow_ht;
    sh0 = sp.sh0;
    shadowZspan = sp.shadowZspan;
    builds++;
  }
};

// A surface point in window coordinates, with the pixel centres (at k + 0.5) it is
// within reach of each way: from the first k no more than `slack` beyond it on the low
// side to the last k no more than `slack` beyond it on the high side. `near` when it
// lies at or behind the eye, where its window position means nothing.
struct windowPoint {
  float x, y;
  int firstX, lastX, firstY, lastY;
  bool near;
};

windowPoint surfaceWindow[maxShadowMapSize * maxShadowMapSize];
const int mostSurfaceTriangles = 2 * (maxShadowMapSize - 1) * (maxShadowMapSize - 1);
unsigned subsetsFound = 0;

// The slack covers the snapping of corners to the rasterizer's subpixel grid and the
// rounding between this projection and the driver's, with room to spare.
const float slack = 1.0f / 32.0f;

// floor and ceil without a library call; v is clamped far outside any window first.
inline int floorInt(float v) {
  v = std::min(std::max(v, -1.0e9f), 1.0e9f);
  int i = int(v);
  return i - (float(i) > v);
}
inline int ceilInt(float v) { return -floorInt(-v); }

inline float cross2(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// False only when no pixel centre lies within `slack` of the triangle abc: then the
// rasterizer, which moves each corner by less than that, gives it no fragment.
inline bool mayCoverAPixelCentre(const windowPoint& a, const windowPoint& b, const windowPoint& c) {
  if (a.near || b.near || c.near) return true;
  const int x0 = std::min(a.firstX, std::min(b.firstX, c.firstX)), x1 = std::max(a.lastX, std::max(b.lastX, c.lastX));
  const int y0 = std::min(a.firstY, std::min(b.firstY, c.firstY)), y1 = std::max(a.lastY, std::max(b.lastY, c.lastY));
  if (x1 < x0 || y1 < y0) return false;
  if (x1 - x0 > 1 || y1 - y0 > 1) return true;  // not a small triangle
  const float abx = b.x - a.x, aby = b.y - a.y, bcx = c.x - b.x, bcy = c.y - b.y, cax = a.x - c.x, cay = a.y - c.y;
  const float area = cross2(abx, aby, -cax, -cay);
  if (std::fabs(area) < 1.0e-3f) return true;  // too thin to tell its sides apart
  const float turn = area > 0.0f ? 1.0f : -1.0f;
  // Within slack of the inner side of an edge of length l: turn * cross >= -slack * l.
  auto inside = [&](float ex, float ey, const windowPoint& from, float qx, float qy) {
    float c = turn * cross2(ex, ey, qx - from.x, qy - from.y);
    return c >= 0.0f || c * c <= slack * slack * (ex * ex + ey * ey);
  };
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      const float qx = float(x) + 0.5f, qy = float(y) + 0.5f;
      if (inside(abx, aby, a, qx, qy) && inside(bcx, bcy, b, qx, qy) && inside(cax, cay, c, qx, qy)) return true;
    }
  return false;
}

// The triangles of the surface that can reach a pixel centre in the current view, as
// indices into the grid's strip in the strip's own order. Where the map's texels are
// smaller than the window's pixels most triangles reach none, and the driver would
// set each of them up for nothing; without them every fragment, and so the picture,
// stays as it is. Found again only when the map, the grid, the matrices or the
// viewport change.
struct depthSurfaceSubset {
  GLuint texture = 0;  // the map the depths were read from
  unsigned madeThen = 0, gridBuilds = 0;
  mat4 clipFmWorld;
  GLint viewport[4] = {};
  bool exactDepths = false;
  GLuint buffer = 0;
  GLsizei count = -1;  // -1: draw the whole strip
  unsigned version = 0;  // which of the subsets found this one is
  unsigned sent = 0;     // the version in the element buffer
  GLuint indices[3 * mostSurfaceTriangles];
  // Per kept triangle (its first index / 3): the lowest and highest window rows whose
  // pixel centres it may reach.
  int lowRow[mostSurfaceTriangles], highRow[mostSurfaceTriangles];
  unsigned short depth[maxShadowMapSize * maxShadowMapSize];

  // The threads that find the subset, and where each one's triangles start and how
  // many indices it kept.
  static const int mostParts = 8;
  static threadCrew& crew() {
    static threadCrew c(mostParts);
    return c;
  }
  GLsizei partFirst[mostParts] = {}, partCount[mostParts] = {};
  int partBox[mostParts][4] = {};
  // The first and last window column, then row, whose pixel centres the kept triangles
  // may reach.
  int reach[4] = {};

  // Window points of the whole grid, each part of the crew taking a band of texel rows.
  void project(const mat4& m, const GLint* vp, vec3 zFmDepth, int wid, int ht) {
    const float hx = 0.5f * vp[2], hy = 0.5f * vp[3], ox = vp[0] + hx, oy = vp[1] + hy;
    const int parts = crew().parts();
    auto band = [&](int part) {
      for (int i = wid * (ht * part / parts); i < wid * (ht * (part + 1) / parts); i++) {
        const vec3 p = surfaceBase[i] + zFmDepth * float(depth[i]);
        const vec4 clip = m * vec4(p.x, p.y, p.z, 1.0f);
        const float cx = clip.x, cy = clip.y, cw = clip.w;
        windowPoint& out = surfaceWindow[i];
        out.near = !(cw > 1.0e-6f);
        const float toWindow = out.near ? 0.0f : 1.0f / cw;
        out.x = cx * toWindow * hx + ox;
        out.y = cy * toWindow * hy + oy;
        out.firstX = ceilInt(out.x - slack - 0.5f);
        out.lastX = floorInt(out.x + slack - 0.5f);
        out.firstY = ceilInt(out.y - slack - 0.5f);
        out.lastY = floorInt(out.y + slack - 0.5f);
      }
    };
    crew().run(band);
  }

  // The kept triangles of every strip, each part of the crew taking a run of strips
  // and writing them where that run's strips start; returns the count of indices.
  GLsizei gather(int wid, int ht) {
    // Strip point k of texel row y is (k / 2, y) for even k and (k / 2, y + 1) for odd
    // k; triangle i has points i, i + 1, i + 2, the first two swapped for odd i.
    const int perStrip = 2 * (wid - 1), strips = ht - 1, parts = crew().parts();
    auto run = [&](int part) {
      const int s0 = strips * part / parts, s1 = strips * (part + 1) / parts;
      GLsizei n = partFirst[part] = 3 * s0 * (perStrip - 2);
      int left = INT_MAX, right = INT_MIN, bottom = INT_MAX, top = INT_MIN;
      for (int s = s0; s < s1; s++) {
        const int y = ht - 2 - s;
        const GLuint first = GLuint(s * (perStrip + 2));
        const windowPoint* lo = surfaceWindow + y * wid;
        const windowPoint* hi = lo + wid;
        for (int i = 0; i + 2 < perStrip; i++) {
          const int x = i / 2;
          const bool odd = i & 1;
          const windowPoint &a = odd ? hi[x] : lo[x], &b = odd ? lo[x + 1] : hi[x], &c = odd ? hi[x + 1] : lo[x + 1];
          if (!mayCoverAPixelCentre(a, b, c)) continue;
          const bool near = a.near || b.near || c.near;
          lowRow[n / 3] = near ? INT_MIN : std::min(a.firstY, std::min(b.firstY, c.firstY));
          highRow[n / 3] = near ? INT_MAX : std::max(a.lastY, std::max(b.lastY, c.lastY));
          left = std::min(left, near ? INT_MIN : std::min(a.firstX, std::min(b.firstX, c.firstX)));
          right = std::max(right, near ? INT_MAX : std::max(a.lastX, std::max(b.lastX, c.lastX)));
          bottom = std::min(bottom, lowRow[n / 3]);
          top = std::max(top, highRow[n / 3]);
          indices[n++] = first + GLuint(i + odd);
          indices[n++] = first + GLuint(i + !odd);
          indices[n++] = first + GLuint(i + 2);
        }
      }
      partCount[part] = n - partFirst[part];
      partBox[part][0] = left;
      partBox[part][1] = right;
      partBox[part][2] = bottom;
      partBox[part][3] = top;
    };
    crew().run(run);
    GLsizei n = 0;
    reach[0] = reach[2] = INT_MAX;
    reach[1] = reach[3] = INT_MIN;
    for (int part = 0; part < parts; part++) {
      n += partCount[part];
      for (int k = 0; k < 4; k += 2) {
        reach[k] = std::min(reach[k], partBox[part][k]);
        reach[k + 1] = std::max(reach[k + 1], partBox[part][k + 1]);
      }
    }
    return n;
  }

  // Whether the subset is worth drawing in place of the strip. The map is the one
  // bound on unit 0.
  bool follow(const depthSurfaceGrid& grid, vec3 zFmDepth) {
    mat4 mv, pr;
    glGetFloatv(GL_MODELVIEW_MATRIX, &mv[0].x);
    glGetFloatv(GL_PROJECTION_MATRIX, &pr[0].x);
    const mat4 m = pr * mv;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    const bool depthsStale = madeThen != mapsMade || gridBuilds != grid.builds;
    const float *now = &m[0].x, *then = &clipFmWorld[0].x;
    if (!depthsStale && std::equal(now, now + 16, then) && std::equal(vp, vp + 4, viewport)) return count >= 0;
    clipFmWorld = m;
    std::copy(vp, vp + 4, viewport);
    const int wid = grid.wid, ht = grid.ht;
    if (depthsStale) {
      madeThen = mapsMade;
      gridBuilds = grid.builds;
      // The vertex shader rounds the depth to 16 bits: read back as such, the depths are
      // the very numbers it moves the points by.
      GLint bits = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &bits);
      exactDepths = bits == 16;
      if (exactDepths) {
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, depth);
        glPopClientAttrib();
      }
    }
    count = -1;
    if (!exactDepths) return false;
    project(m, vp, zFmDepth, wid, ht);
    const GLsizei n = gather(wid, ht), all = (ht - 1) * (2 * (wid - 1) - 2);
    // An indexed triangle costs the driver more than one in a strip.
    if (n / 3 > all / 2) return false;
    count = n;
    version = ++subsetsFound;
    return true;
  }

  // The subset as the bound element buffer, sent to it first if it has changed since.
  void bindElements() {
    if (buffer == 0) {
      glGenBuffers(1, &buffer);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), nullptr, GL_DYNAMIC_DRAW);
    } else {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    }
    if (sent == version) return;
    // Each part's triangles where it left them, one after another in the buffer.
    GLintptr at = 0;
    for (int part = 0; part < crew().parts(); part++) {
      const GLsizeiptr bytes = GLsizeiptr(partCount[part]) * GLsizeiptr(sizeof(GLuint));
      glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, at, bytes, indices + partFirst[part]);
      at += bytes;
    }
    sent = version;
  }
};

// One subset for each map the surface is drawn from (a split view can show both
// techniques' maps), the one used least recently given up first.
depthSurfaceSubset& subsetFor(GLuint texture) {
  static depthSurfaceSubset subsets[2];
  static int last = 0;
  for (int k = 0; k < 2; k++)
    if (subsets[k].texture == texture) return subsets[last = k];
  last = 1 - last;
  subsets[last].texture = texture;
  subsets[last].madeThen = mapsMade - 1;
  return subsets[last];
}

}  // namespace

// Draws the surface of the map bound on unit 0 with the frame's blending and depth
// test; that map is left answering plain lookups (drawWithShadows sets its comparison
// again). Leaves no program in use.
static void drawDepthSurface(const shadowMapParameters& sp) {
  static oglProgramObject* surfaceP = nullptr;
  static depthSurfaceGrid grid;
  static const depthSurfaceShaders shaders = depthSurfaceShadersFor(currentGlslVersion());
  if (!surfaceP) surfaceP = oglProgramFromStrings(shaders.vertex, shaders.fragment);
  grid.follow(sp);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
  // The plain shaders look the texel up at its centre: unfiltered, that is its depth.
  GLint minFilter = GL_NEAREST, magFilter = GL_NEAREST;
  if (!shaders.exact) {
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  surfaceP->begin();
  surfaceP->set("depthMap", 0);
  vec3 zFmDepth = -sp.shadowZspan / 65535.0f;
  glUniform3fvARB(glGetUniformLocationARB(surfaceP->prog, "zFmDepth"), 1, &zFmDepth.x);
  if (!shaders.exact)
    glUniform2fARB(glGetUniformLocationARB(surfaceP->prog, "texelSize"), 1.0f / float(sp.shadow_wid),
                   1.0f / float(sp.shadow_ht));
  glBindBuffer(GL_ARRAY_BUFFER, grid.buffer);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glClientActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(surfacePoint), nullptr);
  glTexCoordPointer(3, GL_FLOAT, sizeof(surfacePoint), reinterpret_cast<const void*>(sizeof(vec3)));
  GLint map = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &map);
  depthSurfaceSubset* subset = cullDepthSurface ? &subsetFor(GLuint(map)) : nullptr;
  if (subset && subset->follow(grid, zFmDepth)) {
    surfacePaintJob job = {shaders.vertex, shaders.fragment, grid.buffer, GLsizei(sizeof(surfacePoint)),
                           GLuint(map), zFmDepth, subset->indices, subset->lowRow, subset->highRow,
                           depthSurfaceSubset::crew().parts(), subset->partFirst, subset->partCount,
                           subset->reach, subset->version, 3 * mostSurfaceTriangles};
    // The painters set the exact pair's uniforms only.
    if (!shaders.exact || !paintSurface(job)) {
      subset->bindElements();
      glDrawElements(GL_TRIANGLES, subset->count, GL_UNSIGNED_INT, nullptr);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
  } else {
    glDrawArrays(GL_TRIANGLE_STRIP, 0, grid.count);
  }
  glPopClientAttrib();
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  surfaceP->end();
  if (!shaders.exact) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
  }
}

void shadowMaps::drawWithShadows(const drawWorld& w, const shadowMapParameters& sp, const shadowMapParameters& sp2) {
  static oglProgramObject* camP = nullptr;
  // Only a depth pass through the window has drawn into it since the frame was cleared.
  if (windowHoldsAMap) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  windowHoldsAMap = false;
  if (!camP) camP = oglProgramFromStrings(shadowVertexSource, shadowFragmentSource);
  camP->begin();
  camP->set("clipFmWorld", w.persMat * w.viewMat);
  vec4 l1(w.lightDir, 1.0f), l2(w.lightDir2, 1.0f);
  camP->set("lightDir", &l1.x, 1);
  camP->set("lightDir2", &l2.x, 1);
  // Compare a little nearer the light than the surface itself, so a lit surface does
  // not shadow itself through depth rounding.
  mat4 texFmWorld = sp.texFmWorld;
  texFmWorld[3][2] -= 0.002f;
  camP->set("texFmWorld", texFmWorld);
  mat4 texFmWorld2 = sp2.texFmWorld;
  texFmWorld2[3][2] -= 0.002f;
  camP->set("texFmWorld2", texFmWorld2);

  glActiveTextureARB(GL_TEXTURE1_ARB);
  camP->set("shadowMap2", 1);
  shadowMap2->bind(GL_TEXTURE_2D);
  compareDepth();
  glActiveTextureARB(GL_TEXTURE0_ARB);
  camP->set("shadowMap", 0);
  shadowMap->bind(GL_TEXTURE_2D);
  compareDepth();

  // The program's alpha is 1, which blending would only multiply back out: the scene
  // comes out the same without it, at less cost per pixel.
  glDisable(GL_BLEND);
  w.drawScene();
  glEnable(GL_BLEND);
  camP->end();
  if (shadow_detail1) drawDepthSurface(sp);
}
