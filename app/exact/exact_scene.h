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

// How deep each triangle lies below the smooth surface its vertex normals describe, in
// the mesh's own units: the radius of curvature of its most curved edge (edge length /
// (2 sin(half the angle between its end normals))) makes a sphere through the
// triangle's circumcircle, whose cap over the triangle is this deep. Exact for a
// tessellated sphere, whose vertices and normals lie on the sphere; 0 for a flat
// triangle.
std::vector<float> depthsBelowSurface(const capturedMesh& mesh);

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
  RTCScene current() const { return top_; }  // as the last update left it

  // The triangles of shape `mode` as captured (0 before its first use).
  size_t shapeTriangles(int mode) const;

  // For a hit in the scene from update: how deep the triangle hit lies below its
  // smooth surface, in world units (its depth times its object's scale); 0 for the
  // ground. A miss gives the deepest triangle of any object.
  float depthBelowSurface(const RTCHit& hit) const;

  // What the last update's scene holds, for rays that can be answered without it: a
  // ball around every object shown (x, y, z of its centre and its radius, world units;
  // every triangle of the object lies inside it), and whether the ground is flat at
  // groundZ (every ground triangle in that plane, as drawWorld::drawGround draws it).
  const std::vector<float>& objectBalls() const { return balls_; }
  bool groundFlat() const { return groundFlat_; }
  float groundZ() const { return groundZ_; }

 private:
  RTCDevice device_ = nullptr;
  RTCScene top_ = nullptr;
  RTCScene shapes_[4] = {};
  size_t triangles_[4] = {};
  std::vector<float> depths_[4];  // per triangle, unit size
  float deepest_[4] = {};
  float reach_[4] = {};  // the farthest vertex from the shape's own origin
  std::vector<float> balls_;
  bool groundFlat_ = false;
  float groundZ_ = 0;
  bool groundMade_ = false;
  int shape_ = -1;             // the shape shown since the last update
  std::vector<float> scales_;  // per instance: the longest axis of its transform
  float deepestInWorld_ = 0;
  std::vector<RTCGeometry> instances_;  // one per object; more stay disabled
  std::vector<int> shown_;              // the shape each instance shows; -1 none
};
