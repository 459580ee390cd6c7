// The error view: each light's shadow of each side read out against the exact answer,
// counted and tinted.
#include "app/frame/error_view.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

#include "app/scene/back_buffer.h"
#include "app/scene/lighting.h"
#include "app/exact/exact_visibility.h"
#include "app/techniques/shadow_method.h"
#include "app/frame/split_view.h"
#include "app/scene/world.h"

int show_errors = 0;

namespace {

struct readoutBuffers {
  std::vector<unsigned char> none;   // the technique without shadows, RGBA
  std::vector<unsigned char> alone;  // one light's shadows alone, RGBA
  std::vector<unsigned char> exact;  // the exact answer's bits
  std::vector<unsigned char> tint;   // the overlay, RGBA
  errorPicture picture;
};
readoutBuffers buffers;

// The state the display callback hands the frame pass, the frame cleared, then the
// lighting program set up as for a technique.
void freshFrame(const drawWorld& w) {
  glDisable(GL_SCISSOR_TEST);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  beginTechnique(w);
}

// Largest drop, over the three colour channels, from `none` to `shown`.
inline int darkening(const unsigned char* none, const unsigned char* shown) {
  int d = 0;
  for (int c = 0; c < 3; c++) d = std::max(d, int(none[c]) - int(shown[c]));
  return d;
}

// Compares one light's frame with the shadowless one over columns [x0, x1) and records the errors.
void classify(int light, int x0, int x1, errorCounts& counts) {
  errorPicture& p = buffers.picture;
  const unsigned char faces = exactFacesBit(light), reaches = exactReachesBit(light);
  const unsigned char falseBit = light == 0 ? errorFalse1 : errorFalse2;
  const unsigned char missedBit = light == 0 ? errorMissed1 : errorMissed2;
  for (int y = 0; y < p.height; y++) {
    const size_t row = static_cast<size_t>(y) * p.width;
    for (int x = x0; x < x1; x++) {
      const size_t i = row + x;
      const unsigned char b = buffers.exact[i];
      if (!(b & exactCovered) || !(b & faces)) continue;
      const bool shadowed = darkening(&buffers.none[4 * i], &buffers.alone[4 * i]) >= errorDarkening;
      if (b & reaches) {
        counts.reached++;
        if (shadowed) {
          counts.falseShadows++;
          p.bits[i] |= falseBit;
        }
      } else {
        counts.unreached++;
        if (!shadowed) {
          counts.missedShadows++;
          p.bits[i] |= missedBit;
        }
      }
    }
  }
}

}  // namespace

const errorPicture& lastErrorPicture() { return buffers.picture; }

void errorViewReadout(const drawWorld& w, shadowMethod& left, shadowMethod* right) {
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);
  errorPicture& p = buffers.picture;
  p.x = area[0], p.y = area[1], p.width = area[2], p.height = area[3];
  p.split = right != nullptr;
  p.leftWidth = p.split ? splitViewLeftWidth(p.width) : p.width;
  p.sides[0] = p.sides[1] = errorCounts();
  p.frame++;
  const size_t pixels = static_cast<size_t>(std::max(p.width, 0)) * static_cast<size_t>(std::max(p.height, 0));
  // Storage grows with the area and is kept: a frame of the same size allocates nothing.
  p.bits.resize(pixels);
  std::fill(p.bits.begin(), p.bits.end(), 0);
  buffers.none.resize(4 * pixels);
  buffers.alone.resize(4 * pixels);
  buffers.exact.resize(pixels);
  if (pixels == 0) return;

  // The exact answer first: whatever it draws, the readout's frames are drawn afresh.
  const exactAnswer& exact = exactVisibility(w, p.x, p.y, p.width, p.height);
  if (exact.width == p.width && exact.height == p.height && exact.bits.size() == pixels)
    std::copy(exact.bits.begin(), exact.bits.end(), buffers.exact.begin());
  else
    std::fill(buffers.exact.begin(), buffers.exact.end(), 0);

  const int savedMask = cast_shadows;
  for (int side = 0; side < (p.split ? 2 : 1); side++) {
    shadowMethod& technique = side == 0 ? left : *right;
    // Without a split, every column; with one, the side's half less its divider column.
    const int x0 = side == 0 ? 0 : p.leftWidth + 1;
    const int x1 = !p.split ? p.width : side == 0 ? p.leftWidth - 1 : p.width;
    // The technique without any shadow first: "None", and whatever else a detail flag
    // draws (centre lines, a map's surface), which then counts for neither light.
    for (int mask = 0; mask < 3; mask++) {
      cast_shadows = mask == 0 ? 0 : 1 << (mask - 1);
      freshFrame(w);
      if (p.split)
        drawSplitHalf(w, technique, side);
      else
        technique.draw(w);
      glUseProgramObjectARB(0);
      readBackBuffer(p.x, p.y, p.width, p.height, mask == 0 ? buffers.none.data() : buffers.alone.data());
      if (mask > 0) classify(mask - 1, std::max(x0, 0), std::max(x1, 0), p.sides[side]);
    }
  }
  cast_shadows = savedMask;
  freshFrame(w);
}

void errorViewTint() {
  const errorPicture& p = buffers.picture;
  const size_t pixels = p.bits.size();
  if (pixels == 0) return;
  buffers.tint.resize(4 * pixels);
  unsigned char* out = buffers.tint.data();
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++, out += 4) {
      const unsigned char b = p.at(x, y);
      const unsigned char* kind1 = b & errorFalse1 ? falseShadowTint : b & errorMissed1 ? missedShadowTint : nullptr;
      const unsigned char* kind2 = b & errorFalse2 ? falseShadowTint : b & errorMissed2 ? missedShadowTint : nullptr;
      const unsigned char* colour = kind1 ? kind1 : kind2;
      unsigned char alpha = 140;  // 55%
      if (kind1 && kind2) {
        colour = ((x + y) >> 2) & 1 ? kind2 : kind1;
        alpha = 191;  // 75%
      }
      if (!colour) {
        out[0] = out[1] = out[2] = out[3] = 0;
        continue;
      }
      out[0] = colour[0], out[1] = colour[1], out[2] = colour[2], out[3] = alpha;
    }

  glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  GLint unpackBuffer = 0, activeUnit = GL_TEXTURE0;
  glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
  glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
  if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  // Plain colour fragments: no texture, depth or stencil test, blended by their alpha.
  for (GLenum unit : {GL_TEXTURE0, GL_TEXTURE1}) {
    glActiveTexture(unit);
    glDisable(GL_TEXTURE_2D);
  }
  glActiveTexture(GLenum(activeUnit));
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_SCISSOR_TEST);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glWindowPos2i(p.x, p.y);
  glDrawPixels(p.width, p.height, GL_RGBA, GL_UNSIGNED_BYTE, buffers.tint.data());
  if (unpackBuffer) glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(unpackBuffer));
  glPopClientAttrib();
  glPopAttrib();
}

void formatErrorLine(const errorCounts& c, const char* prefix, char* out, size_t size) {
  std::snprintf(out, size, "%sfalse %.1f%%  missed %.1f%%", prefix, c.falsePercent(), c.missedPercent());
}
