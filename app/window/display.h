// The main window's two callbacks, the world they draw, and the application's GL check
// at the callbacks' named points.
#pragma once

extern int main_window;  // GLUT's id of the main window

void main_display();
void main_reshape(int w, int h);

// Called by main_display after the frame is drawn and checked, before the buffers
// swap: the finished frame is still in the back buffer. Null in the demo.
extern void (*before_swap_hook)();

void Check(const char* where);
[[noreturn]] void Exit(const char* where, const char* why);
