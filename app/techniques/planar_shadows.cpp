// Planar shadows: decals, flattened objects, and flattened objects counted in the stencil.
#include "app/techniques/planar_shadows.h"

#include <GL/glew.h>

#include <cmath>

#include "app/settings/detail_labels.h"
#include "app/scene/pass_timer.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "app/scene/world.h"
#include "ogl/program.h"
#include "ogl/util.h"

void makeDecalImage(unsigned char out[32 * 32]) {
  for (int y = 0; y < 32; y++) {
    for (int x = 0; x < 32; x++) {
      // Measured from texel corners, so the disc is centred on texel (16, 16).
      double dx = x / 32.0 - 0.5, dy = y / 32.0 - 0.5;
      double r = std::sqrt(dx * dx + dy * dy);
      double shade;
      if (r < 0.2)
        shade = 0.0;
      else if (r > 0.4)
        shade = 1.0;
      else
        shade = (r - 0.2) / (0.4 - 0.2);
      // Never fully black: a decal keeps a fifth of the ground's colour.
      out[y * 32 + x] = static_cast<unsigned char>((shade * 0.8 + 0.2) * 255);
    }
  }
}

// ---- Decal shadows -------------------------------------------------------------------

decalShadows::decalShadows() {
  unsigned char decalArr[32 * 32];
  makeDecalImage(decalArr);
  decal = new oglTexture(decalArr, 32, 32, oglTexture_mipmap, GL_LUMINANCE, GL_UNSIGNED_BYTE, GL_LUMINANCE8,
                         GL_CLAMP_TO_EDGE, GL_TEXTURE_2D);
}

void decalShadows::draw(const drawWorld& w) {
  constexpr const char* const* labels = techniqueNamed("Decal").details;
  set_shadow_detail_names(labels[0], labels[1], labels[2]);
  timedScene(w);
  passScope timed(passKind::decals);
  for (int l = 0; l < drawWorld::lightCount; l++)
    if (castsShadow(l) && lightAboveHorizon(w.lightDirOf(l))) shadowObjects(w, w.lightFlattenOf(l));
}

