// Seeded, reproducible pseudo-random numbers.
#ifndef VEXL_RANDOM_H
#define VEXL_RANDOM_H

#include <cstdint>

namespace vexl {

// Distributions on top of one virtual bit source. Every distribution reaches
// its randomness only through virtual calls (next, and nextFloat inside
// nextGaussian), so a subclass that overrides next changes all of them.
class Random {
public:
	bool haveNextNextGaussian;
	double nextNextGaussian;  // valid only while haveNextNextGaussian

	Random() : haveNextNextGaussian(false) {}
	virtual ~Random() {}

	// Restart the bit sequence from nSeed.
	virtual void setSeed(int nSeed) = 0;
	// For 1 <= bits <= 32: the low `bits` bits random, the higher bits 0.
	virtual int next(int bits) = 0;

	// Uniform in [0, n) for n >= 1; not checked (n = 0 gives 0).
	virtual int nextInt(int n);
	// Uniform in [0, 1), a multiple of 2^-24.
	virtual float nextFloat();
	// Uniform in [0, 1), a multiple of 2^-53.
	virtual double nextDouble();
	// Normal deviate, mean 0, standard deviation 1; the polar method makes
	// two at a time and caches the second.
	virtual double nextGaussian();
};

// The 48-bit linear congruential generator
// seed = (seed * 0x5DEECE66D + 0xB) mod 2^48.
class Random48 : public Random {
public:
	int64_t seed;  // only the low 48 bits take part
	static const int64_t multiplier;

	explicit Random48(int s) : Random() { setSeed(s); }
	~Random48() override {}

	// Keeps any cached normal deviate.
	void setSeed(int nSeed) override;
	// Advances the state once and returns its top `bits` bits.
	int next(int bits) override;
};

}  // namespace vexl

using vexl::Random;
using vexl::Random48;

#endif
