// "Shadow Maps" and "Penumbra Limit Maps": the map frame, the depth surface, and pixels of
// real frames compared with what the scene's geometry (object centres and radii, light
// directions, the default camera, the 3 by 3 map square) says they must be.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/window/display.h"
#include "app/harness/harness.h"
#include "app/raster_assist/raster_assist.h"
#include "app/settings/settings.h"
#include "app/techniques/depth_surface.h"
#include "app/techniques/shadow_maps.h"
#include "app/scene/world.h"
#include "ogl/readback.h"
#include "tests/support/placed_objects.h"
#include "tests/support/scene_geometry.h"
#include "tests/support/technique_contract.h"

namespace {

enum { kShadowMaps = 5, kPenumbraLimitMaps = 6 };

const double kGrey = 0.6;       // the ground's colour
const double kSpan = 1.5;       // half-width of the map square
const double kSlab = 3.0;       // height of the map slab
const double kTol = 2.5 / 255;  // byte rounding and a little filtering

using scenetest::unit;

vec3 mapCoords(const mat4& m, const vec3& p) {
  vec4 r = m * vec4(p.x, p.y, p.z, 1.0f);
  return vec3(r.x, r.y, r.z);
}

// s, t, r of a world point as the map frame defines them (ground at z = 0).
vec3 expectedCoords(const vec3& L, const vec3& p) {
  double xg = p.x - L.x / L.z * p.z, yg = p.y - L.y / L.z * p.z;
  return vec3(float((xg + kSpan) / (2 * kSpan)), float((yg + kSpan) / (2 * kSpan)), float((kSlab - p.z) / kSlab));
}

bool finite(const mat4& m) {
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

// ---------------------------------------------------------------------------------
// The map frame.

TEST(MakeMatrix, TakesOriginAndUnitToTheCornersAlongSkewAxes) {
  struct Case {
    vec3 origin, unit, axX, axY, axZ;
  } cases[] = {
      {vec3(0, 0, 0), vec3(1, 1, 1), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)},
      {vec3(-1, 2, 0.5f), vec3(3, 4, -1.5f), vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1)},
      {vec3(-1.5f, -1.5f, 0), vec3(1.5f, 1.5f, -3), vec3(1, 0, 0), vec3(0, 1, 0), unit(0.6, 0, 0.8)},
      {vec3(0.2f, -0.3f, 1), vec3(2, 1, 3), unit(1, 1, 0), vec3(0, 1, 0), unit(-0.3, 0.2, 1)},
  };
  for (const Case& c : cases) {
    mat4 m = makeMatrix(c.origin, c.unit, c.axX, c.axY, c.axZ);
    EXPECT_EQ(m[0][3], 0.0f);
    EXPECT_EQ(m[1][3], 0.0f);
    EXPECT_EQ(m[2][3], 0.0f);
    EXPECT_EQ(m[3][3], 1.0f);
    vec3 o = mapCoords(m, c.origin), u = mapCoords(m, c.unit);
    for (int i = 0; i < 3; i++) {
      EXPECT_NEAR(o[i], 0.0f, 1e-5f);
      EXPECT_NEAR(u[i], 1.0f, 1e-5f);
    }
    // A step along one axis moves only that coordinate.
    const vec3* axes[3] = {&c.axX, &c.axY, &c.axZ};
    for (int a = 0; a < 3; a++) {
      vec3 q = mapCoords(m, c.origin + *axes[a] * 0.25f);
      for (int i = 0; i < 3; i++)
        if (i != a) {
          EXPECT_NEAR(q[i], 0.0f, 1e-5f) << "axis " << a << " moved coordinate " << i;
        }
      EXPECT_GT(std::fabs(q[a]), 1e-3f);
    }
  }
}

TEST(ShadowMapParameters, MapCoordinatesFollowTheLightOntoTheGroundSquare) {
  shadowmap_res = 0;
  const vec3 span(1.5f, 1.5f, 3.0f);
  const vec3 lights[] = {vec3(0, 0, 1), unit(0.6, 0, 0.8), unit(-0.3, 0.5, 0.7)};
  const vec3 points[] = {vec3(0, 0, 0),       vec3(1, 0, 1),          vec3(-1.5f, -1.5f, 0),
                         vec3(1.5f, 1.5f, 0), vec3(0.4f, 0.7f, 2.2f), vec3(3, -2, 0.5f)};
  for (const vec3& L : lights) {
    shadowMapParameters sp(L, span, 0.0);
    for (const vec3& p : points) {
      vec3 got = mapCoords(sp.texFmWorld, p), want = expectedCoords(L, p);
      for (int i = 0; i < 3; i++)
        EXPECT_NEAR(got[i], want[i], 2e-6f) << "light (" << L.x << "," << L.y << "," << L.z << ") point (" << p.x << ","
                                            << p.y << "," << p.z << ") coordinate " << i;
    }
    // Every point of one light ray shares s and t; r falls towards the light.
    vec3 a = mapCoords(sp.texFmWorld, vec3(0.3f, 0.2f, 0)), b = mapCoords(sp.texFmWorld, vec3(0.3f, 0.2f, 0) + L);
    EXPECT_NEAR(a.x, b.x, 1e-6f);
    EXPECT_NEAR(a.y, b.y, 1e-6f);
    EXPECT_NEAR(b.z, a.z - L.z / 3, 1e-6f);
    EXPECT_NEAR(mapCoords(sp.texFmWorld, sp.sh0).z, 0.0f, 1e-6f);
  }
  // The worked example: light (0.6, 0, 0.8), point (1, 0, 1) meets the ground at x 0.25.
  shadowMapParameters sp(vec3(0.6f, 0, 0.8f), span, 0.0);
  vec3 q = mapCoords(sp.texFmWorld, vec3(1, 0, 1));
  EXPECT_NEAR(q.x, 1.75f / 3, 1e-6f);
  EXPECT_NEAR(q.y, 0.5f, 1e-6f);
  EXPECT_NEAR(q.z, 2.0f / 3, 1e-6f);
  EXPECT_NEAR(sp.shadowZspan.x, 2.25f, 1e-6f);
  EXPECT_NEAR(sp.shadowZspan.z, 3.0f, 1e-6f);
}

