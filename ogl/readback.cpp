#include "ogl/readback.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <new>

static int bytesPerPixel(oglReadback::buftype t) {
	switch (t) {
	case oglReadback::depth: return 2;
	case oglReadback::stencil: return 1;
	case oglReadback::color: return 4;
	}
	std::abort();
}

static GLenum readFormat(oglReadback::buftype t) {
	switch (t) {
	case oglReadback::depth: return GL_DEPTH_COMPONENT;
	case oglReadback::stencil: return GL_STENCIL_INDEX;
	case oglReadback::color: return GL_RGBA;
	}
	std::abort();
}

static char *allocOrDie(size_t bytes, const char *where) {
	char *p = new (std::nothrow) char[bytes];
	if (!p) {
		char why[96];
		std::snprintf(why, sizeof why, "out of memory for %zu bytes", bytes);
		oglExit(where, why);
	}
	return p;
}

// buf holds packed rows (wid * bytes per pixel, often not a multiple of 4), so
// the transfers run with alignment 1 and put the caller's value back after.
class scopedAlignment {
public:
	scopedAlignment(GLenum pname_) : pname(pname_) {
		glGetIntegerv(pname, &saved);
		glPixelStorei(pname, 1);
	}
	~scopedAlignment() { glPixelStorei(pname, saved); }

private:
	GLenum pname;
	GLint saved = 4;
};

// The rectangle and its formats are meaningful only after the first read;
// they start as an empty depth read so that nothing is ever uninitialised.
oglReadback::oglReadback()
	: x(0), y(0), wid(0), ht(0), type(depth), datatype(GL_UNSIGNED_SHORT), format(GL_DEPTH_COMPONENT),
	  intlFormat(GL_DEPTH_COMPONENT), buf(nullptr), buflen(0), forceMem(false), memFresh(false), tex(nullptr),
	  tex_wid(0), tex_ht(0), tex_type(depth) {}

oglReadback::~oglReadback() {
	delete tex;
	delete[] buf;
}

void oglReadback::read(int x_, int y_, int wid_, int ht_, buftype t) {
	oglCheck("before oglReadback read");
	type = t;
	x = x_;
	y = y_;
	wid = wid_;
	ht = ht_;
	memFresh = false;
	switch (t) {
	case depth:
		datatype = GL_UNSIGNED_SHORT;
		format = GL_DEPTH_COMPONENT;
		intlFormat = GL_DEPTH_COMPONENT;
		break;
	case stencil:
		datatype = GL_UNSIGNED_BYTE;
		format = GL_LUMINANCE;
		intlFormat = GL_LUMINANCE8;
		// glCopyTexSubImage2D cannot take stencil indices into a luminance texture.
		forceMem = true;
		break;
	case color:
		datatype = GL_UNSIGNED_BYTE;
		format = GL_RGBA;
		intlFormat = GL_RGBA8;
		break;
	default: std::abort();
	}
}

const void *oglReadback::getData() {
	long long bytes = static_cast<long long>(wid) * ht * bytesPerPixel(type);
	if (bytes > INT_MAX) {
		char why[120];
		std::snprintf(why, sizeof why, "a %d x %d read needs %lld bytes, more than a buffer can hold", wid,
					  ht, bytes);
		oglExit("oglReadback getData", why);
	}
	int len = static_cast<int>(bytes);
	if (buflen < len) {
		delete[] buf;
		buf = allocOrDie(size_t(len), "oglReadback getData");
		buflen = len;
	} else if (memFresh) {
		return buf;
	}
	memFresh = true;
	{
		scopedAlignment pack(GL_PACK_ALIGNMENT);
		glReadPixels(x, y, wid, ht, readFormat(type), datatype, buf);
	}
	oglCheck("oglReadback glReadPixels");
	return buf;
}

oglTexture *oglReadback::makeTex() {
	int nt_wid = roundUp(wid), nt_ht = roundUp(ht);
	// The upload reads the scratch with the caller's unpack alignment, so rows
	// of one- or two-pixel textures are padded to it.
	GLint align = 4;
	glGetIntegerv(GL_UNPACK_ALIGNMENT, &align);
	if (align < 1) align = 1;
	size_t row = size_t(nt_wid) * bytesPerPixel(type);
	row = (row + align - 1) / align * align;
	char *scratch = allocOrDie(row * size_t(nt_ht), "oglReadback makeTex");
	oglTexture *t =
		new oglTexture(reinterpret_cast<const GLubyte *>(scratch), nt_wid, nt_ht, oglTexture_linear, format,
					   datatype, intlFormat, GL_CLAMP_TO_EDGE, GL_TEXTURE_2D);
	delete[] scratch;
	return t;
}

void oglReadback::readTex(oglTexture *t) {
	t->bind(GL_TEXTURE_2D);
	if (forceMem) {
		const void *data = getData();
		{
			scopedAlignment unpack(GL_UNPACK_ALIGNMENT);
			glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, wid, ht, format, datatype, data);
		}
		oglCheck("oglReadback glTexSubImage2D");
	} else {
		glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, x, y, wid, ht);
		oglCheck("oglReadback glCopyTexSubImage2D");
	}
}

oglTexture *oglReadback::getTex() {
	int nt_wid = roundUp(wid), nt_ht = roundUp(ht);
	if (!tex || tex_wid != nt_wid || tex_ht != nt_ht || tex_type != type) {
		delete tex;
		tex_wid = nt_wid;
		tex_ht = nt_ht;
		tex_type = type;
		tex = makeTex();
	}
	readTex(tex);
	return tex;
}

int roundUp(int sz) {
	// 2^30 is the largest power of two an int holds, and far beyond any texture.
	if (sz > (1 << 30)) {
		char why[80];
		std::snprintf(why, sizeof why, "%d texels is more than any texture can have", sz);
		oglExit("roundUp", why);
	}
	int r = 1;
	while (r < sz) r *= 2;
	return r;
}
