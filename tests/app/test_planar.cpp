// Planar shadows ("Decal", "Projected (no stencil)", "Projected (stencil)") drawn by the
// real program: pixels of the first frame compared with values worked out from the
// scene's geometry (object centres and radii, light directions, the default camera).
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/window/display.h"
#include "app/harness/harness.h"
#include "app/settings/settings.h"
#include "app/techniques/planar_shadows.h"
#include "app/scene/world.h"
#include "ogl/util.h"
#include "tests/support/scene_geometry.h"
#include "tests/support/technique_contract.h"

namespace {

enum { kDecal = 1, kProjected = 2, kStencil = 3 };

const double kFlatZ = 0.002;    // the flatten plane, just above the ground
const double kGrey = 0.6;       // the ground's colour
const double kTol = 3.5 / 255;  // a few byte steps of blending and filtering

using scenetest::unit;

// The ground's colour lit by both lights: ambient 0.1 and 0.4 per light facing it.
double litGround(const vec3& l1, const vec3& l2) {
  return kGrey * (0.1 + 0.4 * std::max(0.0f, l1.z) + 0.4 * std::max(0.0f, l2.z));
}

using scenetest::Ball;
using scenetest::distToSegment;
using Camera = scenetest::DefaultCamera;

// The slide of a point along light direction L onto the flatten plane.
Vector3d flatten(const Vector3d& p, const vec3& L) {
  double a = L.x / L.z, b = L.y / L.z;
  return Vector3d(p.x - a * (p.z - kFlatZ), p.y - b * (p.z - kFlatZ), kFlatZ);
}

double distToLine(const Vector3d& c, const Vector3d& g, const vec3& L) {
  Vector3d Ld(L.x, L.y, L.z);
  Vector3d v = c - g;
  return (v - Ld * v.dot(Ld)).mag();
}

// glutSolidSphere(1, 10, 5) is a polyhedron between these radii (vertices on the unit
// sphere, faces no nearer than about 0.9), turned by the object's orientation.
const double kInside = 0.8, kOutside = 1.05;

// What one light does at a ground point, as far as the test needs to know.
enum Cover {
  kAny,   // not examined
  kFree,  // no object's shadow (or decal) comes near
  kLone,  // surely inside exactly one object's shadow (decal core), near no other
};

struct Scene {
  Camera cam;
  std::vector<Ball> balls;

  bool visible(const Vector3d& g) const {
    for (const Ball& b : balls)
      if (distToSegment(b.c, cam.eye(), g) < kOutside * b.r) return false;
    return true;
  }

  // Flattened objects along L: how many surely cover g, how many come near it.
  void shadowCounts(const Vector3d& g, const vec3& L, int& inside, int& near) const {
    inside = near = 0;
    for (const Ball& b : balls) {
      double d = distToLine(b.c, g, L);
      if (d < kInside * b.r) inside++;
      if (d < kOutside * b.r) near++;
    }
  }

  // Decals along L: the disc is centred a thirty-second of s off the shadow centre
  // (texel (16, 16) holds its centre); dark within 0.4 s, no effect beyond 0.8 s.
  // Bilinear filtering blurs by about a texel (s / 16) either way.
  void decalCounts(const Vector3d& g, const vec3& L, int& core, int& touch) const {
    core = touch = 0;
    for (const Ball& b : balls) {
      double s = 1.7 * b.r;
      Vector3d sc = flatten(b.c, L);
      Vector3d disc = sc + Vector3d(s / 32, s / 32, 0);
      double d = std::hypot(g.x - disc.x, g.y - disc.y);
      if (d < 0.3 * s) core++;
      if (d < 0.9 * s) touch++;
    }
  }

