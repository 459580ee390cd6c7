/*
 * Checks that a frame of three axes stays orthonormal and right-handed while rotate() and nudge()
 * turn it in small steps. Some tests compare with values worked out by hand, others with a copy of
 * the frame taken before the step, since both calls change it in place. Skewed frames are set up
 * by writing through x(), y() and z(), and the last test looks for rounding errors that build up.
 */
#include "vexl/viewpoint.h"
#include "vexl/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

namespace {

// The table of increments gives its values to six decimals, so they are off by at most half of
// this.
const double kSixDigits = 1e-6;

void expectNear(const Vector3d &v, const Vector3d &e, double tol) {
	EXPECT_NEAR(v.x, e.x, tol);
	EXPECT_NEAR(v.y, e.y, tol);
	EXPECT_NEAR(v.z, e.z, tol);
}

void expectOrthonormal(const Axes3d &a, double tol) {
	EXPECT_NEAR(a.getX().mag(), 1, tol);
	EXPECT_NEAR(a.getY().mag(), 1, tol);
	EXPECT_NEAR(a.getZ().mag(), 1, tol);
	EXPECT_NEAR(a.getX().dot(a.getY()), 0, tol);
	EXPECT_NEAR(a.getY().dot(a.getZ()), 0, tol);
	EXPECT_NEAR(a.getZ().dot(a.getX()), 0, tol);
	// A mirrored frame passes the length and right-angle checks too; only the cross product tells
	// it apart.
	expectNear(a.getX().cross(a.getY()), a.getZ(), tol);  // right-handed
}

TEST(Axes3d, StartsAsTheIdentityFrame) {
	Axes3d a;
	expectNear(a.getX(), Vector3d(1, 0, 0), 0);
	expectNear(a.getY(), Vector3d(0, 1, 0), 0);
	expectNear(a.getZ(), Vector3d(0, 0, 1), 0);
	EXPECT_EQ(&a.x(), &a.axes[0]);
	EXPECT_EQ(&a.y(), &a.axes[1]);
	EXPECT_EQ(&a.z(), &a.axes[2]);
}

TEST(Axes3d, IncrementsFromTheIdentity) {
	struct Case {
		std::string name;
		std::function<void(Axes3d &)> op;
		Vector3d x, y, z;
	};
	const double r = std::sqrt(0.5);
	// For nudge(0.5, 0.5), x becomes (1, 0, 0.5) over its length 1.118. The leaned y, (0, 1, 0.5),
	// then loses its part along the new x, (0.2, 0, 0.1), which leaves (-0.2, 1, 0.4), and that
	// over 1.095 is the y listed. So x keeps its lean exactly and y gives way.
	const Case cases[] = {
		// The turn is atan(1) = 45 degrees, not 1 radian.
		{"rotate(1)", [](Axes3d &a) { a.rotate(1); }, Vector3d(r, r, 0), Vector3d(-r, r, 0),
		 Vector3d(0, 0, 1)},
		{"rotate(-1)", [](Axes3d &a) { a.rotate(-1); }, Vector3d(r, -r, 0), Vector3d(r, r, 0),
		 Vector3d(0, 0, 1)},
		{"nudge(0.5, 0)", [](Axes3d &a) { a.nudge(0.5, 0); }, Vector3d(0.894427, 0, 0.447214),
		 Vector3d(0, 1, 0), Vector3d(-0.447214, 0, 0.894427)},
		{"nudge(0, 0.5)", [](Axes3d &a) { a.nudge(0, 0.5); }, Vector3d(1, 0, 0),
		 Vector3d(0, 0.894427, 0.447214), Vector3d(0, -0.447214, 0.894427)},
		{"nudge(0.5, 0.5)", [](Axes3d &a) { a.nudge(0.5, 0.5); }, Vector3d(0.894427, 0, 0.447214),
		 Vector3d(-0.182574, 0.912871, 0.365148), Vector3d(-0.408248, -0.408248, 0.816497)},
		{"nudge(0, 0)", [](Axes3d &a) { a.nudge(0, 0); }, Vector3d(1, 0, 0), Vector3d(0, 1, 0),
		 Vector3d(0, 0, 1)},
		{"rotate(0)", [](Axes3d &a) { a.rotate(0); }, Vector3d(1, 0, 0), Vector3d(0, 1, 0),
		 Vector3d(0, 0, 1)},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		Axes3d a;
		c.op(a);
		expectNear(a.getX(), c.x, kSixDigits);
		expectNear(a.getY(), c.y, kSixDigits);
		expectNear(a.getZ(), c.z, kSixDigits);
		expectOrthonormal(a, 1e-15);
	}
}

TEST(Axes3d, OrthoMakesPerpendicularAxesWithoutNormalising) {
	Axes3d a;
	a.x() = Vector3d(2, 0, 0);
	a.y() = Vector3d(1, 3, 0);
	a.z() = Vector3d(5, 5, 5);  // discarded
	// The expected z is x cross y, (0, 0, 2 * 3), and the expected y is that z cross x, (0, 6 * 2,
	// 0). The old y only fixes the plane, and its part along x disappears.
	a.ortho();
	expectNear(a.getX(), Vector3d(2, 0, 0), 0);
	expectNear(a.getZ(), Vector3d(0, 0, 6), 0);
	expectNear(a.getY(), Vector3d(0, 12, 0), 0);
	a.normalize();
	expectNear(a.getX(), Vector3d(1, 0, 0), 0);
	expectNear(a.getY(), Vector3d(0, 1, 0), 0);
	expectNear(a.getZ(), Vector3d(0, 0, 1), 0);
}

TEST(Axes3d, ZeroIncrementRepairsASkewedFrame) {
	for (int useRotate = 0; useRotate < 2; useRotate++) {
		SCOPED_TRACE(useRotate ? "rotate(0)" : "nudge(0, 0)");
		Axes3d a;
		a.x() = Vector3d(1, 0.01, -0.02);
		a.y() = Vector3d(0.03, 1.1, 0);
		a.z() = Vector3d(0, 0.2, 0.9);
		const Vector3d oldX = a.getX();
		if (useRotate)
			a.rotate(0);
		else
			a.nudge(0, 0);
		expectOrthonormal(a, 1e-15);
		// Of the skewed axes x alone keeps its direction and is merely scaled to length 1; the
		// other two are fitted to it.
		expectNear(a.getX(), oldX.dir(), 1e-15);
	}
}

TEST(Axes3d, RotateTurnsAboutZByTheArctangent) {
	// The scene turns by amounts in [-1, 1). Larger turns are still exact in
	// direction, but y - dz*x' nearly cancels, so the rounding of the
	// re-orthonormalised frame grows with dz squared.
	struct Case {
		double dz, tol;
	};
	const Case cases[] = {{0.001, 1e-14}, {0.3, 1e-14},  {-0.99, 1e-14}, {1.0, 1e-14},
						  {4.0, 1e-13},   {-2.0, 1e-13}, {50.0, 1e-11}};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.dz);
		Axes3d a;
		a.nudge(0.3, -0.7);  // a general frame
		const Axes3d before = a;
		a.rotate(c.dz);
		expectNear(a.getZ(), before.getZ(), c.tol);
		// The angle is measured within the old frame, from the new x's parts along the old x and
		// y. For dz = 1 these are equal, which gives 45 degrees; for dz = -2 it is about -63.4.
		const double angle = std::atan2(a.getX().dot(before.getY()), a.getX().dot(before.getX()));
		EXPECT_NEAR(angle, std::atan(c.dz), c.tol);
		expectOrthonormal(a, c.tol);
	}
}

