// "Shadow Volumes": the lit scene, then per light a stencil count of the volume faces
// in front of (or, depth-fail, behind) each visible surface; non-zero counts are halved.
#include "app/techniques/shadow_volumes.h"

#include <algorithm>
#include <cmath>

#include "app/settings/detail_labels.h"
#include "app/scene/pass_timer.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "app/scene/world.h"
#include "ogl/util.h"

void silhoutteAccum::silhoutte_first(const vec3& p) {
  starts.push_back(static_cast<int>(sil.size()));
  sil.push_back(p);
}

void silhoutteAccum::silhoutte_next(const vec3& p) { sil.push_back(p); }

void silhoutteAccum::clear() {
  sil.clear();
  starts.clear();
}

void shadowVolumes::draw(const drawWorld& w) {
  constexpr const char* const* labels = techniqueNamed("Shadow Volumes").details;
  set_shadow_detail_names(labels[0], labels[1], labels[2]);
  // The lit scene also leaves the depths that the volume faces are tested against.
  timedScene(w);
  // The lit scene goes to the rasteriser now: a software one draws it while the volumes
  // below are built and set up, instead of after all of them. The picture is the same.
  glFlush();
  // The frame hands over a stencil of zeros, and each light's darkening leaves it so.
  stencilZero = true;
  for (int l = 0; l < drawWorld::lightCount; l++)
    if (castsShadow(l)) drawShadows(w, w.lightDirOf(l));
  stencilZero = false;
}

namespace {

static_assert(sizeof(vec3) == 3 * sizeof(float), "vertex arrays of vec3 must be packed floats");

// One stencil counting pass: which faces of the volumes it rasterises, and what a
// fragment that passes the depth test does to the count. GL_INCR and GL_DECR saturate
// rather than wrap, so a stray decrement cannot turn into a huge count.
struct countingPass {
  GLenum side;
  GLenum depthPassOp;
};

// Depth-pass: faces in front of the surface, entering minus leaving.
const countingPass depthPassCounting[] = {{GL_FRONT, GL_INCR}, {GL_BACK, GL_DECR}};
// Depth-fail under GL_GREATER: faces behind the surface, leaving minus entering. The
// faces in front never matter, so an eye inside a volume still counts right.
const countingPass depthFailCounting[] = {{GL_BACK, GL_INCR}, {GL_FRONT, GL_DECR}};

}  // namespace

// Stencil test on while counting and darkening, depth writes off; colour writes off
// unless the volumes are shown. Leaves stencil test off, depth writes and colour
// writes on, depth function GL_LESS, and (when it draws) no program in use. The
// darkening sets every count it meets back to zero, so that within draw() the next
// light needs no clear of its own.
void shadowVolumes::drawShadows(const drawWorld& w, const vec3& lightDir) {
  // The ground hides a light at or below the horizon, and the lighting program gives
  // the ground nothing from it: such a light casts no volumes. The planar techniques
  // use the same test, so they agree on which lights cast shadows.
  if (!lightAboveHorizon(lightDir)) return;

  gpuPasses.begin(passKind::volumes);
  if (!stencilZero) glClear(GL_STENCIL_BUFFER_BIT);
  glUseProgramObjectARB(0);
  glDepthMask(GL_FALSE);
  glEnable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 1, 0xFF);
  const bool showVolumes = shadow_detail1 != 0;
  if (showVolumes)
    glColor4f(1, 1, 0, 0.2f);
  else
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);

  const bool depthFail = shadow_detail2 != 0;
  const countingPass* passes = depthFail ? depthFailCounting : depthPassCounting;
  if (depthFail) glDepthFunc(GL_GREATER);
  // Both counting passes draw the same prisms: built once here, for this light.
  buildPrisms(w, lightDir, true);
  prismsBuilt = true;
  for (int i = 0; i < 2; ++i) {
    glStencilOp(GL_KEEP, GL_KEEP, passes[i].depthPassOp);
    drawSilhouettes(w, lightDir, passes[i].side, true);
  }
  prismsBuilt = false;
  if (depthFail) glDepthFunc(GL_LESS);
  gpuPasses.end();

  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  if (!showVolumes) {
    passScope timed(passKind::darken);
    glStencilFunc(GL_NOTEQUAL, 0, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_ZERO);  // the quad covers every pixel a volume can reach
    darkenCounted(w);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
  } else {
    stencilZero = false;
  }
  glDisable(GL_STENCIL_TEST);
  glDepthMask(GL_TRUE);
}

