// Lights with a size: the disc's sampling, and the exact penumbra of a sphere against
// the part of the light's disc that the sphere hides, worked out here from geometry.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/window/display.h"
#include "app/exact/exact_visibility.h"
#include "app/frame/error_view.h"
#include "app/harness/harness.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "app/techniques/map_filters.h"
#include "app/techniques/shadow_maps.h"
#include "app/scene/world.h"
#include "tests/support/placed_objects.h"
#include "tests/support/scene_geometry.h"

namespace {

const double kPi = 3.14159265358979323846;
double radians(double deg) { return deg * kPi / 180.0; }

// The samples of one pixel lie on the light's disc, not beyond it (a disc sampled as
// its square would reach 1.41 of its radius), and spread evenly over it: equal solid
// angles inside and outside the cap of 1/sqrt(2) of its radius.
TEST(DiscSampling, SamplesCoverTheDiscEvenlyAndNothingElse) {
  struct Case {
    double sizeDeg;
    float L[3];
  };
  for (const Case& c : {Case{5, {0, 0, 1}}, Case{20, {0.6f, 0.0f, 0.8f}}, Case{0.5, {0.0f, -0.6f, 0.8f}}}) {
    SCOPED_TRACE(c.sizeDeg);
    const float radius = float(radians(c.sizeDeg) / 2);
    // Perpendicular unit vectors, as any pair will do.
    float e1[3], e2[3];
    const double ax[3] = {c.L[0] == 0 ? 1.0 : 0.0, c.L[0] == 0 ? 0.0 : 1.0, 0.0};
    double p[3] = {c.L[1] * ax[2] - c.L[2] * ax[1], c.L[2] * ax[0] - c.L[0] * ax[2], c.L[0] * ax[1] - c.L[1] * ax[0]};
    const double m = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    for (int i = 0; i < 3; i++) e1[i] = float(p[i] / m);
    e2[0] = c.L[1] * e1[2] - c.L[2] * e1[1];
    e2[1] = c.L[2] * e1[0] - c.L[0] * e1[2];
    e2[2] = c.L[0] * e1[1] - c.L[1] * e1[0];
    const double inner = std::acos(1 - (1 - std::cos(double(radius))) / 2);  // half the cap's solid angle
    int inside = 0, quadrant[4] = {0, 0, 0, 0}, firstFour[4] = {0, 0, 0, 0};
    unsigned jitter = 12345;
    for (int k = 0; k < 256; k++) {
      jitter = jitter * 1103515245u + 12345u;
      const float u = float((jitter >> 8) & 0xffff) / 65536.0f, v = float((jitter >> 4) & 0xffff) / 65536.0f;
      float d[3];
      discDirection(k, u, v, c.L, e1, e2, radius, d);
      const double len = std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]);
      EXPECT_NEAR(len, 1.0, 1e-5);
      const double cosA = (d[0] * c.L[0] + d[1] * c.L[1] + d[2] * c.L[2]) / len;
      const double angle = std::acos(std::min(1.0, cosA));
      EXPECT_LE(angle, radius * 1.001 + 1e-6) << "sample " << k << " lies off the disc";
      inside += angle < inner;
      const double x = d[0] * e1[0] + d[1] * e1[1] + d[2] * e1[2], y = d[0] * e2[0] + d[1] * e2[1] + d[2] * e2[2];
      const int q = (x >= 0 ? 1 : 0) + (y >= 0 ? 2 : 0);
      quadrant[q]++;
      if (k < 4) firstFour[q]++;
    }
    // Stratified: each cell of the 16 x 16 grid once, so the counts are near exact.
    EXPECT_NEAR(inside, 128, 10);
    for (int q = 0; q < 4; q++) {
      EXPECT_NEAR(quadrant[q], 64, 6) << "quadrant " << q;
      EXPECT_EQ(firstFour[q], 1) << "the first four samples take one quarter each";
    }
  }
}

