/*
 * Covers copying a framebuffer rectangle into memory or into a texture. Tests paint known colour,
 * depth or stencil values into an offscreen target, describe a rectangle with read or readDepth,
 * then pull it out with getData, readTex or getTex and compare. The read call only records the
 * request; the pixels move at the later call, so what is painted in between counts. Textures come
 * back through glGetTexImage, which needs them still bound. The rest checks size rounding and the
 * fatal exits for GL errors and oversized reads.
 */
#include "ogl/readback.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/ogl_support.h"
#include "tests/support/gl_fixture.h"

namespace {

// Zero and negative sizes give 1, exact powers stay as they are, and 1 << 30 is the largest power
// of two an int can hold, which makes it the last size with an answer.
TEST(RoundUp, SmallestPowerOfTwoNotBelow) {
	const int cases[][2] = {{-3, 1},
							{0, 1},
							{1, 1},
							{2, 2},
							{3, 4},
							{5, 8},
							{8, 8},
							{300, 512},
							{512, 512},
							{513, 1024},
							{(1 << 30) - 1, 1 << 30},
							{1 << 30, 1 << 30}};
	for (auto &c : cases) EXPECT_EQ(roundUp(c[0]), c[1]) << c[0];
}

TEST(RoundUpDeathTest, SizeBeyondTwoToTheThirtyIsFatal) {
	// No int power of two reaches these: doubling would overflow, never stopping.
	for (int sz : {(1 << 30) + 1, INT_MAX})
		EXPECT_EXIT(roundUp(sz), testing::KilledBySignal(SIGABRT),
					ogltest::wholeLines("FATAL OpenGL Error in roundUp: " + std::to_string(sz) +
										" texels is more than any texture can have"));
}

// Reads from a 512x512 framebuffer object with colour, depth and stencil, so
// rectangles larger than the test window are real pixels.
class ReadbackTest : public GLTest {
protected:
	void SetUp() override {
		GLTest::SetUp();
		target.reset(new ogltest::OffscreenTarget(512));
	}
	// Tests here change the pixel store alignments, which belong to the context and not to the
	// target, so both go back to the GL default of 4.
	void TearDown() override {
		glDisable(GL_SCISSOR_TEST);
		target.reset();
		glPixelStorei(GL_PACK_ALIGNMENT, 4);
		glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
	}

	static void clearColour(float r, float g, float b) {
		glClearColor(r, g, b, 1);
		glClear(GL_COLOR_BUFFER_BIT);
	}
	// Clears one rectangle of the depth and stencil buffers.
	static void clearRect(int x, int y, int w, int h, double depth, int stencil) {
		// glClear ignores the viewport but obeys the scissor box, which is how a clear can paint a
		// single rectangle or even one pixel. The scissor test is turned off again so that later
		// full clears reach the whole target.
		glEnable(GL_SCISSOR_TEST);
		glScissor(x, y, w, h);
		glClearDepth(depth);
		glClearStencil(stencil);
		glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
		glDisable(GL_SCISSOR_TEST);
	}
	// wid and ht must be the size of the bound texture's level 0, since glGetTexImage writes the
	// whole level into out. The pack alignment is 4 on return, whatever the caller had.
	static std::vector<uint16_t> depthTexels(int wid, int ht) {
		std::vector<uint16_t> out(size_t(wid) * ht);
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
		glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, out.data());
		glPixelStorei(GL_PACK_ALIGNMENT, 4);
		return out;
	}
	static GLint level0(GLenum pname) {
		GLint v = 0;
		glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, pname, &v);
		return v;
	}
	static GLint alignment(GLenum pname) {
		GLint v = 0;
		glGetIntegerv(pname, &v);
		return v;
	}

	std::unique_ptr<ogltest::OffscreenTarget> target;
};

const GLubyte *bytes(const void *p) { return static_cast<const GLubyte *>(p); }

