#include "vexl/random.h"
#include "vexl/random_vector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Thrown by ScriptedRandom when asked for more draws than it was given: the test
// fails there and then (GoogleTest reports the exception), where answering with any
// value could send a rejection loop round for ever.
struct ScriptExhausted : std::runtime_error {
	ScriptExhausted() : std::runtime_error("more draws than scripted") {}
};

// A bit source that returns prepared values and records what was asked of
// it: shows how many draws a distribution takes and in which order, and that
// every distribution goes through the virtual next().
class ScriptedRandom : public Random {
public:
	std::deque<int> values;
	std::vector<int> bitsAsked;

	explicit ScriptedRandom(std::initializer_list<int> v) : values(v) {}
	void setSeed(int) override {}
	int next(int bits) override {
		bitsAsked.push_back(bits);
		if (values.empty()) throw ScriptExhausted();
		int v = values.front();
		values.pop_front();
		return v;
	}
};

// next(24) value that nextFloat turns into f.
int floatBits(double f) { return int(std::ldexp(f, 24)); }

struct SequenceCase {
	int seed;
	std::vector<int> next32, next31, floatBits24, int10, int16;
	double firstDouble, gaussian1, gaussian2;
};

const SequenceCase kSequences[] = {
	{1,
	 {-1155869325, 431529176, 1761283695},
	 {1569548985, 215764588, 880641847},
	 {12262101, 1685660, 6880014},
	 {5, 8, 7, 3, 4},
	 {11, 1, 6, 6, 3},
	 0.7308781907032909,
	 0.2834913994463751,
	 -0.4905722325911731},
	{0,
	 {-1155484576, -723955400, 1033096058},
	 {1569741360, 1785505948, 516548029},
	 {12263604, 13949265, 4035531},
	 {0, 8, 9, 7, 5},
	 {11, 13, 3, 9, 10},
	 0.730967787376657,
	 0.5280332985674366,
	 0.7577329261532416},
	// The seed's sign bits above bit 47 never reach the output.
	{-1,
	 {1155099827, 1887904451, 52699159},
	 {577549913, 943952225, 26349579},
	 {4512108, 7374626, 205856},
	 {3, 5, 9, 9, 4},
	 {4, 7, 0, 8, 10},
	 0.26894263088050496,
	 -1.6631739406015729,
	 -0.4350389368345322},
};

class Random48Sequence : public testing::TestWithParam<SequenceCase> {};

TEST_P(Random48Sequence, Next32) {
	Random48 r(GetParam().seed);
	for (int v : GetParam().next32) EXPECT_EQ(r.next(32), v);
}

TEST_P(Random48Sequence, Next31) {
	Random48 r(GetParam().seed);
	for (int v : GetParam().next31) EXPECT_EQ(r.next(31), v);
}

TEST_P(Random48Sequence, NextFloatIsA24BitFraction) {
	Random48 r(GetParam().seed);
	for (int bits : GetParam().floatBits24) EXPECT_EQ(r.nextFloat(), std::ldexp(float(bits), -24));
}

TEST_P(Random48Sequence, NextIntPowerOfTwoAndNot) {
	Random48 r10(GetParam().seed);
	for (int v : GetParam().int10) EXPECT_EQ(r10.nextInt(10), v);
	Random48 r16(GetParam().seed);
	for (int v : GetParam().int16) EXPECT_EQ(r16.nextInt(16), v);
}

TEST_P(Random48Sequence, NextDouble) {
	Random48 r(GetParam().seed);
	EXPECT_EQ(r.nextDouble(), GetParam().firstDouble);
}

TEST_P(Random48Sequence, NextGaussianPairAndCache) {
	Random48 r(GetParam().seed);
	EXPECT_NEAR(r.nextGaussian(), GetParam().gaussian1, 1e-15);
	EXPECT_TRUE(r.haveNextNextGaussian);
	const int64_t stateAfterPair = r.seed;
	EXPECT_NEAR(r.nextGaussian(), GetParam().gaussian2, 1e-15);
	EXPECT_FALSE(r.haveNextNextGaussian);
	EXPECT_EQ(r.seed, stateAfterPair);  // the second came from the cache
}

void PrintTo(const SequenceCase &c, std::ostream *os) { *os << "Random48(" << c.seed << ")"; }