  // The fraction of the frame's colour that light L's decals keep at g: each decal's
  // image, bilinearly filtered at g's texture coordinate (clamped to the edge), multiplied
  // together where decals overlap.
  double decalKeeps(const Vector3d& g, const vec3& L) const {
    unsigned char img[32 * 32];
    makeDecalImage(img);
    auto texel = [&img](int x, int y) {
      x = std::clamp(x, 0, 31), y = std::clamp(y, 0, 31);
      return img[y * 32 + x] / 255.0;
    };
    double keep = 1;
    for (const Ball& b : balls) {
      double s = 1.7 * b.r;
      Vector3d sc = flatten(b.c, L);
      double u = (g.x - (sc.x - s)) / (2 * s), v = (g.y - (sc.y - s)) / (2 * s);
      if (u < 0 || u > 1 || v < 0 || v > 1) continue;
      double tx = u * 32 - 0.5, ty = v * 32 - 0.5;
      int x0 = int(std::floor(tx)), y0 = int(std::floor(ty));
      double fx = tx - x0, fy = ty - y0;
      keep *= (texel(x0, y0) * (1 - fx) + texel(x0 + 1, y0) * fx) * (1 - fy) +
              (texel(x0, y0 + 1) * (1 - fx) + texel(x0 + 1, y0 + 1) * fx) * fy;
    }
    return keep;
  }

  Cover coverAt(const Vector3d& g, const vec3& L, bool decal) const {
    int sure, near;
    if (decal)
      decalCounts(g, L, sure, near);
    else
      shadowCounts(g, L, sure, near);
    if (near == 0) return kFree;
    if (sure == 1 && near == 1) return kLone;
    return kAny;
  }

  // A visible ground point, some pixels inside the picture, where each light does what
  // is asked. Returns false when the scene has none.
  bool find(const vec3& l1, Cover want1, const vec3& l2, Cover want2, bool decal, Vector3d& out) const {
    for (double y = -1.0; y <= 2.0; y += 0.01) {
      for (double x = -1.5; x <= 2.5; x += 0.01) {
        Vector3d g(x, y, 0);
        int px, py;
        cam.pixel(g, px, py);
        if (px < 4 || py < 4 || px >= cam.W - 4 || py >= cam.H - 4) continue;
        if (want1 != kAny && coverAt(g, l1, decal) != want1) continue;
        if (want2 != kAny && coverAt(g, l2, decal) != want2) continue;
        if (!visible(g)) continue;
        out = g;
        return true;
      }
    }
    return false;
  }
};

SnapshotOptions options(int technique, int d1, int d2, int d3, const vec3& l1, const vec3& l2) {
  SnapshotOptions o;
  o.technique = technique;
  o.detail1 = d1, o.detail2 = d2, o.detail3 = d3;
  o.setLight1 = o.setLight2 = true;
  o.light1 = l1;
  o.light2 = l2;
  return o;
}

Scene sceneOf(const SnapshotImage& img) {
  Scene sc{Camera{img.width, img.height}, {}};
  for (const drawObject& o : mainObject->objects) sc.balls.push_back({o.center, o.radius});
  return sc;
}

std::string where(const Vector3d& g) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "ground point (%.3f, %.3f)", g.x, g.y);
  return buf;
}

// The grey ground at g should read `expected` in all three channels.
void expectGrey(const SnapshotImage& img, const Scene& sc, const Vector3d& g, double expected) {
  SCOPED_TRACE(where(g));
  int px, py;
  sc.cam.pixel(g, px, py);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(img.at(px, py, c), expected, kTol) << "channel " << c;
}

const vec3 kUp(0, 0, 1);

}  // namespace

// ---- The decal image -------------------------------------------------------------------

