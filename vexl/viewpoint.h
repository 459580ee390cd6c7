// An orientation kept as three orthonormal axes.
#ifndef VEXL_VIEWPOINT_H
#define VEXL_VIEWPOINT_H

#include "vexl/vector3d.h"

namespace vexl {

// Every change is a first-order increment followed by ortho() and
// normalize(), so rounding never accumulates into a skewed frame.
class Axes3d {
public:
	Vector3d axes[3];  // x, y, z axes

	Axes3d() {
		axes[0] = Vector3d(1, 0, 0);
		axes[1] = Vector3d(0, 1, 0);
		axes[2] = Vector3d(0, 0, 1);
	}

	const Vector3d &getX() const { return axes[0]; }
	const Vector3d &getY() const { return axes[1]; }
	const Vector3d &getZ() const { return axes[2]; }
	// Raw write access; the caller restores the invariant (e.g. with nudge(0, 0)).
	Vector3d &x() { return axes[0]; }
	Vector3d &y() { return axes[1]; }
	Vector3d &z() { return axes[2]; }

	// Perpendicular axes keeping x's direction; lengths are left alone.
	void ortho() {
		axes[2] = axes[0].cross(axes[1]);
		axes[1] = axes[2].cross(axes[0]);
	}
	void normalize() {
		for (int i = 0; i < 3; i++) axes[i] = axes[i].dir();
	}

	// Leans x towards z by atan(dx) and y towards z by dy.
	void nudge(double dx, double dy) {
		axes[0] += dx * axes[2];
		axes[1] += dy * axes[2];
		ortho();
		normalize();
	}
	// Turns about z by atan(dz): y is updated from the new x, which keeps
	// x cross y exactly along the old z.
	void rotate(double dz) {
		axes[0] += dz * axes[1];
		axes[1] -= dz * axes[0];
		ortho();
		normalize();
	}
};

}  // namespace vexl

using vexl::Axes3d;

#endif
