// Exact visibility against geometry worked out by hand: shadows of placed objects on
// the ground and on themselves, from the default camera looking straight down.
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/window/display.h"
#include "app/exact/exact_visibility.h"
#include "app/frame/error_view.h"
#include "app/harness/harness.h"
#include "app/harness/harness_options.h"
#include "app/settings/settings.h"
#include "app/frame/split_view.h"
#include "app/settings/technique_table.h"
#include "app/scene/world.h"
#include "tests/support/placed_objects.h"
#include "tests/support/scene_geometry.h"

namespace {

using scenetest::unit;

// The answer for the whole 3-D area of the last frame drawn, cast from the frame's
// own hook (the frame pass's matrices and lights are in place there).
exactAnswer lastAnswer;
void castWholeArea() {
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);
  lastAnswer = exactVisibility(*mainObject, area[0], area[1], area[2], area[3]);
}

exactAnswer answerFor(const SnapshotOptions& o) {
  frameHooks hooks;
  hooks.beforeSwap = castWholeArea;
  setFrameHooks(hooks);
  renderSnapshot(o);
  setFrameHooks(frameHooks());
  return lastAnswer;
}

SnapshotOptions lights(const vec3& l1, const vec3& l2, int type = 0) {
  SnapshotOptions o;
  o.technique = 0;
  o.type = type;
  o.setLight1 = o.setLight2 = true;
  o.light1 = l1;
  o.light2 = l2;
  return o;
}

}  // namespace

// Where the ray from a ground point g towards the light along L passes the sphere
// (c, r): the distance from c to that ray, infinite when c lies behind g.
double rayMiss(const Vector3d& g, const Vector3d& L, const Vector3d& c) {
  const Vector3d q = c - g;
  const double along = q.dot(L);
  if (along <= 0) return INFINITY;
  return (q - L * along).mag();
}

Vector3d dvec(const vec3& v) { return Vector3d(v.x, v.y, v.z); }

// The sphere's triangles lie between the sphere through its vertices and the one
// touching its flattest facets, 0.905 of the radius for 10 slices and 5 stacks.
const double kInscribed = 0.88;

// The sphere's own points: every pixel showing it where the sphere's normal faces a
// light is reached by that light, right up to the shading's terminator, though there
// its flat facets face away from the light; those facing away are not reached.
TEST(ExactVisibility, LitSphereDoesNotShadowItself) {
  const Vector3d c(0.5, 0.5, 0.5);
  const double r = 0.35;
  const vec3 l1 = unit(1, 0, 0.25), l2 = unit(-0.5, -0.8, 0.3);
  PlacedObjects one({{c, r, Vector3d(0.8, 0.8, 0.8)}});
  const exactAnswer a = answerFor(lights(l1, l2));
  const scenetest::DefaultCamera cam{a.width, a.height};
  const Vector3d L[2] = {dvec(l1), dvec(l2)};
  int nearTerminator[2] = {0, 0}, facingAway[2] = {0, 0};
  for (int py = 0; py < a.height; py++)
    for (int px = 0; px < a.width; px++) {
      const Vector3d e = cam.eye(), d = (cam.groundAt(px, py) - e).dir();
      // The point seen lies between where the eye ray meets the sphere and where it
      // meets the facets' inscribed sphere (only pixels where it meets both), and so
      // does the direction of its normal.
      const Vector3d q = e - c;
      const double b = q.dot(d);
      const double inner = b * b - q.dot(q) + (r * kInscribed) * (r * kInscribed);
      if (inner <= 0) continue;
      const double outer = b * b - q.dot(q) + r * r;
      const Vector3d N1 = (e + d * (-b - std::sqrt(outer)) - c).dir();
      const Vector3d N2 = (e + d * (-b - std::sqrt(inner)) - c).dir();
      const unsigned char bits = a.at(px, py);
      ASSERT_TRUE(bits & exactCovered);
      for (int l = 0; l < 2; l++) {
        const double lo = std::min(N1.dot(L[l]), N2.dot(L[l])), hi = std::max(N1.dot(L[l]), N2.dot(L[l]));
        if (lo > 0.02) {
          EXPECT_TRUE(bits & exactReachesBit(l)) << "light " << l + 1 << " at " << px << ", " << py << ": N.L " << lo;
          nearTerminator[l] += hi < 0.3;
        } else if (hi < -0.02) {
          EXPECT_FALSE(bits & (exactFacesBit(l) | exactReachesBit(l))) << "light " << l + 1;
          facingAway[l]++;
        }
      }
    }
  // From above, the eye sees no point facing away from the light overhead.
  EXPECT_GT(nearTerminator[0], 100);
  EXPECT_GT(nearTerminator[1], 200);
  EXPECT_GT(facingAway[1], 200);
}

// The answer is kept while nothing it depends on changes; any change casts again.
TEST(ExactVisibility, CastsAgainOnlyWhenTheFrameChanges) {
  struct Change {
    const char* what;
    void (*apply)(SnapshotOptions&);
  };
  const Change changes[] = {
      {"an object moves", [](SnapshotOptions&) { mainObject->objects[3].center.x += 0.01; }},
      {"an object turns", [](SnapshotOptions&) { mainObject->objects[3].orientation.nudge(0.1, 0.0); }},
      {"light 1 turns", [](SnapshotOptions& o) { o.light1 = unit(0.5, 0.3, 0.8); }},
      {"light 2 turns", [](SnapshotOptions& o) { o.light2 = unit(-0.4, 0.4, 0.8); }},
      {"the view turns",
       [](SnapshotOptions& o) {
         o.setView = true;
         o.view = unit(0.1, -0.2, 1);
       }},
      {"the distance changes", [](SnapshotOptions& o) { o.distance = 3.5f; }},
      {"the shape changes", [](SnapshotOptions& o) { o.type = 2; }},
  };
  harnessStart();
  for (const Change& c : changes) {
    SCOPED_TRACE(c.what);
    const std::vector<drawObject> saved = mainObject->objects;
    SnapshotOptions o = lights(unit(0.6, 0.3, 0.75), unit(-0.5, 0.45, 0.7));
    answerFor(o);
    const long cast = exactVisibilityStats().cast;
    const exactAnswer before = answerFor(o);
    EXPECT_EQ(exactVisibilityStats().cast, cast) << "the same frame was cast again";
    c.apply(o);
    const exactAnswer after = answerFor(o);
    EXPECT_GT(exactVisibilityStats().cast, cast);
    EXPECT_NE(after.bits, before.bits);
    mainObject->objects = saved;
  }
}