namespace {

// The window pixels, within the viewport, that the prisms of the side points can
// cover: every face of a prism has its corners among them. False when a point lies at
// or behind the eye's plane, where its projection bounds nothing.
bool prismPixels(const mat4& clipFmWorld, const std::vector<vec3>& points, const GLint viewport[4], GLint box[4]) {
  double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
  for (const vec3& p : points) {
    const vec4 c = clipFmWorld * vec4(p, 1.0f);
    if (!(c.w > 1e-3f)) return false;
    const double x = viewport[0] + (double(c.x) / c.w + 1) * 0.5 * viewport[2];
    const double y = viewport[1] + (double(c.y) / c.w + 1) * 0.5 * viewport[3];
    x0 = std::min(x0, x), x1 = std::max(x1, x);
    y0 = std::min(y0, y), y1 = std::max(y1, y);
  }
  // Two pixels to spare for the rasteriser's own rounding of the corners.
  const double left = std::max(double(viewport[0]), std::floor(x0) - 2);
  const double bottom = std::max(double(viewport[1]), std::floor(y0) - 2);
  const double right = std::min(double(viewport[0]) + viewport[2], std::ceil(x1) + 2);
  const double top = std::min(double(viewport[1]) + viewport[3], std::ceil(y1) + 2);
  box[0] = GLint(left);
  box[1] = GLint(bottom);
  box[2] = right > left ? GLint(right - left) : 0;
  box[3] = top > bottom ? GLint(top - bottom) : 0;
  return true;
}

}  // namespace

// The darkening quad, kept to the pixels the last counting passes' prisms can cover
// (and to any scissor already in force): elsewhere every count is zero, and the quad
// would only meet the stencil test there. Scissor box and test are left as found.
void shadowVolumes::darkenCounted(const drawWorld& w) {
  GLint viewport[4], box[4], scissor[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  if (!prismPixels(w.persMat * w.viewMat, sides, viewport, box)) {
    screenQuad(0.5);
    return;
  }
  const GLboolean scissored = glIsEnabled(GL_SCISSOR_TEST);
  glGetIntegerv(GL_SCISSOR_BOX, scissor);
  if (scissored) oglIntersectRect(box, scissor);
  glScissor(box[0], box[1], box[2], box[3]);
  glEnable(GL_SCISSOR_TEST);
  screenQuad(0.5);
  glScissor(scissor[0], scissor[1], scissor[2], scissor[3]);
  if (!scissored) glDisable(GL_SCISSOR_TEST);
}

// The prisms of every object's silhouette for one light, as the vertex arrays that
// drawSilhouettes draws: vertices in world coordinates.
void shadowVolumes::buildPrisms(const drawWorld& w, const vec3& lightDir, bool endCaps) {
  // The loop runs clockwise seen from the light, so with these vertex orders every
  // face of the prism winds counter-clockwise seen from outside: GL's front faces.
  // Within one pass every face meets the same stencil operation, colour and depth
  // test, with depth writes off, so the order in which they are drawn does not show:
  // all objects' sides go in one draw, their far caps in a second, near caps a third.
  // The sides are one triangle strip: each object's strip joins the one before by its
  // last point and its own first point repeated, whose triangles have no area and draw
  // nothing. Every strip has an even number of points, so each of its triangles keeps
  // the place in the strip, and with it the vertex order, that it has on its own.
  const vec3 e = 20.0f * lightDir;  // how far the volume reaches away from the light
  ac.clear();
  for (const drawObject& o : w.objects) o.getSilhouette(w, lightDir, ac);
  sides.clear(), farCaps.clear(), nearCaps.clear();
  const int loops = static_cast<int>(ac.starts.size());
  for (int l = 0; l < loops; ++l) {
    const int first = ac.starts[l];
    const int end = l + 1 < loops ? ac.starts[l + 1] : static_cast<int>(ac.sil.size());
    if (!sides.empty() && first < end) {
      const vec3 last = sides.back();
      sides.push_back(last);
      sides.push_back(ac.sil[first] - e);
    }
    for (int s = first; s < end; ++s) {
      sides.push_back(ac.sil[s] - e);
      sides.push_back(ac.sil[s]);
    }
    if (!endCaps) continue;
    // Far cap, facing away from the light: a fan around the loop's first point, as
    // separate triangles with the vertex order a fan gives them.
    for (int s = first + 1; s + 1 < end; ++s) {
      farCaps.push_back(ac.sil[first] - e);
      farCaps.push_back(ac.sil[s] - e);
      farCaps.push_back(ac.sil[s + 1] - e);
    }
    // Near cap, facing the light: the far cap's fan in the opposite order.
    for (int s = first; s + 1 < end; ++s) {
      nearCaps.push_back(ac.sil[first]);
      nearCaps.push_back(ac.sil[s + 1]);
      nearCaps.push_back(ac.sil[s]);
    }
  }
}

// Enables face culling to rasterise only drawSide's faces and disables it again
// (with "Skip back faces" a GL_BACK call touches nothing). Vertices are world
// coordinates: the model-view matrix is the identity here. Draws the prisms that
// drawShadows built for its light, or builds them first when called on its own.
void shadowVolumes::drawSilhouettes(const drawWorld& w, const vec3& lightDir, GLenum drawSide, bool endCaps) {
  if (shadow_detail3 && drawSide == GL_BACK) return;
  glEnable(GL_CULL_FACE);
  glCullFace(drawSide == GL_FRONT ? GL_BACK : GL_FRONT);
  if (!prismsBuilt) buildPrisms(w, lightDir, endCaps);

  GLint arrayBuffer = 0;
  glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(vec3), sides.data());
  glDrawArrays(GL_TRIANGLE_STRIP, 0, static_cast<GLsizei>(sides.size()));
  if (endCaps) {
    glVertexPointer(3, GL_FLOAT, sizeof(vec3), farCaps.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(farCaps.size()));
    glVertexPointer(3, GL_FLOAT, sizeof(vec3), nearCaps.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(nearCaps.size()));
  }
  glPopClientAttrib();
  glBindBuffer(GL_ARRAY_BUFFER, arrayBuffer);
  glDisable(GL_CULL_FACE);
}

