// Exact visibility against geometry worked out by hand: shadows of placed objects on
// the ground and on themselves, from the default camera looking straight down.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/window/display.h"
#include "app/exact/exact_visibility.h"
#include "app/harness/harness.h"
#include "app/harness/harness_options.h"
#include "app/settings/settings.h"
#include "app/frame/split_view.h"
#include "app/settings/technique_table.h"
#include "app/scene/world.h"
#include "tests/support/placed_objects.h"
#include "tests/support/scene_geometry.h"

namespace {

vec3 unit(double x, double y, double z) {
  double m = std::sqrt(x * x + y * y + z * z);
  return vec3(float(x / m), float(y / m), float(z / m));
}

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

struct EllipseCase {
  const char* what;
  Vector3d centre;
  double radius;
  vec3 light1, light2;
};

// One sphere above the ground: on the ground, each light's shadow is the ellipse
// where the ray towards that light passes within the sphere's radius of its centre.
// Inside the smaller ellipse of the facets' inscribed sphere the light must not
// reach; outside the larger one it must.
TEST(ExactVisibility, SphereCastsTheEllipseOfEachLight) {
  const EllipseCase cases[] = {
      {"oblique lights", Vector3d(0.5, 0.5, 0.6), 0.15, unit(0.6, 0.3, 0.75), unit(-0.5, 0.45, 0.7)},
      // High and far out, so that the eye sees the ground below it.
      {"one light overhead", Vector3d(-1.8, 1.8, 1.2), 0.2, unit(0, 0, 1), unit(-0.3, 0.7, 0.5)},
      {"beyond the maps' square", Vector3d(3.2, -1.0, 0.5), 0.15, unit(-0.4, 0.2, 0.8), unit(0.2, 0.5, 0.7)},
  };
  for (const EllipseCase& t : cases) {
    SCOPED_TRACE(t.what);
    PlacedObjects one({{t.centre, t.radius, Vector3d(0.5, 0.5, 0.5)}});
    const exactAnswer a = answerFor(lights(t.light1, t.light2));
    ASSERT_GT(a.width, 0);
    const scenetest::DefaultCamera cam{a.width, a.height};
    const Vector3d L[2] = {dvec(t.light1), dvec(t.light2)};
    int shadowed[2] = {0, 0}, lit[2] = {0, 0}, wrong[2] = {0, 0};
    for (int py = 0; py < a.height; py++)
      for (int px = 0; px < a.width; px++) {
        const Vector3d g = cam.groundAt(px, py);
        // Pixels where the sphere, or its outline, may be seen are not the ground's.
        if (scenetest::distToSegment(t.centre, cam.eye(), g) < t.radius * 1.02 + 0.01) continue;
        const unsigned char bits = a.at(px, py);
        ASSERT_TRUE(bits & exactCovered) << px << ", " << py;
        for (int l = 0; l < 2; l++) {
          ASSERT_TRUE(bits & exactFacesBit(l));  // the ground faces both lights
          const double miss = rayMiss(g, L[l], t.centre);
          const bool reaches = bits & exactReachesBit(l);
          if (miss < t.radius * kInscribed - 0.002) {
            shadowed[l]++;
            wrong[l] += reaches;
          } else if (miss > t.radius + 0.002) {
            lit[l]++;
            wrong[l] += !reaches;
          }
        }
      }
    for (int l = 0; l < 2; l++) {
      EXPECT_GT(shadowed[l], 300) << "light " << l + 1;
      EXPECT_GT(lit[l], 100000) << "light " << l + 1;
      EXPECT_EQ(wrong[l], 0) << "light " << l + 1;
    }
  }
}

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
  for (int l = 0; l < 2; l++) {
    EXPECT_GT(nearTerminator[l], 500) << "light " << l + 1;
    EXPECT_GT(facingAway[l], 1000) << "light " << l + 1;
  }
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

// Nothing of exact visibility runs, Embree included, until "Exact" is compared.
TEST(ExactVisibility, NotStartedByAnyTechniqueOrOtherSplitView) {
  if (exactVisibilityStarted()) GTEST_SKIP() << "started by an earlier test of this process";
  for (int t = 0; t < techniqueCount; t++)
    for (int compare = 0; compare < compareExact; compare++) {
      SnapshotOptions o = lights(unit(0.6, 0.3, 0.75), unit(-0.5, 0.45, 0.7));
      o.technique = t;
      o.compare = compare;
      o.width = 300;
      o.height = 400;
      renderSnapshot(o);
    }
  EXPECT_FALSE(exactVisibilityStarted());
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
