// "Shadow Volumes": stencil-counted prisms extruded from each object's silhouette.
#pragma once

#include <GL/glew.h>

#include <vector>

#include "app/shadow_method.h"
#include "vexl/vec4.h"

class silhoutteConsumer {
 public:
  virtual ~silhoutteConsumer() {}
  virtual void silhoutte_first(const vec3& p) = 0;
  virtual void silhoutte_next(const vec3& p) = 0;
};

class silhoutteAccum : public silhoutteConsumer {
 public:
  std::vector<vec3> sil;   // every point, in order of arrival (world coordinates)
  std::vector<int> starts; // index in sil of each loop's first point

  silhoutteAccum() {}
  void silhoutte_first(const vec3& p) override;
  void silhoutte_next(const vec3& p) override;
};

class shadowVolumes : public shadowMethod {
 public:
  void draw(const drawWorld& w) override;
  virtual void drawShadows(const drawWorld& w, const vec3& lightDir);
  virtual void drawSilhouettes(const drawWorld& w, const vec3& lightDir, GLenum drawSide, bool endCaps);
};