// The state a decal is multiplied into the frame with (blend DST_COLOR, ZERO; no depth
// writes, so decals of other objects and of the other light still land on the same
// plane), and back to the frame's.
static void decalState(bool on) {
  glBlendFunc(on ? GL_DST_COLOR : GL_SRC_ALPHA, on ? GL_ZERO : GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(on ? GL_FALSE : GL_TRUE);
}

// Decals for one light, fixed-function: the lighting program would light them. Without
// centre lines every decal is drawn in the same state, set once for all of them, the
// decal texture included; each change of it would cost the driver a new drawing state
// for every quad.
void decalShadows::shadowObjects(const drawWorld& w, const mat4& toGround) {
  glUseProgramObjectARB(0);
  if (!shadow_detail1) {
    decalState(true);
    decal->bind(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_2D);
  }
  for (const drawObject& o : w.objects) shadowObject(w, o, toGround);
  if (!shadow_detail1) decalState(false);
}

// One object's decal, multiplied into the frame; with "Show shadow centerline" its line
// first, in the frame's state, which the decal's is set around.
void decalShadows::shadowObject(const drawWorld& w, const drawObject& o, const mat4& toGround) {
  vec4 worldCenter = w.modelMat * vec4(o.center, 1.0f);
  vec4 shadowCenter = toGround * worldCenter;
  if (shadow_detail1) {
    glColor4f(1, 1, 0, 0.5);
    glBegin(GL_LINES);
    glVertex4fv(worldCenter);
    glVertex4fv(shadowCenter);
    glEnd();
  }
  // The decal's dark core reaches 0.68 radius, its fade 1.36 radius: about the size of
  // the object's own shadow.
  double s = o.radius * 1.7;
  glColor4f(1, 1, 1, 1);
  if (shadow_detail1) decalState(true);
  Vector3d v(shadowCenter.x, shadowCenter.y, shadowCenter.z);
  const Vector3d tl = v + s * Vector3d(-1, 1, 0), tr = v + s * Vector3d(1, 1, 0);
  const Vector3d bl = v + s * Vector3d(-1, -1, 0), br = v + s * Vector3d(1, -1, 0);
  if (shadow_detail1)
    oglTextureQuad(*decal, tl, tr, bl, br);
  else
    oglTextureQuad(tl, tr, bl, br);  // shadowObjects has bound the texture
  if (shadow_detail1) decalState(false);
}

// ---- Projected shadows ---------------------------------------------------------------

void projectedShadows::draw(const drawWorld& w) {
  constexpr const char* const* labels = techniqueNamed("Projected (no stencil)").details;
  set_shadow_detail_names(labels[0], labels[1], labels[2]);
  timedScene(w);
  passScope timed(passKind::shadows);
  for (int l = 0; l < drawWorld::lightCount; l++)
    if (castsShadow(l) && lightAboveHorizon(w.lightDirOf(l))) squishAndDraw(w, w.lightFlattenOf(l));
}

bool projectedShadows::litSceneFirst() const { return shadow_detail3 == 0; }

// The flattened objects, in translucent black.
const char* const flattenVertexSource =
    "/* Vertex program */\n"
    "uniform mat4 m;\n"
    "void main(void) { gl_Position=m*(gl_ModelViewMatrix*gl_Vertex); }\n";

const char* const flattenFragmentSource =
    "/* Fragment program */\n"
    "void main(void) { gl_FragColor=vec4(0.0,0.0,0.0,0.5);}\n";

// All objects flattened along one light, half-transparent black. Depth writes stay off
// unless "Enable depth writes" is set, so every layer of every object darkens again;
// with them on, the first flattened fragment of a pixel hides the rest.
void projectedShadows::squishAndDraw(const drawWorld& w, const mat4& toGround) {
  static oglProgramObject* flattenP = nullptr;
  mat4 m = (w.persMat * w.viewMat) * toGround;
  if (!flattenP) {
    flattenP = oglProgramFromStrings(flattenVertexSource, flattenFragmentSource);
  }
  flattenP->begin();
  flattenP->set("m", m);
  if (shadow_detail3 == 0) glDepthMask(GL_FALSE);
  w.drawObjects();
  if (shadow_detail3 == 0) glDepthMask(GL_TRUE);
  flattenP->end();
}

// ---- Projected shadows through the stencil buffer ------------------------------------

void projectedStencilShadows::draw(const drawWorld& w) {
  constexpr const char* const* labels = techniqueNamed("Projected (stencil)").details;
  set_shadow_detail_names(labels[0], labels[1], labels[2]);
  timedScene(w);
  for (int l = 0; l < drawWorld::lightCount; l++)
    if (castsShadow(l) && lightAboveHorizon(w.lightDirOf(l))) stencilSquish(w, w.lightFlattenOf(l));
}

bool projectedStencilShadows::redrawsFromStencil() const { return litSceneFirst() && shadow_detail2 == 0; }

// One light: count flattened layers per pixel in the stencil, colour writes off, then
// darken every counted pixel once, however many layers fell on it. Stencil test off
// after; the count stays. With stencil_in_place the count is that of the same light
// left by the last draw: only the darkening is drawn.
void projectedStencilShadows::stencilSquish(const drawWorld& w, const mat4& toGround) {
  glEnable(GL_STENCIL_TEST);
  if (!stencil_in_place) {
    glClear(GL_STENCIL_BUFFER_BIT);
    glStencilFunc(GL_ALWAYS, 1, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_INCR);  // GL_INCR saturates: deep overlaps stay counted
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    gpuPasses.begin(passKind::stencil);
    squishAndDraw(w, toGround);
    gpuPasses.end();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  } else {
    glUseProgramObjectARB(0);  // as the flattened objects' program leaves it
  }
  if (shadow_detail2) {
    glDisable(GL_STENCIL_TEST);
    return;
  }
  // A lone convex object covers its shadow exactly twice (top and bottom surface), so
  // sparing count 2 shows where shadows are single; everything else gets darkened.
  glStencilFunc(GL_NOTEQUAL, shadow_detail1 ? 2 : 0, 0xFF);
  glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  {
    passScope timed(passKind::darken);
    screenQuad(0.5);
  }
  glDisable(GL_STENCIL_TEST);
}