TEST(ShadowMapParameters, ResolutionListGivesSquareMaps) {
  const int sizes[] = {512, 128, 32};
  for (int res = 0; res < 3; res++) {
    shadowmap_res = res;
    shadowMapParameters sp(vec3(0, 0, 1), vec3(1.5f, 1.5f, 3.0f), 0.0);
    EXPECT_EQ(sp.shadow_wid, sizes[res]);
    EXPECT_EQ(sp.shadow_ht, sizes[res]);
  }
  shadowmap_res = 0;
}

TEST(ShadowMapParameters, LightAtOrBelowTheHorizonGivesAFiniteFrameThatBlocksNothing) {
  shadowmap_res = 2;
  for (const vec3& L : {vec3(1, 0, 0), unit(0.6, 0, -0.8), vec3(0, 0, -1), unit(0.7, 0.7, 1e-6)}) {
    shadowMapParameters sp(L, vec3(1.5f, 1.5f, 3.0f), 0.0);
    EXPECT_TRUE(finite(sp.texFmWorld));
    EXPECT_TRUE(std::isfinite(sp.shadowZspan.x) && std::isfinite(sp.shadowZspan.y) && std::isfinite(sp.shadowZspan.z));
    // r = 0 everywhere: nearer the light than any stored depth, so always lit.
    for (const vec3& p : {vec3(0, 0, 0), vec3(0.5f, 0.5f, 1.5f), vec3(-4, 7, 10)})
      EXPECT_EQ(mapCoords(sp.texFmWorld, p).z, 0.0f);
    // The depth surface of such a map stays finite, flat on the ground.
    std::vector<unsigned short> depth(32 * 32, 12345);
    vec3 strip[2 * (maxShadowMapSize - 1)];
    buildDepthSurface(sp, depth.data(), strip, [](int, const vec3* v, int n) {
      for (int i = 0; i < n; i++) ASSERT_NEAR(v[i].z, 0.002f, 1e-6f);
    });
  }
  shadowmap_res = 0;
}

// ---------------------------------------------------------------------------------
// The depth surface.

TEST(DepthSurface, LowMapGives31StripsOf62PointsOnTheRecordedDepths) {
  shadowmap_res = 2;
  const vec3 L = unit(0.6, 0, 0.8);
  shadowMapParameters sp(L, vec3(1.5f, 1.5f, 3.0f), 0.0);
  std::vector<unsigned short> depth(32 * 32, 65535);
  depth[5 * 32 + 7] = 0;      // a texel at the top of the slab
  depth[6 * 32 + 7] = 32768;  // and one half-way along the light
  std::vector<int> rows;
  int points = 0;
  vec3 strip[2 * (maxShadowMapSize - 1)];
  bool allOnGroundElsewhere = true;
  buildDepthSurface(sp, depth.data(), strip, [&](int y, const vec3* v, int n) {
    rows.push_back(y);
    EXPECT_EQ(n, 62);
    points += n;
    for (int x = 0; x < n / 2; x++) {
      for (int k = 0; k < 2; k++) {
        int texelRow = y + k;
        unsigned short d = depth[texelRow * 32 + x];
        // The texel centre on the ground, then back along the light by the stored depth.
        double cx = -1.5 + (x + 0.5) * 3.0 / 32, cy = -1.5 + (texelRow + 0.5) * 3.0 / 32;
        double along = 3.0 * (1.0 - d / 65535.0);  // height above the ground
        const vec3& p = v[2 * x + k];
        EXPECT_NEAR(p.x, cx + L.x / L.z * along, 1e-4) << "row " << texelRow << " column " << x;
        EXPECT_NEAR(p.y, cy + L.y / L.z * along, 1e-4);
        EXPECT_NEAR(p.z, along + 0.002, 1e-4);
        if (d == 65535 && std::fabs(p.z - 0.002f) > 1e-5f) allOnGroundElsewhere = false;
      }
    }
  });
  ASSERT_EQ(rows.size(), 31u);
  EXPECT_EQ(rows.front(), 30);
  EXPECT_EQ(rows.back(), 0);
  EXPECT_EQ(points, 31 * 62);
  EXPECT_TRUE(allOnGroundElsewhere);
  shadowmap_res = 0;
}

// ---------------------------------------------------------------------------------
// Real frames.

using scenetest::Ball;
using scenetest::distToSegment;
using Camera = scenetest::DefaultCamera;

std::vector<Ball> balls() {
  std::vector<Ball> b;
  for (const drawObject& o : mainObject->objects) b.push_back({o.center, o.radius});
  return b;
}

// f(i, top, px, py) for each object i whose top (its highest point) the camera sees,
// at pixel (px, py) of the picture.
template <class F>
void forEachSeenTop(const Camera& cam, F f) {
  const std::vector<drawObject>& objs = mainObject->objects;
  const std::vector<Ball> bs = balls();
  for (size_t i = 0; i < objs.size(); i++) {
    const Vector3d top = objs[i].center + Vector3d(0, 0, objs[i].radius);
    int px, py;
    if (scenetest::topSeen(bs, i, cam.eye()) && cam.pixelInside(top, px, py)) f(i, top, px, py);
  }
}

// Whether nothing stands between the eye and ground point g.
bool seen(const Camera& cam, const std::vector<Ball>& bs, const Vector3d& g, double margin) {
  for (const Ball& b : bs)
    if (distToSegment(b.c, cam.eye(), g) < b.r + margin) return false;
  return true;
}

enum Sure { kLit, kShadowed, kUnsure };

// How a map answers beyond its square: as the program does (a lookup there meets the
// border and is lit), or as an unbounded map would.
enum Reach { kSquare, kUnbounded };