// The part of a light's disc (angular radius alpha around +z, evenly bright over its
// solid angle) that a sphere of radius r at c hides from the ground point g: by a
// fine midpoint grid over the cap, each direction hidden when it passes within r of c.
double visiblePart(const Vector3d& g, const Vector3d& c, double r, double alpha) {
  const Vector3d q = c - g;
  const double dist = q.mag();
  const double cosBeta = std::sqrt(std::max(0.0, 1 - (r / dist) * (r / dist)));
  const Vector3d toC = q * (1 / dist);
  const int rings = 96, around = 192;
  const double oneMinusCosAlpha = 1 - std::cos(alpha);
  int hidden = 0;
  for (int i = 0; i < rings; i++) {
    const double cosT = 1 - (i + 0.5) / rings * oneMinusCosAlpha;  // equal solid angle per ring
    const double sinT = std::sqrt(1 - cosT * cosT);
    for (int j = 0; j < around; j++) {
      const double phi = (j + 0.5) / around * 2 * kPi;
      const Vector3d d(sinT * std::cos(phi), sinT * std::sin(phi), cosT);
      hidden += d.dot(toC) > cosBeta;
    }
  }
  return 1.0 - double(hidden) / double(rings * around);
}

exactAnswer lastAnswer;
void castWholeArea() {
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);
  lastAnswer = exactVisibility(*mainObject, area[0], area[1], area[2], area[3]);
}

// The answer of a still scene, refined frame by frame to its full count of rays.
exactAnswer refinedAnswer(const SnapshotOptions& o) {
  frameHooks hooks;
  hooks.beforeSwap = castWholeArea;
  setFrameHooks(hooks);
  for (int i = 0; i < 100; i++) {
    renderSnapshot(o);
    if (lastAnswer.rays >= exactRaysTarget) break;
  }
  setFrameHooks(frameHooks());
  return lastAnswer;
}

// A sphere high above the ground under both lights straight overhead, each a disc of
// 10 degrees: at every ground pixel near the sphere's foot each light's fraction lies
// between the part of the disc the sphere through the facets' vertices leaves and the
// part the sphere touching the flattest facets (0.88 of the radius) leaves, within
// three standard errors of 256 rays; 0 deep in the umbra, 1 beyond the penumbra.
TEST(ExactPenumbra, SphereHidesThePartOfTheDiscItCovers) {
  const Vector3d c(-1.0, 1.5, 0.6);
  const double r = 0.12, inscribed = 0.88;
  const double sizeDeg = 10, alpha = radians(sizeDeg / 2);
  PlacedObjects one({{c, r, Vector3d(0.5, 0.5, 0.5)}});
  SnapshotOptions o;
  o.technique = 0;
  o.lightSize = float(sizeDeg);
  const exactAnswer a = refinedAnswer(o);
  ASSERT_EQ(a.rays, exactRaysTarget);
  const scenetest::DefaultCamera cam{a.width, a.height};
  int umbra = 0, penumbra = 0, outside = 0, beyond3sigma = 0;
  for (int py = 0; py < a.height; py++)
    for (int px = 0; px < a.width; px++) {
      const Vector3d g = cam.groundAt(px, py);
      const Vector3d foot(c.x, c.y, 0);
      if ((g - foot).mag() > 0.35) continue;
      if (scenetest::distToSegment(c, cam.eye(), g) < r * 1.02 + 0.01) continue;  // the sphere's pixels
      ASSERT_TRUE(a.at(px, py) & exactCovered);
      const double least = visiblePart(g, c, r, alpha), most = visiblePart(g, c, r * inscribed, alpha);
      const double tolLeast = 3 * std::sqrt(least * (1 - least) / a.rays);
      const double tolMost = 3 * std::sqrt(most * (1 - most) / a.rays);
      for (int l = 0; l < 2; l++) {
        const float f = a.fraction(px, py, l);
        if (most == 0) {
          umbra++;
          EXPECT_EQ(f, 0.0f) << "in the umbra at " << px << ", " << py;
        } else if (least == 1) {
          outside++;
          EXPECT_EQ(f, 1.0f) << "beyond the penumbra at " << px << ", " << py;
        } else {
          penumbra++;
          beyond3sigma += f < least - tolLeast - 0.5 / a.rays || f > most + tolMost + 0.5 / a.rays;
        }
      }
    }
  EXPECT_GT(umbra, 100);
  EXPECT_GT(penumbra, 1000);
  EXPECT_GT(outside, 1000);
  // Three standard errors: a few in a thousand at most by chance.
  EXPECT_LE(beyond3sigma, penumbra * 3 / 1000) << "of " << penumbra;
}