// The split view's "Exact (ray cast)" half asks for its rectangle after the error view
// asked for the whole 3-D area of the same frame: the half is copied from the whole,
// pixel for pixel the answer cast for the half on its own.
exactAnswer halfAnswer;
bool castWholeToo = true;
void castHalf() {
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);
  if (castWholeToo) exactVisibility(*mainObject, area[0], area[1], area[2], area[3]);
  const int leftW = splitViewLeftWidth(area[2]);
  halfAnswer = exactVisibility(*mainObject, area[0] + leftW, area[1], area[2] - leftW, area[3]);
}

TEST(ExactVisibility, AHalfOfTheWholeAreaIsCopiedAsItWouldBeCast) {
  harnessStart();
  const std::vector<drawObject> saved = mainObject->objects;
  for (int type : {0, 1, 2}) {
    SCOPED_TRACE(testing::Message() << "type " << type);
    SnapshotOptions o = lights(unit(0.6, 0.2, 0.77), unit(-0.5, 0.4, 0.77), type);
    frameHooks hooks;
    hooks.beforeSwap = castHalf;
    setFrameHooks(hooks);
    castWholeToo = true;
    const long shared = exactVisibilityStats().shared;
    renderSnapshot(o);
    EXPECT_GT(exactVisibilityStats().shared, shared) << "the half was cast, not copied";
    const exactAnswer copied = halfAnswer;
    // Both kept answers made for other places, then the half alone, cast.
    exact_shares_rectangles = false;
    mainObject->objects[3].center.x += 0.05;
    renderSnapshot(o);
    mainObject->objects = saved;
    castWholeToo = false;
    const long cast = exactVisibilityStats().cast;
    renderSnapshot(o);
    EXPECT_GT(exactVisibilityStats().cast, cast);
    exact_shares_rectangles = true;
    setFrameHooks(frameHooks());
    ASSERT_EQ(copied.width, halfAnswer.width);
    ASSERT_EQ(copied.height, halfAnswer.height);
    EXPECT_EQ(copied.x, halfAnswer.x);
    // Shadows of both lights in the half, for the rays to have something to answer.
    for (int l = 0; l < 2; l++)
      EXPECT_GT(std::count_if(copied.bits.begin(), copied.bits.end(),
                              [l](unsigned char b) { return (b & exactFacesBit(l)) && !(b & exactReachesBit(l)); }),
                300)
          << "light " << l + 1;
    EXPECT_TRUE(copied.bits == halfAnswer.bits);
  }
  castWholeToo = true;
}

// "Exact (ray cast)" in "Compare:", chosen by name as the snapshot tool's --compare
// takes it: the right half lights the ground with each light only where that light
// reaches it, 0.6 grey times 0.1 + 0.4 L1.z + 0.4 L2.z with both, and the left half is
// the left half of the "Shadows:" technique's own picture.
TEST(ExactVisibility, ExactComparedLightsTheGroundWhereEachLightReaches) {
  const Vector3d c(0.9, 0.5, 0.5);
  const double r = 0.2;
  const vec3 l1 = unit(-0.5, 0.2, 0.8), l2 = unit(-0.4, -0.15, 0.8);
  PlacedObjects one({{c, r, Vector3d(0.5, 0.5, 0.5)}});
  SnapshotOptions o = lights(l1, l2);
  o.technique = 5;  // "Shadow Maps"
  const char* argv[] = {"tool", "--compare", "Exact"};
  toolOptionTable table = settingsOptions(o);
  bool help = false;
  std::string err;
  ASSERT_TRUE(parseToolOptions(table, 3, const_cast<char**>(argv), help, err)) << err;
  ASSERT_EQ(o.compare, compareExact);
  const SnapshotImage both = renderSnapshot(o);
  o.compare = 0;
  const SnapshotImage own = renderSnapshot(o);
  ASSERT_GT(both.width, 2);
  const int mid = splitViewLeftWidth(both.width);
  for (int y = 0; y < both.height; y++)
    for (int x = 0; x < mid - 1; x++)
      for (int ch = 0; ch < 3; ch++)
        ASSERT_EQ(both.at(x, y, ch), own.at(x, y, ch)) << "left half at " << x << ", " << y;

  const scenetest::DefaultCamera cam{both.width, both.height};
  const Vector3d L[2] = {dvec(l1), dvec(l2)};
  int seen[2][2] = {};  // by light 1 reaching, light 2 reaching
  for (int py = 0; py < both.height; py++)
    for (int px = mid + 1; px < both.width; px++) {
      const Vector3d g = cam.groundAt(px, py);
      if (scenetest::distToSegment(c, cam.eye(), g) < r * 1.02 + 0.01) continue;
      bool reaches[2], sure = true;
      for (int l = 0; l < 2; l++) {
        const double miss = rayMiss(g, L[l], c);
        reaches[l] = miss > r + 0.002;
        sure = sure && (reaches[l] || miss < r * kInscribed - 0.002);
      }
      if (!sure) continue;
      const double grey = 0.6 * (0.1 + 0.4 * L[0].z * reaches[0] + 0.4 * L[1].z * reaches[1]);
      for (int ch = 0; ch < 3; ch++)
        ASSERT_NEAR(both.at(px, py, ch), grey, 1.5 / 255)
            << px << ", " << py << " light 1 " << reaches[0] << " light 2 " << reaches[1];
      seen[reaches[0]][reaches[1]]++;
    }
  EXPECT_GT(seen[1][1], 100000);
  EXPECT_GT(seen[0][1], 200);
  EXPECT_GT(seen[1][0], 200);
  EXPECT_GT(seen[0][0], 100);
}