// What light L's map says of ground point g. The map holds the objects' depth over the
// 3 by 3 square seen along L; a point outside the square is lit. A sphere of radius r,
// drawn as a coarse polyhedron, blocks every ray passing within 0.9 r of its centre and
// none passing beyond r; texel size and linear filtering widen the unsure band by
// `slack`, and within a texel of the square's edge a shadow may fade into the border.
Sure mapSays(const std::vector<Ball>& bs, const vec3& L, const Vector3d& g, double texel, Reach reach = kSquare) {
  if (!lightAboveHorizon(L)) return kLit;
  double out = std::max(std::fabs(g.x), std::fabs(g.y)) - kSpan;
  if (reach == kSquare && out > texel) return kLit;
  Vector3d l(L.x, L.y, L.z);
  double slack = 1.5 * texel + 0.01;
  Sure s = kLit;
  for (const Ball& b : bs) {
    if (b.c.z + b.r >= kSlab) continue;  // above the slab: clipped from the map
    Vector3d d = b.c - g;
    if (d.dot(l) <= 0) continue;
    double dist = d.cross(l).mag();
    if (dist < 0.9 * b.r - slack) return reach == kSquare && out > -texel ? kUnsure : kShadowed;
    if (dist < b.r + slack) s = kUnsure;
  }
  return s;
}

double groundColour(const vec3& L1, bool lit1, const vec3& L2, bool lit2) {
  return kGrey * (0.1 + 0.4 * std::max(0.0f, L1.z) * lit1 + 0.4 * std::max(0.0f, L2.z) * lit2);
}

struct GroundCheck {
  int lit = 0, shadowed = 0, checked = 0, wrong = 0;
  std::string firstWrong;
};

// Compares every visible ground pixel whose shadowing the geometry settles with the
// colour the lighting gives it.
GroundCheck checkGround(const SnapshotImage& img, const vec3& L1, const vec3& L2, int mapSize) {
  Camera cam{img.width, img.height};
  std::vector<Ball> bs = balls();
  double texel = 2 * kSpan / mapSize;
  GroundCheck gc;
  for (double x = -3.5; x <= 4.5; x += 0.025) {
    for (double y = -2.5; y <= 3.5; y += 0.025) {
      Vector3d g(x, y, 0);
      int px, py;
      if (!cam.pixelInside(g, px, py) || !seen(cam, bs, g, 0.05)) continue;
      Sure s1 = mapSays(bs, L1, g, texel), s2 = mapSays(bs, L2, g, texel);
      if (s1 == kUnsure || s2 == kUnsure) continue;
      double want = groundColour(L1, s1 == kLit, L2, s2 == kLit);
      gc.checked++;
      (s1 == kLit && s2 == kLit ? gc.lit : gc.shadowed)++;
      for (int c = 0; c < 3; c++) {
        float got = img.at(px, py, c);
        if (std::fabs(got - want) > kTol) {
          if (gc.wrong++ == 0) {
            char buf[200];
            std::snprintf(buf, sizeof buf, "ground (%.3f, %.3f) at pixel (%d, %d) channel %d: %.4f, want %.4f", x, y,
                          px, py, c, got, want);
            gc.firstWrong = buf;
          }
          break;
        }
      }
    }
  }
  return gc;
}

SnapshotOptions mapOptions(int technique = kShadowMaps) {
  SnapshotOptions o;
  o.technique = technique;
  return o;
}

SnapshotOptions withLights(SnapshotOptions o, const vec3& l1, const vec3& l2) {
  o.setLight1 = o.setLight2 = true;
  o.light1 = l1;
  o.light2 = l2;
  return o;
}

// Width and height of the texture bound on GL_TEXTURE_2D of a unit, in the main window's
// context: after a shadowed frame, unit 0 holds light 1's map and unit 1 light 2's.
struct BoundMap {
  GLint name, wid, ht;
};
BoundMap boundMap(int unitIndex) {
  glutSetWindow(main_window);
  glActiveTextureARB(GL_TEXTURE0_ARB + unitIndex);
  BoundMap b{0, 0, 0};
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.name);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &b.wid);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &b.ht);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  return b;
}

bool sameImage(const SnapshotImage& a, const SnapshotImage& b) {
  return a.width == b.width && a.height == b.height && a.rgba == b.rgba;
}

const vec3 kUp(0, 0, 1);

TEST(ShadowMapFrames, OverheadLightsLeaveShadowsAtATenthOfTheLitGround) {
  for (int technique : {kShadowMaps, kPenumbraLimitMaps}) {
    SnapshotImage img = renderSnapshot(mapOptions(technique));
    GroundCheck gc = checkGround(img, kUp, kUp, 512);
    EXPECT_EQ(gc.wrong, 0) << "technique " << technique << ": " << gc.firstWrong;
    EXPECT_GE(gc.shadowed, 20);
    EXPECT_GT(gc.lit, 2000);
    // Shadowed 0.06, lit 0.54, as byte values.
    Camera cam{img.width, img.height};
    int px, py;
    ASSERT_TRUE(cam.pixelInside(Vector3d(-1, -1, 0), px, py));
    EXPECT_NEAR(img.at(px, py, 0), 0.54, kTol);
  }
}

TEST(ShadowMapFrames, PenumbraLimitMapsDrawsTheSamePictureWithItsOwnTextures) {
  SnapshotImage a = renderSnapshot(mapOptions(kShadowMaps));
  BoundMap a0 = boundMap(0), a1 = boundMap(1);
  SnapshotImage b = renderSnapshot(mapOptions(kPenumbraLimitMaps));
  BoundMap b0 = boundMap(0), b1 = boundMap(1);
  EXPECT_TRUE(sameImage(a, b));
  std::vector<GLint> names = {a0.name, a1.name, b0.name, b1.name};
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end()) << "the two techniques share a texture";
  for (const BoundMap& m : {a0, a1, b0, b1}) {
    EXPECT_NE(m.name, 0);
    EXPECT_EQ(m.wid, 512);
    EXPECT_EQ(m.ht, 512);
  }
}

