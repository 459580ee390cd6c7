#include "app/scene/back_buffer.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/window/panel.h"
#include "glui/glui.h"

void readBackBuffer(int x, int y, int w, int h, unsigned char* rgba) {
  if (w <= 0 || h <= 0) return;
  GLint readBuffer = GL_BACK, packBuffer = 0;
  glGetIntegerv(GL_READ_BUFFER, &readBuffer);
  glGetIntegerv(GL_PIXEL_PACK_BUFFER_BINDING, &packBuffer);
  glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glPixelStorei(GL_PACK_SKIP_ROWS, 0);
  glPixelStorei(GL_PACK_SKIP_PIXELS, 0);
  if (packBuffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glReadBuffer(readBuffer);
  if (packBuffer) glBindBuffer(GL_PIXEL_PACK_BUFFER, packBuffer);
  glPopClientAttrib();
}

void pastePanel(unsigned char* rgba, int w, int h) {
  if (!glui) return;
  std::vector<unsigned char> pane;
  int pw = 0, ph = 0;
  const int win = glutGetWindow();
  if (glui->read_pixels(pane, pw, ph)) {
    // Docked at the bottom: its rows are the window's first (rows count bottom-up).
    for (int y = 0; y < std::min(ph, h); y++)
      std::memcpy(&rgba[static_cast<size_t>(y) * w * 4], &pane[static_cast<size_t>(y) * pw * 4],
                  static_cast<size_t>(std::min(pw, w)) * 4);
  }
  glutSetWindow(win);
}