namespace {

// The circle's cosines and sines, the same for every object, light and pass: worked out
// once, with the angle stepped in double exactly as a loop over the circle would, so
// each entry is the float the loop itself would compute.
struct circleSteps {
  static constexpr int kMax = 24;  // room to spare over the 16 steps
  int n = 0;
  float cosines[kMax], sines[kMax];
  circleSteps() {
    const double del = 0.39269908169872414;  // pi/8
    for (double ang = 0; ang < 6.283185307179586 && n < kMax; ang += del, ++n) {
      cosines[n] = float(std::cos(ang));
      sines[n] = float(std::sin(ang));
    }
  }
};

const circleSteps& circle() {
  static const circleSteps steps;
  return steps;
}

}  // namespace

// Every shape casts the volume of a sphere of its radius: a 16-sided circle through
// the centre, perpendicular to the light, starting at centre + radius*rt and turning
// towards up (clockwise seen from the light, since rt = lightDir x up).
void drawObject::getSilhouette(const drawWorld& w, const vec3& lightDir, silhoutteConsumer& dest) const {
  const vec4 c = w.modelMat * vec4(center, 1.0f);
  const vec3 worldCenter(c.x, c.y, c.z);

  // A light along the y axis has no cross product with it; any other axis then
  // gives the same circle, only starting at a different point.
  vec3 up = lightDir.cross(vec3(0, 1, 0));
  if (up.magSqr() < 1e-12f) up = lightDir.cross(vec3(1, 0, 0));
  up = up.dir();
  const vec3 rt = lightDir.cross(up).dir();

  const circleSteps& steps = circle();
  vec3 first(0.0f);
  for (int i = 0; i < steps.n; ++i) {
    const vec3 world = worldCenter + radius * (rt * steps.cosines[i] + up * steps.sines[i]);
    if (i == 0) {
      first = world;
      dest.silhoutte_first(world);
    } else {
      dest.silhoutte_next(world);
    }
  }
  dest.silhoutte_next(first);
}