TEST(DecalImage, DarkCoreLinearRampAndUnshadedRim) {
  unsigned char img[32 * 32];
  makeDecalImage(img);
  struct {
    int x, y, value;
  } texels[] = {{16, 16, 51}, {26, 16, 165}, {28, 16, 229}, {0, 0, 255}, {16, 26, 165}, {31, 31, 255}};
  for (const auto& t : texels) EXPECT_EQ(img[t.y * 32 + t.x], t.value) << "texel " << t.x << "," << t.y;
  EXPECT_EQ(std::count(img, img + 32 * 32, 51), 137);
  EXPECT_EQ(std::count(img, img + 32 * 32, 255), 515);
  // Never darker than the core, and never darker further out: a texel's shade does not
  // fall as its distance from the centre (16, 16) grows, so the rim cannot wrap round
  // to dark and the ramp cannot run the wrong way.
  std::vector<std::pair<int, int>> byDistance;  // squared distance, shade
  for (int y = 0; y < 32; y++)
    for (int x = 0; x < 32; x++) byDistance.push_back({(x - 16) * (x - 16) + (y - 16) * (y - 16), img[y * 32 + x]});
  std::sort(byDistance.begin(), byDistance.end());
  EXPECT_EQ(byDistance.front().second, 51);
  for (size_t i = 1; i < byDistance.size(); i++) {
    if (byDistance[i].first == byDistance[i - 1].first) continue;
    ASSERT_GE(byDistance[i].second, byDistance[i - 1].second) << "at squared distance " << byDistance[i].first;
  }
}

TEST(DecalImage, UploadedAsMipmappedLuminanceClampedToEdge) {
  renderSnapshot(options(kDecal, 0, 0, 0, kUp, kUp));  // a current context
  decalShadows d;
  unsigned char want[32 * 32], got[32 * 32];
  makeDecalImage(want);
  glBindTexture(GL_TEXTURE_2D, d.decal->texName);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, got);
  EXPECT_TRUE(std::equal(want, want + 32 * 32, got));
  EXPECT_EQ(got[16 * 32 + 16], 51);
  EXPECT_EQ(got[16 * 32 + 26], 165);

  GLint format = 0, smallest = 0, wrapS = 0, wrapT = 0, minFilter = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 5, GL_TEXTURE_WIDTH, &smallest);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrapS);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &wrapT);
  glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
  EXPECT_EQ(format, GL_LUMINANCE8);
  EXPECT_EQ(smallest, 1);
  EXPECT_EQ(wrapS, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(wrapT, GL_CLAMP_TO_EDGE);
  EXPECT_EQ(minFilter, GL_LINEAR_MIPMAP_LINEAR);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// ---- Both lights overhead ----------------------------------------------------------------

// With both lights straight above, both lights' shadows of an object coincide, so a
// point in a lone object's shadow gets that shadow twice.
struct OverheadCase {
  const char* name;
  int technique, d1, d2, d3;
  double inShadow;  // fraction of the lit ground kept in a lone object's shadow
  double outside;   // fraction kept on ground no shadow comes near
};

TEST(PlanarShadows, OverheadLightsDarkenTheGroundAsTheLayersSay) {
  const OverheadCase cases[] = {
      // Each decal keeps a fifth in its core; the two lights' decals multiply.
      {"Decal", kDecal, 0, 0, 0, 0.2 * 0.2, 1},
      // A closed object lands twice (top and bottom surface) per light; each layer halves.
      {"Projected", kProjected, 0, 0, 0, 1.0 / 16, 1},
      // The first flattened fragment writes the plane's depth; every later one, of
      // either light, fails GL_LESS at the same depth.
      {"Projected, depth writes", kProjected, 0, 0, 1, 0.5, 1},
      // Halved once per light, however many layers counted.
      {"Stencil", kStencil, 0, 0, 0, 0.25, 1},
      // Count 2 (a lone object) is spared; everything else, empty ground too, is halved
      // once per light.
      {"Stencil, double-shadow locations", kStencil, 1, 0, 0, 1, 0.25},
      {"Stencil, show stencil buffer", kStencil, 0, 1, 0, 1, 1},
      {"Stencil, both display options", kStencil, 1, 1, 0, 1, 1},
      // Light 1's layers write depth, so light 2's count nothing there.
      {"Stencil, depth writes", kStencil, 0, 0, 1, 0.5, 1},
      // With depth writes a lone object counts 1 for light 1 and 0 for light 2: neither is
      // 2, so both lights darken it, as they darken the empty ground.
      {"Stencil, double-shadow locations with depth writes", kStencil, 1, 0, 1, 0.25, 0.25},
  };
  const double lit = litGround(kUp, kUp);
  for (const OverheadCase& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotImage img = renderSnapshot(options(c.technique, c.d1, c.d2, c.d3, kUp, kUp));
    ASSERT_GT(img.width, 0);
    Scene sc = sceneOf(img);
    bool decal = c.technique == kDecal;
    Vector3d inShadow, outside;
    ASSERT_TRUE(sc.find(kUp, kLone, kUp, kLone, decal, inShadow));
    ASSERT_TRUE(sc.find(kUp, kFree, kUp, kFree, decal, outside));
    expectGrey(img, sc, inShadow, lit * c.inShadow);
    expectGrey(img, sc, outside, lit * c.outside);
  }
}

// Across the decals' fading rims, overlapping ones included, the ground keeps what the
// filtered decal images say, both lights' decals multiplied.
TEST(PlanarShadows, DecalRimsFollowTheFilteredImage) {
  const vec3 l1(0.6f, 0, 0.8f);
  for (const vec3& light1 : {kUp, l1}) {
    SCOPED_TRACE(light1.z < 1 ? "light 1 oblique" : "both lights overhead");
    SnapshotImage img = renderSnapshot(options(kDecal, 0, 0, 0, light1, kUp));
    Scene sc = sceneOf(img);
    const double lit = litGround(light1, kUp);
    int checked = 0;
    for (int py = 4; py < img.height - 4; py += 5) {
      for (int px = 4; px < img.width - 4; px += 5) {
        // Modelled at the pixel's centre: the rim changes by several byte steps per pixel.
        Vector3d g = sc.cam.groundAt(px, py);
        double keep = sc.decalKeeps(g, light1) * sc.decalKeeps(g, kUp);
        if (keep < 0.1 || keep > 0.9 || !sc.visible(g)) continue;
        expectGrey(img, sc, g, lit * keep);
        checked++;
      }
    }
    EXPECT_GT(checked, 20);
  }
}

// ---- An oblique light ---------------------------------------------------------------------

// Light 1 at (0.6, 0, 0.8) slides each shadow by 0.75 of its height towards -x; light 2
// stays overhead, so its shadows stay under the objects.
TEST(PlanarShadows, ObliqueLightMovesOnlyItsOwnShadows) {
  const vec3 l1(0.6f, 0, 0.8f);
  struct {
    const char* name;
    int technique;
    double perLight;  // fraction one light's lone shadow keeps
  } cases[] = {{"Decal", kDecal, 0.2}, {"Projected", kProjected, 0.25}, {"Stencil", kStencil, 0.5}};
  const double lit = litGround(l1, kUp);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotImage img = renderSnapshot(options(c.technique, 0, 0, 0, l1, kUp));
    Scene sc = sceneOf(img);
    bool decal = c.technique == kDecal;
    Vector3d g1, g2, free;
    ASSERT_TRUE(sc.find(l1, kLone, kUp, kFree, decal, g1));
    ASSERT_TRUE(sc.find(l1, kFree, kUp, kLone, decal, g2));
    ASSERT_TRUE(sc.find(l1, kFree, kUp, kFree, decal, free));
    expectGrey(img, sc, g1, lit * c.perLight);
    expectGrey(img, sc, g2, lit * c.perLight);
    expectGrey(img, sc, free, lit);
  }
}

