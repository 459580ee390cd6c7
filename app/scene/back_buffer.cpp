/*
 * Reads a rectangle of a colour buffer into client memory, saving the caller's read buffer, pack
 * buffer binding and pixel-store settings first and putting them back after.
 */
#include "app/scene/back_buffer.h"

#include <GL/glew.h>

void readBackBuffer(int x, int y, int w, int h, unsigned char* rgba) { readColourBuffer(GL_BACK, x, y, w, h, rgba); }

void readColourBuffer(unsigned buffer, int x, int y, int w, int h, unsigned char* rgba) {
  if (w <= 0 || h <= 0) return;
  GLint readBuffer = GL_BACK, packBuffer = 0;
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  // While a pack buffer is bound, glReadPixels takes its last argument as an offset into that
  // buffer, not as an address.
  if (packBuffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glReadBuffer(GLenum(buffer));
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glReadBuffer(readBuffer);
  if (packBuffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
  glPopClientAttrib();
}