// How many bytes of two pictures of one size differ.
int differingBytes(const SnapshotImage& a, const SnapshotImage& b) {
  int differ = 0;
  for (size_t i = 0; i < a.rgba.size(); i++) differ += a.rgba[i] != b.rgba[i];
  return differ;
}

// How far each pixel of a picture drawn with both lights overhead is into its shadow:
// 0 where lit as in `none` (the same scene without shadows), 1 where both lights' terms
// are gone (0.1 of the 0.9 left), from the brightest channel.
double shadowDepth(const SnapshotImage& img, const SnapshotImage& none, int px, int py) {
  double lit = 0, shown = 0;
  for (int c = 0; c < 3; c++)
    if (none.at(px, py, c) > lit) {
      lit = none.at(px, py, c);
      shown = img.at(px, py, c);
    }
  return lit > 0 ? (lit - shown) / (lit * 0.8 / 0.9) : 0;
}

// Pixels of the ground within `reach` of the foot of a sphere at c whose shadow is
// partial: neither lit nor wholly shadowed, by a margin of 0.1. Only on the side of the
// foot towards the point below the eye, within 35 degrees, which the sphere hides from
// the eye at no height: the count grows with the width of the penumbra alone.
int penumbraPixels(const SnapshotImage& img, const SnapshotImage& none, const Vector3d& c, double r, double reach) {
  const scenetest::DefaultCamera cam{img.width, img.height};
  const Vector3d foot(c.x, c.y, 0), towardsEye = (Vector3d(0.5, 0.5, 0) - foot).dir();
  int n = 0;
  for (int py = 0; py < img.height; py++)
    for (int px = 0; px < img.width; px++) {
      const Vector3d g = cam.groundAt(px, py);
      if ((g - foot).mag() > reach || (g - foot).mag() < 1e-6) continue;
      if ((g - foot).dir().dot(towardsEye) < std::cos(35 * kPi / 180)) continue;
      if (scenetest::distToSegment(c, cam.eye(), g) < r * 1.02 + 0.01) continue;
      const double d = shadowDepth(img, none, px, py);
      n += d > 0.1 && d < 0.9;
    }
  return n;
}

// "PCSS" with both lights overhead, on two spheres at different heights: the penumbra
// grows with the height above the ground and with the light's size; at size 0 the
// picture is that of "Off" within rounding.
TEST(FilteredMaps, PcssPenumbraGrowsWithHeightAndLightSize) {
  const Vector3d low(-0.9, 1.2, 0.35), high(1.1, -0.9, 1.0);
  const double r = 0.12;
  PlacedObjects two({{low, r, Vector3d(0.6, 0.6, 0.6)}, {high, r, Vector3d(0.6, 0.6, 0.6)}});
  auto draw = [](int technique, int filter, float size) {
    SnapshotOptions o;
    o.technique = technique;
    o.filter = filter;
    o.lightSize = size;
    return renderSnapshot(o);
  };
  const SnapshotImage none = draw(0, filterOff, 0);
  for (int technique : {5, 6}) {
    SCOPED_TRACE(technique);
    const SnapshotImage off = draw(technique, filterOff, 0), pcss0 = draw(technique, filterPcss, 0);
    int differ = 0;
    for (size_t i = 0; i < off.rgba.size(); i++) differ += std::abs(int(off.rgba[i]) - int(pcss0.rgba[i])) > 1;
    EXPECT_EQ(differ, 0) << "at size 0 PCSS is the hard lookup";
    // Off has next to no partial pixels, whatever the size.
    const SnapshotImage off5 = draw(technique, filterOff, 5);
    EXPECT_LT(penumbraPixels(off5, none, high, r, 0.45), 60);
    const SnapshotImage pcss5 = draw(technique, filterPcss, 5), pcss10 = draw(technique, filterPcss, 10);
    const int low5 = penumbraPixels(pcss5, none, low, r, 0.45), high5 = penumbraPixels(pcss5, none, high, r, 0.45);
    const int low10 = penumbraPixels(pcss10, none, low, r, 0.45), high10 = penumbraPixels(pcss10, none, high, r, 0.45);
    EXPECT_GT(high5, low5 * 3 / 2) << "higher, wider";
    EXPECT_GT(high10, high5 * 3 / 2) << "larger light, wider";
    EXPECT_GT(low10, low5 * 3 / 2) << "larger light, wider";
    EXPECT_GT(low5, 30);
  }
}

