// Shadow volumes on real frames: ground and object pixels against what the volumes
// cover (worked out here from the objects' centres, radii and the light directions),
// the silhouette loop against the circle it describes, and the GL state on return.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/window/display.h"
#include "app/harness/harness.h"
#include "app/settings/settings.h"
#include "app/techniques/shadow_volumes.h"
#include "app/scene/world.h"
#include "tests/support/placed_objects.h"
#include "tests/support/technique_contract.h"

// ---------------------------------------------------------------------------------
// Heap allocations made through operator new while counting is on (the frame path is
// C++; the driver's own threads allocate with malloc and are not counted).

namespace {
std::atomic<bool> countAllocations{false};
std::atomic<long> allocations{0};
}  // namespace

// Every plain and nothrow form is replaced, so each delete here frees what one of
// these news allocated (the sanitizers check the pairing); g++ cannot see that.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
static void* countedAlloc(std::size_t n) noexcept {
  if (countAllocations.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
  return std::malloc(n ? n : 1);
}
void* operator new(std::size_t n) {
  if (void* p = countedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = countedAlloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return countedAlloc(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

const double kPi = 3.14159265358979323846;
const float kTol = 3.0f / 255;  // 8-bit channels, rounded once per blend

// ---------------------------------------------------------------------------------
// The scene's volumes, as the technique should build them: for each object and light,
// the prism between the 16-gon of the object's radius through its centre
// (perpendicular to the light) and its copy 20 units away from the light.

struct Volume {
  vec3 c;  // object centre, world coordinates
  float r;
  vec3 L;  // unit direction towards the light
};

enum Where { Out, Edge, In };

// Points within kMargin of a volume's boundary are Edge: the 16-gon lies between its
// inradius r·cos(π/16) and r, and rasterisation blurs every boundary by a pixel.
const float kMargin = 0.02f;

Where where(const Volume& v, const vec3& x) {
  const float s = dot(v.c - x, v.L);  // how far x lies beyond the loop, away from the light
  const float radial = (x + v.L * s - v.c).mag();
  const float inradius = v.r * float(std::cos(kPi / 16));
  if (s > kMargin && s < 20 - kMargin && radial < inradius - kMargin) return In;
  if (s < -kMargin || s > 20 + kMargin || radial > v.r + kMargin) return Out;
  return Edge;
}

// How a segment meets the volumes of one light: entries (front faces crossed), exits
// (back faces crossed), and how many volumes hold its end point. False when it grazes
// a boundary without a definite crossing, or starts or ends on one.
struct Crossings {
  int entries = 0, exits = 0, holding = 0;
};

// Closest distance between the segments p1-q1 and p2-q2.
float segmentDistance(const vec3& p1, const vec3& q1, const vec3& p2, const vec3& q2) {
  const vec3 d1 = q1 - p1, d2 = q2 - p2, r = p1 - p2;
  const float a = d1.magSqr(), e = d2.magSqr(), f = dot(d2, r), c = dot(d1, r), b = dot(d1, d2);
  const float denom = a * e - b * b;
  float s = denom > 1e-12f ? std::clamp((b * f - c * e) / denom, 0.0f, 1.0f) : 0.0f;
  float t = (b * s + f) / e;
  if (t < 0) {
    t = 0;
    s = std::clamp(-c / a, 0.0f, 1.0f);
  } else if (t > 1) {
    t = 1;
    s = std::clamp((b - c) / a, 0.0f, 1.0f);
  }
  return (p1 + d1 * s - (p2 + d2 * t)).mag();
}

bool march(const std::vector<Volume>& vols, const vec3& a, const vec3& b, Crossings& out) {
  const int n = std::max(2, int(std::ceil((b - a).mag() / 0.01f)));
  for (const Volume& v : vols) {
    // A prism lies within r of its axis; a segment farther away is Out all along.
    if (segmentDistance(a, b, v.c, v.c - v.L * 20.0f) > v.r + 2 * kMargin) continue;
    Where settled = where(v, a);
    if (settled == Edge || where(v, b) == Edge) return false;
    bool onEdge = false;
    for (int i = 1; i <= n; ++i) {
      const Where w = where(v, a + (b - a) * (float(i) / n));
      if (w == Edge) {
        onEdge = true;
        continue;
      }
      if (w != settled) {
        (settled == Out ? out.entries : out.exits)++;
        settled = w;
      } else if (onEdge) {
        return false;  // touched a boundary and came back: crossed it twice, or never
      }
      onEdge = false;
    }
    if (settled == In) out.holding++;
  }
  return true;
}

// ---------------------------------------------------------------------------------
// One drawn frame with the camera and volumes it was drawn with.

struct Frame {
  SnapshotImage img;
  mat4 clipFmWorld, viewMat;
  float D = 0;
  vec3 eye;
  vec3 light[2];
  std::vector<Volume> vols[2];  // empty for a light at or below the horizon
  std::vector<drawObject> objects;
};

Frame drawFrame(const SnapshotOptions& o) {
  Frame f;
  f.img = renderSnapshot(o);
  const drawWorld& w = *mainObject;
  f.clipFmWorld = w.persMat * w.viewMat;
  f.viewMat = w.viewMat;
  f.D = w.persMat[3].w;
  // The eye sits at view-space (0, 0, D): world (0.5, 0.5, 0.7) + D·(third row of R).
  f.eye = vec3(0.5f, 0.5f, 0.7f) + vec3(w.viewMat[0].z, w.viewMat[1].z, w.viewMat[2].z) * f.D;
  f.light[0] = w.lightDir;
  f.light[1] = w.lightDir2;
  f.objects = w.objects;
  for (int l = 0; l < 2; ++l) {
    if (!(f.light[l].z > 0)) continue;  // the ground hides it
    for (const drawObject& ob : w.objects) {
      const vec4 c = w.modelMat * vec4(ob.center, 1.0f);
      f.vols[l].push_back(Volume{vec3(c.x, c.y, c.z), float(ob.radius), f.light[l]});
    }
  }
  return f;
}

// The pixel holding world point p, at least 3 pixels inside the picture.
bool pixelOf(const Frame& f, const vec3& p, int& px, int& py) {
  const vec4 c = f.clipFmWorld * vec4(p, 1.0f);
  if (!(c.w > 0)) return false;
  px = int(std::floor((c.x / c.w + 1) * 0.5f * f.img.width));
  py = int(std::floor((c.y / c.w + 1) * 0.5f * f.img.height));
  return px >= 3 && py >= 3 && px < f.img.width - 3 && py < f.img.height - 3;
}

// Where the line of sight to p leaves the near plane (view-space z = D/1.1): nothing
// nearer is drawn. False if p itself is nearer.
bool nearStart(const Frame& f, const vec3& p, vec3& start) {
  const float zp = (f.viewMat * vec4(p, 1.0f)).z;
  const float nearDist = f.D - f.D / 1.1f;
  if (!(f.D - zp > nearDist * 1.01f)) return false;
  start = f.eye + (p - f.eye) * (nearDist / (f.D - zp));
  return true;
}

// True when the segment a-b stays clear of every object's bounding ball but `skip`.
bool missesObjects(const Frame& f, const vec3& a, const vec3& b, int skip = -1) {
  const vec3 d = b - a;
  for (int k = 0; k < int(f.objects.size()); ++k) {
    if (k == skip) continue;
    const vec3 c(f.objects[k].center);
    const float t = std::clamp(dot(c - a, d) / d.magSqr(), 0.0f, 1.0f);
    if ((a + d * t - c).mag() < float(f.objects[k].radius) + 0.01f) return false;
  }
  return true;
}

struct Flags {
  int show = 0, depthFail = 0, skipBack = 0;
};

struct Rgb {
  float r, g, b;
};

// What a visible ground point g should look like, or false when it is too close to a
// boundary to tell. `darkened` counts the lights whose pass halves it.
bool expectGround(const Frame& f, const Flags& fl, const vec3& start, const vec3& g, Rgb& want, int& darkened,
                  int& layers, bool& depthPassWrong) {
  const float lit = 0.6f * (0.1f + 0.4f * std::max(0.0f, f.light[0].z) + 0.4f * std::max(0.0f, f.light[1].z));
  want = Rgb{lit, lit, lit};
  darkened = 0;
  layers = 0;
  depthPassWrong = false;
  for (int l = 0; l < 2; ++l) {
    Crossings x;
    if (!march(f.vols[l], start, g, x)) return false;
    if (fl.show) {
      // One translucent yellow layer per volume face the depth test lets through: those
      // in front of g counting depth-pass, those behind it (GL_GREATER) counting
      // depth-fail, out to the far caps (there is no far plane).
      Crossings behind;
      if (fl.depthFail && !march(f.vols[l], g, g + (g - start).dir() * 50.0f, behind)) return false;
      const Crossings& drawn = fl.depthFail ? behind : x;
      for (int i = 0; i < drawn.entries + drawn.exits; ++i, ++layers)
        want = Rgb{want.r * 0.8f + 0.2f, want.g * 0.8f + 0.2f, want.b * 0.8f};
      continue;
    }
    bool dark;
    if (fl.depthFail)
      dark = !fl.skipBack && x.holding > 0;  // back faces behind g minus front faces behind g
    else if (fl.skipBack)
      dark = x.entries > 0;  // only the incrementing front faces are drawn
    else
      dark = x.entries - x.exits > 0;  // all increments first, then decrements stopping at 0
    depthPassWrong |= !fl.depthFail && !fl.skipBack && dark != (x.holding > 0);
    if (dark) {
      darkened++;
      want = Rgb{want.r * 0.5f, want.g * 0.5f, want.b * 0.5f};
    }
  }
  return true;
}

struct GroundStats {
  int checked = 0, darkened = 0, yellow = 0, plain = 0, depthPassWrong = 0, mismatches = 0;
  std::string firstMismatch;
};

// Every ground point of a 0.05 grid that the camera sees directly, past every object.
GroundStats checkGround(const Frame& f, const Flags& fl) {
  GroundStats st;
  for (float y = -3.0f; y <= 4.0f; y += 0.05f)
    for (float x = -3.0f; x <= 4.0f; x += 0.05f) {
      const vec3 g(x, y, 0.0f);
      int px, py;
      vec3 start;
      if (!pixelOf(f, g, px, py) || !nearStart(f, g, start) || !missesObjects(f, start, g)) continue;
      Rgb want;
      int dark, layers;
      bool wrong;
      if (!expectGround(f, fl, start, g, want, dark, layers, wrong)) continue;
      st.checked++;
      st.darkened += dark > 0;
      st.yellow += layers > 0;
      st.plain += dark == 0 && layers == 0;
      st.depthPassWrong += wrong;
      const Rgb got{f.img.at(px, py, 0), f.img.at(px, py, 1), f.img.at(px, py, 2)};
      const float tol = kTol + layers / 255.0f;
      if (std::fabs(got.r - want.r) > tol || std::fabs(got.g - want.g) > tol || std::fabs(got.b - want.b) > tol) {
        if (st.mismatches++ == 0)
          st.firstMismatch = "ground (" + std::to_string(x) + ", " + std::to_string(y) + ") at pixel (" +
                             std::to_string(px) + ", " + std::to_string(py) + "): got (" + std::to_string(got.r) +
                             ", " + std::to_string(got.g) + ", " + std::to_string(got.b) + "), want (" +
                             std::to_string(want.r) + ", " + std::to_string(want.g) + ", " + std::to_string(want.b) +
                             ")";
      }
    }
  return st;
}

SnapshotOptions options(const Flags& fl) {
  SnapshotOptions o;
  o.technique = 4;
  o.detail1 = fl.show;
  o.detail2 = fl.depthFail;
  o.detail3 = fl.skipBack;
  return o;
}

// ---------------------------------------------------------------------------------
// Silhouette loops

class VolumeTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { renderSnapshot(SnapshotOptions()); }
};

TEST_F(VolumeTest, SilhouetteStartsBelowTheCentreForAnOverheadLight) {
  const drawObject& ob = mainObject->objects[0];
  silhoutteAccum ac;
  ob.getSilhouette(*mainObject, vec3(0, 0, 1), ac);
  ASSERT_EQ(ac.sil.size(), 17u);
  EXPECT_EQ(ac.starts, std::vector<int>{0});
  const vec3 c(ob.center);
  const float r = float(ob.radius);
  const vec3 want[2] = {c + vec3(0, -1, 0) * r, c + vec3(-float(std::sin(kPi / 8)), -float(std::cos(kPi / 8)), 0) * r};
  for (int i = 0; i < 2; ++i)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(ac.sil[i][k], want[i][k], 1e-6) << "point " << i << " component " << k;
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ac.sil[16][k], ac.sil[0][k]);
}

// Any light, including the ones along the y axis whose cross product with y vanishes:
// 16 points on the object's circle perpendicular to the light, π/8 apart, clockwise
// seen from the light, closed by the first point again; the centre goes through the
// model matrix.
TEST_F(VolumeTest, SilhouetteIsTheObjectsCircleAroundAnyLight) {
  const vec3 nearlyY = vec3(1e-9f, 1.0f, 1e-9f).dir();
  struct Case {
    const char* name;
    vec3 light;
  } cases[] = {
      {"overhead", vec3(0, 0, 1)},
      {"tilted along x", vec3(0.6f, 0, 0.8f)},
      {"tilted along y", vec3(0, 0.6f, 0.8f)},
      {"along +y", vec3(0, 1, 0)},
      {"along -y", vec3(0, -1, 0)},
      {"within 1e-9 of +y", nearlyY},
      {"below the horizon", vec3(0.3f, -0.4f, -0.866f).dir()},
  };
  drawWorld w = *mainObject;
  w.modelMat = mat4(1.0);
  w.modelMat[3] = vec4(2.0f, -1.0f, 0.5f, 1.0f);  // a shifted model: centres move with it
  const drawObject& ob = w.objects[3];
  const vec3 c = vec3(ob.center) + vec3(2.0f, -1.0f, 0.5f);
  const float r = float(ob.radius);
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    silhoutteAccum ac;
    ob.getSilhouette(w, cs.light, ac);
    ASSERT_EQ(ac.sil.size(), 17u);
    EXPECT_EQ(ac.starts, std::vector<int>{0});
    for (int k = 0; k < 3; ++k) EXPECT_EQ(ac.sil[16][k], ac.sil[0][k]);
    for (int i = 0; i < 16; ++i) {
      const vec3 p = ac.sil[i] - c, q = ac.sil[i + 1] - c;
      ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << "point " << i;
      EXPECT_NEAR(p.mag(), r, 1e-5) << "point " << i;
      EXPECT_NEAR(dot(p, cs.light), 0.0f, 1e-5) << "point " << i;
      EXPECT_NEAR((q - p).mag(), 2 * r * std::sin(kPi / 16), 1e-5) << "step " << i;
      EXPECT_LT(dot(p.cross(q), cs.light), 0.0f) << "step " << i << " turns anticlockwise seen from the light";
    }
  }
}

// ---------------------------------------------------------------------------------
// Ground pixels

struct GroundCase {
  const char* name;
  Flags flags;
  bool setLight1;
  vec3 light1;
  float distance, zoom;
  int minDarkened;      // at least this many checked points darkened (-1: none at all)
  bool depthPassWrong;  // the eye sits inside a volume, where depth-pass counting fails
};

const GroundCase groundCases[] = {
    {"depth-pass", {0, 0, 0}, false, {0, 0, 1}, 3.0f, 0.5f, 20, false},
    {"depth-fail", {0, 1, 0}, false, {0, 0, 1}, 3.0f, 0.5f, 20, false},
    {"skip back faces, depth-pass: all behind a front face", {0, 0, 1}, false, {0, 0, 1}, 3.0f, 0.5f, 20, false},
    {"skip back faces, depth-fail: no shadow", {0, 1, 1}, false, {0, 0, 1}, 3.0f, 0.5f, -1, false},
    {"show volumes: yellow layers, no darkening", {1, 0, 0}, false, {0, 0, 1}, 3.0f, 0.5f, -1, false},
    {"show volumes, depth-fail: the layers behind the ground", {1, 1, 0}, false, {0, 0, 1}, 3.0f, 0.5f, -1, false},
    {"show volumes, depth-fail, light 1 tilted", {1, 1, 0}, true, {0.6f, 0, 0.8f}, 3.0f, 0.5f, -1, false},
    {"light 1 tilted, depth-pass", {0, 0, 0}, true, {0.6f, 0, 0.8f}, 3.0f, 0.5f, 20, false},
    {"light 1 tilted, depth-fail", {0, 1, 0}, true, {0.6f, 0, 0.8f}, 3.0f, 0.5f, 20, false},
    {"light 1 below the horizon", {0, 0, 0}, true, {0.6f, 0, -0.8f}, 3.0f, 0.5f, 20, false},
    {"light 1 on the horizon along y", {0, 1, 0}, true, {0, 1, 0}, 3.0f, 0.5f, 20, false},
    {"both lights overhead again", {0, 0, 0}, false, {0, 0, 1}, 3.0f, 0.5f, 20, false},
    // Eye at (0.5, 0.5, 0.95): below every object (centres stand at least their radius
    // above z = 1) and under object 0, so inside its volume; only the ground is in view.
    {"eye inside a volume, depth-fail", {0, 1, 0}, false, {0, 0, 1}, 0.25f, 3.0f, 20, false},
    {"eye inside a volume, depth-pass", {0, 0, 0}, false, {0, 0, 1}, 0.25f, 3.0f, 0, true},
};

TEST_F(VolumeTest, GroundIsDarkenedWhereTheVolumesSaySo) {
  for (const GroundCase& cs : groundCases) {
    SCOPED_TRACE(cs.name);
    SnapshotOptions o = options(cs.flags);
    o.setLight1 = cs.setLight1;
    o.light1 = cs.light1;
    o.distance = cs.distance;
    o.zoom = cs.zoom;
    const Frame f = drawFrame(o);
    if (cs.distance < 1) {
      bool inside = false;
      for (const Volume& v : f.vols[0]) inside |= where(v, f.eye) == In;
      ASSERT_TRUE(inside) << "the eye should be inside a volume";
    }
    const GroundStats st = checkGround(f, cs.flags);
    EXPECT_EQ(st.mismatches, 0) << st.firstMismatch << " (" << st.checked << " points checked)";
    EXPECT_GE(st.plain, 50);
    if (cs.flags.show) {
      EXPECT_GE(st.yellow, 20);
    }
    if (cs.minDarkened < 0) {
      EXPECT_EQ(st.darkened, 0);
    } else {
      EXPECT_GE(st.darkened, cs.minDarkened);
    }
    if (cs.depthPassWrong) {
      EXPECT_GE(st.depthPassWrong, 20) << "no point where depth-pass counting goes wrong";
    }
  }
}

TEST_F(VolumeTest, AVolumeEndsTwentyUnitsFromItsObject) {
  // A light 1.15 degrees above the horizon, from +x: the volume of an object 0.5 above
  // the ground at x = 19 sinks by 0.02 per unit and meets the ground from about 15 units
  // on, in view near the origin, where it still lies above the ground at its end, 20
  // units out (x = -1): there its shadow stops, though the volume would go on.
  PlacedObjects placed{{Vector3d(19, 0.5, 0.5), 0.2, Vector3d(0.5, 0.5, 0.5)}};
  const vec3 L = vec3(1, 0, 0.02f).dir();
  for (int depthFail : {0, 1}) {
    SCOPED_TRACE(depthFail ? "depth-fail" : "depth-pass");
    const Flags fl{0, depthFail, 0};
    SnapshotOptions o = options(fl);
    o.setLight1 = true;
    o.light1 = L;
    const Frame f = drawFrame(o);
    int dark = 0, beyond = 0, wrong = 0;
    std::string first;
    for (float y = 0.4f; y <= 0.6f; y += 0.05f)
      for (float x = -3.0f; x <= 3.0f; x += 0.02f) {
        const vec3 g(x, y, 0.0f);
        int px, py;
        vec3 start;
        Rgb want;
        int darkened, layers;
        bool depthPassWrong;
        if (!pixelOf(f, g, px, py) || !nearStart(f, g, start) ||
            !expectGround(f, fl, start, g, want, darkened, layers, depthPassWrong))
          continue;
        dark += darkened > 0;
        beyond += x < -1.2f;
        if (std::fabs(f.img.at(px, py, 0) - want.r) > kTol && wrong++ == 0)
          first = "ground (" + std::to_string(x) + ", " + std::to_string(y) +
                  "): " + std::to_string(f.img.at(px, py, 0)) + ", want " + std::to_string(want.r);
      }
    EXPECT_GT(dark, 200);
    EXPECT_GT(beyond, 200);
    EXPECT_EQ(wrong, 0) << first;
  }
}

// With the camera outside every volume both counting modes give one picture.
TEST_F(VolumeTest, DepthFailMatchesDepthPassFromOutside) {
  const SnapshotImage pass = renderSnapshot(options({0, 0, 0}));
  const SnapshotImage fail = renderSnapshot(options({0, 1, 0}));
  ASSERT_EQ(pass.rgba.size(), fail.rgba.size());
  size_t differ = 0;
  for (size_t i = 0; i < pass.rgba.size(); ++i) differ += std::abs(int(pass.rgba[i]) - int(fail.rgba[i])) > 2;
  EXPECT_LE(differ, pass.rgba.size() / 1000) << "channels differing by more than 2/255";
}

// ---------------------------------------------------------------------------------
// Objects: the half turned away from the light lies in the object's own volume

TEST_F(VolumeTest, LowerHalfOfEachSphereIsInItsOwnShadow) {
  struct Case {
    const char* name;
    int technique, depthFail;
    float factor;  // of the ambient-only colour
  } cases[] = {
      {"no shadows", 0, 0, 1.0f},
      {"depth-pass", 4, 0, 0.25f},
      {"depth-fail", 4, 1, 0.25f},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    SnapshotOptions o = options({0, cs.depthFail, 0});
    o.technique = cs.technique;
    o.setView = true;
    o.view = vec3(0, 1, 0);  // eye at (0.5, -2.5, 0.7): a level look at the objects from below them
    const Frame f = drawFrame(o);
    ASSERT_LT(f.eye.z, 1.0f);
    int checked = 0;
    for (int k = 0; k < int(f.objects.size()); ++k) {
      const drawObject& ob = f.objects[k];
      const vec3 c(ob.center);
      const float r = float(ob.radius);
      // Aim halfway between the direction to the eye and straight down: a surface whose
      // normal points below the horizon, so only the ambient term lights it.
      const vec3 u = (f.eye - c).dir();
      const vec3 down = (vec3(0, 0, -1) - u * dot(vec3(0, 0, -1), u)).dir();
      const vec3 p = c + (u + down).dir() * (0.8f * r);
      int px, py;
      vec3 start;
      if (!pixelOf(f, p, px, py) || !nearStart(f, p, start) || !missesObjects(f, start, p, k)) continue;
      const Volume own{c, r, vec3(0, 0, 1)};
      ASSERT_EQ(where(own, p), In);
      checked++;
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(f.img.at(px, py, ch), float(ob.color[ch]) * 0.1f * cs.factor, kTol)
            << "object " << k << " channel " << ch << " at pixel (" << px << ", " << py << ")";
    }
    EXPECT_GE(checked, 3);
  }
}

// Seen from above, each sphere's top is darkened once per light whose volumes (other
// objects', since its own ends at its centre) hold it, and is otherwise exactly as the
// unshadowed picture has it. A light below the horizon darkens nothing.
TEST_F(VolumeTest, SphereTopsAreDarkenedOnlyInsideOtherObjectsVolumes) {
  struct Case {
    const char* name;
    Flags flags;
    bool setLight1;
    vec3 light1;
  } cases[] = {
      {"both overhead", {0, 0, 0}, false, {0, 0, 1}},
      {"light 1 tilted", {0, 0, 0}, true, {0.6f, 0, 0.8f}},
      {"light 1 tilted, depth-fail", {0, 1, 0}, true, {0.6f, 0, 0.8f}},
      {"light 1 below the horizon", {0, 0, 0}, true, {0.6f, 0, -0.8f}},
  };
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    SnapshotOptions o = options(cs.flags);
    o.setLight1 = cs.setLight1;
    o.light1 = cs.light1;
    o.technique = 0;
    const SnapshotImage plain = renderSnapshot(o);
    o.technique = 4;
    const Frame f = drawFrame(o);
    int checked = 0, darkened = 0;
    for (int k = 0; k < int(f.objects.size()); ++k) {
      const vec3 c(f.objects[k].center);
      const float r = float(f.objects[k].radius);
      int px, py;
      vec3 start;
      if (!pixelOf(f, c, px, py) || !nearStart(f, c, start) || !missesObjects(f, start, c, k)) continue;
      // The line of sight to the centre meets the drawn surface between the bounding
      // ball and 0.3 r inside it; both ends must agree for every volume.
      const vec3 d = (c - f.eye).dir();
      const float along = dot(c - f.eye, d);
      const vec3 ball = f.eye + d * (along - r), inner = ball + d * (0.3f * r);
      float factor = 1;
      bool clear = true;
      for (int l = 0; l < 2; ++l) {
        bool held = false;
        for (const Volume& v : f.vols[l]) {
          const Where a = where(v, ball), b = where(v, inner);
          clear &= a == b && a != Edge;
          held |= a == In;
        }
        if (held) factor *= 0.5f;
      }
      if (!clear) continue;
      checked++;
      darkened += factor < 1;
      for (int ch = 0; ch < 3; ++ch)
        EXPECT_NEAR(f.img.at(px, py, ch), plain.at(px, py, ch) * factor, kTol)
            << "object " << k << " channel " << ch << " at pixel (" << px << ", " << py << ")";
    }
    EXPECT_GE(checked, 5);
    if (cs.setLight1 && cs.light1.z > 0) {
      EXPECT_GE(darkened, 1) << "no top in another object's volume";
    }
  }
}