// The framebuffer is read at the first getData after a read, once.
TEST_F(ReadbackTest, ReadsFramebufferOnceAtFirstGetData) {
	oglReadback rb;
	clearColour(1, 0, 0);
	rb.read(8, 8, 4, 4, oglReadback::color);
	EXPECT_FALSE(rb.memFresh);
	// Green is painted after the read call but before getData, so finding green shows that the
	// transfer waited. Blue is painted later and must not appear until another read is made.
	clearColour(0, 1, 0);
	const GLubyte *first = bytes(rb.getData());
	EXPECT_TRUE(rb.memFresh);
	for (int i = 0; i < 16; i++) {
		EXPECT_EQ(first[4 * i + 0], 0) << i;
		EXPECT_EQ(first[4 * i + 1], 255) << i;
	}
	clearColour(0, 0, 1);
	const GLubyte *again = bytes(rb.getData());
	EXPECT_EQ(again, first);
	EXPECT_EQ(again[1], 255) << "read again without a new read";
	rb.read(8, 8, 4, 4, oglReadback::color);
	const GLubyte *fresh = bytes(rb.getData());
	EXPECT_EQ(fresh[1], 0);
	EXPECT_EQ(fresh[2], 255);
}

TEST_F(ReadbackTest, BufferGrowsAndNeverShrinks) {
	oglReadback rb;
	// Depth takes two bytes a pixel: 20 x 20 needs 800 bytes, 10 x 10 fits in the same block, and
	// 30 x 30 needs 1800. The middle request must hand back the same pointer, so the buffer was
	// not reallocated.
	clearRect(0, 0, 512, 512, 0.5, 0);
	rb.readDepth(0, 0, 20, 20);
	const void *buf20 = rb.getData();
	EXPECT_EQ(rb.buflen, 800);
	rb.readDepth(0, 0, 10, 10);
	EXPECT_EQ(rb.getData(), buf20);
	EXPECT_EQ(rb.buflen, 800);
	rb.readDepth(0, 0, 30, 30);
	const uint16_t *depth30 = static_cast<const uint16_t *>(rb.getData());
	EXPECT_EQ(rb.buflen, 1800);
	for (int i = 0; i < 900; i++) ASSERT_NEAR(depth30[i], 32768, 2) << i;
}

