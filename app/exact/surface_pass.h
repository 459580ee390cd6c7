// The surface seen at every pixel of a rectangle of the 3-D view, drawn by the GL with
// the lighting pass's own vertex arithmetic, so that it covers exactly the pixels the
// lit scene covers and finds the same nearest surface there.
#pragma once

#include <vector>

class drawWorld;

// What a pixel shows, in the fourth component of its position.
const int surfaceNone = 0, surfaceGround = 1, surfaceObject = 2;

class surfacePass {
 public:
  // Draws the ground and the objects (as drawWorld::drawScene draws them) into float
  // buffers of the rectangle's size and reads them back. Call it inside the frame
  // pass, with the 3-D area as the viewport; every GL state it changes is back as it
  // was on return.
  void draw(const drawWorld& w, int x, int y, int width, int height);

  int width = 0, height = 0;
  // Four floats per pixel, rows bottom-up. position: world x, y, z, then what is seen
  // there (surfaceNone, surfaceGround or surfaceObject). normal: the unit normal the
  // lighting uses there, then the largest channel of the surface colour.
  std::vector<float> position, normal;

 private:
  void resize(int w, int h);
  unsigned fbo_ = 0, colour_[2] = {0, 0}, depth_ = 0;
  int made_w_ = 0, made_h_ = 0;
  unsigned program_ = 0;
};