TEST(ShadowMapFrames, ResolutionChangesRemakeBothMapsAndKeepTheShadowsInPlace) {
  SnapshotOptions o = withLights(mapOptions(), unit(0.3, 0.2, 0.9), kUp);
  o.resolution = 2;
  SnapshotImage low = renderSnapshot(o);
  for (int u = 0; u < 2; u++) {
    EXPECT_EQ(boundMap(u).wid, 32) << "unit " << u;
    EXPECT_EQ(boundMap(u).ht, 32) << "unit " << u;
  }
  GroundCheck gcLow = checkGround(low, o.light1, o.light2, 32);
  EXPECT_EQ(gcLow.wrong, 0) << gcLow.firstWrong;
  EXPECT_GT(gcLow.checked, 2000);

  o.resolution = 0;
  SnapshotImage high = renderSnapshot(o);
  o.resolution = 2;
  renderSnapshot(o);
  EXPECT_EQ(boundMap(0).wid, 32);
  o.resolution = 0;
  SnapshotImage highAgain = renderSnapshot(o);
  for (int u = 0; u < 2; u++) {
    EXPECT_EQ(boundMap(u).wid, 512) << "unit " << u;
    EXPECT_EQ(boundMap(u).ht, 512) << "unit " << u;
  }
  EXPECT_TRUE(sameImage(high, highAgain));
  GroundCheck gc = checkGround(highAgain, o.light1, o.light2, 512);
  EXPECT_EQ(gc.wrong, 0) << gc.firstWrong;
  EXPECT_GT(gc.shadowed, 50);
  o.resolution = 1;
  renderSnapshot(o);
  EXPECT_EQ(boundMap(1).wid, 128);
}

// Labels the texture bound on GL_TEXTURE_2D of a unit (main window), or reads the label
// back: a texture that is made again starts without one, even if it gets the old name.
void labelMap(int unitIndex, const char* label) {
  GLuint name = GLuint(boundMap(unitIndex).name);
  ASSERT_TRUE(glIsTexture(name));
  glObjectLabel(GL_TEXTURE, name, -1, label);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
std::string mapLabel(int unitIndex) {
  GLuint name = GLuint(boundMap(unitIndex).name);
  if (!glIsTexture(name)) return "(no texture)";
  char label[64] = "";
  GLsizei n = 0;
  glGetObjectLabel(GL_TEXTURE, name, sizeof label, &n, label);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
  return std::string(label, n);
}

TEST(ShadowMapFrames, MapsAreMadeAgainOnlyWhenTheResolutionChanges) {
  for (int technique : {kShadowMaps, kPenumbraLimitMaps}) {
    SCOPED_TRACE(testing::Message() << "technique " << technique);
    SnapshotOptions o = mapOptions(technique);
    renderSnapshot(o);
    labelMap(0, "light 1");
    labelMap(1, "light 2");
    // Frames with anything but the resolution changed keep both textures.
    o.frames = 3;
    renderSnapshot(o);
    o = withLights(o, unit(0.4, -0.3, 0.85), unit(-0.2, 0.5, 0.8));
    renderSnapshot(o);
    o.detail1 = 1;
    renderSnapshot(o);
    o.detail2 = 1;
    renderSnapshot(o);
    o.detail1 = o.detail2 = 0;
    EXPECT_EQ(mapLabel(0), "light 1");
    EXPECT_EQ(mapLabel(1), "light 2");
    // A new resolution makes both again, once.
    o.resolution = 1;
    renderSnapshot(o);
    EXPECT_EQ(mapLabel(0), "");
    EXPECT_EQ(mapLabel(1), "");
    labelMap(0, "light 1 at 128");
    labelMap(1, "light 2 at 128");
    renderSnapshot(o);
    EXPECT_EQ(mapLabel(0), "light 1 at 128");
    EXPECT_EQ(mapLabel(1), "light 2 at 128");
  }
}

TEST(ShadowMapFrames, ShadowsBeyondTheSquareAreCutAtItsEdge) {
  // Light 1 low from -x: most objects' shadows would land wholly past x = 1.5, beyond
  // the map's square.
  const vec3 L1 = unit(-0.8, 0, 0.6);
  SnapshotImage img = renderSnapshot(withLights(mapOptions(), L1, kUp));
  GroundCheck gc = checkGround(img, L1, kUp, 512);
  EXPECT_EQ(gc.wrong, 0) << gc.firstWrong;

  // Ground points the objects would darken, were the map unbounded, yet lit.
  Camera cam{img.width, img.height};
  std::vector<Ball> bs = balls();
  int cut = 0, wrong = 0;
  for (double x = 1.6; x <= 4.0; x += 0.03)
    for (double y = -1.0; y <= 2.0; y += 0.03) {
      Vector3d g(x, y, 0);
      int px, py;
      if (!cam.pixelInside(g, px, py) || !seen(cam, bs, g, 0.05)) continue;
      if (mapSays(bs, L1, g, 3.0 / 512, kUnbounded) != kShadowed) continue;
      if (mapSays(bs, L1, g, 3.0 / 512) != kLit || mapSays(bs, kUp, g, 3.0 / 512) != kLit) continue;
      cut++;
      if (std::fabs(img.at(px, py, 1) - groundColour(L1, true, kUp, true)) > kTol) wrong++;
    }
  EXPECT_GT(cut, 20);
  EXPECT_EQ(wrong, 0);
}

TEST(ShadowMapFrames, LookupsOutsideTheSquareAreLit) {
  // An oblique light from -x. Sphere A's shadow crosses the square's edge at x = 1.5:
  // the map's edge texels there hold A, and a clamped lookup would repeat them out to
  // the ground's edge. Sphere B stands beyond the edge, in line with A along y: the ray
  // from its lit side to the light meets the ground outside the square, and nothing lies
  // on that ray.
  const vec3 L = unit(-0.8, 0, 0.6);
  const Vector3d grey(0.8, 0.8, 0.8), orange(0.9, 0.5, 0.3);
  const Vector3d a(0.6, 0.3, 0.6), b(2.3, 0.3, 0.3);
  PlacedObjects placed{{a, 0.2, grey}, {b, 0.15, orange}};
  const double texel = 3.0 / 512;
  for (int technique : {kShadowMaps, kPenumbraLimitMaps})
    for (int oblique : {1, 2}) {  // each light's map in turn
      SCOPED_TRACE(testing::Message() << "technique " << technique << ", light " << oblique << " oblique");
      vec3 L1 = oblique == 1 ? L : kUp, L2 = oblique == 2 ? L : kUp;
      // A "Low" frame first, so that the "High" maps drawn with are remade ones.
      SnapshotOptions o = withLights(mapOptions(technique), L1, L2);
      o.resolution = 2;
      renderSnapshot(o);
      o.resolution = 0;
      SnapshotImage img = renderSnapshot(o);
      GroundCheck gc = checkGround(img, L1, L2, 512);
      EXPECT_EQ(gc.wrong, 0) << gc.firstWrong;

      // Along A's shadow: dark up to the edge, lit from just beyond it to far outside.
      Camera cam{img.width, img.height};
      std::vector<Ball> bs = balls();
      const double lit = groundColour(L1, true, L2, true);
      const double dark = groundColour(L1, oblique != 1, L2, oblique != 2);
      int inside = 0, beyond = 0, wrong = 0;
      for (double y = 0.22; y <= 0.38; y += 0.02)
        for (double x = 1.2; x <= 4.0; x += 0.02) {
          Vector3d g(x, y, 0);
          int px, py;
          if (std::fabs(x - kSpan) < 2 * texel || !cam.pixelInside(g, px, py) || !seen(cam, bs, g, 0.05)) continue;
          bool in = x < kSpan;
          (in ? inside : beyond)++;
          if (std::fabs(img.at(px, py, 0) - (in ? dark : lit)) > kTol) wrong++;
        }
      EXPECT_GT(inside, 50);
      EXPECT_GT(beyond, 300);
      EXPECT_EQ(wrong, 0);

      // B's point facing the oblique light is lit by both: 0.1 + 0.4 from the oblique
      // light straight on, 0.4 times the cosine L.z from the overhead one.
      Vector3d n(L.x, L.y, L.z);
      int px, py;
      ASSERT_TRUE(cam.pixelInside(b + n * 0.15, px, py));
      for (int c = 0; c < 3; c++)
        EXPECT_NEAR(img.at(px, py, c), orange[c] * (0.1 + 0.4 + 0.4 * L.z), 0.03) << "channel " << c;
    }
}

TEST(ShadowMapFrames, LitObjectTopsDoNotShadowThemselves) {
  // Both lights overhead: an object's top faces both, and nothing but a higher object
  // over it can block them, so its pixels show 0.1 + 0.4 + 0.4 of its colour. The map
  // holds that same surface; only the comparison's offset towards the light keeps the
  // depth rounding from darkening it in patches.
  for (int technique : {kShadowMaps, kPenumbraLimitMaps})
    for (int res : {0, 1, 2}) {
      SCOPED_TRACE(testing::Message() << "technique " << technique << ", resolution " << res);
      SnapshotOptions o = mapOptions(technique);
      o.resolution = res;
      SnapshotImage img = renderSnapshot(o);
      Camera cam{img.width, img.height};
      const std::vector<drawObject>& objs = mainObject->objects;
      int checked = 0, wrong = 0;
      std::string first;
      forEachSeenTop(cam, [&](size_t i, const Vector3d& top, int px, int py) {
        for (size_t j = 0; j < objs.size(); j++) {  // nothing over it
          const Vector3d d = objs[j].center - objs[i].center;
          if (j != i && objs[j].center.z + objs[j].radius > top.z && std::hypot(d.x, d.y) < objs[j].radius + 0.05)
            return;
        }
        checked++;
        for (int dy = -1; dy <= 1; dy++)
          for (int dx = -1; dx <= 1; dx++)
            for (int c = 0; c < 3; c++) {
              double want = 0.9 * float(objs[i].color[c]);
              if (std::fabs(img.at(px + dx, py + dy, c) - want) > 4.0 / 255 && wrong++ == 0)
                first = "object " + std::to_string(i) + " pixel (" + std::to_string(px + dx) + ", " +
                        std::to_string(py + dy) + ") channel " + std::to_string(c);
            }
      });
      EXPECT_GE(checked, 10);
      EXPECT_EQ(wrong, 0) << first;
    }
}

TEST(ShadowMapFrames, SmallWindowShadowsMatchTheGeometry) {
  // 400 x 300 leaves a 3-D area far smaller than a 512 map.
  for (const vec3& L1 : {kUp, unit(0.4, -0.3, 0.85)}) {
    SnapshotOptions o = withLights(mapOptions(), L1, kUp);
    o.width = 400;
    o.height = 300;
    SnapshotImage img = renderSnapshot(o);
    ASSERT_LT(view_h, 512);
    GroundCheck gc = checkGround(img, L1, kUp, 512);
    EXPECT_EQ(gc.wrong, 0) << gc.firstWrong;
    EXPECT_GT(gc.shadowed, 10);
    EXPECT_GT(gc.lit, 500);
    // The window is still the default framebuffer afterwards.
    GLint drawFb = -1, readFb = -1;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFb);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFb);
    EXPECT_EQ(drawFb, 0);
    EXPECT_EQ(readFb, 0);
  }
}

