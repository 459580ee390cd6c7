#include "glui/arcball.h"

#include <cmath>
#include <cstring>

namespace arcball {

bool rotation_taking(const double from[3], const double to[3], double r[3][3]) {
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) r[i][j] = i == j ? 1.0 : 0.0;
  double f[3] = {from[0], from[1], from[2]};
  double t[3] = {to[0], to[1], to[2]};
  const double lf = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
  const double lt = std::sqrt(t[0] * t[0] + t[1] * t[1] + t[2] * t[2]);
  if (!(lf > 0) || !(lt > 0) || !std::isfinite(lf) || !std::isfinite(lt)) return false;
  for (double& c : f) c /= lf;
  for (double& c : t) c /= lt;
  const double c = f[0] * t[0] + f[1] * t[1] + f[2] * t[2];
  if (c < -1 + 1e-12) {
    // Opposite: half a turn, r = 2 u u^T - I, about u = from x y (or from x x when
    // from is near y), a unit vector perpendicular to from.
    double e[3] = {0, 1, 0};
    if (std::fabs(f[1]) > 0.9) e[0] = 1, e[1] = 0;
    double u[3] = {f[1] * e[2] - f[2] * e[1], f[2] * e[0] - f[0] * e[2], f[0] * e[1] - f[1] * e[0]};
    const double lu = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    for (double& x : u) x /= lu;
    for (int i = 0; i < 3; i++)
      for (int j = 0; j < 3; j++) r[i][j] = 2 * u[i] * u[j] - (i == j ? 1.0 : 0.0);
    return true;
  }
  // Rodrigues with v = from x to: r = I + [v]x + [v]x^2 / (1 + c).
  const double v[3] = {f[1] * t[2] - f[2] * t[1], f[2] * t[0] - f[0] * t[2], f[0] * t[1] - f[1] * t[0]};
  if (v[0] == 0 && v[1] == 0 && v[2] == 0) return false;
  const double K[3][3] = {{0, -v[2], v[1]}, {v[2], 0, -v[0]}, {-v[1], v[0], 0}};
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      double k2 = 0;
      for (int k = 0; k < 3; k++) k2 += K[i][k] * K[k][j];
      r[i][j] += K[i][j] + k2 / (1 + c);
    }
  return true;
}

void ball_point(float sx, float sy, float cx, float cy, float r, double p[3]) {
  const float x = (sx - cx) / r;
  const float y = (cy - sy) / r;  // screen y grows down, the ball's y up
  const float d2 = x * x + y * y;
  if (d2 > 1.0f) {
    const float n = std::sqrt(d2);
    p[0] = x / n;
    p[1] = y / n;
    p[2] = 0.0;
  } else {
    p[0] = x;
    p[1] = y;
    p[2] = std::sqrt(1.0f - d2);
  }
}

namespace {

void normalize3(float* v) {
  const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (n < 1e-12f) return;
  v[0] /= n;
  v[1] /= n;
  v[2] /= n;
}

void cross3(const float* a, const float* b, float* out) {
  out[0] = a[1] * b[2] - a[2] * b[1];
  out[1] = a[2] * b[0] - a[0] * b[2];
  out[2] = a[0] * b[1] - a[1] * b[0];
}

float dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

}  // namespace

// Repeated drags would otherwise let rounding shear and scale the rotation.
void orthonormalize(float* m) {
  float* x = m;
  float* y = m + 4;
  float* z = m + 8;
  if (dot3(x, x) < 1e-12f) x[0] = 1, x[1] = 0, x[2] = 0;
  normalize3(x);
  const float d = dot3(x, y);
  for (int i = 0; i < 3; ++i) y[i] -= d * x[i];
  if (dot3(y, y) < 1e-12f) {
    // y was parallel to x: take any perpendicular.
    float t[3] = {0, 0, 0};
    t[std::fabs(x[0]) < 0.9f ? 0 : 1] = 1;
    cross3(t, x, y);
  }
  normalize3(y);
  cross3(x, y, z);
}

bool turn_by_drag(const float at_press[16], const double a[3], const double b[3], float out[16]) {
  std::memcpy(out, at_press, 16 * sizeof(float));
  double rot[3][3];
  if (!rotation_taking(a, b, rot)) return false;
  for (int col = 0; col < 4; ++col)
    for (int row = 0; row < 3; ++row)
      out[col * 4 + row] =
          static_cast<float>(rot[row][0] * at_press[col * 4 + 0] + rot[row][1] * at_press[col * 4 + 1] +
                             rot[row][2] * at_press[col * 4 + 2]);
  orthonormalize(out);
  return true;
}

}  // namespace arcball
