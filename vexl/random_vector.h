// Random vectors from any generator with nextFloat().
#ifndef VEXL_RANDOM_VECTOR_H
#define VEXL_RANDOM_VECTOR_H

#include "vexl/random.h"
#include "vexl/vector3d.h"

namespace vexl {

// Uniform in [0, 1)^3. The draws go to z, then y, then x; the scene's fixed
// layout depends on that order.
template <class R> Vector3d nextCubeVector3d(R &r) {
	double z = r.nextFloat();
	double y = r.nextFloat();
	double x = r.nextFloat();
	return Vector3d(x, y, z);
}

// Uniform in [-0.5, 0.5)^3, drawn in the same order as nextCubeVector3d.
template <class R> Vector3d nextCenteredVector3d(R &r) {
	double z = r.nextFloat() - 0.5;
	double y = r.nextFloat() - 0.5;
	double x = r.nextFloat() - 0.5;
	return Vector3d(x, y, z);
}

// Unit vector of uniformly distributed direction. Only points of the shell
// 0.2 <= |v| <= 0.5 are kept: inside the ball the direction is uniform, and
// the inner limit keeps the normalisation away from tiny vectors.
template <class R> Vector3d nextDirection(R &r) {
	for (;;) {
		Vector3d v = nextCenteredVector3d(r);
		double ms = v.magSqr();
		if (ms > 0.25 || ms < 0.2 * 0.2) continue;
		return v.dir();
	}
}

}  // namespace vexl

using vexl::nextCenteredVector3d;
using vexl::nextCubeVector3d;
using vexl::nextDirection;

#endif