// Read by a frame's beforeSwap hook: stencil values of the whole window that are not 0.
long countsLeft = -1;

void countStencilLeft() {
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  const int w = vp[0] + vp[2], h = vp[1] + vp[3];
  std::vector<GLubyte> st(static_cast<size_t>(w) * h);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, w, h, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, st.data());
  countsLeft = static_cast<long>(std::count_if(st.begin(), st.end(), [](GLubyte v) { return v != 0; }));
}

// The darkening sets each count it meets back to zero, and it must meet every count a
// volume made, wherever in the window the volumes reach: the frame ends with a stencil
// of zeros. Light 1 low, the volumes reach across the window; close up, beyond it; the
// eye inside a volume, its prism comes round behind the eye.
TEST_F(VolumeTest, DarkeningClearsEveryCountTheVolumesMade) {
  struct Case {
    const char* name;
    Flags flags;
    vec3 light1;
    float distance, zoom;
  };
  const Case cases[] = {
      {"both lights overhead", {0, 0, 0}, {0, 0, 1}, 3.0f, 0.5f},
      {"light 1 tilted, depth-fail", {0, 1, 0}, {0.6f, 0, 0.8f}, 3.0f, 0.5f},
      {"light 1 low", {0, 0, 0}, {0.95f, 0.1f, 0.3f}, 3.0f, 0.5f},
      {"light 1 low, close up", {0, 0, 0}, {-0.3f, 0.9f, 0.3f}, 1.0f, 2.0f},
      {"skip back faces", {0, 0, 1}, {0.6f, 0, 0.8f}, 3.0f, 0.5f},
      {"eye inside a volume", {0, 1, 0}, {0, 0, 1}, 0.25f, 3.0f},
  };
  frameHooks hooks;
  hooks.beforeSwap = countStencilLeft;
  for (const Case& cs : cases) {
    SCOPED_TRACE(cs.name);
    SnapshotOptions o = options(cs.flags);
    o.setLight1 = true;
    o.light1 = cs.light1.dir();
    o.distance = cs.distance;
    o.zoom = cs.zoom;
    renderSnapshot(o);
    countsLeft = -1;
    setFrameHooks(hooks);
    drawFrames(1);
    setFrameHooks(frameHooks());
    EXPECT_EQ(countsLeft, 0);
  }
}

