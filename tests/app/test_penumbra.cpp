// Lights with a size: the disc's sampling, and the exact penumbra of a sphere against
// the part of the light's disc that the sphere hides, worked out here from geometry.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/display.h"
#include "app/exact/exact_visibility.h"
#include "app/harness/harness.h"
#include "app/settings.h"
#include "app/world.h"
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

}  // namespace
