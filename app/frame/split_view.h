// The split view: two techniques on one frame, the "Shadows:" technique in the left half
// of the 3-D area and the compared one in the right half.
#pragma once

class drawWorld;
class shadowMethod;

// Called by the frame pass in place of the technique's draw, with the frame's matrices
// set and the lighting program bound. Each technique draws as it would draw the whole
// 3-D area, same camera, lights and objects, with a scissor keeping it to its half; the
// right one draws with the detail flags clear, at compare_res, without relabelling the
// panel. A divider line marks the middle. The scissor test is off again on return.
// With `leftDrawn`, the left half is already in place (the error view's readout drew it)
// and only the right half and the divider are drawn.
void drawSplitView(const drawWorld& w, shadowMethod& left, shadowMethod& right, bool leftDrawn = false);

// One half of the split view (side 0 left, 1 right) drawn as drawSplitView draws it,
// into a frame prepared as for drawSplitView, untimed and without the divider; for
// drawing a half again before the visible frame. The scissor test is off on return.
void drawSplitHalf(const drawWorld& w, shadowMethod& technique, int side);

// The columns of the 3-D area that the left half takes; the right half has the rest.
// The divider covers the last column of the left half and the first of the right.
int splitViewLeftWidth(int areaWidth);
