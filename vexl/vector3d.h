// Three-component vectors on any scalar type.
#ifndef VEXL_VECTOR3D_H
#define VEXL_VECTOR3D_H

#include <cmath>
#include <type_traits>

namespace vexl {

// A plain value type: x, y, z lie contiguously with nothing else in the
// object, so a vector converts to a pointer that OpenGL can read as T[3].
template <class T> class Vector3dT {
public:
	T x, y, z;

	Vector3dT() {}
	explicit Vector3dT(int init) : x(T(init)), y(T(init)), z(T(init)) {}
	explicit Vector3dT(float init) : x(T(init)), y(T(init)), z(T(init)) {}
	explicit Vector3dT(double init) : x(T(init)), y(T(init)), z(T(init)) {}
	Vector3dT(T Nx, T Ny, T Nz) : x(Nx), y(Ny), z(Nz) {}
	Vector3dT(const T *arr) : x(arr[0]), y(arr[1]), z(arr[2]) {}
	// Componentwise conversion from the float, double and int vectors. A
	// template is never the copy constructor, so copying stays trivial and
	// arrays of vectors stay plain memory.
	template <class S> Vector3dT(const Vector3dT<S> &src) : x(T(src.x)), y(T(src.y)), z(T(src.z)) {}

	operator T *() { return &x; }
	operator const T *() const { return &x; }

	Vector3dT operator+(const Vector3dT &b) const { return Vector3dT(x + b.x, y + b.y, z + b.z); }
	Vector3dT operator-(const Vector3dT &b) const { return Vector3dT(x - b.x, y - b.y, z - b.z); }
	Vector3dT operator*(T s) const { return Vector3dT(x * s, y * s, z * s); }
	// One reciprocal rounded to T, then three products: callers see
	// (3,0,0)/10.0 come out as 3*0.1, not 0.3.
	Vector3dT operator/(const T &d) const {
		T scale = T(1) / d;
		return Vector3dT(x * scale, y * scale, z * scale);
	}
	Vector3dT operator-() const { return Vector3dT(-x, -y, -z); }

	// Component by component, as the scalars compare (0 equals -0, NaN equals nothing).
	bool operator==(const Vector3dT &b) const { return x == b.x && y == b.y && z == b.z; }
	bool operator!=(const Vector3dT &b) const { return !(*this == b); }

	void operator+=(const Vector3dT &b) {
		x += b.x;
		y += b.y;
		z += b.z;
	}
	void operator-=(const Vector3dT &b) {
		x -= b.x;
		y -= b.y;
		z -= b.z;
	}
	void operator*=(T s) {
		x *= s;
		y *= s;
		z *= s;
	}

	T magSqr() const { return x * x + y * y + z * z; }
	// The square root is taken in double even for float vectors and rounded once.
	T mag() const { return T(std::sqrt(double(magSqr()))); }
	T dot(const Vector3dT &b) const { return x * b.x + y * b.y + z * b.z; }
	// No test for zero length: the zero vector gives NaN components.
	Vector3dT dir() const { return *this / mag(); }
	Vector3dT cross(const Vector3dT &b) const {
		return Vector3dT(y * b.z - z * b.y, z * b.x - x * b.z, x * b.y - y * b.x);
	}

	T distSqr(const Vector3dT &b) const { return (*this - b).magSqr(); }
	T dist(const Vector3dT &b) const { return (*this - b).mag(); }
	void normalize() { *this = dir(); }
};

// scale * v: each product is formed in the common type of S and T, then
// rounded to T (so a double scale on a float vector multiplies in double).
template <class S, class T, class = typename std::enable_if<std::is_arithmetic<S>::value>::type>
inline Vector3dT<T> operator*(S scale, const Vector3dT<T> &v) {
	return Vector3dT<T>(T(scale * v.x), T(scale * v.y), T(scale * v.z));
}

typedef Vector3dT<double> Vector3d;

// Polar coordinates: radius, angle from the z axis, angle about the z axis.
class Polar3d {
public:
	double r, theta, phi;
	Polar3d() {}
	Polar3d(double Nr, double Ntheta, double Nphi) : r(Nr), theta(Ntheta), phi(Nphi) {}
};

}  // namespace vexl

using vexl::Polar3d;
using vexl::Vector3d;
using vexl::Vector3dT;

#endif