// The bounds of each map decide a point only where every tap would have answered the
// same: drawn with them and with every point running its taps, the pictures are the
// same, for both filters, on each shape, at the three resolutions, under overhead and
// oblique lights, with small and large lights.
TEST(FilteredMaps, BoundsDecideOnlyPointsWhoseTapsAllAgree) {
  struct Case {
    int type, resolution;
    bool oblique;
    float size;
  };
  const Case cases[] = {{0, 0, false, 5}, {0, 2, true, 20}, {1, 0, true, 2}, {1, 1, false, 20}, {2, 0, true, 5},
                        {2, 2, false, 2}};
  for (int filter : {filterPcf, filterPcss})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << "filter " << filter << " type " << c.type << " resolution "
                                      << c.resolution << (c.oblique ? " oblique" : " overhead") << " size " << c.size);
      SnapshotOptions o;
      o.technique = techniqueIndex("Shadow Maps");
      o.filter = filter;
      o.type = c.type;
      o.resolution = c.resolution;
      o.lightSize = c.size;
      if (c.oblique) {
        o.setLight1 = o.setLight2 = true;
        o.light1 = vec3(0.5f, 0.3f, 0.8f).dir();
        o.light2 = vec3(-0.45f, 0.5f, 0.75f).dir();
      }
      const SnapshotImage bounded = renderSnapshot(o);
      map_filter_bounds = false;
      const SnapshotImage tapped = renderSnapshot(o);
      map_filter_bounds = true;
      ASSERT_EQ(bounded.rgba.size(), tapped.rgba.size());
      EXPECT_EQ(differingBytes(bounded, tapped), 0);
    }
}

// Lights pointing the same way have their maps drawn alike: their filter maps are made
// once and, where both lights' shadows are drawn, each point's lookups too. Drawn so and
// with every light on its own, the pictures are the same: each filter, on each shape, at
// the three resolutions, small and large lights, and in the error view, which draws each
// light's shadows alone (the maps shared, the lookups not).
TEST(FilteredMaps, LightsAtOnePlaceShareTheirMapsAndLookupsUnchanged) {
  struct Case {
    int filter, type, resolution;
    float size;
    bool errors;
  };
  const Case cases[] = {{filterPcf, 0, 0, 5, false},  {filterPcf, 1, 1, 20, false}, {filterPcf, 0, 0, 2, true},
                        {filterPcss, 0, 0, 5, false}, {filterPcss, 2, 2, 2, false}, {filterPcss, 3, 0, 20, false},
                        {filterVsm, 0, 0, 5, false},  {filterVsm, 1, 2, 20, false}, {filterVsm, 2, 1, 2, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << c.filter << " type " << c.type << " resolution " << c.resolution
                                    << " size " << c.size << (c.errors ? " errors" : ""));
    SnapshotOptions o;
    o.technique = techniqueIndex("Shadow Maps");
    o.filter = c.filter;
    o.type = c.type;
    o.resolution = c.resolution;
    o.lightSize = c.size;
    o.errors = c.errors;
    o.setLight1 = o.setLight2 = true;
    o.light1 = o.light2 = vec3(0.3f, -0.2f, 0.9f).dir();
    const SnapshotImage shared = renderSnapshot(o);
    map_filter_shared_maps = false;
    errorViewForget();  // the error view keeps its picture while nothing it knows of changes
    const SnapshotImage apart = renderSnapshot(o);
    map_filter_shared_maps = true;
    ASSERT_EQ(shared.rgba.size(), apart.rgba.size());
    EXPECT_EQ(differingBytes(shared, apart), 0);
  }
}

