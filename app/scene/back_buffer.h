// Reading the finished frame from the current window's back buffer.
#pragma once

// The w x h rectangle at (x, y) (from the bottom left) of the back buffer into rgba,
// 4 bytes a pixel, rows bottom-up and tightly packed, whatever pixel-store, read-buffer
// or pack-buffer state a technique left; that state is as before afterwards.
void readBackBuffer(int x, int y, int w, int h, unsigned char* rgba);

// The same from colour buffer `buffer` (GL_BACK, GL_COLOR_ATTACHMENTi) of the
// framebuffer bound for reading.
void readColourBuffer(unsigned buffer, int x, int y, int w, int h, unsigned char* rgba);
