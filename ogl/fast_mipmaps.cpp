#include "ogl/fast_mipmaps.h"

#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>

#include "ogl/fatal.h"

static int fastBuilds = 0;

int oglFastMipmapBuildCount() { return fastBuilds; }

// Two channels per 32-bit addition: bytes 0 and 2 sum in their own 16-bit
// lanes (at most 4*255+2, no carry between lanes). Bytes 1 and 3 are first
// shifted down by two, so their sums (times 64) still fit below bit 32; the
// final mask then drops the two fractional bits in place of a shift.
void oglBuildFastRow(int destWid, const pixel_t *srcLo, const pixel_t *srcHi, pixel_t *dest) {
	const pixel_t evenMask = 0x00FF00FFu;
	const pixel_t oddMask = 0xFF00FF00u;
	const pixel_t oddSMask = 0x3FC03FC0u;
	const pixel_t evenRound = 0x00020002u;
	const pixel_t oddRound = 0x00800080u;
	for (int i = 0; i < destWid; i++) {
		pixel_t a = srcLo[0], b = srcLo[1], c = srcHi[0], d = srcHi[1];
		pixel_t even = ((a & evenMask) + (b & evenMask) + (c & evenMask) + (d & evenMask) + evenRound) >> 2;
		pixel_t odd = ((a >> 2) & oddSMask) + ((b >> 2) & oddSMask) + ((c >> 2) & oddSMask) +
					  ((d >> 2) & oddSMask) + oddRound;
		*dest++ = (even & evenMask) + (odd & oddMask);
		srcLo += 2;
		srcHi += 2;
	}
}

extern "C" void oglBuildFast2DMipmaps(int target, int destFormat, int srcWid, int srcHt, int srcFormat,
									  int srcType, const void *pixelData) {
	fastBuilds++;
	// Level 1 is at most a quarter of level 0, but the two buffers stay as
	// large as level 0: one allocation each per build, reused for every level.
	size_t bytes = (srcWid > 0 && srcHt > 0) ? size_t(srcWid) * size_t(srcHt) * sizeof(pixel_t) : 0;
	pixel_t *tmpBuf1 = nullptr, *tmpBuf2 = nullptr;
	if (bytes > 0) {
		tmpBuf1 = static_cast<pixel_t *>(std::malloc(bytes));
		tmpBuf2 = static_cast<pixel_t *>(std::malloc(bytes));
		if (!tmpBuf1 || !tmpBuf2) {
			char why[128];
			std::snprintf(why, sizeof why, "out of memory for two %dx%d mipmap work buffers", srcWid, srcHt);
			oglExit("oglBuildFast2DMipmaps", why);
		}
	}
	const pixel_t *src = static_cast<const pixel_t *>(pixelData);
	int level = 0;
	for (;;) {
		glTexImage2D(target, level, destFormat, srcWid, srcHt, 0, srcFormat, srcType, src);
		level++;
		pixel_t *dest = (src == tmpBuf1) ? tmpBuf2 : tmpBuf1;
		int destWid = srcWid >> 1, destHt = srcHt >> 1;
		// <= rather than == so that a (rejected) negative size cannot loop forever.
		if (destWid <= 0) break;
		for (int destY = 0; destY < destHt; destY++) {
			int srcY = 2 * destY;
			oglBuildFastRow(destWid, src + size_t(srcY) * srcWid, src + size_t(srcY + 1) * srcWid,
							dest + size_t(destY) * destWid);
		}
		srcWid = destWid;
		srcHt = destHt;
		src = dest;
	}
	std::free(tmpBuf1);
	std::free(tmpBuf2);
}