// Nothing of exact visibility runs, Embree included, until "Exact" is compared: checked
// in a process of its own, where no earlier test can have started it.
TEST(ExactVisibility, NotStartedByAnyTechniqueOrOtherSplitView) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (exactVisibilityStarted()) std::_Exit(2);
        for (int t = 0; t < techniqueCount; t++)
          for (int compare = 0; compare < compareExact; compare++) {
            SnapshotOptions o = lights(unit(0.6, 0.3, 0.75), unit(-0.5, 0.45, 0.7));
            o.technique = t;
            o.compare = compare;
            o.width = 300;
            o.height = 400;
            renderSnapshot(o);
          }
        std::_Exit(exactVisibilityStarted() ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// An upright teapot under two overhead lights: the ground right under its spout is in
// the spout's shadow; beyond the tip and beside the spout it is lit. GLUT's teapot at
// unit size stands along +y, its spout towards +x reaching from the body (radius 1)
// out to x = 1.6 at heights -0.1 to 0.2.
TEST(ExactVisibility, GroundUnderTheTeapotsSpoutIsShadowed) {
  const double R = 0.5;
  // The spout ends level with the middle of the view, well to the side of it, so that
  // the eye, straight above the middle, sees the ground under it past its side.
  const Vector3d c(0.5 - 1.3 * R, -0.6, 0.75 * R + 0.2);
  PlacedObjects one({{c, R, Vector3d(0.5, 0.5, 0.5)}});
  Axes3d& upright = mainObject->objects[0].orientation;
  upright.x() = Vector3d(1, 0, 0);   // the teapot's x, its spout, along world x
  upright.y() = Vector3d(0, 0, -1);  // its z against world y
  upright.z() = Vector3d(0, 1, 0);   // its y, up, along world z
  const exactAnswer a = answerFor(lights(unit(0, 0, 1), unit(0, 0, 1), 1));
  const scenetest::DefaultCamera cam{a.width, a.height};
  struct Spot {
    double x, y;  // ground point, in the teapot's unit x and its unit -z from the centre
    bool shadowed;
  };
  const Spot spots[] = {{1.15, 0, true},   {1.3, 0, true},  {1.45, 0, true},
                        {1.3, 0.05, true}, {1.9, 0, false}, {1.3, 0.45, false}};
  for (const Spot& s : spots) {
    int px, py;
    ASSERT_TRUE(cam.pixelInside(Vector3d(c.x + s.x * R, c.y + s.y * R, 0), px, py));
    const unsigned char bits = a.at(px, py);
    EXPECT_TRUE(bits & exactCovered);
    for (int l = 0; l < 2; l++)
      EXPECT_EQ(!(bits & exactReachesBit(l)), s.shadowed) << "at " << s.x << ", " << s.y << " light " << l + 1;
  }
}

namespace {
exactAnswer whole, leftHalf, rightHalf;
double rightSurfaceMs = -1;
void castWholeAndHalves() {
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);
  const int leftW = splitViewLeftWidth(area[2]);
  leftHalf = exactVisibility(*mainObject, area[0], area[1], leftW, area[3]);
  rightHalf = exactVisibility(*mainObject, area[0] + leftW, area[1], area[2] - leftW, area[3]);
  rightSurfaceMs = exactVisibilityStats().surfaceMs;
  whole = exactVisibility(*mainObject, area[0], area[1], area[2], area[3]);
}
}  // namespace

// The two halves of the split view, asked for in one frame, are the halves of the
// answer for the whole view, from the one surface pass of that frame.
TEST(ExactVisibility, HalvesAreThoseOfTheWholeView) {
  frameHooks hooks;
  hooks.beforeSwap = castWholeAndHalves;
  setFrameHooks(hooks);
  SnapshotOptions o = lights(unit(0.6, 0.3, 0.75), unit(-0.5, 0.45, 0.7), 1);
  o.animate = 1;  // a new frame every time
  o.frames = 2;
  renderSnapshot(o);
  setFrameHooks(frameHooks());
  EXPECT_EQ(rightSurfaceMs, 0.0) << "the right half drew the surface pass again";
  ASSERT_EQ(leftHalf.width + rightHalf.width, whole.width);
  ASSERT_EQ(leftHalf.x, whole.x);
  ASSERT_EQ(rightHalf.x, whole.x + leftHalf.width);
  int differing = 0;
  long shadowed = 0;
  for (int y = 0; y < whole.height; y++)
    for (int x = 0; x < whole.width; x++) {
      const unsigned char half = x < leftHalf.width ? leftHalf.at(x, y) : rightHalf.at(x - leftHalf.width, y);
      differing += half != whole.at(x, y);
      shadowed += !(whole.at(x, y) & exactReaches1);
    }
  EXPECT_EQ(differing, 0);
  EXPECT_GT(shadowed, 1000);
}