TEST(PlanarShadows, ObliqueFlattenMatchesTheSlideAlongTheLight) {
  // The decal of object k for light 1 sits where its centre slides to: the pixel at the
  // disc's centre is dark when that spot is clear of everything else.
  const vec3 l1(0.6f, 0, 0.8f);
  SnapshotImage img = renderSnapshot(options(kDecal, 0, 0, 0, l1, kUp));
  Scene sc = sceneOf(img);
  const double lit = litGround(l1, kUp);
  int checked = 0;
  for (const Ball& b : sc.balls) {
    Vector3d sc1 = flatten(b.c, l1);
    EXPECT_NEAR(sc1.x, b.c.x - 0.75 * (b.c.z - kFlatZ), 1e-6);
    Vector3d disc(sc1.x + 1.7 * b.r / 32, sc1.y + 1.7 * b.r / 32, 0);
    if (sc.coverAt(disc, l1, true) != kLone || sc.coverAt(disc, kUp, true) != kFree || !sc.visible(disc)) continue;
    expectGrey(img, sc, disc, lit * 0.2);
    checked++;
  }
  EXPECT_GT(checked, 0);
}

// ---- The objects ---------------------------------------------------------------------------

// Planar shadows lie on the ground, under the objects in depth: an object is lit as with
// no shadows at all, 0.1 + 0.4 per light times the cosine its top makes with the light.
TEST(PlanarShadows, ObjectTopsKeepTheirLighting) {
  struct {
    int technique, d1, d2, d3;
    vec3 l1, l2;
  } cases[] = {
      {kDecal, 0, 0, 0, kUp, kUp},     {kDecal, 1, 0, 0, unit(0.6, 0, 0.8), kUp},
      {kProjected, 0, 0, 0, kUp, kUp}, {kProjected, 0, 0, 1, unit(0.6, 0, 0.8), unit(-0.3, 0.4, 0.85)},
      {kStencil, 0, 0, 0, kUp, kUp},   {kStencil, 0, 0, 1, unit(0.6, 0, 0.8), unit(-0.3, 0.4, 0.85)},
  };
  // (Not "Show double-shadow locations": it darkens every pixel outside single shadows.)
  // The facets around the top lean up to a few degrees, which an oblique light sees.
  const double kTopTol = 8.0 / 255;
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "technique " << c.technique << ", details " << c.d1 << c.d2 << c.d3
                                    << ", light 1 (" << c.l1.x << ", " << c.l1.y << ", " << c.l1.z << ")");
    SnapshotImage img = renderSnapshot(options(c.technique, c.d1, c.d2, c.d3, c.l1, c.l2));
    Scene sc = sceneOf(img);
    const std::vector<drawObject>& objs = mainObject->objects;
    int checked = 0, wrong = 0;
    std::string first;
    for (size_t i = 0; i < objs.size(); i++) {
      const Vector3d top = objs[i].center + Vector3d(0, 0, objs[i].radius);
      int px, py;
      if (!scenetest::topSeen(sc.balls, i, sc.cam.eye()) || !sc.cam.pixelInside(top, px, py)) continue;
      if (c.d1 && c.technique == kDecal) {
        // The centre lines run from the centres down: keep clear of every one on screen.
        bool nearLine = false;
        for (const Ball& b : sc.balls) {
          int lx, ly;
          sc.cam.pixel(b.c, lx, ly);
          if (std::abs(lx - px) < 4 && std::abs(ly - py) < 40) nearLine = true;
        }
        if (nearLine) continue;
      }
      checked++;
      for (int c3 = 0; c3 < 3; c3++) {
        double want = float(objs[i].color[c3]) * (0.1 + 0.4 * c.l1.z + 0.4 * c.l2.z);
        for (int dy = -1; dy <= 1; dy++)
          for (int dx = -1; dx <= 1; dx++)
            if (std::fabs(img.at(px + dx, py + dy, c3) - want) > kTopTol && wrong++ == 0)
              first = "object " + std::to_string(i) + " channel " + std::to_string(c3) + ": " +
                      std::to_string(img.at(px + dx, py + dy, c3)) + ", want " + std::to_string(want);
      }
    }
    EXPECT_GE(checked, 6);
    EXPECT_EQ(wrong, 0) << first;
  }
}

