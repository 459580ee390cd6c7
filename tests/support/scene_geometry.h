// Where the program's default camera shows a world point, worked out from the camera's
// definition rather than read off the program, for tests that check real pixels.
#pragma once

#include <algorithm>
#include <cmath>
#include <vector>

#include "vexl/vec4.h"
#include "vexl/vector3d.h"

namespace scenetest {

// The direction of (x, y, z), as the program's float vectors take a light or a view.
inline vec3 unit(double x, double y, double z) {
  const double m = std::sqrt(x * x + y * y + z * z);
  return vec3(float(x / m), float(y / m), float(z / m));
}

// All panel balls at the identity: the eye at (0.5, 0.5, 0.7 + D) looks straight down,
// (0.5, 0.5, 0.7) is the centre of the W x H area, and the scale there is zoom x D, the
// x scale further times H / W.
struct DefaultCamera {
  int W, H;
  double D = 3, zoom = 0.5;

  Vector3d eye() const { return Vector3d(0.5, 0.5, 0.7 + D); }

  // Pixel (column, row from the bottom) that world point p lands in.
  void pixel(const Vector3d& p, int& px, int& py) const {
    double s = zoom * D;
    Vector3d e = p - Vector3d(0.5, 0.5, 0.7);
    double cw = D - e.z;
    px = int(std::floor((s * H / W * e.x / cw + 1) / 2 * W));
    py = int(std::floor((s * e.y / cw + 1) / 2 * H));
  }

  // As pixel(), and whether it lies at least `margin` pixels inside the picture.
  bool pixelInside(const Vector3d& p, int& px, int& py, int margin = 3) const {
    pixel(p, px, py);
    return px >= margin && py >= margin && px < W - margin && py < H - margin;
  }

  // The ground point (z = 0) seen at the centre of pixel (px, py).
  Vector3d groundAt(int px, int py) const {
    double s = zoom * D, cw = D + 0.7;
    double nx = (px + 0.5) / W * 2 - 1, ny = (py + 0.5) / H * 2 - 1;
    return Vector3d(0.5 + nx * cw / (s * H / W), 0.5 + ny * cw / s, 0);
  }
};

// An object's bounding ball.
struct Ball {
  Vector3d c;
  double r;
};

inline double distToSegment(const Vector3d& c, const Vector3d& a, const Vector3d& b) {
  Vector3d ab = b - a;
  double t = std::clamp((c - a).dot(ab) / ab.dot(ab), 0.0, 1.0);
  return (a + ab * t - c).mag();
}

// Whether the eye sees the highest point of ball `self`: no other ball, a little larger
// for the pixel and the polyhedral shape, lies on the line of sight to it.
inline bool topSeen(const std::vector<Ball>& balls, size_t self, const Vector3d& eye) {
  const Vector3d top = balls[self].c + Vector3d(0, 0, balls[self].r);
  for (size_t j = 0; j < balls.size(); j++)
    if (j != self && distToSegment(balls[j].c, eye, top) < balls[j].r * 1.1 + 0.01) return false;
  return true;
}

}  // namespace scenetest
