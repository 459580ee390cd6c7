#include "ogl/util.h"

#include <GL/freeglut.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "ogl/fast_mipmaps.h"
#include "ogl/fatal.h"

oglTextureName::oglTextureName() {
	texName = 0;
	glGenTextures(1, &texName);
}

oglTextureName::~oglTextureName() { glDeleteTextures(1, &texName); }

void oglTextureName::bind(GLenum target) const { glBindTexture(target, texName); }

oglTexture::oglTexture(const GLubyte *imagePixels, int wid, int ht, oglTexture_t type, int srcFormat,
					   int srcType, int destFormat, int texWrap, int target) {
	bind(target);
	oglUploadTexture2D(imagePixels, wid, ht, type, srcFormat, srcType, destFormat, texWrap, target);
}

// len counts pixels, not bytes. The conversion cannot run in place: dest[0] would overwrite src[0]
// before it is copied to dest[2]. Bytes 10 20 30 40 become 30 20 10 40.
void convertBGRAtoRGBA(GLubyte *dest, const GLubyte *src, int len) {
	for (int i = 0; i < len; i++, dest += 4, src += 4) {
		dest[0] = src[2];
		dest[1] = src[1];
		dest[2] = src[0];
		dest[3] = src[3];
	}
}

void convertARGBtoRGBA(GLubyte *dest, const GLubyte *src, int len) {
	for (int i = 0; i < len; i++, dest += 4, src += 4) {
		dest[0] = src[1];
		dest[1] = src[2];
		dest[2] = src[3];
		dest[3] = src[0];
	}
}

// Bytes of one pixel as the GL unpacks it. Unknown combinations get the
// largest size a texture upload can use (four 4-byte components), so a scratch
// image sized from this is never read past its end.
static size_t pixelBytes(int format, int type) {
	// Packed types hold a whole pixel in one unit, so they are settled before format is looked at:
	// GL_RGB with GL_UNSIGNED_SHORT_5_6_5 is 2 bytes, not 3 components of 2.
	switch (type) {
	case GL_UNSIGNED_BYTE_3_3_2:
	case GL_UNSIGNED_BYTE_2_3_3_REV: return 1;
	case GL_UNSIGNED_SHORT_5_6_5:
	case GL_UNSIGNED_SHORT_5_6_5_REV:
	case GL_UNSIGNED_SHORT_4_4_4_4:
	case GL_UNSIGNED_SHORT_4_4_4_4_REV:
	case GL_UNSIGNED_SHORT_5_5_5_1:
	case GL_UNSIGNED_SHORT_1_5_5_5_REV: return 2;
	case GL_UNSIGNED_INT_8_8_8_8:
	case GL_UNSIGNED_INT_8_8_8_8_REV:
	case GL_UNSIGNED_INT_10_10_10_2:
	case GL_UNSIGNED_INT_2_10_10_10_REV:
	case GL_UNSIGNED_INT_24_8:
	case GL_UNSIGNED_INT_10F_11F_11F_REV:
	case GL_UNSIGNED_INT_5_9_9_9_REV: return 4;
	case GL_FLOAT_32_UNSIGNED_INT_24_8_REV: return 8;
	}
	size_t componentBytes;
	switch (type) {
	case GL_UNSIGNED_BYTE:
	case GL_BYTE: componentBytes = 1; break;
	case GL_UNSIGNED_SHORT:
	case GL_SHORT:
	case GL_HALF_FLOAT: componentBytes = 2; break;
	default: componentBytes = 4; break;
	}
	size_t components;
	switch (format) {
	case GL_RED:
	case GL_GREEN:
	case GL_BLUE:
	case GL_ALPHA:
	case GL_LUMINANCE:
	case GL_INTENSITY:
	case GL_DEPTH_COMPONENT:
	case GL_STENCIL_INDEX:
	case GL_COLOR_INDEX:
	case GL_RED_INTEGER:
	case GL_GREEN_INTEGER:
	case GL_BLUE_INTEGER:
	case GL_ALPHA_INTEGER: components = 1; break;
	case GL_LUMINANCE_ALPHA:
	case GL_RG:
	case GL_RG_INTEGER:
	case GL_DEPTH_STENCIL: components = 2; break;
	case GL_RGB:
	case GL_BGR:
	case GL_RGB_INTEGER:
	case GL_BGR_INTEGER: components = 3; break;
	default: components = 4; break;
	}
	return components * componentBytes;
}