TEST(ShadowMapFrames, LightBelowTheHorizonCastsNothingAndTheSceneRecovers) {
  SnapshotImage reference = renderSnapshot(mapOptions());
  for (const vec3& L1 : {unit(0.6, 0, -0.8), vec3(1, 0, 0)}) {
    SnapshotOptions o = withLights(mapOptions(), L1, kUp);
    for (int d1 : {0, 1}) {
      o.detail1 = d1;
      SnapshotImage img = renderSnapshot(o);
      if (d1) continue;  // the depth surface covers the ground; drawing it is the test
      GroundCheck gc = checkGround(img, L1, kUp, 512);
      EXPECT_EQ(gc.wrong, 0) << gc.firstWrong;
      EXPECT_GE(gc.shadowed, 20);  // light 2's shadows remain
    }
  }
  EXPECT_TRUE(sameImage(renderSnapshot(mapOptions()), reference));
}

TEST(ShadowMapFrames, TechniqueContractHoldsAfterEveryView) {
  struct Case {
    int d1, d2, d3, width, height;
  } cases[] = {{0, 0, 0, 900, 750}, {1, 0, 0, 900, 750}, {0, 1, 0, 900, 750},
               {0, 0, 1, 900, 750}, {1, 0, 0, 400, 300}, {0, 1, 0, 400, 300}};
  for (const Case& c : cases) {
    SnapshotOptions o = mapOptions();
    o.detail1 = c.d1, o.detail2 = c.d2, o.detail3 = c.d3;
    o.width = c.width, o.height = c.height;
    renderSnapshot(o);
    glutSetWindow(main_window);
    SCOPED_TRACE(testing::Message() << "details " << c.d1 << c.d2 << c.d3 << " window " << c.width);
    GLint vp[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[2], view_w);
    EXPECT_EQ(vp[3], view_h);
    expectTechniqueContract();
  }
}