// Rows of 3 stencil bytes or 3 depth shorts are not a multiple of the default
// alignment of 4: buf must hold them packed, and the caller's alignments stay.
TEST_F(ReadbackTest, OddWidthRowsArePackedAndAlignmentsRestored) {
	// Every pixel gets a value of its own, 10 * y + x, so pixel (2, 1) of the rectangle holds
	// stencil 12 and depth 12/64. A shifted or padded row would then give wrong numbers.
	for (int y = 0; y < 3; y++)
		for (int x = 0; x < 3; x++) clearRect(5 + x, 7 + y, 1, 1, (10 * y + x) / 64.0, 10 * y + x);
	// Both values differ from the default of 4, so restoring the caller's setting can be told from
	// resetting to the default.
	glPixelStorei(GL_PACK_ALIGNMENT, 8);
	glPixelStorei(GL_UNPACK_ALIGNMENT, 2);

	oglReadback rb;
	rb.read(5, 7, 3, 3, oglReadback::stencil);
	const GLubyte *s = bytes(rb.getData());
	// The stride of 3 is the point: under the caller's alignment of 8 the second row would start
	// at byte 8 instead of byte 3.
	for (int y = 0; y < 3; y++)
		for (int x = 0; x < 3; x++) EXPECT_EQ(s[3 * y + x], 10 * y + x) << x << "," << y;

	rb.readDepth(5, 7, 3, 3);
	const uint16_t *d = static_cast<const uint16_t *>(rb.getData());
	for (int y = 0; y < 3; y++)
		for (int x = 0; x < 3; x++)
			EXPECT_NEAR(d[3 * y + x], (10 * y + x) / 64.0 * 65535, 2) << x << "," << y;

	// The memory path uploads the same packed rows.
	rb.read(5, 7, 3, 3, oglReadback::stencil);
	std::unique_ptr<oglTexture> t(rb.makeTex());
	rb.readTex(t.get());
	// The 3x3 rectangle lives in a texture rounded up to 4x4, hence 16 bytes here and a stride of
	// 4 below.
	std::vector<GLubyte> lum(4 * 4);
	glPixelStorei(GL_PACK_ALIGNMENT, 1);
	glGetTexImage(GL_TEXTURE_2D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, lum.data());
	// Puts back the test's own setting, or the alignment check at the end would see the 1 set just
	// above.
	glPixelStorei(GL_PACK_ALIGNMENT, 8);
	for (int y = 0; y < 3; y++)
		for (int x = 0; x < 3; x++) EXPECT_EQ(lum[4 * y + x], 10 * y + x) << x << "," << y;

	EXPECT_EQ(alignment(GL_PACK_ALIGNMENT), 8);
	EXPECT_EQ(alignment(GL_UNPACK_ALIGNMENT), 2);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// 300x200 at (10, 20) into a 512x256 depth texture: texel (0,0) is pixel
// (10,20), and texels outside the rectangle keep what they held.
TEST_F(ReadbackTest, MakeTexAndReadTexFillLowerLeftCorner) {
	// Later clears overwrite earlier ones, so the two marker pixels must come last. They are the
	// first and last pixels of the rectangle: 10 + 299 = 309 and 20 + 199 = 219.
	clearRect(0, 0, 512, 512, 1.0, 0);
	clearRect(10, 20, 300, 200, 0.25, 0);
	clearRect(10, 20, 1, 1, 0.75, 0);
	clearRect(309, 219, 1, 1, 0.5, 0);

	for (bool viaMemory : {false, true}) {
		SCOPED_TRACE(viaMemory ? "through memory" : "GL-side copy");
		oglReadback rb;
		if (viaMemory) rb.read(0, 0, 1, 1, oglReadback::stencil);  // forces the memory path from now on
		rb.readDepth(10, 20, 300, 200);
		EXPECT_EQ(rb.forceMem, viaMemory);
		std::unique_ptr<oglTexture> t(rb.makeTex());
		EXPECT_EQ(level0(GL_TEXTURE_WIDTH), 512);
		EXPECT_EQ(level0(GL_TEXTURE_HEIGHT), 256);
		EXPECT_GT(level0(GL_TEXTURE_DEPTH_SIZE), 0);
		GLint filter = 0, wrap = 0;
		glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &filter);
		glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
		EXPECT_EQ(filter, GL_LINEAR);
		EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE);

		// Setting the whole texture to depth 1.0 means that the lower depths checked below can
		// only have come from readTex.
		const std::vector<uint16_t> ones(512 * 256, 0xFFFF);
		glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 512, 256, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, ones.data());
		// With nothing bound, the binding found afterwards must be the work of readTex;
		// depthTexels relies on it too.
		glBindTexture(GL_TEXTURE_2D, 0);
		rb.readTex(t.get());
		GLint bound = 0;
		glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
		EXPECT_EQ(GLuint(bound), t->texName);
		EXPECT_EQ(rb.memFresh, viaMemory) << "only the memory path reads into buf";

		const std::vector<uint16_t> texels = depthTexels(512, 256);
		auto at = [&](int x, int y) { return int(texels[size_t(y) * 512 + x]); };
		EXPECT_NEAR(at(0, 0), 0.75 * 65535, 2);
		EXPECT_NEAR(at(1, 0), 0.25 * 65535, 2);
		EXPECT_NEAR(at(0, 199), 0.25 * 65535, 2);
		EXPECT_NEAR(at(299, 199), 0.5 * 65535, 2);
		EXPECT_EQ(at(300, 0), 0xFFFF);
		EXPECT_EQ(at(0, 200), 0xFFFF);
		EXPECT_EQ(at(511, 255), 0xFFFF);
	}
}