// While a filter reads light 1's map for both lights, light 2's is not drawn; when the
// lights' lookups part again, it is drawn for the scene as it is by then. The program's
// objects drawn with "Off", then "PCF"; three balls placed and drawn with "PCF" (every
// frame of it sharing the map), then "Off": the picture is the one drawn with both maps
// made afresh.
TEST(FilteredMaps, LightTwosMapIsDrawnAgainForTheSceneAfterSharing) {
  SnapshotOptions o;
  o.technique = techniqueIndex("Shadow Maps");
  o.lightSize = 5;
  renderSnapshot(o);  // both maps of the program's own objects
  o.filter = filterPcf;
  renderSnapshot(o);
  PlacedObjects moved({{Vector3d(0.2, 0.1, 0.6), 0.2, Vector3d(0.8, 0.3, 0.3)},
                       {Vector3d(-0.4, 0.3, 0.4), 0.15, Vector3d(0.3, 0.8, 0.3)},
                       {Vector3d(0.1, -0.5, 0.9), 0.25, Vector3d(0.3, 0.3, 0.8)}});
  renderSnapshot(o);
  o.filter = filterOff;
  const SnapshotImage after = renderSnapshot(o);
  keep_unchanged_maps = false;
  const SnapshotImage fresh = renderSnapshot(o);
  keep_unchanged_maps = true;
  ASSERT_EQ(after.rgba.size(), fresh.rgba.size());
  EXPECT_EQ(differingBytes(after, fresh), 0);
}

// "PCSS" under a large light finds the blockers of the penumbra's outer half, where the
// light's centre is seen but the sphere hides part of its disc: the search covers the
// disc's footprint at the receiver, not a fixed patch around the point. A high ball
// under both lights overhead, each a disc of 20 degrees: on the ground where the ball's
// edge, seen from the point, lies between 0.15 and 0.5 of the disc's radius from its
// centre, at least a sixth of each disc is hidden; the picture must be darker there
// than the point lights' lit ground.
TEST(FilteredMaps, PcssFindsTheBlockersOfTheOuterPenumbraOfALargeLight) {
  const Vector3d c(0.3, -0.3, 1.1);
  const double r = 0.25, alpha = radians(10);
  PlacedObjects one({{c, r, Vector3d(0.6, 0.6, 0.6)}});
  const SnapshotImage none = renderSnapshot(SnapshotOptions());
  SnapshotOptions o;
  o.filter = filterPcss;
  o.lightSize = 20;
  for (int technique : {5, 6}) {
    SCOPED_TRACE(technique);
    o.technique = technique;
    const SnapshotImage img = renderSnapshot(o);
    const scenetest::DefaultCamera cam{img.width, img.height};
    const Vector3d foot(c.x, c.y, 0), towardsEye = (Vector3d(0.5, 0.5, 0) - foot).dir();
    int band = 0, darkened = 0;
    for (int py = 0; py < img.height; py++)
      for (int px = 0; px < img.width; px++) {
        const Vector3d g = cam.groundAt(px, py);
        if ((g - foot).mag() < 1e-6 || (g - foot).dir().dot(towardsEye) < std::cos(35 * kPi / 180)) continue;
        if (scenetest::distToSegment(c, cam.eye(), g) < r * 1.02 + 0.01) continue;
        const Vector3d toC = c - g;
        const double theta = std::acos(toC.z / toC.mag()), beta = std::asin(r / toC.mag());
        if (theta - beta < 0.15 * alpha || theta - beta > 0.5 * alpha) continue;
        band++;
        darkened += shadowDepth(img, none, px, py) > 0.05;
      }
    EXPECT_GT(band, 200);
    EXPECT_GT(darkened, band * 8 / 10) << "of " << band;
  }
}