// With the scene still, both maps are kept from frame to frame; each change that a map
// depends on must still reach the picture as when the maps are remade every frame.
TEST(ShadowMapFrames, KeptMapsFollowEveryChangeTheyDependOn) {
  const vec3 L1 = unit(0.5, 0.3, 0.8), L2 = unit(-0.45, 0.5, 0.75);
  struct Case {
    const char* change;
    void (*apply)(SnapshotOptions&);
  } cases[] = {
      {"an object moves", [](SnapshotOptions&) { mainObject->objects[3].center.x += 0.25; }},
      {"an object turns", [](SnapshotOptions&) { mainObject->objects[3].orientation.nudge(0.6, 0.3); }},
      {"light 1 moves", [](SnapshotOptions& o) { o.light1 = unit(0.2, -0.4, 0.9); }},
      {"light 2 moves", [](SnapshotOptions& o) { o.light2 = unit(0.3, 0.3, 0.9); }},
      {"the type changes", [](SnapshotOptions& o) { o.type = 2; }},
      {"the resolution changes", [](SnapshotOptions& o) { o.resolution = 1; }},
  };
  renderSnapshot(mapOptions());  // the program is started by its first picture
  std::vector<drawObject> start = mainObject->objects;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    SnapshotOptions o = withLights(mapOptions(), L1, L2);
    o.frames = 2;
    SnapshotImage before = renderSnapshot(o);
    c.apply(o);
    SnapshotImage kept = renderSnapshot(o);
    keep_unchanged_maps = false;
    SnapshotImage remade = renderSnapshot(o);
    keep_unchanged_maps = true;
    EXPECT_FALSE(sameImage(before, kept));
    EXPECT_TRUE(sameImage(kept, remade));
    mainObject->objects = start;
  }
}

TEST(ShadowMapFrames, MapInputsChangeWithTheModelRotationButNotWithTheCamera) {
  renderSnapshot(mapOptions());
  drawWorld& w = *mainObject;
  shadowMapParameters sp(w.lightDir, vec3(1.5f, 1.5f, 3.0f), w.groundZ);
  shadowMaps::mapInputs in;
  EXPECT_TRUE(in.update(w, sp));  // nothing recorded yet
  EXPECT_FALSE(in.update(w, sp));
  mat4 view = w.viewMat, pers = w.persMat;
  w.viewMat[3].x += 1;
  w.persMat[0].x *= 2;
  EXPECT_FALSE(in.update(w, sp));
  mat4 model = w.modelMat;
  w.modelMat[3].z += 0.1f;
  EXPECT_TRUE(in.update(w, sp));
  EXPECT_FALSE(in.update(w, sp));
  w.modelMat = model, w.viewMat = view, w.persMat = pers;
}

// ---------------------------------------------------------------------------------
// The inspection views.

bool isClear(const SnapshotImage& img, int x, int y) {
  return std::fabs(img.at(x, y, 0) - 0.2f) < kTol && std::fabs(img.at(x, y, 1) - 0.3f) < kTol &&
         std::fabs(img.at(x, y, 2) - 0.4f) < kTol;
}
bool isPurple(const SnapshotImage& img, int x, int y) {
  return img.at(x, y, 0) > 0.99f && img.at(x, y, 1) < 0.01f && img.at(x, y, 2) > 0.99f;
}

// The light-source view: clear colour everywhere, purple objects (seen straight down)
// in the window's top-left map-sized corner, of which the 3-D area shows what it holds.
void checkLightSourceView(const SnapshotImage& img, int size) {
  // Image rows count from the bottom of the 3-D area, whose top is the window's top.
  int cornerBottom = img.height - size;
  int purple = 0, other = 0;
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      bool inCorner = x < size && y >= cornerBottom;
      if (inCorner && isPurple(img, x, y))
        purple++;
      else if (!isClear(img, x, y))
        other++;
    }
  EXPECT_EQ(other, 0);
  EXPECT_GT(purple, 100);
  // Each object's centre is purple where the map puts it.
  int seenObjects = 0;
  for (const Ball& b : balls()) {
    int x = int((b.c.x + kSpan) / (2 * kSpan) * size), y = cornerBottom + int((b.c.y + kSpan) / (2 * kSpan) * size);
    if (x >= img.width || y < 0) continue;
    seenObjects++;
    EXPECT_TRUE(isPurple(img, x, y)) << "object at (" << b.c.x << ", " << b.c.y << ") pixel " << x << "," << y;
  }
  EXPECT_GT(seenObjects, 0);
}

TEST(ShadowMapViews, LightSourceViewShowsOnlyPurpleObjectsInTheCorner) {
  for (int d1 : {0, 1}) {  // the light-source view hides the depth surface
    SnapshotOptions o = mapOptions();
    o.detail2 = 1;
    o.detail1 = d1;
    SnapshotImage img = renderSnapshot(o);
    checkLightSourceView(img, 512);
    o.resolution = 1;
    checkLightSourceView(renderSnapshot(o), 128);
  }
  // A window too small for the map still shows as much of it as fits.
  SnapshotOptions o = mapOptions();
  o.detail2 = 1;
  o.width = 400;
  o.height = 300;
  checkLightSourceView(renderSnapshot(o), 512);
}

