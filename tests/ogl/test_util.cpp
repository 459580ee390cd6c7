/*
 * Tests the shared GL helpers: byte reordering, the fatal error check, texture uploads and the
 * drawing of quads. Upload tests create a texture from a small image or a null one and query the
 * GL for its texels, size and parameters, relying on the constructor to leave the texture bound.
 * Drawing tests set up matrices, lighting and colour, call a helper, then compare both the pixels
 * and the state left behind. Fatal paths run in a child process whose exit signal and stderr are
 * matched.
 */
#include "ogl/util.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/support/ogl_support.h"
#include "tests/support/gl_fixture.h"

namespace {

using Bytes = std::vector<GLubyte>;

// The count is in pixels, not bytes. From 10, 20, 30, 40 the first conversion swaps bytes 0 and 2
// to give 30, 20, 10, 40, while the second moves the leading byte to the end to give 20, 30, 40,
// 10. The second pixel shows that the loop goes on past the first.
TEST(ByteReorder, MovesEveryPixelsBytesIntoRGBAOrder) {
	const Bytes src = {10, 20, 30, 40, 1, 2, 3, 4};
	Bytes dest(8, 0);
	convertBGRAtoRGBA(dest.data(), src.data(), 2);
	EXPECT_EQ(dest, (Bytes{30, 20, 10, 40, 3, 2, 1, 4}));
	convertARGBtoRGBA(dest.data(), src.data(), 2);
	EXPECT_EQ(dest, (Bytes{20, 30, 40, 10, 2, 3, 4, 1}));
}

// ---- error check

TEST_F(GLTest, CheckWithNothingPendingIsSilent) {
	testing::internal::CaptureStderr();
	oglCheck("quiet point");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(GLTest, CheckWithAnErrorPendingPrintsTheLabelAndAborts) {
	// The unknown enumerant records an error that stays pending until oglCheck asks for it, and
	// the label passed in must appear in the message.
	EXPECT_EXIT(
		{
			glEnable(0xFFFF);
			oglCheck("my check point");
		},
		testing::KilledBySignal(SIGABRT),
		ogltest::wholeLines("FATAL OpenGL Error in my check point: invalid enumerant"));
}

// ---- uploads

class UploadTest : public GLTest {
protected:
	// Packed rows let texels compare whole vectors without padding bytes. The setting belongs to
	// the context, so TearDown returns it to the default.
	void SetUp() override {
		GLTest::SetUp();
		glPixelStorei(GL_PACK_ALIGNMENT, 1);
	}
	void TearDown() override { glPixelStorei(GL_PACK_ALIGNMENT, 4); }

	// wid and ht must match level 0 of the bound texture, because glGetTexImage writes the full
	// level whatever the size of out.
	static Bytes texels(int wid, int ht) {
		Bytes out(size_t(wid) * ht * 4);
		glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
		return out;
	}
	static GLint param(GLenum pname) {
		GLint v = 0;
		glGetTexParameteriv(GL_TEXTURE_2D, pname, &v);
		return v;
	}
	static GLint level0(GLenum pname) {
		GLint v = 0;
		glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, pname, &v);
		return v;
	}
};

TEST_F(UploadTest, BGRAAndARGBImagesArriveAsRGBA) {
	struct Case {
		const char *name;
		GLenum srcType;
		Bytes image;
	};
	// Both images describe the same two pixels. The first stores blue, green, red, alpha and the
	// second alpha, red, green, blue, so the first pixel must arrive as 30, 20, 10, 40 from
	// either.
	const Case cases[] = {
		{"BGRA bytes", GL_UNSIGNED_BYTE, {10, 20, 30, 40, 50, 60, 70, 80}},
		{"ARGB words", GL_UNSIGNED_INT_8_8_8_8_REV, {40, 30, 20, 10, 80, 70, 60, 50}},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		oglTexture tex(c.image.data(), 2, 1, oglTexture_nearest, GL_BGRA, c.srcType, GL_RGBA8,
					   GL_CLAMP_TO_EDGE, GL_TEXTURE_2D);
		EXPECT_EQ(texels(2, 1), (Bytes{30, 20, 10, 40, 70, 60, 50, 80}));
	}
	// The conversion walks every row of a taller image, not just the first.
	const Bytes tall = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
	oglTexture tex(tall.data(), 1, 3, oglTexture_nearest, GL_BGRA, GL_UNSIGNED_BYTE, GL_RGBA8,
				   GL_CLAMP_TO_EDGE, GL_TEXTURE_2D);
	EXPECT_EQ(texels(1, 3), (Bytes{3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 12}));
}

TEST_F(UploadTest, FilteringAndWrapFollowTheType) {
	struct Case {
		oglTexture_t type;
		GLint mag, min;
	};
	// Mipmaps apply only when a texture is shrunk, so the mipmap type still has plain GL_LINEAR
	// for magnification.
	const Case cases[] = {
		{oglTexture_nearest, GL_NEAREST, GL_NEAREST},
		{oglTexture_linear, GL_LINEAR, GL_LINEAR},
		{oglTexture_mipmap, GL_LINEAR, GL_LINEAR_MIPMAP_LINEAR},
	};
	const Bytes image(4 * 4 * 4, 128);
	for (const Case &c : cases) {
		SCOPED_TRACE(c.type);
		oglTexture tex(image.data(), 4, 4, c.type, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8, GL_CLAMP_TO_EDGE,
					   GL_TEXTURE_2D);
		// The constructor must leave its texture bound, or the parameter queries below would
		// describe another one.
		GLint bound = 0;
		glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
		EXPECT_EQ(GLuint(bound), tex.texName);
		EXPECT_EQ(param(GL_TEXTURE_MAG_FILTER), c.mag);
		EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), c.min);
		EXPECT_EQ(param(GL_TEXTURE_WRAP_S), GL_CLAMP_TO_EDGE);
		EXPECT_EQ(param(GL_TEXTURE_WRAP_T), GL_CLAMP_TO_EDGE);
		// A value outside the enumeration leaves both filters alone.
		oglTextureType(oglTexture_t(7), GL_TEXTURE_2D);
		EXPECT_EQ(param(GL_TEXTURE_MAG_FILTER), c.mag);
		EXPECT_EQ(param(GL_TEXTURE_MIN_FILTER), c.min);
	}
}

