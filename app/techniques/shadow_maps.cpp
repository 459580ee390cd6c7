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

#include "app/settings/detail_labels.h"
#include "app/scene/pass_timer.h"
#include "app/settings/settings.h"
#include "app/techniques/depth_surface.h"
#include "app/techniques/shadow_map_frame.h"
#include "app/settings/technique_table.h"
#include "app/scene/world.h"
#include "app/techniques/map_filters.h"
#include "ogl/program.h"
#include "ogl/readback.h"
#include "ogl/util.h"

static void showLightView(const shadowMapParameters& sp);

shadowMaps::shadowMaps() : shadowMap(nullptr), shadowMap2(nullptr), shadowMapWid(0), shadowMap2Wid(0) {}

void shadowMaps::draw(const drawWorld& w) {
  constexpr const char* const* labels = techniqueNamed("Shadow Maps").details;
  set_shadow_detail_names(labels[0], labels[1], labels[2]);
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
  // Light 2's map is left as it is while the filter reads light 1's for both: what it
  // was made from stays recorded with it.
  if (!lightTwoReadsMapOne(w) && (madeFor2.update(w, sp2) || always)) {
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

static bool renderMapsOffscreen() { return shadowMapFramebuffers && (GLEW_VERSION_3_0 || GLEW_ARB_framebuffer_object); }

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
  noteDepthMapMade(dest->texName);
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
  bool same = made && wid == sp.shadow_wid && type == model_mode && lightDir == sp.shZ && modelMat == w.modelMat &&
              objects.size() == w.objects.size() * 13;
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

// A light left out compares every point at r = 0 or below (see drawWithShadows), where
// every stored depth passes: the lookup at the same place with r = -1 answers the same.
// Each picture's sum is written as shadowFragmentSource writes its one.
const char* const lightsApartFragmentSource =
    "/* Fragment program-- the three pictures of the error view's readout */\n"
    "varying vec4 shadowCoords, shadowCoords2, color;\n"
    "varying vec3 normal;\n"
    "uniform vec4 lightDir, lightDir2;\n"
    "uniform sampler2DShadow shadowMap;\n"
    "uniform sampler2DShadow shadowMap2;\n"
    "void main(void) { \n"
    "\tfloat shadow=shadow2D(shadowMap,vec3(shadowCoords)).x;\n"
    "\tfloat shadow2=shadow2D(shadowMap2,vec3(shadowCoords2)).x;\n"
    "\tfloat lit=shadow2D(shadowMap,vec3(shadowCoords.xy,-1.0)).x;\n"
    "\tfloat lit2=shadow2D(shadowMap2,vec3(shadowCoords2.xy,-1.0)).x;\n"
    "\tvec3 N=normalize(normal);\n"
    "\tfloat dotNL=clamp(dot(N,vec3(lightDir)),0.0,1.0);\n"
    "\tfloat dotNL2=clamp(dot(N,vec3(lightDir2)),0.0,1.0);\n"
    "\tgl_FragData[0]=color*(0.1+0.4*lit*dotNL+0.4*lit2*dotNL2);\n"
    "\tgl_FragData[0].a=1.0;\n"
    "\tgl_FragData[1]=color*(0.1+0.4*shadow*dotNL+0.4*lit2*dotNL2);\n"
    "\tgl_FragData[1].a=1.0;\n"
    "\tgl_FragData[2]=color*(0.1+0.4*lit*dotNL+0.4*shadow2*dotNL2);\n"
    "\tgl_FragData[2].a=1.0;\n"
    "\tgl_FragData[3]=color*(0.1+0.4*shadow*dotNL+0.4*shadow2*dotNL2);\n"
    "\tgl_FragData[3].a=1.0;\n"
    "}\n";

bool shadowMaps::lightTwoReadsMapOne(const drawWorld& w) const {
  return map_filter_shared_maps && !shadow_detail2 && mapFilterDrawn(shadow_filter) && w.lightDir == w.lightDir2;
}

bool shadowMaps::drawsLightsApart() const {
  return !shadow_detail1 && !shadow_detail2 && !shadow_detail3 && !mapFilterDrawn(shadow_filter);
}

// The texture bound on the active unit answers lookups with a depth comparison.
static void compareDepth() {
  oglTextureType(oglTexture_linear, GL_TEXTURE_2D);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_R_TO_TEXTURE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
}

void shadowMaps::drawWithShadows(const drawWorld& w, const shadowMapParameters& sp, const shadowMapParameters& sp2) {
  static oglProgramObject* camP = nullptr;
  static oglProgramObject* apartP = nullptr;
  // Only a depth pass through the window has drawn into it since the frame was cleared.
  if (windowHoldsAMap) glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  windowHoldsAMap = false;
  if (!camP) camP = oglProgramFromStrings(shadowVertexSource, shadowFragmentSource);
  // Compare a little nearer the light than the surface itself, so a lit surface does
  // not shadow itself through depth rounding.
  // A light whose shadows are not drawn compares every point at r = 0, where nothing
  // stored is nearer its light.
  mat4 texFmWorld = sp.texFmWorld;
  if (!castsShadow(0))
    for (int col = 0; col < 4; col++) texFmWorld[col][2] = 0.0f;
  texFmWorld[3][2] -= 0.002f;
  mat4 texFmWorld2 = sp2.texFmWorld;
  if (!castsShadow(1))
    for (int col = 0; col < 4; col++) texFmWorld2[col][2] = 0.0f;
  texFmWorld2[3][2] -= 0.002f;
  // A filter reads the maps through a program of its own, with the same uniforms.
  const bool filtered = mapFilterDrawn(shadow_filter);
  oglProgramObject* program = camP;
  // The filters' maps are drawn (when out of date) by programs of their own, before the scene's is begun.
  // Lights pointing the same way have their maps drawn alike, and, read at the same
  // coordinates, the same answers.
  oglTexture* const map2 = lightTwoReadsMapOne(w) ? shadowMap : shadowMap2;
  if (filtered) {
    const bool sameMaps = w.lightDir == w.lightDir2;
    bindFilterMaps(shadow_filter, shadowMap->texName, map2->texName, sp.shadow_wid, w.lightDir.z,
                   w.lightDir2.z, sp.span.z, sameMaps);
    program = filteredShadowProgram(shadow_filter, shadowVertexSource, sp.span.z,
                                    sameMaps && texFmWorld == texFmWorld2);
  } else if (lights_apart) {
    if (!apartP) apartP = oglProgramFromStrings(shadowVertexSource, lightsApartFragmentSource);
    program = apartP;
    apartP->begin();
  } else {
    camP->begin();
  }
  program->set("clipFmWorld", w.persMat * w.viewMat);
  vec4 l1(w.lightDir, 1.0f), l2(w.lightDir2, 1.0f);
  program->set("lightDir", &l1.x, 1);
  program->set("lightDir2", &l2.x, 1);
  program->set("texFmWorld", texFmWorld);
  program->set("texFmWorld2", texFmWorld2);

  glActiveTextureARB(GL_TEXTURE1_ARB);
  program->set("shadowMap2", 1);
  map2->bind(GL_TEXTURE_2D);
  compareDepth();
  glActiveTextureARB(GL_TEXTURE0_ARB);
  program->set("shadowMap", 0);
  shadowMap->bind(GL_TEXTURE_2D);
  compareDepth();

  // The program's alpha is 1, which blending would only multiply back out: the scene
  // comes out the same without it, at less cost per pixel.
  if (shadow_filter == filterPcss && filtered) bindBlockerSamplers(shadowMap->texName, map2->texName);
  glDisable(GL_BLEND);
  w.drawScene();
  glEnable(GL_BLEND);
  if (filtered) unbindBlockerSamplers();
  program->end();
  if (shadow_detail1) drawDepthSurface(sp, mapsMade, win_h);
}