// Every pixel the lit frame draws has its answer, and no other: seen from far out, the
// ground square ends inside the picture, and the covered pixels are exactly those
// that "None" paints in something other than the clear colour (0.2, 0.3, 0.4).
TEST(ExactVisibility, CoversExactlyThePixelsTheFrameDraws) {
  SnapshotOptions o = lights(unit(0.6, 0.3, 0.75), unit(-0.5, 0.45, 0.7), 2);
  o.zoom = 0.05f;
  o.setView = true;
  o.view = unit(0.3, -0.5, 0.8);
  frameHooks hooks;
  hooks.beforeSwap = castWholeArea;
  setFrameHooks(hooks);
  SnapshotImage img = renderSnapshot(o);
  setFrameHooks(frameHooks());
  const exactAnswer& a = lastAnswer;
  ASSERT_EQ(a.width, img.width);
  ASSERT_EQ(a.height, img.height);
  long covered = 0, background = 0, wrong = 0;
  for (int y = 0; y < img.height; y++)
    for (int x = 0; x < img.width; x++) {
      const size_t i = (size_t(y) * img.width + x) * 4;
      const bool clear = img.rgba[i] == 51 && img.rgba[i + 1] == 76 && img.rgba[i + 2] == 102;
      const bool answered = a.at(x, y) & exactCovered;
      covered += answered;
      background += clear;
      wrong += answered == clear;
    }
  EXPECT_EQ(wrong, 0);
  EXPECT_GT(covered, 10000);
  EXPECT_GT(background, 10000);
}

// A light whose term on the ground is under one grey level does not reach it: 0.4 L.z
// times the ground's 0.6 is 0.73 of 1/255 for L.z = 0.012 (a term that may or may not
// change the pixel as the rest of the lighting rounds), 1.22 of it for L.z = 0.02.
TEST(ExactVisibility, ALightTooLowToSeeDoesNotReach) {
  PlacedObjects none({{Vector3d(50, 50, 1), 0.1, Vector3d(0.5, 0.5, 0.5)}});  // far outside the view
  struct Case {
    double z;
    bool faces;
  };
  for (const Case& c : {Case{0.012, false}, Case{0.02, true}}) {
    SCOPED_TRACE(c.z);
    const exactAnswer a = answerFor(lights(unit(1, 0, c.z), unit(0, 0, 1)));
    long facing = 0, reached = 0;
    for (unsigned char b : a.bits) {
      ASSERT_TRUE(b & exactFaces2);
      facing += (b & exactFaces1) != 0;
      reached += (b & exactReaches1) != 0;
    }
    EXPECT_EQ(facing, c.faces ? long(a.bits.size()) : 0);
    EXPECT_EQ(reached, facing);
  }
}

namespace {

// A shape's surface as a distance from it, negative inside, in world units. Its facets
// lie between `inner` inside that surface and `outer` outside it: a ray that passes
// deeper inside than `inner` meets them, one that stays further out than `outer` does
// not.
struct shapeGeometry {
  const char* what;
  int type;
  Vector3d centre;
  double radius;
  vec3 light1, light2;
  double inner, outer;
  double (*distance)(const Vector3d& p, const Vector3d& c, double radius);
  double reach;  // no point of the shape lies further than this from its centre
  int fewestShadowed;
};

double sphereDistance(const Vector3d& p, const Vector3d& c, double radius) { return (p - c).mag() - radius; }

// GLUT's torus of tube 0.2 and ring 0.5 at unit size, lying flat (its axis along z).
double torusDistance(const Vector3d& p, const Vector3d& c, double radius) {
  const Vector3d q = p - c;
  const double ring = std::sqrt(q.x * q.x + q.y * q.y) - 0.5 * radius;
  return std::sqrt(ring * ring + q.z * q.z) - 0.2 * radius;
}

// The program's plane: the square of side 2 at unit size, lying flat, as a slab of no
// thickness: the distance to the square.
double planeDistance(const Vector3d& p, const Vector3d& c, double radius) {
  const Vector3d q = p - c;
  const double dx = std::max(std::fabs(q.x) - radius, 0.0), dy = std::max(std::fabs(q.y) - radius, 0.0);
  return std::sqrt(dx * dx + dy * dy + q.z * q.z);
}

// The least distance from the shape of the points of the ray from o along unit d, over
// the stretch that passes within `reach` of the centre: about 1.5 mm steps, each step
// as long as the distance allows.
double rayDistance(const shapeGeometry& s, const Vector3d& o, const Vector3d& d) {
  const Vector3d q = s.centre - o;
  const double along = q.dot(d), off = (q - d * along).mag();
  if (off > s.reach + 0.01) return off - s.reach;
  const double half = std::sqrt(std::max(0.0, s.reach * s.reach - off * off)) + 0.01;
  double least = INFINITY;
  for (double t = std::max(along - half, 0.0); t <= along + half;) {
    const double dist = s.distance(o + d * t, s.centre, s.radius);
    least = std::min(least, dist);
    t += std::max(std::fabs(dist) * 0.9, 0.0015);
  }
  return least;
}

}  // namespace

