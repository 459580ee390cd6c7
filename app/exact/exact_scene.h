// The frame's triangles for ray casting with Embree: each shape once, as the GL draws
// it, and the scene of the ground and twenty instances of the current shape.
#pragma once

#include <functional>
#include <vector>

#include <embree3/rtcore.h>

class drawWorld;

// The triangles a draw call hands the GL, in its own object coordinates: every
// vertex with its normal, three vertices per triangle. Taken by transform feedback,
// so strips, fans and quads come back as the triangles the GL rasterises.
struct capturedMesh {
  std::vector<float> positions;  // x, y, z per vertex
  std::vector<float> normals;    // x, y, z per vertex, as given to the GL
  size_t triangles() const { return positions.size() / 9; }
};
// Captures what `draw` sends, with the GL context current; `draw` is called once or
// twice (again if the first buffer was too small).
capturedMesh captureTriangles(const std::function<void()>& draw);

// The object-to-world transform of object i as drawObject::draw builds it:
// modelMat, then the centre, the orientation's axes and the radius. Column-major 3x4.
void objectTransform(const drawWorld& w, int i, float out[12]);

class exactScene {
 public:
  // Makes the Embree device (the first exactScene made does it).
  exactScene();
  ~exactScene();
  exactScene(const exactScene&) = delete;
  exactScene& operator=(const exactScene&) = delete;

  // Brings the scene to the frame: the shape of model_mode (captured on its first
  // use; none for a mode that draws no objects), the objects' transforms, the ground.
  // Returns the scene to cast rays in.
  RTCScene update(const drawWorld& w, int modelMode);

  // The triangles of shape `mode` as captured (0 before its first use).
  size_t shapeTriangles(int mode) const;

 private:
  RTCDevice device_ = nullptr;
  RTCScene top_ = nullptr;
  RTCScene shapes_[4] = {};
  size_t triangles_[4] = {};
  bool groundMade_ = false;
  std::vector<RTCGeometry> instances_;  // one per object; more stay disabled
  std::vector<int> shown_;              // the shape each instance shows; -1 none
};
