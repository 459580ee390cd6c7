// Integer 2x2 box-filter mipmap builder for square four-byte-per-pixel images.
#ifndef OGL_FAST_MIPMAPS_H
#define OGL_FAST_MIPMAPS_H

#include <cstdint>

// One pixel, four 8-bit channels in memory order; the filter treats them alike,
// so RGBA and BGRA give the same bytes.
typedef std::uint32_t pixel_t;

extern "C" {
// Uploads pixelData as level 0 of the texture bound on target, then halves it
// level by level down to one pixel wide. srcWid must equal srcHt and pixels
// must be four bytes; srcFormat/srcType are passed to every level unchanged.
void oglBuildFast2DMipmaps(int target, int destFormat, int srcWid, int srcHt, int srcFormat, int srcType,
						   const void *pixelData);
}

// One output row from two adjacent source rows (srcLo the even one): each
// channel becomes (p0 + p1 + p2 + p3 + 2) >> 2 of its 2x2 block.
void oglBuildFastRow(int destWid, const pixel_t *srcLo, const pixel_t *srcHi, pixel_t *dest);

// How many chains oglBuildFast2DMipmaps has built in this process; lets tests
// tell which builder an upload took.
int oglFastMipmapBuildCount();

#endif