// "VSM" bleeds light where the shadows of two blockers at different heights overlap: a
// high ball's map footprint ends across a low ball's, and across the blur of the step
// between their depths the variance is large and Chebyshev's bound lets light through
// onto ground that both shadow, a lighter band inside the exact umbra (lights overhead,
// 10 degrees). Its reduction turns that faint light back into shadow.
exactAnswer umbraAnswer;
void holdUmbra() {
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);
  umbraAnswer = exactVisibility(*mainObject, area[0], area[1], area[2], area[3]);
}

TEST(FilteredMaps, VsmBleedsLightWhereShadowsOverlapAndItsReductionShrinksIt) {
  // Both lights 30 degrees towards +x: the high ball's shadow falls far to its -x side,
  // across the middle of the low ball's, away from where either ball hides the ground.
  const Vector3d high(1.4, 0.3, 1.2), low(0.59, 0.3, 0.4);
  PlacedObjects two({{high, 0.3, Vector3d(0.6, 0.6, 0.6)}, {low, 0.12, Vector3d(0.6, 0.6, 0.6)}});
  SnapshotOptions o;
  o.technique = techniqueIndex("None");
  o.lightSize = 10;
  o.setLight1 = o.setLight2 = true;
  o.light1 = o.light2 = vec3(0.5f, 0.0f, 0.866f).dir();
  o.compare = compareExact;  // the exact answer refined to its full count, held by the hook
  frameHooks hooks;
  hooks.beforeSwap = holdUmbra;
  setFrameHooks(hooks);
  renderSnapshot(o);
  setFrameHooks(frameHooks());
  o.compare = 0;
  const SnapshotImage none = renderSnapshot(o);
  ASSERT_EQ(umbraAnswer.width, none.width);
  ASSERT_EQ(umbraAnswer.rays, exactRaysTarget);
  o.technique = techniqueIndex("Shadow Maps");
  o.filter = filterVsm;
  int umbraPixels = 0;
  auto lighterInUmbra = [&](float reduction) {
    vsm_bleeding_reduction = reduction;
    const SnapshotImage img = renderSnapshot(o);
    vsm_bleeding_reduction = vsmBleedingReduction;
    const scenetest::DefaultCamera cam{img.width, img.height};
    int umbra = 0, lighter = 0;
    for (int py = 0; py < img.height; py++)
      for (int px = 0; px < img.width; px++) {
        // Ground where neither light's disc is seen at all.
        const Vector3d g = cam.groundAt(px, py);
        if (scenetest::distToSegment(high, cam.eye(), g) < 0.3 * 1.02 + 0.01) continue;
        if (scenetest::distToSegment(low, cam.eye(), g) < 0.12 * 1.02 + 0.01) continue;
        if (!(umbraAnswer.at(px, py) & exactCovered)) continue;
        if (umbraAnswer.fraction(px, py, 0) > 0 || umbraAnswer.fraction(px, py, 1) > 0) continue;
        if (!(umbraAnswer.at(px, py) & exactFaces1)) continue;
        umbra++;
        lighter += shadowDepth(img, none, px, py) < 0.85;
      }
    umbraPixels = umbra;
    return lighter;
  };
  const int bled = lighterInUmbra(0), reduced = lighterInUmbra(vsmBleedingReduction);
  EXPECT_GT(umbraPixels, 500);
  EXPECT_GT(bled, 60) << "no light bleeding to reduce";
  EXPECT_LT(bled, umbraPixels / 2) << "not a band but the whole umbra";
  EXPECT_LT(reduced * 3, bled) << "the reduction leaves " << reduced << " of " << bled;
  // The plain lookup has no such band.
  o.filter = filterOff;
  EXPECT_LT(lighterInUmbra(0), 10);
}