// The ground under one object. A sphere's shadow is the ellipse where the ray towards
// each light passes within its radius of its centre, a flat square's the square slid
// along the light, a flat torus's a ring whose hole lets the light through. A ground
// point is in a light's shadow where the ray towards the light passes through the shape
// deeper than its facets' slack; lit where it passes outside it.
TEST(ExactVisibility, EachShapeCastsTheShadowOfItsOwnGeometry) {
  // The sphere's 10 by 5 facets lie between the sphere through its vertices and the one
  // touching its flattest facets, 0.905 of the radius: 0.88 with room to spare.
  const shapeGeometry cases[] = {
      {"a sphere, oblique lights", 0, Vector3d(0.5, 0.5, 0.6), 0.15, unit(0.6, 0.3, 0.75), unit(-0.5, 0.45, 0.7),
       0.12 * 0.15 + 0.002, 0.002, sphereDistance, 0.15, 300},
      // High and far out, so that the eye sees the ground below it.
      {"a sphere, one light overhead", 0, Vector3d(-1.8, 1.8, 1.2), 0.2, unit(0, 0, 1), unit(-0.3, 0.7, 0.5),
       0.12 * 0.2 + 0.002, 0.002, sphereDistance, 0.2, 300},
      {"a sphere beyond the maps' square", 0, Vector3d(3.2, -1.0, 0.5), 0.15, unit(-0.4, 0.2, 0.8),
       unit(0.2, 0.5, 0.7), 0.12 * 0.15 + 0.002, 0.002, sphereDistance, 0.15, 300},
      // Through the square itself: no slack inside a square of no thickness.
      {"a plane, oblique lights", 3, Vector3d(0.6, 0.4, 0.6), 0.25, unit(0.6, 0.3, 0.75), unit(-0.5, 0.45, 0.7),
       -0.0005, 0.005, planeDistance, 0.25 * std::sqrt(2.0), 2000},
      {"a torus, oblique lights", 2, Vector3d(0.5, 0.6, 0.5), 0.6, unit(0.3, -0.2, 0.8), unit(-0.5, 0.4, 0.75), 0.004,
       0.006, torusDistance, 0.6 * 0.7, 2000},
  };
  for (const shapeGeometry& t : cases) {
    SCOPED_TRACE(t.what);
    PlacedObjects one({{t.centre, t.radius, Vector3d(0.5, 0.5, 0.5)}});
    mainObject->objects[0].orientation = Axes3d();  // lying flat
    const exactAnswer a = answerFor(lights(t.light1, t.light2, t.type));
    ASSERT_GT(a.width, 0);
    const scenetest::DefaultCamera cam{a.width, a.height};
    const Vector3d L[2] = {dvec(t.light1), dvec(t.light2)};
    int shadowed[2] = {0, 0}, lit[2] = {0, 0}, wrong[2] = {0, 0};
    for (int py = 0; py < a.height; py++)
      for (int px = 0; px < a.width; px++) {
        const Vector3d g = cam.groundAt(px, py);
        // The ground, where the eye sees it past the shape.
        if (rayDistance(t, g, (cam.eye() - g).dir()) < t.outer + 0.01) continue;
        const unsigned char bits = a.at(px, py);
        ASSERT_TRUE(bits & exactCovered) << px << ", " << py;
        for (int l = 0; l < 2; l++) {
          ASSERT_TRUE(bits & exactFacesBit(l));
          const double miss = rayDistance(t, g, L[l]);
          const bool reaches = bits & exactReachesBit(l);
          if (miss < -t.inner) {
            shadowed[l]++;
            wrong[l] += reaches;
          } else if (miss > t.outer) {
            lit[l]++;
            wrong[l] += !reaches;
          }
        }
      }
    for (int l = 0; l < 2; l++) {
      EXPECT_GT(shadowed[l], t.fewestShadowed) << "light " << l + 1;
      EXPECT_GT(lit[l], 100000) << "light " << l + 1;
      EXPECT_EQ(wrong[l], 0) << "light " << l + 1;
    }
  }
}

// Where the light overhead falls through the torus's hole it reaches the ground, which
// the eye sees through the hole too.
TEST(ExactVisibility, LightThroughTheTorussHoleReachesTheGround) {
  const Vector3d c(0.5, 0.6, 0.5);
  const double R = 0.6;  // ring 0.3, tube 0.12: the hole is 0.18 across from the middle
  PlacedObjects one({{c, R, Vector3d(0.5, 0.5, 0.5)}});
  mainObject->objects[0].orientation = Axes3d();  // lying flat
  const exactAnswer a = answerFor(lights(unit(0, 0, 1), unit(0, 0, 1), 2));
  const scenetest::DefaultCamera cam{a.width, a.height};
  for (const Vector3d& d : {Vector3d(0, 0, 0), Vector3d(0.08, 0, 0), Vector3d(-0.08, 0, 0), Vector3d(0, 0.08, 0),
                            Vector3d(0, -0.08, 0)}) {
    int px, py;
    ASSERT_TRUE(cam.pixelInside(Vector3d(c.x + d.x, c.y + d.y, 0), px, py));
    const unsigned char bits = a.at(px, py);
    EXPECT_TRUE(bits & exactCovered);
    EXPECT_TRUE(bits & exactReaches1) << "at " << d.x << ", " << d.y;
    EXPECT_TRUE(bits & exactReaches2) << "at " << d.x << ", " << d.y;
  }
}