// Bytes the GL reads for a wid x ht image: rows are padded to GL_UNPACK_ALIGNMENT.
static size_t unpackedImageBytes(int wid, int ht, int format, int type) {
	if (wid <= 0 || ht <= 0) return 0;
	GLint align = 4;
	glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
	if (align < 1) align = 1;
	size_t row = size_t(wid) * pixelBytes(format, type);
	// Rounds up to a multiple of align: 5 GL_RGB byte pixels take 15 bytes, and with alignment 4
	// that gives (15 + 3) / 4 * 4 = 16.
	row = (row + align - 1) / align * align;
	return row * size_t(ht);
}

static GLubyte *allocImage(size_t bytes, int wid, int ht, const char *what) {
	// An empty image gives null without being fatal; malloc(0) may also return null and would look
	// like running out of memory.
	if (bytes == 0) return nullptr;
	GLubyte *p = static_cast<GLubyte *>(std::malloc(bytes));
	if (!p) {
		char why[128];
		std::snprintf(why, sizeof why, "out of memory for a %dx%d %s", wid, ht, what);
		oglExit("oglUploadTexture2D", why);
	}
	return p;
}

// The fast builder filters each byte of a 32-bit pixel as one channel; other
// types (floats, shorts, 10-bit packings) would come out as garbage, so they
// go to GLU.
static bool byteChannels(int type) {
	return type == GL_UNSIGNED_BYTE || type == GL_UNSIGNED_INT_8_8_8_8 || type == GL_UNSIGNED_INT_8_8_8_8_REV;
}

void oglUploadTexture2D(const GLubyte *imagePixels, int wid, int ht, oglTexture_t type, int srcFormat,
						int srcType, int destFormat, int texWrap, int target) {
	GLubyte *owned = nullptr;  // scratch or converted copy, freed after the upload
	const GLubyte *pixels = imagePixels;
	if (!imagePixels) {
		// Sized for the caller's format, not a fixed four bytes, so that float
		// or wider formats and padded rows are not read past the end.
		owned = allocImage(unpackedImageBytes(wid, ht, srcFormat, srcType), wid, ht, "scratch image");
		pixels = owned;
	} else {
		bool fromBGRA = srcFormat == GL_BGRA && srcType == GL_UNSIGNED_BYTE;
		bool fromARGB = srcFormat == GL_BGRA && srcType == GL_UNSIGNED_INT_8_8_8_8_REV;
		if (fromBGRA || fromARGB) {
			size_t rowBytes = wid > 0 ? size_t(wid) * 4 : 0;
			owned = allocImage(ht > 0 ? rowBytes * size_t(ht) : 0, wid, ht, "RGBA copy");
			for (int y = 0; y < ht; y++) {
				const GLubyte *srcRow = imagePixels + rowBytes * y;
				GLubyte *destRow = owned + rowBytes * y;
				if (fromBGRA)
					convertBGRAtoRGBA(destRow, srcRow, wid);
				else
					convertARGBtoRGBA(destRow, srcRow, wid);
			}
			pixels = owned;
			// The description must change with the bytes, or the GL would reorder the channels
			// again.
			srcFormat = GL_RGBA;
			srcType = GL_UNSIGNED_BYTE;
		}
	}

	// Without mipmaps only level 0 is sent. A 256x256 RGBA byte image goes to the fast builder;
	// 256x128, or 256x256 GL_RGB, goes to GLU.
	if (type != oglTexture_mipmap) {
		glTexImage2D(target, 0, destFormat, wid, ht, 0, srcFormat, srcType, pixels);
	} else if (wid == ht && (srcFormat == GL_RGBA || srcFormat == GL_BGRA) && byteChannels(srcType)) {
		oglBuildFast2DMipmaps(target, destFormat, wid, ht, srcFormat, srcType, pixels);
	} else {
		gluBuild2DMipmaps(target, destFormat, wid, ht, srcFormat, srcType, pixels);
	}
	// The GL has copied the pixels by the time the upload returns, so the copy can go; for
	// unconverted caller pixels owned is null and free does nothing.
	std::free(owned);

	oglTextureType(type, GL_TEXTURE_2D);
	oglTexWrap(texWrap, GL_TEXTURE_2D);
	oglCheck("after texture build");
}