INSTANTIATE_TEST_SUITE_P(Seeds, Random48Sequence, testing::ValuesIn(kSequences),
						 [](const testing::TestParamInfo<SequenceCase> &i) {
							 return i.param.seed < 0 ? "seedMinus" + std::to_string(-i.param.seed)
													 : "seed" + std::to_string(i.param.seed);
						 });

TEST(Random48, SetSeedRestartsTheSequence) {
	Random48 r(1);
	r.next(32);
	r.nextDouble();
	r.setSeed(1);
	EXPECT_EQ(r.next(32), -1155869325);
	r.setSeed(0);
	EXPECT_EQ(r.next(32), -1155484576);
}

TEST(Random48, SetSeedKeepsACachedGaussian) {
	Random48 r(1);
	r.nextGaussian();
	r.setSeed(1);
	EXPECT_NEAR(r.nextGaussian(), -0.4905722325911731, 1e-15);
}

TEST(Random48, NextKeepsTheHighBitsClear) {
	Random48 r(12345);
	for (int bits = 1; bits <= 31; bits++) {
		for (int i = 0; i < 50; i++) {
			int v = r.next(bits);
			ASSERT_GE(v, 0) << "bits=" << bits;
			ASSERT_LT(int64_t(v), int64_t(1) << bits) << "bits=" << bits;
		}
	}
}

TEST(Random48, DistributionsStayInRange) {
	Random48 r(99);
	for (int n : {1, 2, 3, 7, 10, 16, 1000, 1 << 30, (1 << 30) + 1, 2147483647}) {
		for (int i = 0; i < 2000; i++) {
			int v = r.nextInt(n);
			ASSERT_GE(v, 0) << "n=" << n;
			ASSERT_LT(v, n) << "n=" << n;
		}
	}
	for (int i = 0; i < 10000; i++) {
		float f = r.nextFloat();
		ASSERT_GE(f, 0.0f);
		ASSERT_LT(f, 1.0f);
		double d = r.nextDouble();
		ASSERT_GE(d, 0.0);
		ASSERT_LT(d, 1.0);
	}
}

TEST(Random48, NextIntIsRoughlyUniform) {
	Random48 r(3);
	int counts[7] = {};
	const int draws = 70000;
	for (int i = 0; i < draws; i++) counts[r.nextInt(7)]++;
	for (int c : counts) EXPECT_NEAR(c, draws / 7, 500);  // about 5 standard deviations
}

TEST(Random48, NextGaussianHasUnitSpread) {
	Random48 r(5);
	const int draws = 100000;
	double sum = 0, sumSq = 0;
	for (int i = 0; i < draws; i++) {
		double g = r.nextGaussian();
		sum += g;
		sumSq += g * g;
	}
	EXPECT_NEAR(sum / draws, 0, 0.02);
	EXPECT_NEAR(sumSq / draws, 1, 0.02);
}

TEST(RandomDistributions, NextIntTakesOneDrawForPowersOfTwo) {
	ScriptedRandom r({0x7FFFFFFF, 0, 0x40000000});
	EXPECT_EQ(r.nextInt(16), 15);
	EXPECT_EQ(r.nextInt(16), 0);
	EXPECT_EQ(r.nextInt(1), 0);
	EXPECT_EQ(r.bitsAsked, (std::vector<int>{31, 31, 31}));
}

TEST(RandomDistributions, NextIntRejectsTheIncompleteLastBlock) {
	// n = 3 * 2^29: [0, n) is the only complete block below 2^31; draws in
	// [n, 2^31) would favour the results below 2^29 and are thrown away.
	const int n = 3 << 29;
	ScriptedRandom r({0x7FFFFFFF, n, 7, n - 1});
	EXPECT_EQ(r.nextInt(n), 7);
	EXPECT_EQ(r.bitsAsked.size(), 3u);
	EXPECT_EQ(r.nextInt(n), n - 1);  // the top of the complete block is kept
	EXPECT_EQ(r.bitsAsked.size(), 4u);
}

TEST(RandomDistributions, NextFloatAndNextDoubleScaleTheirBits) {
	ScriptedRandom r({(1 << 24) - 1, 1 << 23, (1 << 26) - 1, (1 << 27) - 1, 1, 0});
	EXPECT_EQ(r.nextFloat(), 1.0f - std::ldexp(1.0f, -24));  // largest value below 1
	EXPECT_EQ(r.nextFloat(), 0.5f);
	EXPECT_EQ(r.nextDouble(), 1.0 - std::ldexp(1.0, -53));
	EXPECT_EQ(r.nextDouble(), std::ldexp(1.0, -26));  // the first draw is the high part
	EXPECT_EQ(r.bitsAsked, (std::vector<int>{24, 24, 26, 27, 26, 27}));
}

