// Rotation-ball arithmetic, free of GL and of the panel: the point of the ball under
// the cursor, the rotation between two directions, and keeping a rotation matrix
// orthonormal under many small updates.
#pragma once

namespace arcball {

// The shortest rotation taking the direction of `from` to the direction of `to`, as a
// 3x3 matrix r[row][col] (r * from points along to). The inputs need not be unit
// length. Opposite directions give the half turn about an axis perpendicular to
// `from` (the x axis for from = z). Returns false, with r the identity, when there is
// nothing to turn: equal directions, or a zero or non-finite input.
bool rotation_taking(const double from[3], const double to[3], double r[3][3]);

// The point on the unit ball (x right, y up, z towards the viewer) under the screen
// point (sx, sy), y down, for a ball of radius r centred on (cx, cy); outside the
// circle it is the nearest point of the rim.
void ball_point(float sx, float sy, float cx, float cy, float r, double p[3]);

// Makes the upper 3x3 of the column-major 4x4 m (m[col * 4 + row]) a proper rotation
// again: Gram-Schmidt on the first two columns, the third their cross product.
void orthonormalize(float* m);

// The column-major matrix `at_press` turned in view space (on the left) by the
// rotation that takes the ball point a to b; the fourth column and row are copied.
// Returns false, with out = at_press, when a and b are one direction.
bool turn_by_drag(const float at_press[16], const double a[3], const double b[3], float out[16]);

}  // namespace arcball