// The lights of the error view's tests: some 40 degrees off the vertical, on opposite
// sides, so that shadows fall on the ground and on other objects.
SnapshotOptions obliqueErrors(int technique, int type, float size) {
  SnapshotOptions o;
  o.technique = technique;
  o.type = type;
  o.lightSize = size;
  o.setLight1 = o.setLight2 = true;
  o.light1 = vec3(0.6f, 0.2f, 0.77f).dir();
  o.light2 = vec3(-0.5f, 0.4f, 0.77f).dir();
  o.errors = true;
  return o;
}

errorCounts errorsOf(const SnapshotOptions& o, int side = 0) {
  renderSnapshot(o);
  return lastErrorPicture().sides[side];
}

// A technique read shadowed or not, with point-like lights: each pixel's light is all
// or nothing, so the light sums are the pixel counts, and the figures today's.
TEST(GradedErrors, ShadowedOrNotWithPointLightsCountsWholePixels) {
  for (int t = 0; t < techniqueCount; t++) {
    if (techniqueTable[t].gradedReadout) continue;
    SCOPED_TRACE(techniqueTable[t].name);
    const errorCounts c = errorsOf(obliqueErrors(t, 0, 0));
    EXPECT_EQ(c.lit, double(c.reached + c.away));
    EXPECT_EQ(c.blocked, double(c.unreached));
    EXPECT_EQ(c.falseLight, double(c.falseShadows));
    EXPECT_EQ(c.missedLight, double(c.missedShadows));
    EXPECT_EQ(c.falsePercent(), c.reached + c.away ? 100.0 * double(c.falseShadows) / double(c.reached + c.away) : 0);
    EXPECT_EQ(c.missedPercent(), c.unreached ? 100.0 * double(c.missedShadows) / double(c.unreached) : 0);
  }
}

// "Shadow Maps" at Low: along the faded edge of the map's square, and wherever the
// driver's filtering blends a texel's comparisons, the picture is lighter than the
// exact one without being wholly lit. Read graded, every pixel at least 10 grey
// levels lighter than the exact picture (the lit scene less each light's term where
// the light does not reach) is a missed shadow, tinted.
exactAnswer heldAnswer;
std::vector<float> heldTerms;
void holdExact() {
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);
  heldAnswer = exactVisibility(*mainObject, area[0], area[1], area[2], area[3]);
  heldTerms.resize(2 * size_t(area[2]) * size_t(area[3]));
  exactLightTerms(area[0], area[1], area[2], area[3], heldTerms.data());
}

TEST(GradedErrors, MapsAtLowTintTheirLighterEdgesAsMissed) {
  SnapshotOptions o = obliqueErrors(techniqueIndex("Shadow Maps"), 0, 0);
  o.resolution = 2;  // "Low"
  o.errors = false;
  SnapshotOptions lit = o;
  lit.technique = techniqueIndex("None");
  const SnapshotImage none = renderSnapshot(lit);
  frameHooks hooks;
  hooks.beforeSwap = holdExact;
  setFrameHooks(hooks);
  const SnapshotImage shown = renderSnapshot(o);
  setFrameHooks(frameHooks());
  o.errors = true;
  renderSnapshot(o);
  const errorPicture& p = lastErrorPicture();
  ASSERT_EQ(p.width, shown.width);
  ASSERT_EQ(heldAnswer.width, shown.width);
  ASSERT_EQ(none.width, shown.width);
  int lighter = 0, tinted = 0;
  for (int y = 0; y < shown.height; y++)
    for (int x = 0; x < shown.width; x++) {
      const size_t i = size_t(y) * shown.width + x;
      const unsigned char bits = heldAnswer.at(x, y);
      if (!(bits & exactCovered)) continue;
      // The exact picture in the lit scene's brightest channel: less each term the
      // exact answer says does not reach.
      int c = 0;
      for (int k = 1; k < 3; k++)
        if (none.at(x, y, k) > none.at(x, y, c)) c = k;
      double exact = 255.0 * none.at(x, y, c);
      for (int l = 0; l < 2; l++)
        if ((bits & exactFacesBit(l)) && !(bits & exactReachesBit(l))) exact -= heldTerms[2 * i + l];
      if (255.0 * shown.at(x, y, c) - exact < 10) continue;
      lighter++;
      tinted += (p.at(x, y) & (errorMissed1 | errorMissed2)) != 0;
    }
  EXPECT_GT(lighter, 500);
  EXPECT_EQ(tinted, lighter) << "lighter by 10 levels or more, yet not tinted as missed";
}