// ---- The centre line ---------------------------------------------------------------------

// A visible point of some object's centre line for light l1, seen in front of ground no
// decal touches. Returns false when there is none.
static bool findLinePoint(const Scene& sc, const vec3& l1, Vector3d& point, Vector3d& behind) {
  for (const Ball& b : sc.balls) {
    Vector3d foot = flatten(b.c, l1);
    for (double t = 0.2; t < 0.95; t += 0.05) {
      Vector3d p = b.c + (foot - b.c) * t;
      bool hidden = false;
      for (const Ball& o : sc.balls)
        if (distToSegment(o.c, sc.cam.eye(), p) < kOutside * o.r) hidden = true;
      if (hidden) continue;
      Vector3d eye = sc.cam.eye();
      Vector3d g = eye + (p - eye) * (eye.z / (eye.z - p.z));  // the ground behind p
      g.z = 0;
      if (sc.coverAt(g, l1, true) != kFree || sc.coverAt(g, kUp, true) != kFree) continue;
      point = p;
      behind = g;
      return true;
    }
  }
  return false;
}

TEST(PlanarShadows, CenterlineDrawsHalfTransparentYellow) {
  const vec3 l1(0.6f, 0, 0.8f);
  SnapshotImage on = renderSnapshot(options(kDecal, 1, 0, 0, l1, kUp));
  SnapshotImage off = renderSnapshot(options(kDecal, 0, 0, 0, l1, kUp));
  Scene sc = sceneOf(on);
  Vector3d p, g;
  ASSERT_TRUE(findLinePoint(sc, l1, p, g));
  SCOPED_TRACE(where(p));
  const double lit = litGround(l1, kUp);
  // The line is one pixel wide: take the yellowest pixel next to where p projects.
  int px, py, bx = 0, by = 0;
  sc.cam.pixel(p, px, py);
  double best = -1;
  for (int dy = -1; dy <= 1; dy++)
    for (int dx = -1; dx <= 1; dx++) {
      double y = on.at(px + dx, py + dy, 0) + on.at(px + dx, py + dy, 1) - 2 * on.at(px + dx, py + dy, 2);
      if (y > best) best = y, bx = px + dx, by = py + dy;
    }
  // Yellow at alpha 0.5 over the lit ground.
  EXPECT_NEAR(on.at(bx, by, 0), 0.5 + 0.5 * lit, kTol);
  EXPECT_NEAR(on.at(bx, by, 1), 0.5 + 0.5 * lit, kTol);
  EXPECT_NEAR(on.at(bx, by, 2), 0.5 * lit, kTol);
  for (int c = 0; c < 3; c++) EXPECT_NEAR(off.at(bx, by, c), lit, kTol) << "without the line, channel " << c;
}