// A null image gives a texture of the asked size; the stand-in image is sized
// for the format (wider than four bytes, or rows padded to the unpack alignment).
TEST_F(UploadTest, NullImageGivesTextureOfRequestedSize) {
	struct Case {
		const char *name;
		oglTexture_t type;
		int wid, ht;
		GLenum format, srcType, intl;
	};
	// A float RGBA pixel takes 16 bytes, so 7x5 needs 560 bytes where four bytes a pixel would
	// give 140. A luminance row of 2 bytes is read with a stride of 4 under the default unpack
	// alignment, and a depth row of 18 bytes with a stride of 20.
	const Case cases[] = {
		{"RGBA linear", oglTexture_linear, 5, 3, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8},
		{"RGBA float linear", oglTexture_linear, 7, 5, GL_RGBA, GL_FLOAT, GL_RGBA32F},
		{"RGBA float mipmap", oglTexture_mipmap, 8, 8, GL_RGBA, GL_FLOAT, GL_RGBA32F},
		{"luminance mipmap, 2-byte rows", oglTexture_mipmap, 2, 2, GL_LUMINANCE, GL_UNSIGNED_BYTE,
		 GL_LUMINANCE8},
		{"depth linear", oglTexture_linear, 9, 4, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, GL_DEPTH_COMPONENT},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.name);
		oglTexture tex(nullptr, c.wid, c.ht, c.type, c.format, c.srcType, c.intl, GL_CLAMP_TO_EDGE,
					   GL_TEXTURE_2D);
		EXPECT_EQ(level0(GL_TEXTURE_WIDTH), c.wid);
		EXPECT_EQ(level0(GL_TEXTURE_HEIGHT), c.ht);
		EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
	}
}

// RGBA input needs no reordering, so the negative width goes through to the GL, and the error it
// records is found by the check that follows the build.
TEST_F(UploadTest, SizeTheGLRejectsIsFatalAfterTheBuild) {
	const Bytes image(16, 0);
	EXPECT_EXIT(oglUploadTexture2D(image.data(), -1, 2, oglTexture_linear, GL_RGBA, GL_UNSIGNED_BYTE,
								   GL_RGBA8, GL_CLAMP_TO_EDGE, GL_TEXTURE_2D),
				testing::KilledBySignal(SIGABRT),
				ogltest::wholeLines("FATAL OpenGL Error in after texture build: invalid value"));
}

TEST_F(UploadTest, ImageCopiesThatCannotBeAllocatedAreFatal) {
	const Bytes image(16, 0);
	// 2^30 x 2^30 pixels of four bytes come to 2^62 bytes, which a 64-bit size can still express
	// but no allocator can supply. A BGRA image reaches the reordering copy, and a null image
	// reaches the scratch buffer.
	const int side = 1 << 30;
	EXPECT_EXIT(oglUploadTexture2D(image.data(), side, side, oglTexture_linear, GL_BGRA, GL_UNSIGNED_BYTE,
								   GL_RGBA8, GL_CLAMP_TO_EDGE, GL_TEXTURE_2D),
				testing::KilledBySignal(SIGABRT),
				ogltest::wholeLines("FATAL OpenGL Error in oglUploadTexture2D: "
									"out of memory for a 1073741824x1073741824 RGBA copy"));
	EXPECT_EXIT(oglUploadTexture2D(nullptr, side, side, oglTexture_linear, GL_RGBA, GL_UNSIGNED_BYTE,
								   GL_RGBA8, GL_CLAMP_TO_EDGE, GL_TEXTURE_2D),
				testing::KilledBySignal(SIGABRT),
				ogltest::wholeLines("FATAL OpenGL Error in oglUploadTexture2D: "
									"out of memory for a 1073741824x1073741824 scratch image"));
}

// ---- drawing helpers