TEST(RandomDistributions, NextGaussianRejectsPointsOutsideTheDiscAndTheCentre) {
	// (-1, -1) lies outside the unit disc and (0, 0) is its centre (log 0);
	// the third pair (0.5, -0.25) has s = 0.3125.
	ScriptedRandom r(
		{floatBits(0), floatBits(0), floatBits(0.5), floatBits(0.5), floatBits(0.75), floatBits(0.375)});
	const double s = 0.3125;
	const double m = std::sqrt(-2 * std::log(s) / s);
	EXPECT_DOUBLE_EQ(r.nextGaussian(), 0.5 * m);
	EXPECT_DOUBLE_EQ(r.nextGaussian(), -0.25 * m);
	EXPECT_EQ(r.bitsAsked.size(), 6u);
}

TEST(RandomDistributions, AnExhaustedScriptFailsAtOnce) {
	// Every pair is rejected (the last ones would be (-1, -1) for ever), so only the end
	// of the script can stop these.
	ScriptedRandom g({floatBits(0), floatBits(0)});
	EXPECT_THROW(g.nextGaussian(), ScriptExhausted);
	EXPECT_EQ(g.bitsAsked.size(), 3u);
	ScriptedRandom d({floatBits(0), floatBits(0), floatBits(0)});
	EXPECT_THROW(nextDirection<Random>(d), ScriptExhausted);
	EXPECT_EQ(d.bitsAsked.size(), 4u);
}

TEST(RandomVectors, CubeVectorDrawsZThenYThenX) {
	Random48 r(1);
	Vector3d v = nextCubeVector3d(r);
	EXPECT_EQ(v.z, std::ldexp(12262101.0, -24));
	EXPECT_EQ(v.y, std::ldexp(1685660.0, -24));
	EXPECT_EQ(v.x, std::ldexp(6880014.0, -24));
	EXPECT_NEAR(v.x, 0.410081, 1e-6);
	EXPECT_NEAR(v.y, 0.100473, 1e-6);
	EXPECT_NEAR(v.z, 0.730878, 1e-6);
}

TEST(RandomVectors, CenteredVectorSubtractsAHalf) {
	ScriptedRandom r({floatBits(0), floatBits(0.25), floatBits(0.75)});
	Vector3d v = nextCenteredVector3d<Random>(r);
	EXPECT_EQ(v.x, 0.25);
	EXPECT_EQ(v.y, -0.25);
	EXPECT_EQ(v.z, -0.5);
}

TEST(RandomVectors, DirectionFirstResultOnSeedOne) {
	Random48 r(1);
	Vector3d d = nextDirection(r);
	EXPECT_NEAR(d.x, -0.191269, 1e-6);
	EXPECT_NEAR(d.y, -0.849842, 1e-6);
	EXPECT_NEAR(d.z, 0.491106, 1e-6);
	// Accepted at the first attempt: exactly three draws were taken.
	Random48 three(1);
	for (int i = 0; i < 3; i++) three.nextFloat();
	EXPECT_EQ(r.seed, three.seed);
}

TEST(RandomVectors, DirectionKeepsOnlyTheShell) {
	// Draws come z, y, x. (-0.5,-0.5,-0.5) is outside the ball, (0,0,0) inside
	// the inner radius; (0,0,-0.5) lies on the outer sphere and is kept.
	ScriptedRandom r({floatBits(0), floatBits(0), floatBits(0), floatBits(0.5), floatBits(0.5),
					  floatBits(0.5), floatBits(0), floatBits(0.5), floatBits(0.5)});
	Vector3d d = nextDirection<Random>(r);
	EXPECT_EQ(d.x, 0);
	EXPECT_EQ(d.y, 0);
	EXPECT_EQ(d.z, -1);
	EXPECT_TRUE(r.values.empty());
}

TEST(RandomVectors, DirectionsAreUnitAndSpreadOut) {
	Random48 r(11);
	Vector3d sum(0.0);
	const int draws = 20000;
	for (int i = 0; i < draws; i++) {
		Vector3d d = nextDirection(r);
		ASSERT_NEAR(d.mag(), 1, 1e-15);
		sum += d;
	}
	// Uniform directions average to the origin (each component has sd 1/sqrt(3 draws)).
	EXPECT_LT((sum / draws).mag(), 0.03);
}

}  // namespace
