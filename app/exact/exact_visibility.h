// Exact visibility of the two lights, by ray casting against the triangles the frame
// draws: for every pixel of a rectangle of the 3-D view, whether it shows a surface,
// whether each light's term is visible there, and whether each light reaches it.
#pragma once

#include <vector>

class drawWorld;

// One byte per pixel.
enum exactBit : unsigned char {
  exactCovered = 1,   // the pixel shows the ground or an object
  exactFaces1 = 2,    // light 1's lighting term is large enough to see there
  exactFaces2 = 4,    // the same for light 2
  exactReaches1 = 8,  // light 1 reaches the point: it faces it and the ray is unblocked
  exactReaches2 = 16, // the same for light 2
};

// The answer for one rectangle of the window (x, y from the bottom left, as
// glViewport takes them). Rows bottom-up, as GL reads pixels.
struct exactAnswer {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<unsigned char> bits;
  unsigned char at(int px, int py) const { return bits[static_cast<size_t>(py) * width + px]; }
};

// Faces and reaches bits of light `light` (0 or 1).
inline unsigned char exactFacesBit(int light) { return light == 0 ? exactFaces1 : exactFaces2; }
inline unsigned char exactReachesBit(int light) { return light == 0 ? exactReaches1 : exactReaches2; }

// The exact answer for the frame being drawn: call it inside the frame pass, with the
// frame's matrices and lights set in `w` (as a technique's draw sees them), for the
// rectangle (x, y, width, height) of the window. The answer is kept: a later call for
// the same objects, lights, view, shape and rectangle returns it without casting again.
// The reference stays valid until the next call.
const exactAnswer& exactVisibility(const drawWorld& w, int x, int y, int width, int height);
