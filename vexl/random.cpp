#include "vexl/random.h"

#include <cmath>

namespace vexl {

namespace {
const float float_bitScale = 1.0f / (1 << 24);       // 2^-24
const double double_hiBitScale = 1.0 / (1 << 26);    // 2^-26
const double double_loBitScale = 1.0 / (1LL << 53);  // 2^-53
}  // namespace

// The arithmetic below is done on unsigned values: it wraps modulo 2^32
// exactly as the algorithm needs, where signed overflow would be undefined.
int Random::nextInt(int n) {
	const uint32_t un = uint32_t(n);
	if ((un & (0u - un)) == un) {
		// Power of two: the top bits of one draw, scaled into [0, n).
		return int((int64_t(n) * int64_t(next(31))) >> 31);
	}
	int bits, val;
	do {
		bits = next(31);
		val = bits % n;
		// Rejects the last, incomplete block of n values below 2^31, which
		// would favour the small results.
	} while (int32_t(uint32_t(bits) - uint32_t(val) + (un - 1u)) < 0);
	return val;
}

float Random::nextFloat() { return float(next(24)) * float_bitScale; }

double Random::nextDouble() {
	int hi = next(26);
	int lo = next(27);
	return hi * double_hiBitScale + lo * double_loBitScale;
}

double Random::nextGaussian() {
	if (haveNextNextGaussian) {
		haveNextNextGaussian = false;
		return nextNextGaussian;
	}
	double v1, v2, s;
	do {
		v1 = 2.0 * nextFloat() - 1.0;
		v2 = 2.0 * nextFloat() - 1.0;
		s = v1 * v1 + v2 * v2;
	} while (s >= 1.0 || s == 0.0);
	double multiplier = std::sqrt(-2.0 * std::log(s) / s);
	nextNextGaussian = v2 * multiplier;
	haveNextNextGaussian = true;
	return v1 * multiplier;
}

const int64_t Random48::multiplier = 0x5DEECE66DLL;

void Random48::setSeed(int nSeed) { seed = int64_t(nSeed) ^ multiplier; }

int Random48::next(int bits) {
	const uint64_t mask48 = 0xFFFFFFFFFFFFULL;
	seed = int64_t((uint64_t(seed) * uint64_t(multiplier) + 0xBu) & mask48);
	return int(uint32_t(uint64_t(seed) >> (48 - bits)));
}

}  // namespace vexl