// ---------------------------------------------------------------------------------
// The technique on its own, inside a frame's GL setup

// The state the frame pass hands every technique, in a freshly cleared frame.
void enterTechnique() {
  enterTechniqueState();
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

TEST_F(VolumeTest, StateOnReturnIsAsOnEntryForEveryFlagCombination) {
  shadowVolumes sv;
  for (int bits = 0; bits < 8; ++bits) {
    shadow_detail1 = bits & 1;
    shadow_detail2 = (bits >> 1) & 1;
    shadow_detail3 = (bits >> 2) & 1;
    SCOPED_TRACE("detail flags " + std::to_string(shadow_detail1) + std::to_string(shadow_detail2) +
                 std::to_string(shadow_detail3));
    while (glGetError() != GL_NO_ERROR) {
    }
    enterTechnique();
    sv.draw(*mainObject);
    expectTechniqueContract();
  }
  shadow_detail1 = shadow_detail2 = shadow_detail3 = 0;
}

// One accumulator serves every object: once it has grown, a light's pass allocates
// nothing.
TEST_F(VolumeTest, ShadowPassAllocatesNothingOnceWarm) {
  shadowVolumes sv;
  enterTechnique();
  sv.drawShadows(*mainObject, vec3(0, 0, 1));
  allocations = 0;
  countAllocations = true;
  sv.drawShadows(*mainObject, vec3(0, 0, 1));
  sv.drawShadows(*mainObject, vec3(0.6f, 0, 0.8f));
  countAllocations = false;
  EXPECT_EQ(allocations.load(), 0);
}

}  // namespace