TEST(Axes3d, NudgeLeansXTowardsZ) {
	for (double dx : {0.01, 0.5, -3.0}) {
		for (double dy : {0.0, 0.2, -10.0}) {
			SCOPED_TRACE(testing::Message() << "dx=" << dx << " dy=" << dy);
			Axes3d a;
			a.rotate(0.4);
			a.nudge(-0.2, 0.1);
			const Axes3d before = a;
			a.nudge(dx, dy);
			// The expected x leaves `dy` out, so the inner loop also shows that leaning y has no
			// effect on x.
			expectNear(a.getX(), (before.getX() + dx * before.getZ()).dir(), 1e-14);
			expectOrthonormal(a, 1e-14);
		}
	}
}

TEST(Axes3d, StaysOrthonormalOverManySteps) {
	// The scene tumbles its objects with small nudges every frame.
	Random48 r(7);
	Axes3d a;
	for (int i = 0; i < 100000; i++) {
		a.nudge(r.nextFloat() - 0.5, r.nextFloat() - 0.5);
		if (i % 10 == 0) a.rotate(4 * (r.nextFloat() - 0.5));
	}
	// Rounding of about 1e-16 a step, simply added up over 100000 nudges, would reach 1e-11, so
	// this tolerance holds only if the steps keep correcting the frame.
	expectOrthonormal(a, 1e-14);
}

}  // namespace
