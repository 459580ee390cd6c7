// Shared GL plumbing: the fatal error check (ogl/fatal.h), owned textures with one upload
// routine, textured and full-viewport quads, matrix save/restore, a clock and
// a repaint request. Everything here runs on the thread of the GL context.
#ifndef OGL_UTIL_H
#define OGL_UTIL_H

#include <GL/glew.h>
#include <GL/glu.h>

#include "ogl/fatal.h"
#include "vexl/vector3d.h"

// How a texture is filtered; oglTexture_mipmap also builds the whole chain.
enum oglTexture_t {
	oglTexture_nearest = 0,  // GL_NEAREST both ways
	oglTexture_linear = 1,   // GL_LINEAR both ways
	oglTexture_mipmap = 2    // GL_LINEAR magnification, GL_LINEAR_MIPMAP_LINEAR minification
};

// One GL texture name, generated on construction and deleted on destruction.
class oglTextureName {
public:
	GLuint texName;

	oglTextureName();
	~oglTextureName();
	oglTextureName(const oglTextureName &) = delete;
	oglTextureName &operator=(const oglTextureName &) = delete;

	void bind(GLenum target) const;
};

// A 2-D texture whose constructor binds it on target and uploads the image
// (see oglUploadTexture2D); it stays bound afterwards.
class oglTexture : public oglTextureName {
public:
	oglTexture(const GLubyte *imagePixels, int wid, int ht, oglTexture_t type, int srcFormat, int srcType,
			   int destFormat, int texWrap, int target);
};

// Fills the texture bound on target. imagePixels holds wid x ht pixels, rows
// from the bottom up, laid out as srcFormat/srcType say; null asks for
// undefined contents. BGRA byte images and BGRA/GL_UNSIGNED_INT_8_8_8_8_REV
// images are reordered to RGBA bytes first. Filtering and wrapping are set on
// GL_TEXTURE_2D; a GL error anywhere is fatal as "after texture build".
void oglUploadTexture2D(const GLubyte *imagePixels, int wid, int ht, oglTexture_t type, int srcFormat,
						int srcType, int destFormat, int texWrap, int target);

// Magnification, then minification filter of target; other values set nothing.
void oglTextureType(oglTexture_t type, GLenum target);

// The same wrap mode for S and T.
void oglTexWrap(GLenum texWrap, GLenum target);

// Reorder len four-byte pixels from src into dest (which may not overlap src).
void convertBGRAtoRGBA(GLubyte *dest, const GLubyte *src, int len);
void convertARGBtoRGBA(GLubyte *dest, const GLubyte *src, int len);

typedef Vector3d oglVector3d;

// One quad with the whole texture stretched over it: (0,0) at bl, (1,1) at tr.
void oglTextureQuad(const oglVector3d &tl, const oglVector3d &tr, const oglVector3d &bl,
					const oglVector3d &br);
// Binds tex on GL_TEXTURE_2D and enables GL_TEXTURE_2D (left enabled and bound),
// then draws the quad as above.
void oglTextureQuad(const oglTexture &tex, const oglVector3d &tl, const oglVector3d &tr,
					const oglVector3d &bl, const oglVector3d &br);

// One unlit quad over the whole viewport at the near plane, in the current
// colour; depth, stencil and blending in force apply. Leaves all state as found.
void oglDrawScreenQuad();

// Narrows the rectangle `box` (x, y, width, height, as glScissor and glViewport take
// it) to its overlap with `other`; no overlap leaves a width or height of 0.
void oglIntersectRect(GLint box[4], const GLint other[4]);

// Push every attribute group and both matrices, loading identities: drawing in
// between is in normalised device coordinates. Matrix mode is left at projection.
void oglMatrixSave();
void oglMatrixRestore();

// Seconds since GLUT was initialised, at millisecond resolution.
double oglTimer();

// Asks GLUT to redraw the current window at once; the delay is ignored.
void oglRepaint(int nMilliseconds);

#endif