// ---- Lights at or below the horizon --------------------------------------------------------

// Such a light casts no ground shadow (the ground hides it, and its lighting leaves the
// ground unlit); light 2, overhead, still shadows as usual. Without the guard a light
// straight below would shadow like one straight above, and a decal pass would pile every
// decal up at the world origin.
TEST(PlanarShadows, LightAtOrBelowHorizonCastsNoShadow) {
  const vec3 lows[] = {vec3(1, 0, 0), vec3(0.6f, 0, -0.8f), vec3(0, 0, -1), unit(1, 0, 0.005)};
  struct {
    const char* name;
    int technique;
    int d1;
    double inShadow, outside;  // what light 2 alone leaves of the lit ground
  } cases[] = {{"Decal", kDecal, 0, 0.2, 1},
               {"Projected", kProjected, 0, 0.25, 1},
               {"Stencil", kStencil, 0, 0.5, 1},
               // The low light counts nothing, so it does not darken the ground either.
               {"Stencil, double-shadow locations", kStencil, 1, 1, 0.5}};
  for (const vec3& low : lows) {
    for (const auto& c : cases) {
      char name[96];
      std::snprintf(name, sizeof name, "%s, light 1 (%g, %g, %g)", c.name, low.x, low.y, low.z);
      SCOPED_TRACE(name);
      SnapshotImage img = renderSnapshot(options(c.technique, c.d1, 0, 0, low, kUp));
      Scene sc = sceneOf(img);
      bool decal = c.technique == kDecal;
      const double lit = litGround(low, kUp);
      Vector3d g2, free;
      ASSERT_TRUE(sc.find(kUp, kLone, kUp, kAny, decal, g2));
      ASSERT_TRUE(sc.find(kUp, kFree, kUp, kFree, decal, free));
      expectGrey(img, sc, g2, lit * c.inShadow);
      expectGrey(img, sc, free, lit * c.outside);
      // Light 2's free ground next to the world origin, where a collapsed flattening
      // would put every shadow.
      bool nearOrigin = false;
      for (double y = -0.1; y <= 0.1 && !nearOrigin; y += 0.01)
        for (double x = -0.1; x <= 0.1 && !nearOrigin; x += 0.01) {
          Vector3d g(x, y, 0);
          if (sc.coverAt(g, kUp, decal) != kFree || !sc.visible(g)) continue;
          expectGrey(img, sc, g, lit * c.outside);
          nearOrigin = true;
        }
      EXPECT_TRUE(nearOrigin);
      if (low.z < 0) {
        // Where flattening along the low light would have thrown the shadows.
        Vector3d mirrored;
        if (sc.find(low, kLone, kUp, kFree, decal, mirrored)) expectGrey(img, sc, mirrored, lit * c.outside);
      }
    }
  }
  // And once the light is back up, its shadows are back.
  SnapshotImage img = renderSnapshot(options(kDecal, 0, 0, 0, kUp, kUp));
  Scene sc = sceneOf(img);
  Vector3d g;
  ASSERT_TRUE(sc.find(kUp, kLone, kUp, kLone, true, g));
  expectGrey(img, sc, g, litGround(kUp, kUp) * 0.04);
}

