// Reading the finished frame from the current window's back buffer, and the panel's
// picture into it.
#pragma once

// The w x h rectangle at (x, y) (from the bottom left) of the back buffer into rgba,
// 4 bytes a pixel, rows bottom-up and tightly packed, whatever pixel-store, read-buffer
// or pack-buffer state a technique left; that state is as before afterwards.
void readBackBuffer(int x, int y, int w, int h, unsigned char* rgba);

// Copies the panel's picture (it draws in a subwindow with buffers of its own) into a
// picture of the whole window, w x h as above, where the panel is docked: the bottom
// rows. Nothing without a panel. The current GLUT window is as before afterwards.
void pastePanel(unsigned char* rgba, int w, int h);
