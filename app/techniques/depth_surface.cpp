// "Show shadow map": the surface's points in a vertex buffer, drawn as one strip, or
// through the raster assist where it pays.
#include "app/techniques/depth_surface.h"

#include <GL/glew.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include <vector>

#include "app/raster_assist/raster_assist.h"
#include "app/techniques/depth_surface_shaders.h"
#include "ogl/program.h"

// "Show shadow map": light 1's depth map as a translucent surface, alternate rows of
// texels yellow and orange. The surface's points seen straight down the light (every
// depth taken as 0) depend only on the light and the resolution: they are built once
// into a vertex buffer, strip after strip as buildDepthSurface lays them, and kept
// while both stay. A vertex shader moves each point along the light by the depth its
// texel holds, read from the map texture itself.
// (The shaders, for the GLSL the driver offers: app/techniques/depth_surface_shaders.h.)

namespace {

// One point of the surface: where it lies with depth 0, the texel whose depth moves it,
// and the green of its row's colour.
struct surfacePoint {
  vec3 p;
  float texelX, texelY, green;
};

// All strips of the surface in one triangle strip, joined by repeating the last point
// of one strip and the first of the next: the triangles between them have no area and
// draw nothing, so the surface is drawn in the same order as strip after strip.
struct depthSurfaceGrid {
  GLuint buffer = 0;
  GLsizei count = 0;
  unsigned builds = 0;
  int wid = 0, ht = 0;  // of the map the buffer was built for; 0 before
  vec3 sh0, shadowZspan;
  // Where each point lies with depth 0, texel row after texel row (made on first use,
  // for the largest map).
  std::vector<vec3> base;

  // Rebuilds the points when the map's frame or size has changed.
  void follow(const shadowMapParameters& sp) {
    bool same = wid == sp.shadow_wid && ht == sp.shadow_ht && sh0 == sp.sh0 && shadowZspan == sp.shadowZspan;
    if (same) return;
    const size_t most = size_t(maxShadowMapSize) * maxShadowMapSize;
    static std::vector<unsigned short> flat;  // each depth taken as 0
    if (base.empty()) {
      base.resize(most);
      flat.assign(most, 0);
    }
    const int strips = sp.shadow_ht - 1, perStrip = 2 * (sp.shadow_wid - 1);
    count = strips * perStrip + 2 * (strips - 1);
    const GLsizeiptr bytes = GLsizeiptr(sizeof(surfacePoint)) * count;
    if (buffer == 0) glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STATIC_DRAW);
    surfacePoint* out = static_cast<surfacePoint*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT));
    int n = 0;
    vec3 row[2 * (maxShadowMapSize - 1)];
    buildDepthSurface(sp, flat.data(), row, [&](int y, const vec3* v, int points) {
      const float green = (y & 1) ? 1.0f : 0.7f;
      for (int k = 0; k < points; k++) {
        surfacePoint pt = {v[k], float(k / 2), float(y + (k & 1)), green};
        base[size_t((y + (k & 1)) * sp.shadow_wid + k / 2)] = v[k];
        if (k == 0 && n > 0) {
          out[n] = out[n - 1];  // the join: last point again, then this strip's first
          n++;
          out[n++] = pt;
        }
        out[n++] = pt;
      }
    });
    glUnmapBuffer(GL_ARRAY_BUFFER);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    wid = sp.shadow_wid;
    ht = sp.shadow_ht;
    sh0 = sp.sh0;
    shadowZspan = sp.shadowZspan;
    builds++;
  }
};

}  // namespace

void drawDepthSurface(const shadowMapParameters& sp, unsigned mapsMade, int windowHeight) {
  static oglProgramObject* surfaceP = nullptr;
  static depthSurfaceGrid grid;
  static const depthSurfaceShaders shaders = depthSurfaceShadersFor(currentGlslVersion());
  if (!surfaceP) surfaceP = oglProgramFromStrings(shaders.vertex, shaders.fragment);
  grid.follow(sp);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
  // The plain shaders look the texel up at its centre: unfiltered, that is its depth.
  GLint minFilter = GL_NEAREST, magFilter = GL_NEAREST;
  if (!shaders.exact) {
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &minFilter);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  }
  surfaceP->begin();
  surfaceP->set("depthMap", 0);
  vec3 zFmDepth = -sp.shadowZspan / 65535.0f;
  glUniform3fvARB(glGetUniformLocationARB(surfaceP->prog, "zFmDepth"), 1, &zFmDepth.x);
  if (!shaders.exact)
    glUniform2fARB(glGetUniformLocationARB(surfaceP->prog, "texelSize"), 1.0f / float(sp.shadow_wid),
                   1.0f / float(sp.shadow_ht));
  glBindBuffer(GL_ARRAY_BUFFER, grid.buffer);
  glPushClientAttrib(GL_CLIENT_VERTEX_ARRAY_BIT);
  glClientActiveTexture(GL_TEXTURE0);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(surfacePoint), nullptr);
  glTexCoordPointer(3, GL_FLOAT, sizeof(surfacePoint), reinterpret_cast<const void*>(sizeof(vec3)));
  GLint map = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &map);
  const depthSurfaceDraw d = {grid.base.data(),
                              grid.wid,
                              grid.ht,
                              maxShadowMapSize,
                              grid.builds,
                              grid.buffer,
                              GLsizei(sizeof(surfacePoint)),
                              GLuint(map),
                              zFmDepth,
                              mapsMade,
                              shaders.vertex,
                              shaders.fragment,
                              shaders.exact,
                              windowHeight};
  if (!drawDepthSurfaceAssisted(d)) glDrawArrays(GL_TRIANGLE_STRIP, 0, grid.count);
  glPopClientAttrib();
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  surfaceP->end();
  if (!shaders.exact) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
  }
}
