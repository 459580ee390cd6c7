/*
 * Checks the 2x2 averaging that halves an image, first on bare pixel rows and then on textures
 * uploaded to the GL. The row tests pack known bytes into pixels, send them through
 * oglBuildFastRow and compare byte lanes with boxMean or a fixed answer. The upload tests bind a
 * fresh texture, upload it with mipmaps and query the levels back, so the texture must stay bound
 * from the upload to the last query. A difference in the build counter tells whether the fast
 * builder ran.
 */
#include "ogl/fast_mipmaps.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <random>
#include <vector>

#include "ogl/util.h"
#include "tests/support/ogl_support.h"
#include "tests/support/gl_fixture.h"

namespace {

// b0 lands in the lowest byte, so pack(1, 2, 0, 0) is 0x0201. Each argument must be 0 to 255,
// since a larger one would spill into the next lane.
pixel_t pack(int b0, int b1, int b2, int b3) {
	return pixel_t(b0) | pixel_t(b1) << 8 | pixel_t(b2) << 16 | pixel_t(b3) << 24;
}
int lane(pixel_t p, int i) { return (p >> (8 * i)) & 0xFF; }

// One channel of a 2x2 block: the mean, halves rounded up.
int boxMean(int a, int b, int c, int d) { return (a + b + c + d + 2) >> 2; }

// a and b are neighbours in the first source row, c and d the pixels beside them in the second. A
// destination width of 1 consumes exactly this one block.
pixel_t filterOne(pixel_t a, pixel_t b, pixel_t c, pixel_t d) {
	pixel_t lo[2] = {a, b}, hi[2] = {c, d}, out = 0;
	oglBuildFastRow(1, lo, hi, &out);
	return out;
}

struct RoundCase {
	std::array<int, 4> in;
	int out;
};

// Each case is tried in every byte lane while the other lanes hold values that
// would carry into it if the lanes were not independent.
TEST(FastRow, RoundsEachChannelToNearestWithHalvesUp) {
	// The sums sit on both sides of the rounding step: 1 + 1 gives (2 + 2) >> 2 = 1, a lone 1
	// gives 3 >> 2 = 0, and 128 + 127 gives 257 >> 2 = 64.
	const RoundCase cases[] = {
		{{255, 255, 255, 255}, 255}, {{1, 1, 0, 0}, 1},           {{1, 0, 0, 0}, 0}, {{3, 0, 0, 0}, 1},
		{{0, 0, 0, 2}, 1},           {{255, 255, 255, 254}, 255}, {{0, 0, 0, 0}, 0}, {{128, 127, 0, 0}, 64},
	};
	const int others[] = {0, 255};
	for (const RoundCase &rc : cases) {
		for (int l = 0; l < 4; l++) {
			for (int other : others) {
				pixel_t p[4];
				for (int k = 0; k < 4; k++) {
					int b[4] = {other, other, other, other};
					b[l] = rc.in[k];
					p[k] = pack(b[0], b[1], b[2], b[3]);
				}
				pixel_t out = filterOne(p[0], p[1], p[2], p[3]);
				EXPECT_EQ(lane(out, l), rc.out) << "lane " << l << " others " << other;
				// The other lanes hold four equal values, whose mean is that same value, so a
				// carry or borrow from lane l would show as a change here.
				for (int k = 0; k < 4; k++)
					if (k != l) {
						EXPECT_EQ(lane(out, k), other) << "lane " << k << " disturbed by lane " << l;
					}
			}
		}
	}
}

TEST(FastRow, MatchesPerChannelMeanOnRandomPixels) {
	// The fixed seed makes a failure repeat with the same pixels, and the assertion stops at the
	// first mismatch instead of printing thousands.
	std::mt19937 gen(12345);
	for (int n = 0; n < 20000; n++) {
		pixel_t a = gen(), b = gen(), c = gen(), d = gen();
		pixel_t out = filterOne(a, b, c, d);
		for (int l = 0; l < 4; l++)
			ASSERT_EQ(lane(out, l), boxMean(lane(a, l), lane(b, l), lane(c, l), lane(d, l)))
				<< std::hex << a << " " << b << " " << c << " " << d << " lane " << l;
	}
}

TEST(FastRow, TakesPairsInOrderAndWritesExactlyDestWid) {
	const int destWid = 3;
	pixel_t lo[6], hi[6];
	// The first row uses only lane 0 and the second only lane 1, so each row's share can be told
	// apart. For i = 1 the pairs are 8, 12 and 16, 24, giving (20 + 2) >> 2 = 5 and (40 + 2) >> 2
	// = 10.
	for (int i = 0; i < 6; i++) {
		lo[i] = pack(4 * i, 0, 0, 0);
		hi[i] = pack(0, 8 * i, 0, 0);
	}
	// The fourth element is a guard just past destWid and must survive the call.
	pixel_t dest[4] = {0, 0, 0, 0xDEADBEEF};
	oglBuildFastRow(destWid, lo, hi, dest);
	for (int i = 0; i < destWid; i++) {
		EXPECT_EQ(lane(dest[i], 0), boxMean(4 * 2 * i, 4 * (2 * i + 1), 0, 0)) << i;
		EXPECT_EQ(lane(dest[i], 1), boxMean(0, 0, 8 * 2 * i, 8 * (2 * i + 1))) << i;
	}
	EXPECT_EQ(dest[3], 0xDEADBEEFu);
}

// ---- the chain as the GL receives it

// Each case uploads into a texture name of its own, bound on GL_TEXTURE_2D.
class MipmapChainTest : public GLTest {
protected:
	std::vector<std::array<int, 2>> levelSizes() {
		std::vector<std::array<int, 2>> sizes;
		// A level that was never defined reports width 0, which ends the list; the bound of 20
		// only keeps the loop finite.
		for (int level = 0; level < 20; level++) {
			GLint w = 0, h = 0;
			glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &w);
			glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &h);
			if (w == 0) break;
			sizes.push_back({w, h});
		}
		return sizes;
	}
};

