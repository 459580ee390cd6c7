// Copies one rectangle of the current framebuffer (depth, stencil or colour)
// into client memory, a texture, or both. read() only describes the rectangle;
// pixels move in getData() and readTex().
#ifndef OGL_READBACK_H
#define OGL_READBACK_H

#include <GL/glew.h>

#include "ogl/util.h"

class oglReadback {
public:
	enum buftype { depth = 0, stencil = 1, color = 2 };

	int x, y;  // lower-left pixel, window coordinates
	int wid, ht;
	buftype type;
	GLenum datatype;    // for reading and for texture uploads
	GLenum format;      // pixel format of uploads into a texture
	GLenum intlFormat;  // internal format of a texture made for this read
	char *buf;          // client copy: wid*ht values, rows packed bottom-up
	int buflen;         // bytes in buf; only grows
	bool forceMem;      // readTex goes through buf (set for good by a stencil read)
	bool memFresh;      // buf holds the rectangle of the latest read
	oglTexture *tex;    // kept for getTex
	int tex_wid, tex_ht;
	buftype tex_type;

	oglReadback();
	~oglReadback();
	oglReadback(const oglReadback &) = delete;
	oglReadback &operator=(const oglReadback &) = delete;

	// Describes the rectangle; moves no pixels. A GL error pending is fatal.
	void read(int x_, int y_, int wid_, int ht_, buftype t);
	void readDepth(int x_, int y_, int wid_, int ht_) { read(x_, y_, wid_, ht_, depth); }

	// The rectangle's contents as of the first getData after read. Depth comes
	// as unsigned shorts, stencil as bytes, colour as RGBA bytes. Owned here;
	// valid until a getData enlarges the buffer. A rectangle of more than
	// INT_MAX bytes is fatal.
	const void *getData();

	// A new texture (power-of-two sides, contents undefined) for this read,
	// owned by the caller.
	oglTexture *makeTex();
	// Copies the rectangle into the lower-left corner of t, left bound on
	// GL_TEXTURE_2D.
	void readTex(oglTexture *t);
	// The readback's own texture, remade when size or type change, refreshed.
	oglTexture *getTex();
};

// Smallest power of two not less than sz (1 for sz <= 1). A size above 2^30, which
// no texture can have, is fatal.
int roundUp(int sz);

#endif