TEST(ShadowMapViews, CoordinateViewRampsRedAndGreenOverTheSquareWithBlueZero) {
  struct Case {
    int d1, d2;
    vec3 L1;
  } cases[] = {{0, 0, kUp}, {1, 1, kUp}, {0, 0, unit(0.6, 0, 0.8)}};
  for (const Case& c : cases) {
    SnapshotOptions o = withLights(mapOptions(), c.L1, kUp);
    o.detail1 = c.d1, o.detail2 = c.d2, o.detail3 = 1;
    SnapshotImage img = renderSnapshot(o);
    Camera cam{img.width, img.height};
    std::vector<Ball> bs = balls();
    int checked = 0, wrong = 0;
    std::string first;
    for (double x = -3.5; x <= 4.5; x += 0.05)
      for (double y = -2.5; y <= 3.5; y += 0.05) {
        Vector3d g(x, y, 0);
        int px, py;
        if (!cam.pixelInside(g, px, py) || !seen(cam, bs, g, 0.05)) continue;
        vec3 st = expectedCoords(c.L1, vec3(float(x), float(y), 0));
        double fs = st.x - std::floor(st.x), ft = st.y - std::floor(st.y);
        if (std::min(fs, 1 - fs) < 0.02 || std::min(ft, 1 - ft) < 0.02) continue;  // at a wrap
        checked++;
        double want[3] = {fs, ft, 0.0};
        for (int ch = 0; ch < 3; ch++)
          if (std::fabs(img.at(px, py, ch) - want[ch]) > 3.5 / 255) {
            if (wrong++ == 0)
              first = "ground (" + std::to_string(x) + ", " + std::to_string(y) + ") channel " + std::to_string(ch);
            break;
          }
      }
    EXPECT_GT(checked, 2000);
    EXPECT_EQ(wrong, 0) << first;
  }
}

TEST(ShadowMapViews, CoordinateViewShowsLightOnesFrameOnTheObjects) {
  // On the ground s and t are the ground position whatever the light; on an object they
  // are where its point's ray along light 1 meets the ground. Light 2 leans the other
  // way, so its frame would put each top's red and green far from light 1's.
  const vec3 L1 = unit(0.3, 0.2, 0.9), L2 = unit(-0.3, -0.25, 0.9);
  SnapshotOptions o = withLights(mapOptions(), L1, L2);
  o.detail3 = 1;
  SnapshotImage img = renderSnapshot(o);
  Camera cam{img.width, img.height};
  int checked = 0, wrong = 0;
  std::string first;
  forEachSeenTop(cam, [&](size_t i, const Vector3d& top, int px, int py) {
    // The drawn sphere is a coarse polyhedron: its top lies up to 0.2 r lower, which
    // moves s and t by at most 0.2 r L.x / L.z / 3, under 0.005 here.
    vec3 st = expectedCoords(L1, vec3(float(top.x), float(top.y), float(top.z)));
    double want[2] = {st.x - std::floor(st.x), st.y - std::floor(st.y)};
    if (std::min(want[0], 1 - want[0]) < 0.02 || std::min(want[1], 1 - want[1]) < 0.02) return;  // at a wrap
    checked++;
    for (int ch = 0; ch < 2; ch++)
      if (std::fabs(img.at(px, py, ch) - want[ch]) > 0.01 && wrong++ == 0)
        first = "object " + std::to_string(i) + " channel " + std::to_string(ch) + ": " +
                std::to_string(img.at(px, py, ch)) + ", want " + std::to_string(want[ch]);
  });
  EXPECT_GE(checked, 8);
  EXPECT_EQ(wrong, 0) << first;
}

TEST(ShadowMapViews, ShadowMapViewLaysStripedDepthOverTheSquare) {
  SnapshotOptions o = mapOptions();
  o.detail1 = 1;
  o.resolution = 2;
  SnapshotImage img = renderSnapshot(o);
  Camera cam{img.width, img.height};
  std::vector<Ball> bs = balls();
  const double texel = 3.0 / 32;
  int checked = 0, wrong = 0, outside = 0;
  std::string first;
  // Strip y runs between the centres of texel rows y and y + 1; its middle is the row
  // boundary. Columns reach from the first texel centre to the last but one.
  for (int row = 0; row <= 30; row++) {
    double yw = -kSpan + (row + 1) * texel;
    for (double xw = -kSpan + texel; xw <= kSpan - 2 * texel; xw += 0.03) {
      Vector3d g(xw, yw, 0);
      int px, py;
      if (!cam.pixelInside(g, px, py) || !seen(cam, bs, g, 0.05)) continue;
      // The surface lies on the ground only where no object covers nearby texels.
      if (mapSays(bs, kUp, g, 2 * texel) != kLit) continue;
      checked++;
      double green = (row & 1) ? 1.0 : 0.7, lit = groundColour(kUp, true, kUp, true);
      double want[3] = {0.5 + 0.5 * lit, 0.5 * green + 0.5 * lit, 0.5 * lit};
      for (int ch = 0; ch < 3; ch++)
        if (std::fabs(img.at(px, py, ch) - want[ch]) > 3.0 / 255) {
          if (wrong++ == 0)
            first = "row " + std::to_string(row) + " x " + std::to_string(xw) + " channel " + std::to_string(ch);
          break;
        }
    }
  }
  EXPECT_GT(checked, 300);
  EXPECT_EQ(wrong, 0) << first;
  // Beyond the square the ground is as without the surface.
  for (double xw : {-2.5, 2.5, 3.5}) {
    int px, py;
    ASSERT_TRUE(cam.pixelInside(Vector3d(xw, 0.5, 0), px, py));
    outside++;
    EXPECT_NEAR(img.at(px, py, 1), 0.54, kTol) << xw;
  }
  EXPECT_EQ(outside, 3);
}

// Light 1's map as the frame left it: bound on unit 0, read back as 16-bit depths.
std::vector<unsigned short> lightOneMap(int size) {
  glutSetWindow(main_window);
  glActiveTextureARB(GL_TEXTURE0_ARB);
  std::vector<unsigned short> d(size_t(size) * size);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, d.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  return d;
}

// Runs f with the depth passes going through a framebuffer object, then through the
// window's corner.
template <class F>
void inBothRenderPaths(F f) {
  for (bool offscreen : {true, false}) {
    shadowMapFramebuffers = offscreen;
    SCOPED_TRACE(offscreen ? "through a framebuffer object" : "through the window's corner");
    f();
  }
  shadowMapFramebuffers = true;
}