// What the geometry guarantees at a light size of 5 degrees, with margins: the exact
// answer is right against itself; the hard techniques, whose shadows stay sharp, are
// further from the true penumbra than from the point lights' shadows; "PCSS", whose
// penumbra widens with the blockers' height as the true one does, is nearer the exact
// penumbra than the plain lookup.
TEST(GradedErrors, OrderingsOfTheTechniquesAtFiveDegrees) {
  const int maps = techniqueIndex("Shadow Maps"), volumes = techniqueIndex("Shadow Volumes"),
            projected = techniqueIndex("Projected (stencil)");
  for (int type : {0, 1}) {
    SCOPED_TRACE(model_mode_names[type]);
    SnapshotOptions self = obliqueErrors(0, type, 5);
    self.compare = compareExact;
    const errorCounts exact = errorsOf(self, 1);
    EXPECT_LT(exact.falsePercent(), 0.5);
    EXPECT_LT(exact.missedPercent(), 0.5);
    auto wrong = [&](int technique, float size, int filter) {
      SnapshotOptions o = obliqueErrors(technique, type, size);
      o.filter = filter;
      return errorsOf(o).wrongPercent();
    };
    const double off0 = wrong(maps, 0, filterOff), off5 = wrong(maps, 5, filterOff);
    EXPECT_GT(off5, off0 + 2);
    EXPECT_LT(wrong(maps, 5, filterPcss), off5 - 2);
    // The planar shadows are on the ground only: judged there, where the ray cast's
    // surface is at height 0 facing up.
    auto wrongOnGround = [&](float size) {
      frameHooks hooks;
      hooks.beforeSwap = castWholeArea;
      setFrameHooks(hooks);
      renderSnapshot(obliqueErrors(projected, type, size));
      setFrameHooks(frameHooks());
      const errorPicture& p = lastErrorPicture();
      EXPECT_EQ(p.width, lastAnswer.width);
      EXPECT_EQ(p.height, lastAnswer.height);
      if (p.width != lastAnswer.width || p.height != lastAnswer.height ||
          lastAnswer.starts.size() < 6u * p.width * p.height)
        return 0.0;
      double wrongLight = 0;
      long ground = 0;
      for (int py = 0; py < p.height; py++)
        for (int px = 0; px < p.width; px++) {
          const size_t i = static_cast<size_t>(py) * p.width + px;
          const float* s = &lastAnswer.starts[6 * i];
          if (std::abs(s[2]) > 0.01f || s[5] < 0.99f) continue;
          ground++;
          wrongLight += (p.strength[2 * i] + p.strength[2 * i + 1]) / 255.0;
        }
      EXPECT_GT(ground, p.width * p.height / 4);
      return ground > 0 ? 100.0 * wrongLight / ground : 0.0;
    };
    const double ground0 = wrongOnGround(0), ground5 = wrongOnGround(5);
    EXPECT_GT(ground5, ground0 + 1) << "per hundred ground pixels: " << ground0 << " at 0 degrees";
    if (type == 0) {
      EXPECT_GT(wrong(volumes, 5, filterOff), wrong(volumes, 0, filterOff) + 2);
    }
  }
}

}  // namespace