// bytesPerPixel sizes the source image and must agree with format and type; sizes lists the
// expected width and height from level 0 down.
struct ChainCase {
	const char *name;
	int wid, ht;
	GLenum format, type;
	int bytesPerPixel;
	bool fastBuilder;
	std::vector<std::array<int, 2>> sizes;
};

TEST_F(MipmapChainTest, UploadPicksBuilderAndLoadsWholeChain) {
	const ChainCase cases[] = {
		{"1x1 RGBA", 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, 4, true, {{1, 1}}},
		{"6x6 RGBA", 6, 6, GL_RGBA, GL_UNSIGNED_BYTE, 4, true, {{6, 6}, {3, 3}, {1, 1}}},
		{"64x64 RGBA",
		 64,
		 64,
		 GL_RGBA,
		 GL_UNSIGNED_BYTE,
		 4,
		 true,
		 {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
		{"64x64 BGRA",
		 64,
		 64,
		 GL_BGRA,
		 GL_UNSIGNED_BYTE,
		 4,
		 true,
		 {{64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
		{"256x256 RGBA",
		 256,
		 256,
		 GL_RGBA,
		 GL_UNSIGNED_BYTE,
		 4,
		 true,
		 {{256, 256}, {128, 128}, {64, 64}, {32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
		{"32x32 LUMINANCE",
		 32,
		 32,
		 GL_LUMINANCE,
		 GL_UNSIGNED_BYTE,
		 1,
		 false,
		 {{32, 32}, {16, 16}, {8, 8}, {4, 4}, {2, 2}, {1, 1}}},
		{"64x32 RGBA",
		 64,
		 32,
		 GL_RGBA,
		 GL_UNSIGNED_BYTE,
		 4,
		 false,
		 {{64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}}},
		// Float channels are not bytes: the integer filter would mangle them.
		{"4x4 RGBA float", 4, 4, GL_RGBA, GL_FLOAT, 16, false, {{4, 4}, {2, 2}, {1, 1}}},
	};
	for (const ChainCase &c : cases) {
		SCOPED_TRACE(c.name);
		// A reused name would keep old levels: the six of the 32x32 case would be followed by
		// levels 6 to 8 of the 256x256 one.
		oglTextureName tex;
		tex.bind(GL_TEXTURE_2D);
		std::vector<GLubyte> image(size_t(c.wid) * c.ht * c.bytesPerPixel, 0);
		// The count is compared as a difference, so builds done by earlier cases do not matter.
		int before = oglFastMipmapBuildCount();
		oglUploadTexture2D(image.data(), c.wid, c.ht, oglTexture_mipmap, c.format, c.type, GL_RGBA8,
						   GL_CLAMP_TO_EDGE, GL_TEXTURE_2D);
		EXPECT_EQ(oglFastMipmapBuildCount() - before, c.fastBuilder ? 1 : 0);
		EXPECT_EQ(levelSizes(), c.sizes);
	}
}

// 6x6 -> 3x3 -> 1x1: the odd level's last row and column drop out, so the
// 1x1 texel is the mean of the 3x3 level's lower-left 2x2.
TEST_F(MipmapChainTest, OddSideHalvesFromThePreviousLevel) {
	const int side = 6;
	oglTextureName tex;
	tex.bind(GL_TEXTURE_2D);
	std::vector<GLubyte> level0(side * side * 4);
	// 37 is odd, so the values repeat only after 256 steps and all 144 bytes differ; a texel taken
	// from the wrong place is then likely to show.
	for (int i = 0; i < side * side * 4; i++) level0[i] = GLubyte((i * 37 + 11) % 256);
	oglUploadTexture2D(level0.data(), side, side, oglTexture_mipmap, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8,
					   GL_REPEAT, GL_TEXTURE_2D);

	std::vector<GLubyte> level1(3 * 3 * 4), level2(4);
	glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, level1.data());
	glGetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE, level2.data());
	ASSERT_EQ(glGetError(), GLenum(GL_NO_ERROR));

	auto at0 = [&](int x, int y, int ch) { return int(level0[(y * side + x) * 4 + ch]); };
	auto at1 = [&](int x, int y, int ch) { return int(level1[(y * 3 + x) * 4 + ch]); };
	for (int y = 0; y < 3; y++)
		for (int x = 0; x < 3; x++)
			for (int ch = 0; ch < 4; ch++)
				EXPECT_EQ(at1(x, y, ch), boxMean(at0(2 * x, 2 * y, ch), at0(2 * x + 1, 2 * y, ch),
												 at0(2 * x, 2 * y + 1, ch), at0(2 * x + 1, 2 * y + 1, ch)))
					<< x << "," << y << " ch " << ch;
	// The expected value starts from the rounded level 1 bytes rather than from level 0, because
	// each level is built from the one above and rounding happens twice.
	for (int ch = 0; ch < 4; ch++)
		EXPECT_EQ(int(level2[ch]), boxMean(at1(0, 0, ch), at1(1, 0, ch), at1(0, 1, ch), at1(1, 1, ch))) << ch;
}

TEST_F(MipmapChainTest, WorkBuffersThatCannotBeAllocatedAreFatal) {
	// A single pixel is enough as the source, because the expected abort comes while the work
	// buffers are being allocated.
	pixel_t one = 0;
	EXPECT_EXIT(
		oglBuildFast2DMipmaps(GL_TEXTURE_2D, GL_RGBA8, 1 << 30, 1 << 30, GL_RGBA, GL_UNSIGNED_BYTE, &one),
		testing::KilledBySignal(SIGABRT),
		ogltest::wholeLines("FATAL OpenGL Error in oglBuildFast2DMipmaps: "
							"out of memory for two 1073741824x1073741824 mipmap work buffers"));
}

}  // namespace
