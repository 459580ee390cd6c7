#include "app/scene/near_cut.h"

#include <cmath>

namespace {

// Row r of m: its first three entries, and the fourth.
Vector3d rowXYZ(const mat4& m, int r) { return Vector3d(m[0][r], m[1][r], m[2][r]); }
double rowW(const mat4& m, int r) { return m[3][r]; }

}  // namespace

nearCut::nearCut(const mat4& clipFmWorld)
    : hasPlane(false), planeNormal(0, 0, 0), planeOffset(0), hasEye(false), eye(0, 0, 0) {
  // z + w >= 0 in front of the near plane.
  Vector3d n = rowXYZ(clipFmWorld, 2) + rowXYZ(clipFmWorld, 3);
  double d = rowW(clipFmWorld, 2) + rowW(clipFmWorld, 3);
  double len = n.mag();
  if (len > 0 && std::isfinite(len)) {
    hasPlane = true;
    planeNormal = n / len;
    planeOffset = d / len;
  }
  // The eye solves rows 0, 1 and 3 equal to zero; Cramer's rule.
  Vector3d a = rowXYZ(clipFmWorld, 0), b = rowXYZ(clipFmWorld, 1), c = rowXYZ(clipFmWorld, 3);
  Vector3d bc = b.cross(c), ca = c.cross(a), ab = a.cross(b);
  double det = a.dot(bc);
  if (det != 0 && std::isfinite(det)) {
    eye = (bc * -rowW(clipFmWorld, 0) + ca * -rowW(clipFmWorld, 1) + ab * -rowW(clipFmWorld, 3)) / det;
    hasEye = std::isfinite(eye.x) && std::isfinite(eye.y) && std::isfinite(eye.z);
  }
}

bool nearCut::opens(const Vector3d& centre, double radius) const {
  // A little slack for the rounding of the matrices.
  double r = radius * (1 + 1e-5) + 1e-5;
  if (hasPlane && std::abs(planeNormal.dot(centre) + planeOffset) <= r) return true;
  return hasEye && (centre - eye).magSqr() <= r * r;
}
