// Start-up: the heap's settings, the window, GLEW and the check of what the driver
// offers, the scene and the panel; failures on the way end the program with one line.
#pragma once

// Start-up up to (not including) glutMainLoop: the heap (keepFreedHeap, unless
// keep_freed_heap is cleared first), window, GLEW, world, panel, callbacks.
// The window size defaults to 900 x 750; GLUT's own options in argv override it.
void demo_start(int* argc, char** argv, int width = 900, int height = 750);

// The GL driver allocates and frees tens of megabytes in large blocks every frame while
// it processes the objects' vertices. With glibc's defaults each such block is mapped
// and unmapped (or the heap trimmed) every frame, and the page faults cost as much as
// the drawing; this keeps freed memory in the process instead. False when the
// allocator refused a setting.
bool keepFreedHeap();
extern bool keep_freed_heap;  // demo_start calls keepFreedHeap; true unless cleared
