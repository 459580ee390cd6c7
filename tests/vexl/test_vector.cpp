/*
 * Checks the three- and four-component vector templates on small, hand-computed inputs: memory
 * layout and copying at compile time, then construction, conversion, pointer access, arithmetic
 * and lengths at run time. Comparisons are exact, so the tests pin down where a result is rounded
 * as well as its value, and reordering a formula can fail them although the mathematics is
 * unchanged. A shared helper compares most three-component results in double, whatever their
 * scalar type. The tests share no state and can run in any order.
 */
#include "vexl/vec4.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace {

// Arrays of vectors are uploaded to OpenGL as flat float/double arrays.
static_assert(sizeof(vec3) == 3 * sizeof(float), "vec3 is three packed floats");
static_assert(sizeof(Vector3d) == 3 * sizeof(double), "Vector3d is three packed doubles");
static_assert(sizeof(vec4) == 4 * sizeof(float), "vec4 is four packed floats");
static_assert(std::is_trivially_copyable<vec3>::value, "vec3 copies as memory");
static_assert(std::is_trivially_copyable<Vector3d>::value, "Vector3d copies as memory");
static_assert(std::is_trivially_copyable<vec4>::value, "vec4 copies as memory");

// Float components widen to double without loss, so a float vector must be given the rounded
// value: 0.1f matches where 0.1 would not. A NaN component fails, as NaN equals nothing.
template <class V> void expectVec3(const V &v, double x, double y, double z) {
	EXPECT_EQ(v.x, x);
	EXPECT_EQ(v.y, y);
	EXPECT_EQ(v.z, z);
}

TEST(Vector3d, ConstructorsFillCopyAndConvert) {
	// The literal 0 is also a null pointer constant; the int constructor is an exact match and
	// keeps the call from being ambiguous between float, double and const T *.
	expectVec3(Vector3d(0), 0, 0, 0);
	expectVec3(Vector3d(2.5), 2.5, 2.5, 2.5);
	expectVec3(vec3(0), 0, 0, 0);
	expectVec3(vec3(1.5f), 1.5, 1.5, 1.5);
	const double arr[3] = {7, 8, 9};
	expectVec3(Vector3d(arr), 7, 8, 9);
	expectVec3(Vector3d(vec3(1.5f, -2, 3)), 1.5, -2, 3);
	expectVec3(Vector3d(Vector3dT<int>(4, -5, 6)), 4, -5, 6);
	// double to float rounds each component once.
	vec3 f = Vector3d(0.1, 0.2, 0.3);
	expectVec3(f, 0.1f, 0.2f, 0.3f);
}

TEST(Vector3d, PointerViewIsTheComponentsInOrder) {
	Vector3d d(1, 2, 3);
	double *dp = d;
	EXPECT_EQ(dp, &d.x);
	EXPECT_EQ(dp + 1, &d.y);
	EXPECT_EQ(dp + 2, &d.z);
	// The non-const conversion gives a writable view into the vector, not a copy.
	dp[1] = 20;
	EXPECT_EQ(d.y, 20);

	const vec3 f(4, 5, 6);
	const float *fp = f;
	EXPECT_EQ(fp[0], 4);
	EXPECT_EQ(fp[1], 5);
	EXPECT_EQ(fp[2], 6);
}

TEST(Vector3d, DivisionMultipliesByTheRoundedReciprocal) {
	// 3 * 0.1, not 3 / 10.
	EXPECT_EQ((Vector3d(3, 0, 0) / 10.0).x, 0.30000000000000004);
	EXPECT_NE((Vector3d(3, 0, 0) / 10.0).x, 0.3);
	// For floats the reciprocal is rounded to float before the product.
	float x = (vec3(3, 0, 0) / 7.0f).x;
	EXPECT_EQ(x, 3.0f * (1.0f / 7.0f));
	EXPECT_NE(x, 3.0f / 7.0f);
}

// The inputs have whole-number lengths (0 + 9 + 16 = 25, root 5), so exact comparison is possible.
TEST(Vector3d, MagnitudeAndDirection) {
	Vector3d v(0, 3, 4);
	EXPECT_EQ(v.magSqr(), 25);
	EXPECT_EQ(v.mag(), 5);
	// dir goes through the reciprocal of the length: 3 * 0.2, 4 * 0.2.
	expectVec3(v.dir(), 0, 0.6000000000000001, 0.8);
	EXPECT_EQ(vec3(0, 3, 4).mag(), 5.0f);
	EXPECT_EQ(Vector3d(1, 2, 2).dist(Vector3d(1, 5, 6)), 5);
	EXPECT_EQ(Vector3d(1, 2, 2).distSqr(Vector3d(1, 5, 6)), 25);
	Vector3d n(0, 0, -2);
	n.normalize();
	expectVec3(n, 0, 0, -1);
}

// The length is 0, its reciprocal is infinity, and 0 * infinity is NaN in each component.
TEST(Vector3d, DirectionOfZeroIsNaN) {
	Vector3d d = Vector3d(0, 0, 0).dir();
	EXPECT_TRUE(std::isnan(d.x) && std::isnan(d.y) && std::isnan(d.z));
}