// The torus's own points, as the sphere's: every pixel showing it where its normal faces
// a light is reached by that light, up to the terminator, and those facing away are not.
// Lying flat under lights 40 degrees or less off the vertical, it shadows no point of
// itself that faces the light.
TEST(ExactVisibility, LitTorusDoesNotShadowItself) {
  const Vector3d c(0.5, 0.5, 0.4);
  const double R = 0.8;
  const vec3 l1 = unit(0, 0, 1), l2 = unit(0.5, 0.3, 0.8);
  PlacedObjects one({{c, R, Vector3d(0.8, 0.8, 0.8)}});
  mainObject->objects[0].orientation = Axes3d();  // lying flat
  const exactAnswer a = answerFor(lights(l1, l2, 2));
  const scenetest::DefaultCamera cam{a.width, a.height};
  const Vector3d L[2] = {dvec(l1), dvec(l2)};
  // The tube's 40 sides lie between its radius and cos(pi / 40) of it; the normals of
  // the points seen there lie between those of the two tori. The ring's 60 facets turn
  // a normal by up to 3 degrees about z, which moves N.L by up to 0.05 but for the light
  // overhead. Where the eye's ray grazes the tube the facets may show another part of
  // it than the tori do: where the tori a little larger and smaller are met further
  // apart than their sizes differ, the pixel is passed over.
  const double tubes[3] = {0.2 * R * 1.01, 0.2 * R, 0.2 * R * std::cos(M_PI / 40)};
  const double turn[2] = {0.0, 0.06};
  int nearTerminator[2] = {0, 0}, facingAway[2] = {0, 0};
  for (int py = 0; py < a.height; py++)
    for (int px = 0; px < a.width; px++) {
      const Vector3d e = cam.eye(), d = (cam.groundAt(px, py) - e).dir();
      Vector3d N[3];
      double at[3];
      bool hit = true;
      for (int k = 0; k < 3 && hit; k++) {
        // March from the eye to the first point of the torus of tube tubes[k].
        double t = 0;
        hit = false;
        for (int step = 0; step < 2000 && t < 6; step++) {
          const Vector3d p = e + d * t, q = p - c;
          const double rho = std::sqrt(q.x * q.x + q.y * q.y), ring = rho - 0.5 * R;
          const double dist = std::sqrt(ring * ring + q.z * q.z) - tubes[k];
          if (dist < 1e-7) {
            const Vector3d axis = Vector3d(q.x / rho, q.y / rho, 0) * (0.5 * R);
            N[k] = (q - axis).dir();
            at[k] = t;
            hit = true;
            break;
          }
          t += dist;
        }
      }
      if (!hit || at[2] - at[0] > 0.01) continue;
      const unsigned char bits = a.at(px, py);
      ASSERT_TRUE(bits & exactCovered) << px << ", " << py;
      for (int l = 0; l < 2; l++) {
        double lo = INFINITY, hi = -INFINITY;
        for (const Vector3d& n : N) {
          lo = std::min(lo, n.dot(L[l]) - turn[l]);
          hi = std::max(hi, n.dot(L[l]) + turn[l]);
        }
        if (lo > 0.02) {
          EXPECT_TRUE(bits & exactReachesBit(l)) << "light " << l + 1 << " at " << px << ", " << py << ": N.L " << lo;
          nearTerminator[l] += hi < 0.3;
        } else if (hi < -0.02) {
          EXPECT_FALSE(bits & (exactFacesBit(l) | exactReachesBit(l)))
              << "light " << l + 1 << " at " << px << ", " << py << ": N.L " << hi;
          facingAway[l]++;
        }
      }
    }
  // From above, the eye sees no point facing away from the light overhead.
  EXPECT_GT(nearTerminator[0], 100);
  EXPECT_GT(nearTerminator[1], 200);
  EXPECT_GT(facingAway[1], 200);
}

