// The floor: the work of the demo's "None" frame and of its "Shadow Maps" frame (at
// "High"), drawn with the plainest code there is, to measure how fast this machine can
// do that work at all. The same solids (the same display lists), the same lighting,
// depth and shadowing programs, the same placements, camera and lights; back faces of
// the closed shapes (sphere, torus) culled in every pass; depth rendered straight into the two map textures through a
// framebuffer object, both maps remade every frame. Nothing is checked, nothing is kept that the frame could change,
// nothing is drawn that the picture does not show.
#pragma once

#include <GL/glew.h>

#include <vector>

#include "vexl/mat4.h"
#include "vexl/vec4.h"

class drawWorld;
class oglProgramObject;

class floorFrames {
 public:
  // Takes the objects' placements and colours, the camera and the lights from w as the
  // frame pass last set them, and makes the programs, textures and framebuffer. The
  // GL context of the window must be current; the viewport is the 3-D area.
  explicit floorFrames(const drawWorld& w);

  // One frame of the given object type (0 sphere, 1 teapot, 2 torus, 3 plane) into the
  // current viewport, without the swap. mapFrame only where mapsUnavailable() is empty.
  void noneFrame(int type);
  void mapFrame(int type);

  // The map frame renders into its depth textures through a framebuffer object: "this
  // OpenGL lacks framebuffer objects" on a driver without them, else empty.
  static const char* mapsUnavailable();

 private:
  struct placed {
    float modelView[16];
    vec3 color;
  };
  std::vector<placed> objects;
  mat4 clipFmWorld;
  vec3 lightDir, lightDir2;
  mat4 clipFmMap[2];   // the two depth passes' world-to-clip matrices
  mat4 texFmWorld[2];  // with the comparison's offset
  GLuint maps[2] = {0, 0};
  GLuint fbo = 0;
  oglProgramObject *lit = nullptr, *depth = nullptr, *shadowed = nullptr;

  void beginFrame();
  void drawGround();
  void drawObjects(int type, GLenum culled);
};