void oglTextureType(oglTexture_t type, GLenum target) {
	switch (type) {
	case oglTexture_nearest:
		glTexParameterf(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
		glTexParameterf(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
		break;
	case oglTexture_linear:
		glTexParameterf(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
		glTexParameterf(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
		break;
	case oglTexture_mipmap:
		glTexParameterf(target, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
		// This filter samples the smaller levels, so the texture needs its full chain; with only
		// level 0 it would be incomplete under the default level range.
		glTexParameterf(target, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
		break;
	}
}

void oglTexWrap(GLenum texWrap, GLenum target) {
	glTexParameteri(target, GL_TEXTURE_WRAP_S, texWrap);
	glTexParameteri(target, GL_TEXTURE_WRAP_T, texWrap);
}

void oglTextureQuad(const oglVector3d &tl, const oglVector3d &tr, const oglVector3d &bl,
					const oglVector3d &br) {
	// A strip takes its vertices in pairs, so the order is bottom pair, then top pair; going round
	// the outline would cross the quad. Texture (0, 0) lands on bl.
	glBegin(GL_QUAD_STRIP);
	glTexCoord2f(0, 0);
	glVertex3d(bl.x, bl.y, bl.z);
	glTexCoord2f(1, 0);
	glVertex3d(br.x, br.y, br.z);
	glTexCoord2f(0, 1);
	glVertex3d(tl.x, tl.y, tl.z);
	glTexCoord2f(1, 1);
	glVertex3d(tr.x, tr.y, tr.z);
	glEnd();
}

void oglTextureQuad(const oglTexture &tex, const oglVector3d &tl, const oglVector3d &tr,
					const oglVector3d &bl, const oglVector3d &br) {
	tex.bind(GL_TEXTURE_2D);
	glEnable(GL_TEXTURE_2D);
	oglTextureQuad(tl, tr, bl, br);
}

void oglMatrixSave() {
	// Pushed before the matrix mode changes, so that the caller's mode is among the saved state.
	glPushAttrib(0xFFFFF);  // GL_CURRENT_BIT through GL_SCISSOR_BIT
	glMatrixMode(GL_MODELVIEW);
	glPushMatrix();
	glLoadIdentity();
	glMatrixMode(GL_PROJECTION);
	glPushMatrix();
	glLoadIdentity();
}

void oglMatrixRestore() {
	// Undoes oglMatrixSave, with which it must be paired. The matrices are popped first under
	// explicit modes, then glPopAttrib brings back the caller's matrix mode.
	glMatrixMode(GL_PROJECTION);
	glPopMatrix();
	glMatrixMode(GL_MODELVIEW);
	glPopMatrix();
	glPopAttrib();
}

void oglDrawScreenQuad() {
	// Saves only what it changes: pushing every attribute group would cost the driver
	// a restore and a new validation of all its state, twice a frame for some techniques.
	GLint mode = GL_MODELVIEW;
	glGetIntegerv(GL_MATRIX_MODE, &mode);
	const GLboolean lit = glIsEnabled(GL_LIGHTING);
	if (lit) glDisable(GL_LIGHTING);
	glMatrixMode(GL_PROJECTION);
	glPushMatrix();
	glLoadIdentity();
	glMatrixMode(GL_MODELVIEW);
	glPushMatrix();
	glLoadIdentity();
	// Counter-clockwise at the near plane, so culling and the depth test keep it.
	glBegin(GL_QUAD_STRIP);
	glVertex3i(1, -1, -1);
	glVertex3i(1, 1, -1);
	glVertex3i(-1, -1, -1);
	glVertex3i(-1, 1, -1);
	glEnd();
	glPopMatrix();
	glMatrixMode(GL_PROJECTION);
	glPopMatrix();
	glMatrixMode(GLenum(mode));
	if (lit) glEnable(GL_LIGHTING);
}

double oglTimer() { return glutGet(GLUT_ELAPSED_TIME) * 0.001; }

void oglRepaint(int nMilliseconds) {
	(void)nMilliseconds;
	glutPostRedisplay();
}

void oglIntersectRect(GLint box[4], const GLint other[4]) {
	const GLint x0 = std::max(box[0], other[0]), y0 = std::max(box[1], other[1]);
	const GLint x1 = std::min(box[0] + box[2], other[0] + other[2]);
	const GLint y1 = std::min(box[1] + box[3], other[1] + other[3]);
	// Written only once all four edges are known, as they are computed from the old box. {0, 0,
	// 100, 50} with {80, 10, 40, 100} gives {80, 10, 20, 40}; rectangles that do not meet get a
	// zero width or height instead of a negative one.
	box[0] = x0;
	box[1] = y0;
	box[2] = std::max(0, x1 - x0);
	box[3] = std::max(0, y1 - y0);
}
