// The rotation balls' arithmetic on its own: no window, no GL.
#include "glui/arcball.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

struct V3 {
  double x, y, z;
};

V3 apply(const double r[3][3], V3 v) {
  return {r[0][0] * v.x + r[0][1] * v.y + r[0][2] * v.z, r[1][0] * v.x + r[1][1] * v.y + r[1][2] * v.z,
          r[2][0] * v.x + r[2][1] * v.y + r[2][2] * v.z};
}

V3 unit(V3 v) {
  double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return {v.x / n, v.y / n, v.z / n};
}

// Good to well within float precision, which is what the panel and pictures keep.
void expect_rotation(const double r[3][3]) {
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double d = r[0][a] * r[0][b] + r[1][a] * r[1][b] + r[2][a] * r[2][b];
      EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 1e-7) << "columns " << a << ", " << b;
    }
  double det = r[0][0] * (r[1][1] * r[2][2] - r[2][1] * r[1][2]) - r[0][1] * (r[1][0] * r[2][2] - r[2][0] * r[1][2]) +
               r[0][2] * (r[1][0] * r[2][1] - r[2][0] * r[1][1]);
  EXPECT_NEAR(det, 1.0, 1e-7);
}

TEST(RotationTaking, TakesOneDirectionToTheOtherByTheShortestTurn) {
  struct Case {
    V3 from, to;
  };
  // Unit and non-unit lengths, near-equal and near-opposite directions.
  const Case cases[] = {
      {{0, 0, 1}, {1, 0, 0}},    {{0, 0, 1}, {0.3, 0.2, 1}},    {{1, 2, 3}, {-3, 0.5, 2}},
      {{0, 0, 2}, {0, 1e-9, 1}}, {{0, 1, 0}, {1e-4, -1, 1e-4}}, {{0.6, 0.8, 0}, {0, 0, -5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.to.x) + "," + std::to_string(c.to.y) + "," + std::to_string(c.to.z));
    const double from[3] = {c.from.x, c.from.y, c.from.z}, to[3] = {c.to.x, c.to.y, c.to.z};
    double r[3][3];
    EXPECT_TRUE(arcball::rotation_taking(from, to, r));
    expect_rotation(r);
    V3 got = apply(r, unit(c.from)), want = unit(c.to);
    EXPECT_NEAR(got.x, want.x, 1e-7);
    EXPECT_NEAR(got.y, want.y, 1e-7);
    EXPECT_NEAR(got.z, want.z, 1e-7);
    // The shortest turn is about from x to: that axis stays where it is.
    V3 f = unit(c.from), t = unit(c.to);
    V3 axis = {f.y * t.z - f.z * t.y, f.z * t.x - f.x * t.z, f.x * t.y - f.y * t.x};
    if (std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z) > 1e-6) {
      V3 a = apply(r, axis);
      EXPECT_NEAR(a.x, axis.x, 1e-7);
      EXPECT_NEAR(a.y, axis.y, 1e-7);
      EXPECT_NEAR(a.z, axis.z, 1e-7);
    }
  }
}

TEST(RotationTaking, OppositeDirectionsGiveAHalfTurn) {
  // z to -z turns half-way about x, as the pictures of a light from below expect.
  const double z[3] = {0, 0, 1}, down[3] = {0, 0, -1};
  double r[3][3];
  EXPECT_TRUE(arcball::rotation_taking(z, down, r));
  const double want[3][3] = {{1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) EXPECT_EQ(r[i][j], want[i][j]) << i << "," << j;
  // Along y the axis cannot be from x y: still a proper half turn onto the opposite.
  const double y[3] = {0, 3, 0}, minus_y[3] = {0, -1, 0};
  EXPECT_TRUE(arcball::rotation_taking(y, minus_y, r));
  expect_rotation(r);
  EXPECT_NEAR(apply(r, {0, 1, 0}).y, -1.0, 1e-12);
}

TEST(RotationTaking, NothingToTurnGivesTheIdentity) {
  const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
  struct Case {
    const char* what;
    V3 from, to;
  };
  const Case cases[] = {{"same direction", {0, 0, 1}, {0, 0, 7}},
                        {"zero target", {0, 0, 1}, {0, 0, 0}},
                        {"zero source", {0, 0, 0}, {1, 0, 0}},
                        {"infinite", {0, 0, 1}, {inf, 0, 0}},
                        {"not a number", {0, 0, 1}, {nan, 0, 1}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double from[3] = {c.from.x, c.from.y, c.from.z}, to[3] = {c.to.x, c.to.y, c.to.z};
    double r[3][3];
    EXPECT_FALSE(arcball::rotation_taking(from, to, r));
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) EXPECT_EQ(r[i][j], i == j ? 1.0 : 0.0);
  }
}

TEST(BallPoint, InsideOnTheBallOutsideOnTheRim) {
  double p[3];
  arcball::ball_point(50, 50, 50, 50, 10, p);
  EXPECT_DOUBLE_EQ(p[2], 1.0);
  arcball::ball_point(56, 42, 50, 50, 10, p);  // right and up (screen y down)
  EXPECT_NEAR(p[0], 0.6, 1e-6);
  EXPECT_NEAR(p[1], 0.8, 1e-6);
  EXPECT_NEAR(p[2], 0.0, 1e-3);
  arcball::ball_point(80, 90, 50, 50, 10, p);  // far outside: the rim towards it
  EXPECT_NEAR(p[0], 0.6, 1e-6);
  EXPECT_NEAR(p[1], -0.8, 1e-6);
  EXPECT_EQ(p[2], 0.0);
}

TEST(TurnByDrag, TurnsInViewSpaceAndKeepsTheMatrixARotation) {
  // A matrix already turned a quarter about z, with a translation column.
  const float at_press[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 2, 3, 4, 1};
  const double a[3] = {0, 0, 1}, b[3] = {1, 0, 0};  // a quarter turn about +y
  float out[16];
  ASSERT_TRUE(arcball::turn_by_drag(at_press, a, b, out));
  // Left-multiplied by the quarter turn about y: x -> -z, z -> x.
  const float want[16] = {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 4, 3, -2, 1};
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i], want[i], 1e-6f) << i;
  // The same point twice: nothing changes, not even by rounding.
  ASSERT_FALSE(arcball::turn_by_drag(at_press, a, a, out));
  for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], at_press[i]) << i;
}

TEST(Orthonormalize, MendsAShearedAndScaledRotation) {
  float m[16] = {2, 0.1f, 0, 0, 0.3f, 0.9f, 0, 0, 0, 0, 5, 0, 0, 0, 0, 1};
  arcball::orthonormalize(m);
  double r[3][3];
  for (int col = 0; col < 3; ++col)
    for (int row = 0; row < 3; ++row) r[row][col] = m[col * 4 + row];
  for (int a = 0; a < 3; ++a)
    for (int b = 0; b < 3; ++b) {
      double d = r[0][a] * r[0][b] + r[1][a] * r[1][b] + r[2][a] * r[2][b];
      EXPECT_NEAR(d, a == b ? 1.0 : 0.0, 1e-6);
    }
  EXPECT_NEAR(m[10], 1.0f, 1e-6f);
  // A degenerate matrix (x along y) still becomes a rotation.
  float flat[16] = {0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  arcball::orthonormalize(flat);
  float det = flat[0] * (flat[5] * flat[10] - flat[9] * flat[6]) - flat[4] * (flat[1] * flat[10] - flat[9] * flat[2]) +
              flat[8] * (flat[1] * flat[6] - flat[5] * flat[2]);
  EXPECT_NEAR(det, 1.0f, 1e-6f);
}

}  // namespace