namespace {

// GLUT's teapot drawn again by the test under the default camera, each pixel's colour
// telling the interpolated normal's N.L for the two lights (red, green: 0.5 + N.L / 2)
// and, in a second picture, the point in view space (0.5 + v / 4: the world point less
// (0.5, 0.5, 0.7)).
struct teapotPicture {
  int width = 0, height = 0;
  std::vector<unsigned char> facing, place;
};

teapotPicture drawnTeapot;
Vector3d teapotLights[2];
exactAnswer teapotAnswer;

GLuint teapotProgram(bool place) {
  const char* vs =
      "varying vec3 n;\n"
      "varying vec3 q;\n"
      "void main(void) {\n"
      "  n = gl_NormalMatrix * gl_Normal;\n"
      "  q = (gl_ModelViewMatrix * gl_Vertex).xyz;\n"
      "  gl_Position = ftransform();\n"
      "}\n";
  const char* facingFs =
      "varying vec3 n;\n"
      "uniform vec3 L1, L2;\n"
      "void main(void) {\n"
      "  vec3 m = normalize(n);\n"
      "  gl_FragColor = vec4(0.5 + 0.5 * dot(m, L1), 0.5 + 0.5 * dot(m, L2), 1.0, 1.0);\n"
      "}\n";
  const char* placeFs =
      "varying vec3 q;\n"
      "void main(void) { gl_FragColor = vec4(0.5 + 0.25 * q, 1.0); }\n";
  GLuint program = glCreateProgram();
  for (int k = 0; k < 2; k++) {
    GLuint sh = glCreateShader(k == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* src = k == 0 ? vs : place ? placeFs : facingFs;
    glShaderSource(sh, 1, &src, nullptr);
    glCompileShader(sh);
    glAttachShader(program, sh);
    glDeleteShader(sh);
  }
  glLinkProgram(program);
  return program;
}

// The frame's own answer, then the teapot drawn by the test over the finished frame,
// which nothing reads afterwards.
void castAndDrawTeapot() {
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);
  teapotAnswer = exactVisibility(*mainObject, area[0], area[1], area[2], area[3]);
  const drawObject& o = mainObject->objects[0];
  glPushAttrib(GL_ALL_ATTRIB_BITS);
  GLint oldProgram = 0;
  glGetIntegerv(GL_CURRENT_PROGRAM, &oldProgram);
  glMatrixMode(GL_PROJECTION);
  glPushMatrix();
  // The default camera (scene_geometry.h): view space is the world moved by
  // -(0.5, 0.5, 0.7); clip = (s H / W x, s y, -0.1 z, D - z).
  const scenetest::DefaultCamera cam{area[2], area[3]};
  const double s = cam.zoom * cam.D;
  const GLdouble projection[16] = {s * area[3] / area[2], 0, 0, 0, 0, s, 0, 0, 0, 0, -0.1, -1, 0, 0, 0, cam.D};
  glLoadMatrixd(projection);
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glTranslated(-0.5, -0.5, -0.7);
  glTranslated(o.center.x, o.center.y, o.center.z);
  double m[16] = {0};
  for (int i = 0; i < 3; i++) {
    m[4 * i] = o.orientation.getX()[i];
    m[4 * i + 1] = o.orientation.getY()[i];
    m[4 * i + 2] = o.orientation.getZ()[i];
  }
  m[15] = 1;
  glMultMatrixd(m);
  glScaled(o.radius, o.radius, o.radius);
  glDisable(GL_CULL_FACE);
  glDisable(GL_BLEND);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDepthMask(GL_TRUE);
  glDepthRange(0, 1);
  glClearDepth(1);
  glDisable(GL_POLYGON_OFFSET_FILL);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  drawnTeapot.width = area[2];
  drawnTeapot.height = area[3];
  for (int pass = 0; pass < 2; pass++) {
    const GLuint program = teapotProgram(pass == 1);
    glUseProgram(program);
    glUniform3f(glGetUniformLocation(program, "L1"), float(teapotLights[0].x), float(teapotLights[0].y),
                float(teapotLights[0].z));
    glUniform3f(glGetUniformLocation(program, "L2"), float(teapotLights[1].x), float(teapotLights[1].y),
                float(teapotLights[1].z));
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSolidTeapot(1.0);
    std::vector<unsigned char>& out = pass == 0 ? drawnTeapot.facing : drawnTeapot.place;
    out.resize(size_t(area[2]) * area[3] * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(area[0], area[1], area[2], area[3], GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glUseProgram(0);
    glDeleteProgram(program);
  }
  glMatrixMode(GL_PROJECTION);
  glPopMatrix();
  glMatrixMode(GL_MODELVIEW);
  glPopMatrix();
  glUseProgram(GLuint(oldProgram));
  glPopAttrib();
}

}  // namespace

// Whether a point, in the units of GLUT's teapot (unit size, y up, the spout along +x),
// lies in one of the parts that stand out of its round, convex body, with room to
// spare: the knob, the lid, the spout, the handle. Only these shadow the body.
bool inTeapotPart(const Vector3d& q) {
  const double rho = std::sqrt(q.x * q.x + q.z * q.z);
  auto inBox = [&q](double x0, double x1, double y0, double y1, double z0, double z1) {
    return q.x >= x0 && q.x <= x1 && q.y >= y0 && q.y <= y1 && q.z >= z0 && q.z <= z1;
  };
  return (rho < 0.3 && q.y > 0.45 && q.y < 0.9) ||   // the knob
         (rho < 0.8 && q.y > 0.3 && q.y < 0.7) ||    // the lid, and the rim it sits in
         inBox(0.75, 1.75, -0.5, 0.8, -0.35, 0.35) ||  // the spout
         inBox(-1.65, -0.7, -0.6, 0.8, -0.2, 0.2);  // the handle
}

// Whether the ray from q along d passes one of those parts, in steps of 0.01.
bool passesTeapotPart(const Vector3d& q, const Vector3d& d) {
  for (double t = 0.01; t < 3; t += 0.01)
    if (inTeapotPart(q + d * t)) return true;
  return false;
}

// The teapot's own points, as the sphere's and the torus's: lying on its side, its
// spout down and its handle up, under two low lights from either side, the terminators
// run along its body face on to the eye. Every point seen of the body whose normal faces
// a light is reached by it, up to the terminator, where the facets themselves face
// away. Passed over: points of the other parts, and of the body where the ray towards
// the light passes one of them.
TEST(ExactVisibility, LitTeapotDoesNotShadowItself) {
  const double R = 0.55;
  const Vector3d c(0.45, 0.5, 0.6);
  PlacedObjects one({{c, R, Vector3d(0.8, 0.8, 0.8)}});
  Axes3d& onItsSide = mainObject->objects[0].orientation;
  onItsSide.x() = Vector3d(0, 0, 1);   // world x is the teapot's z
  onItsSide.y() = Vector3d(0, 1, 0);   // world y its y, up its axis
  onItsSide.z() = Vector3d(-1, 0, 0);  // world z its -x: the spout down
  const vec3 l1 = unit(0.1, 1, 0.3), l2 = unit(-0.1, -1, 0.3);
  teapotLights[0] = dvec(l1);
  teapotLights[1] = dvec(l2);
  frameHooks hooks;
  hooks.beforeSwap = castAndDrawTeapot;
  setFrameHooks(hooks);
  renderSnapshot(lights(l1, l2, 1));
  setFrameHooks(frameHooks());
  const exactAnswer& a = teapotAnswer;
  const teapotPicture& t = drawnTeapot;
  const Vector3d L[2] = {dvec(l1), dvec(l2)};
  ASSERT_EQ(t.width, a.width);
  ASSERT_EQ(t.height, a.height);
  int checked[2] = {0, 0}, nearTerminator[2] = {0, 0}, wrong[2] = {0, 0};
  for (int py = 0; py < a.height; py++)
    for (int px = 0; px < a.width; px++) {
      const unsigned char* f = &t.facing[(size_t(py) * t.width + px) * 4];
      const unsigned char* q = &t.place[(size_t(py) * t.width + px) * 4];
      if (f[2] == 0) continue;  // not the teapot
      const unsigned char bits = a.at(px, py);
      if (!(bits & exactCovered)) continue;  // an outline pixel rounded otherwise
      // The point in the teapot's own units.
      const Vector3d v((q[0] / 255.0 - 0.5) * 4, (q[1] / 255.0 - 0.5) * 4, (q[2] / 255.0 - 0.5) * 4);
      const Vector3d w = (v + Vector3d(0.5, 0.5, 0.7) - c) / R;
      const Vector3d inTeapot(-w.z, w.y, w.x);
      if (inTeapotPart(inTeapot)) continue;
      if (inTeapot.x * inTeapot.x + inTeapot.z * inTeapot.z < 0.8 * 0.8 && inTeapot.y < 0.45)
        continue;  // inside, seen past the lid
      for (int l = 0; l < 2; l++) {
        const double dotNL = (f[l] / 255.0 - 0.5) * 2;
        if (dotNL < 0.03) continue;
        if (passesTeapotPart(inTeapot, Vector3d(-L[l].z, L[l].y, L[l].x))) continue;
        checked[l]++;
        nearTerminator[l] += dotNL < 0.3;
        if (!(bits & exactReachesBit(l))) {
          wrong[l]++;
          if (wrong[l] <= 10)
            ADD_FAILURE() << "light " << l + 1 << " at " << px << ", " << py << ": N.L " << dotNL << ", teapot "
                          << inTeapot.x << ", " << inTeapot.y << ", " << inTeapot.z;
        }
      }
    }
  for (int l = 0; l < 2; l++) {
    EXPECT_GT(checked[l], 2000) << "light " << l + 1;
    EXPECT_GT(nearTerminator[l], 200) << "light " << l + 1;
    EXPECT_EQ(wrong[l], 0) << "light " << l + 1;
  }
}

// A ray that starts above the ground, does not go down and passes clear of a ball
// around every object is answered unblocked without being cast, and the rest may be
// cast in packets of neighbours: with either, both or neither, every bit is the one a
// cast of every ray on its own gives, and so is the error view's picture of "Shadow
// Volumes" (its flags, strengths and counts), for each shape, under lights high, low,
// level with the ground and below it, seen from above and from below the ground,
// still and with objects moved by hand (lifted onto another, turned, pushed against
// the view's edge).
TEST(ExactVisibility, RaysAnsweredWithoutCastingOrInPacketsAreThoseCastOneByOne) {
  struct setting {
    const char* what;
    int type;
    vec3 l1, l2;
    bool fromBelow, moved;
    int shadowed;  // the lights (bit 0 light 1) that must leave shadows in the view
  };
  const setting settings[] = {
      {"spheres, oblique lights", 0, unit(0.6, 0.2, 0.77), unit(-0.5, 0.4, 0.77), false, false, 3},
      {"teapots, overhead lights", 1, unit(0, 0, 1), unit(0, 0, 1), false, false, 3},
      {"tori, low lights", 2, unit(0.9, 0.1, 0.15), unit(-0.2, -0.95, 0.1), false, false, 3},
      {"planes, oblique lights", 3, unit(0.6, 0.2, 0.77), unit(-0.5, 0.4, 0.77), false, false, 3},
      {"tori, a light level with the ground", 2, unit(1, 0.3, 0), unit(-0.5, 0.4, 0.77), false, false, 2},
      {"spheres, a light below the ground", 0, unit(0.6, 0.2, 0.77), unit(0.3, 0.5, -0.2), false, false, 1},
      {"teapots seen from below the ground", 1, unit(0.6, 0.2, 0.77), unit(-0.5, 0.4, 0.77), true, false, 0},
      {"spheres moved by hand", 0, unit(0.6, 0.2, 0.77), unit(-0.5, 0.4, 0.77), false, true, 3},
      {"tori moved by hand", 2, unit(0.3, -0.5, 0.8), unit(-0.5, 0.4, 0.77), false, true, 3},
  };
  // The ways of casting: whether clear rays are skipped, whether the rest go in packets.
  // The last, neither, is the one the others are held to.
  const bool ways[4][2] = {{true, true}, {true, false}, {false, true}, {false, false}};
  harnessStart();
  const std::vector<drawObject> saved = mainObject->objects;
  for (const setting& c : settings) {
    SCOPED_TRACE(c.what);
    SnapshotOptions o = lights(c.l1, c.l2, c.type);
    o.technique = 4;
    o.errors = true;
    if (c.fromBelow) {
      o.setView = true;
      o.view = unit(0.2, 0.1, -1);
    }
    if (c.moved) {
      std::vector<drawObject>& objs = mainObject->objects;
      objs[2].center = objs[5].center + Vector3d(0, 0, objs[5].radius + objs[2].radius);
      objs[4].orientation.nudge(0.7, -0.4);
      objs[7].center.x = -0.4;
    }
    const std::vector<drawObject> placed = mainObject->objects;
    exactAnswer answers[4];
    errorPicture errors[4];
    for (int k = 0; k < 4; k++) {
      // Both kept answers made for other places first, for a fresh cast.
      for (double dz : {0.05, 0.1}) {
        mainObject->objects[1].center.z += dz;
        answerFor(o);
        mainObject->objects = placed;
      }
      exact_skips_clear_rays = ways[k][0];
      exact_ray_packets = ways[k][1];
      const exactStats before = exactVisibilityStats();
      answers[k] = answerFor(o);
      errors[k] = lastErrorPicture();
      const long skipped = exactVisibilityStats().skippedRays - before.skippedRays;
      const long packets = exactVisibilityStats().packets - before.packets;
      exact_skips_clear_rays = exact_ray_packets = true;
      SCOPED_TRACE(testing::Message() << "skipping " << ways[k][0] << ", packets " << ways[k][1]);
      if (ways[k][0])
        EXPECT_GT(skipped, 10000) << "no ray answered without casting";
      else
        EXPECT_EQ(skipped, 0);
      if (ways[k][1])
        EXPECT_GT(packets, 100) << "no packet cast";
      else
        EXPECT_EQ(packets, 0);
    }
    mainObject->objects = saved;
    const exactAnswer& cast = answers[3];
    const errorPicture& judged = errors[3];
    EXPECT_GT(judged.sides[0].falseShadows + judged.sides[0].missedShadows, 100);
    for (int l = 0; l < 2; l++) {
      if (!(c.shadowed & (1 << l))) continue;
      EXPECT_GT(std::count_if(cast.bits.begin(), cast.bits.end(),
                              [l](unsigned char b) { return (b & exactFacesBit(l)) && !(b & exactReachesBit(l)); }),
                300)
          << "light " << l + 1;
    }
    for (int k = 0; k < 3; k++) {
      SCOPED_TRACE(testing::Message() << "skipping " << ways[k][0] << ", packets " << ways[k][1]);
      ASSERT_EQ(answers[k].bits.size(), cast.bits.size());
      EXPECT_TRUE(answers[k].bits == cast.bits);
      EXPECT_TRUE(errors[k].bits == judged.bits);
      EXPECT_TRUE(errors[k].strength == judged.strength);
      const errorCounts &a = errors[k].sides[0], &b = judged.sides[0];
      EXPECT_EQ(a.reached, b.reached);
      EXPECT_EQ(a.away, b.away);
      EXPECT_EQ(a.unreached, b.unreached);
      EXPECT_EQ(a.falseShadows, b.falseShadows);
      EXPECT_EQ(a.missedShadows, b.missedShadows);
    }
  }
}
