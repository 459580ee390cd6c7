// Single-precision 4x4 matrix laid out exactly as OpenGL expects.
#ifndef VEXL_MAT4_H
#define VEXL_MAT4_H

#include "vexl/vec4.h"

namespace vexl {

// Element (row r, column c) is component r of member c; the 16 floats go
// unchanged to glLoadMatrixf and to glUniformMatrix4fv with transpose false,
// through the float pointer of m[0]. A translation sits in w.
class mat4 {
public:
	vec4 x, y, z, w;  // column-major: member i is column i

	mat4() : x(0), y(0), z(0), w(0) {}
	// Zero with init on the diagonal: mat4(1.0) is the identity.
	explicit mat4(double init) : x(0), y(0), z(0), w(0) { x.x = y.y = z.z = w.w = float(init); }
	// Sixteen floats, column by column.
	mat4(float c0x, float c0y, float c0z, float c0w, float c1x, float c1y, float c1z, float c1w, float c2x,
		 float c2y, float c2z, float c2w, float c3x, float c3y, float c3z, float c3w)
		: x(c0x, c0y, c0z, c0w), y(c1x, c1y, c1z, c1w), z(c2x, c2y, c2z, c2w), w(c3x, c3y, c3z, c3w) {}
	mat4(vec4 c0, vec4 c1, vec4 c2, vec4 c3) : x(c0), y(c1), z(c2), w(c3) {}

	// Column i, 0 = x ... 3 = w; no range check.
	vec4 &operator[](int i) { return (&x)[i]; }
	const vec4 &operator[](int i) const { return (&x)[i]; }

	mat4 operator-() const { return mat4(-x, -y, -z, -w); }

	// Element by element, as the floats compare.
	bool operator==(const mat4 &b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
	bool operator!=(const mat4 &b) const { return !(*this == b); }
};

static_assert(sizeof(mat4) == 16 * sizeof(float), "mat4 must be 16 packed floats");

// M*v as the sum of M's columns weighted by v, added left to right in float.
inline vec4 operator*(const mat4 &M, const vec4 &v) {
	return ((M[0] * v.x + M[1] * v.y) + M[2] * v.z) + M[3] * v.w;
}

// Column i of L*R is L*R[i], so (L*R)*v == L*(R*v): R applies first.
inline mat4 operator*(const mat4 &L, const mat4 &R) { return mat4(L * R[0], L * R[1], L * R[2], L * R[3]); }

}  // namespace vexl

using vexl::mat4;

#endif