class DrawTest : public GLTest {
protected:
	void SetUp() override {
		GLTest::SetUp();
		glViewport(0, 0, 256, 256);
		glClearColor(0, 0, 0, 1);
		glClear(GL_COLOR_BUFFER_BIT);
	}
	// Lighting, texturing, current colour and matrices are context state, so they go back to their
	// defaults for the next test.
	void TearDown() override {
		glDisable(GL_LIGHTING);
		glDisable(GL_TEXTURE_2D);
		glColor4f(1, 1, 1, 1);
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
	}
	// The margin of one and a half steps of an 8-bit channel allows for rounding both when the
	// colour is stored and when it is read.
	static void expectPixel(int x, int y, std::array<float, 4> want) {
		std::array<float, 4> got = gltest::readPixel(x, y);
		for (int i = 0; i < 4; i++)
			EXPECT_NEAR(got[i], want[i], 1.5 / 255) << "pixel " << x << "," << y << " channel " << i;
	}
	static std::array<float, 16> matrix(GLenum which) {
		std::array<float, 16> m{};
		glGetFloatv(which, m.data());
		return m;
	}
};

// The projection and translation are deliberately uneven. If the helper drew through them the quad
// would miss some corners, and if it failed to restore them the matrix comparisons would differ.
// With lighting on, the GL would compute a colour from the material, so seeing the current colour
// shows the quad was drawn unlit.
TEST_F(DrawTest, ScreenQuadCoversViewportAndLeavesStateAsFound) {
	for (bool lighting : {true, false}) {
		SCOPED_TRACE(lighting ? "lighting on" : "lighting off");
		glClear(GL_COLOR_BUFFER_BIT);
		glMatrixMode(GL_PROJECTION);
		glLoadIdentity();
		glOrtho(-3, 5, -2, 7, 1, 9);
		glMatrixMode(GL_MODELVIEW);
		glLoadIdentity();
		glTranslatef(4, 5, -6);
		glMatrixMode(GL_TEXTURE);  // a mode the helper itself never selects
		if (lighting)
			glEnable(GL_LIGHTING);
		else
			glDisable(GL_LIGHTING);
		glColor4f(0.2f, 0.4f, 0.6f, 1.0f);
		const std::array<float, 16> modelview = matrix(GL_MODELVIEW_MATRIX),
									projection = matrix(GL_PROJECTION_MATRIX);

		oglDrawScreenQuad();

		GLint mode = 0;
		glGetIntegerv(GL_MATRIX_MODE, &mode);
		EXPECT_EQ(mode, GL_TEXTURE);
		EXPECT_EQ(matrix(GL_MODELVIEW_MATRIX), modelview);
		EXPECT_EQ(matrix(GL_PROJECTION_MATRIX), projection);
		EXPECT_EQ(glIsEnabled(GL_LIGHTING), lighting ? GL_TRUE : GL_FALSE);
		std::array<float, 4> colour{};
		glGetFloatv(GL_CURRENT_COLOR, colour.data());
		// Exact equality is fair here because the current colour is kept as floats, unlike the
		// pixels, which pass through the framebuffer.
		EXPECT_EQ(colour, (std::array<float, 4>{0.2f, 0.4f, 0.6f, 1.0f}));
		// Unlit, in the current colour, corner to corner.
		for (auto xy : {std::array<int, 2>{0, 0}, {255, 0}, {0, 255}, {255, 255}, {128, 128}})
			expectPixel(xy[0], xy[1], {0.2f, 0.4f, 0.6f, 1.0f});
		EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
	}
}

TEST_F(DrawTest, TextureQuadPutsTexelZeroAtBottomLeftAndLeavesTexturing) {
	// Texel (0,0) red, (1,0) green, (0,1) blue, (1,1) white.
	const Bytes image = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
	oglTexture tex(image.data(), 2, 2, oglTexture_nearest, GL_RGBA, GL_UNSIGNED_BYTE, GL_RGBA8,
				   GL_CLAMP_TO_EDGE, GL_TEXTURE_2D);
	// Unbinding first means that the texture found bound afterwards was bound by oglTextureQuad.
	glBindTexture(GL_TEXTURE_2D, 0);
	// The default texture environment multiplies texel by current colour, so white lets the texels
	// through unchanged.
	glColor4f(1, 1, 1, 1);
	// The corners are passed as top left, top right, bottom left, bottom right.
	oglTextureQuad(tex, oglVector3d(-1, 1, 0), oglVector3d(1, 1, 0), oglVector3d(-1, -1, 0),
				   oglVector3d(1, -1, 0));

	EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
	GLint bound = 0;
	glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
	EXPECT_EQ(GLuint(bound), tex.texName);
	// Each texel covers a 128 x 128 quarter of the viewport, and the sample points lie well inside
	// their quarters, away from the seams.
	expectPixel(10, 10, {1, 0, 0, 1});
	expectPixel(245, 10, {0, 1, 0, 1});
	expectPixel(10, 245, {0, 0, 1, 1});
	expectPixel(245, 245, {1, 1, 1, 1});
}

}  // namespace
