// Where a pass can see into a closed solid. Along each ray of a projection the first
// surface of a closed solid met is a front face, with its back faces behind it, unless
// the ray starts inside the solid: where the projection's near plane cuts the solid
// open, or where the solid holds the eye. nearCut finds those solids, by bounding ball.
#pragma once

#include "vexl/mat4.h"
#include "vexl/vector3d.h"

class nearCut {
 public:
  // The near plane (clip z = -w) and the eye (the point clip x, y and w all leave at 0,
  // if any: an orthographic projection has none) of a clip-from-world matrix.
  explicit nearCut(const mat4& clipFmWorld);

  // True when the ball of `radius` about world point `centre` meets the near plane or
  // holds the eye.
  bool opens(const Vector3d& centre, double radius) const;

 private:
  bool hasPlane;
  Vector3d planeNormal;  // unit length, towards the side the pass draws
  double planeOffset;    // signed distance of p from the plane: planeNormal.p + planeOffset
  bool hasEye;
  Vector3d eye;
};
