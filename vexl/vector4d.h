// Four-component vectors: homogeneous points and directions, matrix columns.
#ifndef VEXL_VECTOR4D_H
#define VEXL_VECTOR4D_H

#include "vexl/vector3d.h"

namespace vexl {

// x, y, z, w lie contiguously with nothing else in the object, so a vector
// converts to a pointer that OpenGL can read as T[4].
template <class T> class Vector4dT {
public:
	T x, y, z, w;

	Vector4dT() {}
	explicit Vector4dT(int init) : x(T(init)), y(T(init)), z(T(init)), w(T(init)) {}
	explicit Vector4dT(float init) : x(T(init)), y(T(init)), z(T(init)), w(T(init)) {}
	explicit Vector4dT(double init) : x(T(init)), y(T(init)), z(T(init)), w(T(init)) {}
	Vector4dT(T Nx, T Ny, T Nz, T Nw) : x(Nx), y(Ny), z(Nz), w(Nw) {}
	// newW = 1 makes a point, newW = 0 a direction.
	template <class S>
	Vector4dT(const Vector3dT<S> &src, T newW) : x(T(src.x)), y(T(src.y)), z(T(src.z)), w(newW) {}

	operator T *() { return &x; }
	operator const T *() const { return &x; }

	Vector4dT operator+(const Vector4dT &b) const { return Vector4dT(x + b.x, y + b.y, z + b.z, w + b.w); }
	Vector4dT operator-(const Vector4dT &b) const { return Vector4dT(x - b.x, y - b.y, z - b.z, w - b.w); }
	Vector4dT operator*(T s) const { return Vector4dT(x * s, y * s, z * s, w * s); }
	Vector4dT operator-() const { return Vector4dT(-x, -y, -z, -w); }

	// Component by component, as the scalars compare (0 equals -0, NaN equals nothing).
	bool operator==(const Vector4dT &b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
	bool operator!=(const Vector4dT &b) const { return !(*this == b); }

	void operator+=(const Vector4dT &b) {
		x += b.x;
		y += b.y;
		z += b.z;
		w += b.w;
	}

	T dot(const Vector4dT &b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
};

}  // namespace vexl

using vexl::Vector4dT;

#endif