TEST_F(ReadbackTest, GetTexReusesItsTextureUntilSizeOrTypeChange) {
	oglReadback rb;
	clearColour(1, 0, 0);
	rb.read(0, 0, 4, 4, oglReadback::color);
	// The pointer is not put in a unique_ptr, unlike the one from makeTex, because the readback
	// keeps this texture and hands it out again.
	oglTexture *first = rb.getTex();
	const GLuint firstName = first->texName;
	EXPECT_EQ(level0(GL_TEXTURE_INTERNAL_FORMAT), GL_RGBA8);

	clearColour(0, 0, 1);
	rb.read(0, 0, 3, 3, oglReadback::color);  // rounds to the same 4x4
	oglTexture *second = rb.getTex();
	EXPECT_EQ(second, first);
	EXPECT_EQ(second->texName, firstName);
	GLubyte texel[4 * 4 * 4];
	glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
	EXPECT_EQ(texel[0], 0) << "refreshed from the framebuffer";
	EXPECT_EQ(texel[2], 255);

	// The size still rounds to 4x4, so only the change from colour to stencil can call for a new
	// format here. The 5x3 read further down keeps the type and changes the size to 8x4.
	rb.read(0, 0, 3, 3, oglReadback::stencil);
	rb.getTex();
	EXPECT_EQ(rb.tex_type, oglReadback::stencil);
	EXPECT_EQ(level0(GL_TEXTURE_INTERNAL_FORMAT), GL_LUMINANCE8);

	rb.read(0, 0, 5, 3, oglReadback::stencil);
	rb.getTex();
	EXPECT_EQ(rb.tex_wid, 8);
	EXPECT_EQ(level0(GL_TEXTURE_WIDTH), 8);
	EXPECT_EQ(level0(GL_TEXTURE_HEIGHT), 4);
	EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(ReadbackTest, GLErrorsAreFatalAtEachTransfer) {
	EXPECT_EXIT(
		{
			oglReadback rb;
			glEnable(0xFFFF);
			rb.readDepth(0, 0, 4, 4);
		},
		testing::KilledBySignal(SIGABRT),
		ogltest::wholeLines("FATAL OpenGL Error in before oglReadback read: invalid enumerant"));
	// The negative width is accepted when the read is recorded and only fails in getData, where
	// glReadPixels rejects it.
	EXPECT_EXIT(
		{
			oglReadback rb;
			rb.readDepth(0, 0, -4, 4);
			rb.getData();
		},
		testing::KilledBySignal(SIGABRT),
		ogltest::wholeLines("FATAL OpenGL Error in oglReadback glReadPixels: invalid value"));
	// The texture is made while the size is still valid, so the error comes from the copy and not
	// from creating the texture.
	EXPECT_EXIT(
		{
			oglReadback rb;
			rb.readDepth(0, 0, 4, 4);
			oglTexture *t = rb.makeTex();
			rb.readDepth(0, 0, -4, 4);
			rb.readTex(t);
		},
		testing::KilledBySignal(SIGABRT),
		ogltest::wholeLines("FATAL OpenGL Error in oglReadback glCopyTexSubImage2D: invalid value"));
}

// The byte counts are 50000 * 50000 * 2, 23171 * 23171 * 4 and 65536 * 32768 * 1. The last is
// INT_MAX + 1, and a side of 23170 would still fit in the colour case. In 32 bits the first would
// wrap to 705032704, a believable positive size, so the product has to be formed in a wider type.
TEST_F(ReadbackTest, ReadOfMoreBytesThanAnIntCountsIsFatal) {
	struct Case {
		oglReadback::buftype type;
		int wid, ht;
		const char *bytes;
	} cases[] = {
		{oglReadback::depth, 50000, 50000, "5000000000"},
		{oglReadback::color, 23171, 23171, "2147580964"},  // just past INT_MAX
		{oglReadback::stencil, 65536, 32768, "2147483648"},
	};
	for (const Case &c : cases) {
		EXPECT_EXIT(
			{
				oglReadback rb;
				rb.read(0, 0, c.wid, c.ht, c.type);
				rb.getData();
			},
			testing::KilledBySignal(SIGABRT),
			ogltest::wholeLines("FATAL OpenGL Error in oglReadback getData: a " + std::to_string(c.wid) +
								" x " + std::to_string(c.ht) + " read needs " + c.bytes +
								" bytes, more than a buffer can hold"));
	}
}

}  // namespace
