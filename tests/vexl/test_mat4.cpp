#include "vexl/mat4.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// OpenGL reads a mat4 as 16 floats from the pointer of column 0.
const float *glArray(const mat4 &m) { return m[0]; }

void expectMatEq(const mat4 &a, const mat4 &b) {
	for (int i = 0; i < 16; i++) EXPECT_EQ(glArray(a)[i], glArray(b)[i]) << "element " << i;
}

void expectVec4(const vec4 &v, float x, float y, float z, float w) {
	EXPECT_EQ(v.x, x);
	EXPECT_EQ(v.y, y);
	EXPECT_EQ(v.z, z);
	EXPECT_EQ(v.w, w);
}

mat4 translation(float x, float y, float z) {
	mat4 m(1.0);
	m.w = vec4(x, y, z, 1);
	return m;
}

mat4 scaling(float s) {
	mat4 m(static_cast<double>(s));
	m.w.w = 1;
	return m;
}

// A fixed non-symmetric matrix with distinct elements.
const mat4 counting(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);

TEST(Mat4, DiagonalConstructors) {
	for (double init : {0.0, 1.0, 2.5}) {
		SCOPED_TRACE(init);
		mat4 m = init == 0.0 ? mat4() : mat4(init);
		for (int c = 0; c < 4; c++)
			for (int r = 0; r < 4; r++) EXPECT_EQ(glArray(m)[4 * c + r], r == c ? init : 0.0);
	}
	expectMatEq(mat4(1), mat4(1.0));
}

TEST(Mat4, MembersAreColumnsInOpenGLOrder) {
	const mat4 &m = counting;
	expectVec4(m[1], 5, 6, 7, 8);
	EXPECT_EQ(&m[0], &m.x);
	EXPECT_EQ(&m[3], &m.w);
	// Row 0, column 1 is element 4 of the column-major array; row 1, column 0 is element 1.
	EXPECT_EQ(glArray(m)[4], 5);
	EXPECT_EQ(glArray(m)[1], 2);
	for (int i = 0; i < 16; i++) EXPECT_EQ(glArray(m)[i], i + 1);

	mat4 byColumns(vec4(1, 2, 3, 4), vec4(5, 6, 7, 8), vec4(9, 10, 11, 12), vec4(13, 14, 15, 16));
	expectMatEq(byColumns, counting);

	mat4 w;
	w[2] = vec4(1, 2, 3, 4);
	expectVec4(w.z, 1, 2, 3, 4);
}

TEST(Mat4, FourthColumnIsTheTranslation) {
	mat4 t = translation(5, 6, 7);
	expectVec4(t * vec4(1, 2, 3, 1), 6, 8, 10, 1);
	expectVec4(t * vec4(1, 2, 3, 0), 1, 2, 3, 0);
}

TEST(Mat4, VectorProductIsTheWeightedColumnSum) {
	// Column c times component c: counting * (1,0,0,0) picks column 0, etc.
	expectVec4(counting * vec4(0, 1, 0, 0), 5, 6, 7, 8);
	expectVec4(counting * vec4(1, 1, 1, 1), 28, 32, 36, 40);
	// The columns are added left to right in float: (1e8 + 1) rounds back to
	// 1e8, the -1e8 cancels it and only the last column's 1 survives.
	// A row-by-row sum in another order would give 0.
	mat4 m;
	m.x.x = 1e8f;
	m.y.x = 1;
	m.z.x = -1e8f;
	m.w.x = 1;
	EXPECT_EQ((m * vec4(1, 1, 1, 1)).x, 1.0f);
}

TEST(Mat4, ProductAppliesTheRightFactorFirst) {
	const vec4 p(1, 2, 3, 1);
	mat4 ts = translation(10, 0, 0) * scaling(2);  // scale, then move
	expectVec4(ts * p, 12, 4, 6, 1);
	mat4 st = scaling(2) * translation(10, 0, 0);  // move, then scale
	expectVec4(st * p, 22, 4, 6, 1);

	vec4 viaParts = counting * (scaling(3) * p);
	expectVec4((counting * scaling(3)) * p, viaParts.x, viaParts.y, viaParts.z, viaParts.w);
}

TEST(Mat4, IdentityIsNeutralAndTranslationsAdd) {
	expectMatEq(mat4(1.0) * counting, counting);
	expectMatEq(counting * mat4(1.0), counting);
	expectMatEq(translation(1, 2, 3) * translation(10, 20, 30), translation(11, 22, 33));
}

TEST(Mat4, Negation) {
	mat4 n = -mat4(1.0);
	for (int c = 0; c < 4; c++)
		for (int r = 0; r < 4; r++) EXPECT_EQ(glArray(n)[4 * c + r], r == c ? -1.0f : 0.0f);
	mat4 nc = -counting;
	for (int i = 0; i < 16; i++) EXPECT_EQ(glArray(nc)[i], -(i + 1));
}

}  // namespace

namespace {

// Equality looks at every component: a change of any one of them, alone, is seen;
// zeros of either sign are equal, and NaN equals nothing, itself included.
TEST(Equality, EveryComponentOfVectorsAndMatricesCounts) {
	const vec3 v(1, 2, 3);
	const vec4 q(1, 2, 3, 4);
	mat4 m(1.0);
	m[3] = vec4(0.5f, -0.25f, 2, 1);
	EXPECT_TRUE(v == vec3(1, 2, 3));
	EXPECT_TRUE(q == vec4(1, 2, 3, 4));
	EXPECT_TRUE(m == mat4(m));
	for (int i = 0; i < 4; i++) {
		SCOPED_TRACE(i);
		if (i < 3) {
			vec3 w = v;
			w[i] += 1;
			EXPECT_TRUE(v != w);
		}
		vec4 r = q;
		r[i] += 1;
		EXPECT_TRUE(q != r);
		for (int row = 0; row < 4; row++) {
			mat4 n = m;
			n[i][row] += 1;
			EXPECT_TRUE(m != n) << "column " << i << " row " << row;
		}
	}
	EXPECT_TRUE(vec3(0, 0, 0) == vec3(-0.0f, 0, -0.0f));
	const float nan = std::nanf("");
	EXPECT_FALSE(vec3(nan, 0, 0) == vec3(nan, 0, 0));
}

}  // namespace