TEST(ShadowMapViews, ShadowMapViewReadsLightOnesDepthInEitherRenderPath) {
  inBothRenderPaths([] {
    SnapshotOptions o = withLights(mapOptions(), kUp, unit(0.5, 0.5, 0.7));
    o.detail1 = 1;
    renderSnapshot(o);
    ASSERT_EQ(boundMap(0).wid, 512);
    std::vector<unsigned short> d = lightOneMap(512);
    std::vector<Ball> bs = balls();
    auto texel = [&](double x, double y) {
      int tx = int((x + kSpan) / (2 * kSpan) * 512), ty = int((y + kSpan) / (2 * kSpan) * 512);
      return d[ty * 512 + tx] / 65535.0;
    };
    // Light 1 is overhead: under each centre the map holds at most the height of that
    // object's top (or of something higher still); away from all objects, the cleared 1.
    for (const Ball& b : bs) EXPECT_LE(texel(b.c.x, b.c.y), (kSlab - b.c.z - 0.85 * b.r) / kSlab + 1e-3);
    int empty = 0;
    for (double x = -1.4; x < 1.4; x += 0.1)
      for (double y = -1.4; y < 1.4; y += 0.1)
        if (mapSays(bs, kUp, Vector3d(x, y, 0), 0.02) == kLit) {
          empty++;
          EXPECT_EQ(texel(x, y), 1.0) << x << ", " << y;
        }
    EXPECT_GT(empty, 500);
  });
}

// The surface drawn whole and drawn as only its triangles that can reach a pixel centre
// must be the same picture. The cases run in one process one after another, each
// changing from the case before one thing the kept triangles depend on: the objects'
// shape (a new map under the same view), the lights, the view, the zoom, the distance
// (near enough that points of the surface lie behind the eye), the resolution, the
// window and a split view.
// The surface drawn through the painters (with the culling, and over every triangle),
// with the culling alone, and as the whole strip: the same picture, pixel for pixel,
// from views where the culling drops most triangles to views where it keeps them all.
TEST(ShadowMapViews, EveryWayOfDrawingTheDepthSurfaceGivesTheStripsPicture) {
  struct Case {
    const char* what;
    void (*change)(SnapshotOptions&);
  } cases[] = {
      {"overhead lights, default view", [](SnapshotOptions&) {}},
      {"tori", [](SnapshotOptions& o) { o.type = 2; }},
      {"oblique lights", [](SnapshotOptions& o) { o = withLights(o, unit(0.5, 0.3, 0.8), unit(-0.45, 0.5, 0.75)); }},
      {"tilted view", [](SnapshotOptions& o) { o.setView = true, o.view = unit(0.3, -0.6, 0.75); }},
      {"zoomed out", [](SnapshotOptions& o) { o.zoom = 0.2f; }},
      {"zoomed in", [](SnapshotOptions& o) { o.zoom = 2.5f; }},
      {"close, seen from the side",
       [](SnapshotOptions& o) { o.zoom = 0.5f, o.distance = 1.2f, o.view = unit(0.1, -0.9, 0.3); }},
      {"low light 1", [](SnapshotOptions& o) { o.distance = 3.0f, o.light1 = unit(0.9, 0.1, 0.25); }},
      {"Med", [](SnapshotOptions& o) { o.resolution = 1; }},
      {"Low", [](SnapshotOptions& o) { o.resolution = 2; }},
      {"High teapots", [](SnapshotOptions& o) { o.resolution = 0, o.type = 1; }},
      {"small window", [](SnapshotOptions& o) { o.width = 500, o.height = 420; }},
      {"split view", [](SnapshotOptions& o) { o.width = 900, o.height = 750, o.compare = 1 + kPenumbraLimitMaps; }},
  };
  struct Way {
    const char* what;
    assistSwitch cull, paint;
  } ways[] = {{"painters over the culled triangles", assistSwitch::on, assistSwitch::on},
              {"painters over every triangle", assistSwitch::off, assistSwitch::on},
              {"culling alone", assistSwitch::on, assistSwitch::off}};
  SnapshotOptions o = mapOptions();
  o.detail1 = 1;
  for (const Case& c : cases) {
    c.change(o);
    SCOPED_TRACE(c.what);
    surfaceCulling = surfacePainters = assistSwitch::off;
    const SnapshotImage whole = renderSnapshot(o);
    for (const Way& way : ways) {
      SCOPED_TRACE(way.what);
      surfaceCulling = way.cull;
      surfacePainters = way.paint;
      const rasterAssistCounts before = rasterAssistDraws();
      EXPECT_TRUE(sameImage(renderSnapshot(o), whole));
      const rasterAssistCounts after = rasterAssistDraws();
      // The way asked for did draw: the painters never leave the triangles to the
      // window's context alone; over every triangle they always draw (the culling may
      // find the strip sooner, and then leaves it to the strip).
      if (way.paint == assistSwitch::on) {
        EXPECT_EQ(after.subsets, before.subsets);
        if (way.cull == assistSwitch::off) {
          EXPECT_GT(after.painted, before.painted);
        }
      }
    }
  }
  surfaceCulling = surfacePainters = assistSwitch::automatic;
}

TEST(ShadowMapViews, BothRenderPathsDrawTheSamePictures) {
  const vec3 L1 = unit(0.5, 0.3, 0.8), L2 = unit(-0.45, 0.5, 0.75);
  struct Case {
    int technique, d1, d2, resolution, type;
  } cases[] = {{kShadowMaps, 0, 0, 0, 0},
               {kShadowMaps, 1, 0, 0, 1},
               {kShadowMaps, 0, 1, 0, 2},
               {kPenumbraLimitMaps, 0, 0, 1, 2},
               {kPenumbraLimitMaps, 1, 0, 2, 0}};
  for (const Case& c : cases) {
    SnapshotOptions o = withLights(mapOptions(c.technique), L1, L2);
    o.detail1 = c.d1, o.detail2 = c.d2, o.resolution = c.resolution, o.type = c.type;
    SCOPED_TRACE(testing::Message() << "technique " << c.technique << " details " << c.d1 << c.d2 << " resolution "
                                    << c.resolution << " type " << c.type);
    SnapshotImage pictures[2];
    int i = 0;
    inBothRenderPaths([&] { pictures[i++] = renderSnapshot(o); });
    EXPECT_TRUE(sameImage(pictures[0], pictures[1]));
  }
}

}  // namespace
