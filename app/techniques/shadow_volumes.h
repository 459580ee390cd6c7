// "Shadow Volumes": stencil-counted prisms extruded from each object's silhouette.
#pragma once

#include <GL/glew.h>

#include <vector>

#include "app/techniques/shadow_method.h"
#include "vexl/vec4.h"

// Receives silhouette loops point by point: one silhoutte_first, then silhoutte_next
// calls; the producer repeats the first point last, so every loop arrives closed.
class silhoutteConsumer {
 public:
  virtual ~silhoutteConsumer() {}
  virtual void silhoutte_first(const vec3& p) = 0;
  virtual void silhoutte_next(const vec3& p) = 0;
};

class silhoutteAccum : public silhoutteConsumer {
 public:
  std::vector<vec3> sil;    // every point, in order of arrival (world coordinates)
  std::vector<int> starts;  // index in sil of each loop's first point

  silhoutteAccum() {}
  void silhoutte_first(const vec3& p) override;
  void silhoutte_next(const vec3& p) override;

  // Empties both lists but keeps their storage, so one accumulator can serve every
  // object of every frame without touching the heap once it has grown.
  void clear();
};

// For each light: count volume faces in the stencil buffer, then halve every pixel
// whose count is not zero. Detail flags: 1 shows the volumes in yellow instead of
// darkening, 2 counts depth-fail (by flipping the depth test), 3 skips back faces.
class shadowVolumes : public shadowMethod {
 public:
  void draw(const drawWorld& w) override;
  bool litSceneFirst() const override { return true; }
  virtual void drawShadows(const drawWorld& w, const vec3& lightDir);
  virtual void drawSilhouettes(const drawWorld& w, const vec3& lightDir, GLenum drawSide, bool endCaps);

 private:
  // Every object's loop, one after the other; cleared before each call.
  silhoutteAccum ac;
  // The prisms of one light as vertex arrays, one draw each; emptied (storage kept)
  // before each build. The sides also bound the pixels the darkening has to cover.
  std::vector<vec3> sides, farCaps, nearCaps;
  // Fills sides, farCaps and nearCaps with every object's prism for one light.
  void buildPrisms(const drawWorld& w, const vec3& lightDir, bool endCaps);
  // Set while drawShadows's counting passes draw the prisms it built once for their
  // light, with caps.
  bool prismsBuilt = false;
  // Halves every pixel whose count is not zero, and sets the count back to zero.
  void darkenCounted(const drawWorld& w);

  // Inside draw(), while the stencil holds zeros wherever this technique can draw.
  bool stencilZero = false;
};