// ---- The contract on return -------------------------------------------------------------

// Draws a technique directly, in the state the frame pass hands it, and reads back the
// state that it must leave as found.
TEST(PlanarShadows, LeavesTheSharedStateAsFound) {
  renderSnapshot(options(kDecal, 0, 0, 0, kUp, kUp));  // the world's matrices of a frame
  decalShadows decal;
  projectedShadows projected;
  projectedStencilShadows stencil;
  struct {
    const char* name;
    shadowMethod* m;
  } techniques[] = {{"Decal", &decal}, {"Projected", &projected}, {"Stencil", &stencil}};
  const int flagSets[][3] = {{0, 0, 0}, {1, 1, 1}, {1, 0, 1}, {0, 1, 0}};
  const vec3 lights[] = {kUp, vec3(0, 0, -1)};
  for (const auto& t : techniques)
    for (const auto& f : flagSets)
      for (const vec3& l : lights) {
        SCOPED_TRACE(std::string(t.name) + " flags " + std::to_string(f[0]) + std::to_string(f[1]) +
                     std::to_string(f[2]) + (l.z < 0 ? ", light 1 below" : ""));
        mainObject->lightDir = l;
        mainObject->lightFlatten = make_flatten(kFlatZ, l);
        shadow_detail1 = f[0], shadow_detail2 = f[1], shadow_detail3 = f[2];
        enterTechniqueState();
        t.m->draw(*mainObject);
        expectTechniqueContract();
      }
  shadow_detail1 = shadow_detail2 = shadow_detail3 = 0;
}

// ---- The steps go through the virtual table ---------------------------------------------

TEST(PlanarShadows, StepsCallEachOtherVirtually) {
  renderSnapshot(options(kDecal, 0, 0, 0, kUp, kUp));
  struct CountingDecal : decalShadows {
    int lights = 0, objects = 0;
    void shadowObjects(const drawWorld& w, const mat4& m) override {
      lights++;
      decalShadows::shadowObjects(w, m);
    }
    void shadowObject(const drawWorld&, const drawObject&, const mat4&) override { objects++; }
  } decal;
  struct CountingStencil : projectedStencilShadows {
    int squishes = 0;
    void squishAndDraw(const drawWorld&, const mat4&) override { squishes++; }
  } stencil;
  struct CountingProjected : projectedShadows {
    int squishes = 0;
    void squishAndDraw(const drawWorld&, const mat4&) override { squishes++; }
  } projected;
  mainObject->lightDir = kUp;
  mainObject->lightFlatten = make_flatten(kFlatZ, kUp);
  decal.draw(*mainObject);
  stencil.draw(*mainObject);
  projected.draw(*mainObject);
  EXPECT_EQ(decal.lights, 2);
  EXPECT_EQ(decal.objects, 2 * int(mainObject->objects.size()));
  EXPECT_EQ(stencil.squishes, 2);
  EXPECT_EQ(projected.squishes, 2);
}
