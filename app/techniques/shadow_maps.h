// "Shadow Maps" and "Penumbra Limit Maps": depth maps of both lights, compared per pixel.
#pragma once

#include <vector>

#include "app/techniques/shadow_map_frame.h"
#include "app/techniques/shadow_method.h"
#include "vexl/mat4.h"
#include "vexl/vec4.h"

class oglTexture;

// The GLSL of a map's depth pass and of the scene lit through both maps, for code that
// must draw exactly the same work.
extern const char* const depthVertexSource;
extern const char* const depthFragmentSource;
extern const char* const shadowVertexSource;
extern const char* const shadowFragmentSource;
// The scene lit through both maps as four pictures at once (lights_apart): draw buffer
// 0 as if neither light cast shadows, 1 with light 1's shadows alone, 2 with light 2's,
// 3 with both, as shadowFragmentSource draws it.
extern const char* const lightsApartFragmentSource;

// The depth passes render straight into their textures through a framebuffer object
// when this is set (the default) and the driver has them; otherwise into the window's
// top-left corner, copied from there.
extern bool shadowMapFramebuffers;
// While set (the default), a map is remade only when something it depends on has
// changed: the objects' placement, the model rotation, its light, the type or the
// resolution. Cleared, both maps are remade every frame, as while the scene moves.
extern bool keep_unchanged_maps;
class shadowMaps : public shadowMethod {
 public:
  oglTexture* shadowMap;   // light 1's depth map; owned
  oglTexture* shadowMap2;  // light 2's
  // Map width each texture was made for (0 before it exists): oglTexture keeps no size.
  int shadowMapWid;
  int shadowMap2Wid;

  // What one map was last made from.
  struct mapInputs {
    bool made = false;
    int wid = 0, type = 0;
    vec3 lightDir;
    mat4 modelMat;
    std::vector<double> objects;  // per object: radius, centre, the three axes
    // Records the current inputs; true when they differ from the recorded ones.
    bool update(const drawWorld& w, const shadowMapParameters& sp);
  };
  mapInputs madeFor, madeFor2;

  shadowMaps();
  // Per frame: both maps (light 2 first, so light 1's depth is the one left to read),
  // then the scene lit through them. Detail 3 draws map coordinates instead, detail 2
  // stops after the maps, detail 1 adds light 1's depth surface.
  void draw(const drawWorld& w) override;
  // Unfiltered, with no detail box: the scene's one draw writes all three pictures.
  bool drawsLightsApart() const override;
  // The depth pass: the objects' depth seen along the light, into dest (made or remade
  // at the map's size). State on return as on entry.
  virtual void makeShadowMap(const drawWorld& w, const shadowMapParameters& sp, oglTexture*& dest);
  // The scene with each light's diffuse term dropped where its map is nearer the light.
  // Leaves unit 0 active, shadowMap bound there and shadowMap2 on unit 1, both comparing
  // (shadowMap on both where lightTwoReadsMapOne).
  virtual void drawWithShadows(const drawWorld& w, const shadowMapParameters& sp, const shadowMapParameters& sp2);

 private:
  // Whether the frame's filter reads light 1's map for both lights, which point the same
  // way (their maps would be drawn alike): light 2's is then not drawn.
  bool lightTwoReadsMapOne(const drawWorld& w) const;
  // The width record of dest when it is one of the two fields, else null.
  int* madeWidth(oglTexture*& dest);
  void sizeMapTexture(const drawWorld& w, const shadowMapParameters& sp, oglTexture*& dest);
};

class penumbraLimitMaps : public shadowMaps {
 public:
  penumbraLimitMaps() {}
};