TEST(Vector3d, CrossAndDotProducts) {
	struct Case {
		vec3 a, b, cross;
		float dot;
	};
	// First row: x = 2*6 - 3*5 = -3, y = 3*4 - 1*6 = 6, z = 1*5 - 2*4 = -3, and the dot product is
	// 4 + 10 + 18 = 32. The unit-axis rows fix the handedness, and the last shows that swapping
	// the operands flips the sign.
	const Case cases[] = {
		{vec3(1, 2, 3), vec3(4, 5, 6), vec3(-3, 6, -3), 32},
		{vec3(1, 2, 3), vec3(1, 2, 3), vec3(0, 0, 0), 14},
		{vec3(1, 0, 0), vec3(0, 1, 0), vec3(0, 0, 1), 0},
		{vec3(0, 1, 0), vec3(0, 0, 1), vec3(1, 0, 0), 0},
		{vec3(0, 0, 1), vec3(1, 0, 0), vec3(0, 1, 0), 0},
		{vec3(0, 1, 0), vec3(1, 0, 0), vec3(0, 0, -1), 0},
	};
	for (const Case &c : cases) {
		// Failures inside the helper report the same line for every row, so the trace names the
		// inputs.
		SCOPED_TRACE(testing::Message() << "a=(" << c.a.x << "," << c.a.y << "," << c.a.z << ") b=(" << c.b.x
										<< "," << c.b.y << "," << c.b.z << ")");
		expectVec3(c.a.cross(c.b), c.cross.x, c.cross.y, c.cross.z);
		EXPECT_EQ(c.a.dot(c.b), c.dot);
		EXPECT_EQ(dot(c.a, c.b), c.dot);
	}
}

TEST(Vector3d, ArithmeticAndCompoundAssignment) {
	Vector3d a(1, 2, 3), b(10, 20, 30);
	expectVec3(a + b, 11, 22, 33);
	expectVec3(b - a, 9, 18, 27);
	expectVec3(a * 2.0, 2, 4, 6);
	expectVec3(-a, -1, -2, -3);
	a += b;
	expectVec3(a, 11, 22, 33);
	a -= b;
	expectVec3(a, 1, 2, 3);
	// The += and -= above cancel out, so scaling starts from (1, 2, 3) again.
	a *= 3;
	expectVec3(a, 3, 6, 9);
}

TEST(Vector3d, ScalarTimesVectorKeepsTheVectorType) {
	auto f = 2.5 * vec3(1, 2, 3);
	static_assert(std::is_same<decltype(f), vec3>::value, "double * vec3 is a vec3");
	expectVec3(f, 2.5, 5, 7.5);

	auto s = (unsigned short)3 * vec3(1, 2, 3);
	static_assert(std::is_same<decltype(s), vec3>::value, "ushort * vec3 is a vec3");
	expectVec3(s, 3, 6, 9);

	auto d = 0.5 * Vector3d(1, 2, 3);
	static_assert(std::is_same<decltype(d), Vector3d>::value, "double * Vector3d is a Vector3d");
	expectVec3(d, 0.5, 1, 1.5);

	// The product is formed in double and rounded to float once; a float
	// product of the rounded scale would give 3.0f * float(1/7) instead.
	EXPECT_EQ((1.0 / 7.0 * vec3(3, 0, 0)).x, float(3.0 / 7.0));
	EXPECT_NE((1.0 / 7.0 * vec3(3, 0, 0)).x, 3.0f * float(1.0 / 7.0));
}

TEST(Vector4d, ConstructorsAndArithmetic) {
	vec4 z(0);
	EXPECT_EQ(z.x, 0);
	EXPECT_EQ(z.y, 0);
	EXPECT_EQ(z.z, 0);
	EXPECT_EQ(z.w, 0);
	vec4 p(vec3(1, 2, 3), 1);
	EXPECT_EQ(p.x, 1);
	EXPECT_EQ(p.y, 2);
	EXPECT_EQ(p.z, 3);
	EXPECT_EQ(p.w, 1);
	vec4 dir(Vector3d(0.1, -2, 3), 0);
	EXPECT_EQ(dir.x, 0.1f);
	EXPECT_EQ(dir.y, -2);
	EXPECT_EQ(dir.z, 3);
	EXPECT_EQ(dir.w, 0);

	const float *fp = p;
	EXPECT_EQ(fp, &p.x);
	EXPECT_EQ(fp[3], 1);

	vec4 q(10, 20, 30, 40);
	vec4 s = p + q;
	EXPECT_EQ(s.x, 11);
	EXPECT_EQ(s.y, 22);
	EXPECT_EQ(s.z, 33);
	EXPECT_EQ(s.w, 41);
	vec4 m = q * 0.5f;
	EXPECT_EQ(m.x, 5);
	EXPECT_EQ(m.y, 10);
	EXPECT_EQ(m.z, 15);
	EXPECT_EQ(m.w, 20);
	vec4 n = -q;
	EXPECT_EQ(n.x, -10);
	EXPECT_EQ(n.y, -20);
	EXPECT_EQ(n.z, -30);
	EXPECT_EQ(n.w, -40);
	// p still holds (1, 2, 3, 1), since + left it unchanged; w is added like the other components,
	// 1 + 40 = 41.
	p += q;
	EXPECT_EQ(p.x, 11);
	EXPECT_EQ(p.y, 22);
	EXPECT_EQ(p.z, 33);
	EXPECT_EQ(p.w, 41);
}

}  // namespace
