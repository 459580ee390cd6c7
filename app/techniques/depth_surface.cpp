// "Show shadow map": the surface's points in a vertex buffer, and the subset of its
// triangles that can reach a pixel in the current view.
#include "app/techniques/depth_surface.h"

#include <GL/glew.h>

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/raster_assist/surface_painters.h"
#include "app/raster_assist/thread_crew.h"
#include "app/techniques/depth_surface_shaders.h"
#include "ogl/program.h"

bool cullDepthSurface = true;

// "Show shadow map": light 1's depth map as a translucent surface, alternate rows of
// texels yellow and orange. The surface's points seen straight down the light (every
// depth taken as 0) depend only on the light and the resolution: they are built once
// into a vertex buffer, strip after strip as buildDepthSurface lays them, and kept
// while both stay. A vertex shader moves each point along the light by the depth its
// texel holds, read from the map texture itself.
// (The shaders, for the GLSL the driver offers: app/techniques/depth_surface_shaders.h.)

namespace {

// Where each point of the surface lies with depth 0, texel row after texel row.
vec3 surfaceBase[maxShadowMapSize * maxShadowMapSize];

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

  // Rebuilds the points when the map's frame or size has changed.
  void follow(const shadowMapParameters& sp) {
    bool same = wid == sp.shadow_wid && ht == sp.shadow_ht && sh0.x == sp.sh0.x && sh0.y == sp.sh0.y &&
                sh0.z == sp.sh0.z && shadowZspan.x == sp.shadowZspan.x && shadowZspan.y == sp.shadowZspan.y &&
                shadowZspan.z == sp.shadowZspan.z;
    if (same) return;
    static const unsigned short flat[maxShadowMapSize * maxShadowMapSize] = {};
    const int strips = sp.shadow_ht - 1, perStrip = 2 * (sp.shadow_wid - 1);
    count = strips * perStrip + 2 * (strips - 1);
    const GLsizeiptr bytes = GLsizeiptr(sizeof(surfacePoint)) * count;
    if (buffer == 0) glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, bytes, nullptr, GL_STATIC_DRAW);
    surfacePoint* out = static_cast<surfacePoint*>(glMapBufferRange(GL_ARRAY_BUFFER, 0, bytes, GL_MAP_WRITE_BIT));
    int n = 0;
    vec3 row[2 * (maxShadowMapSize - 1)];
    buildDepthSurface(sp, flat, row, [&](int y, const vec3* v, int points) {
      const float green = (y & 1) ? 1.0f : 0.7f;
      for (int k = 0; k < points; k++) {
        surfacePoint pt = {v[k], float(k / 2), float(y + (k & 1)), green};
        surfaceBase[(y + (k & 1)) * sp.shadow_wid + k / 2] = v[k];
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

// A surface point in window coordinates, with the pixel centres (at k + 0.5) it is
// within reach of each way: from the first k no more than `slack` beyond it on the low
// side to the last k no more than `slack` beyond it on the high side. `near` when it
// lies at or behind the eye, where its window position means nothing.
struct windowPoint {
  float x, y;
  int firstX, lastX, firstY, lastY;
  bool near;
};

windowPoint surfaceWindow[maxShadowMapSize * maxShadowMapSize];
const int mostSurfaceTriangles = 2 * (maxShadowMapSize - 1) * (maxShadowMapSize - 1);
unsigned subsetsFound = 0;

// The slack covers the snapping of corners to the rasterizer's subpixel grid and the
// rounding between this projection and the driver's, with room to spare.
const float slack = 1.0f / 32.0f;

// floor and ceil without a library call; v is clamped far outside any window first.
inline int floorInt(float v) {
  v = std::min(std::max(v, -1.0e9f), 1.0e9f);
  int i = int(v);
  return i - (float(i) > v);
}
inline int ceilInt(float v) { return -floorInt(-v); }

inline float cross2(float ax, float ay, float bx, float by) { return ax * by - ay * bx; }

// False only when no pixel centre lies within `slack` of the triangle abc: then the
// rasterizer, which moves each corner by less than that, gives it no fragment.
inline bool mayCoverAPixelCentre(const windowPoint& a, const windowPoint& b, const windowPoint& c) {
  if (a.near || b.near || c.near) return true;
  const int x0 = std::min(a.firstX, std::min(b.firstX, c.firstX)), x1 = std::max(a.lastX, std::max(b.lastX, c.lastX));
  const int y0 = std::min(a.firstY, std::min(b.firstY, c.firstY)), y1 = std::max(a.lastY, std::max(b.lastY, c.lastY));
  if (x1 < x0 || y1 < y0) return false;
  if (x1 - x0 > 1 || y1 - y0 > 1) return true;  // not a small triangle
  const float abx = b.x - a.x, aby = b.y - a.y, bcx = c.x - b.x, bcy = c.y - b.y, cax = a.x - c.x, cay = a.y - c.y;
  const float area = cross2(abx, aby, -cax, -cay);
  if (std::fabs(area) < 1.0e-3f) return true;  // too thin to tell its sides apart
  const float turn = area > 0.0f ? 1.0f : -1.0f;
  // Within slack of the inner side of an edge of length l: turn * cross >= -slack * l.
  auto inside = [&](float ex, float ey, const windowPoint& from, float qx, float qy) {
    float side = turn * cross2(ex, ey, qx - from.x, qy - from.y);
    return side >= 0.0f || side * side <= slack * slack * (ex * ex + ey * ey);
  };
  for (int y = y0; y <= y1; y++)
    for (int x = x0; x <= x1; x++) {
      const float qx = float(x) + 0.5f, qy = float(y) + 0.5f;
      if (inside(abx, aby, a, qx, qy) && inside(bcx, bcy, b, qx, qy) && inside(cax, cay, c, qx, qy)) return true;
    }
  return false;
}

// The triangles of the surface that can reach a pixel centre in the current view, as
// indices into the grid's strip in the strip's own order. Where the map's texels are
// smaller than the window's pixels most triangles reach none, and the driver would
// set each of them up for nothing; without them every fragment, and so the picture,
// stays as it is. Found again only when the map, the grid, the matrices or the
// viewport change.
struct depthSurfaceSubset {
  GLuint texture = 0;  // the map the depths were read from
  unsigned madeThen = 0, gridBuilds = 0;
  mat4 clipFmWorld;
  GLint viewport[4] = {};
  bool exactDepths = false;
  GLuint buffer = 0;
  GLsizei count = -1;  // -1: draw the whole strip
  unsigned version = 0;  // which of the subsets found this one is
  unsigned sent = 0;     // the version in the element buffer
  GLuint indices[3 * mostSurfaceTriangles];
  // Per kept triangle (its first index / 3): the lowest and highest window rows whose
  // pixel centres it may reach.
  int lowRow[mostSurfaceTriangles], highRow[mostSurfaceTriangles];
  unsigned short depth[maxShadowMapSize * maxShadowMapSize];

  // The threads that find the subset, and where each one's triangles start and how
  // many indices it kept.
  static const int mostParts = 8;
  static threadCrew& crew() {
    static threadCrew c(mostParts);
    return c;
  }
  GLsizei partFirst[mostParts] = {}, partCount[mostParts] = {};
  int partBox[mostParts][4] = {};
  // The first and last window column, then row, whose pixel centres the kept triangles
  // may reach.
  int reach[4] = {};

  // Window points of the whole grid, each part of the crew taking a band of texel rows.
  void project(const mat4& m, const GLint* vp, vec3 zFmDepth, int wid, int ht) {
    const float hx = 0.5f * vp[2], hy = 0.5f * vp[3], ox = vp[0] + hx, oy = vp[1] + hy;
    const int parts = crew().parts();
    auto band = [&](int part) {
      for (int i = wid * (ht * part / parts); i < wid * (ht * (part + 1) / parts); i++) {
        const vec3 p = surfaceBase[i] + zFmDepth * float(depth[i]);
        const vec4 clip = m * vec4(p.x, p.y, p.z, 1.0f);
        const float cx = clip.x, cy = clip.y, cw = clip.w;
        windowPoint& out = surfaceWindow[i];
        out.near = !(cw > 1.0e-6f);
        const float toWindow = out.near ? 0.0f : 1.0f / cw;
        out.x = cx * toWindow * hx + ox;
        out.y = cy * toWindow * hy + oy;
        out.firstX = ceilInt(out.x - slack - 0.5f);
        out.lastX = floorInt(out.x + slack - 0.5f);
        out.firstY = ceilInt(out.y - slack - 0.5f);
        out.lastY = floorInt(out.y + slack - 0.5f);
      }
    };
    crew().run(band);
  }

  // The kept triangles of every strip, each part of the crew taking a run of strips
  // and writing them where that run's strips start; returns the count of indices.
  GLsizei gather(int wid, int ht) {
    // Strip point k of texel row y is (k / 2, y) for even k and (k / 2, y + 1) for odd
    // k; triangle i has points i, i + 1, i + 2, the first two swapped for odd i.
    const int perStrip = 2 * (wid - 1), strips = ht - 1, parts = crew().parts();
    auto run = [&](int part) {
      const int s0 = strips * part / parts, s1 = strips * (part + 1) / parts;
      GLsizei n = partFirst[part] = 3 * s0 * (perStrip - 2);
      int left = INT_MAX, right = INT_MIN, bottom = INT_MAX, top = INT_MIN;
      for (int s = s0; s < s1; s++) {
        const int y = ht - 2 - s;
        const GLuint first = GLuint(s * (perStrip + 2));
        const windowPoint* lo = surfaceWindow + y * wid;
        const windowPoint* hi = lo + wid;
        for (int i = 0; i + 2 < perStrip; i++) {
          const int x = i / 2;
          const bool odd = i & 1;
          const windowPoint &a = odd ? hi[x] : lo[x], &b = odd ? lo[x + 1] : hi[x], &c = odd ? hi[x + 1] : lo[x + 1];
          if (!mayCoverAPixelCentre(a, b, c)) continue;
          const bool near = a.near || b.near || c.near;
          lowRow[n / 3] = near ? INT_MIN : std::min(a.firstY, std::min(b.firstY, c.firstY));
          highRow[n / 3] = near ? INT_MAX : std::max(a.lastY, std::max(b.lastY, c.lastY));
          left = std::min(left, near ? INT_MIN : std::min(a.firstX, std::min(b.firstX, c.firstX)));
          right = std::max(right, near ? INT_MAX : std::max(a.lastX, std::max(b.lastX, c.lastX)));
          bottom = std::min(bottom, lowRow[n / 3]);
          top = std::max(top, highRow[n / 3]);
          indices[n++] = first + GLuint(i + odd);
          indices[n++] = first + GLuint(i + !odd);
          indices[n++] = first + GLuint(i + 2);
        }
      }
      partCount[part] = n - partFirst[part];
      partBox[part][0] = left;
      partBox[part][1] = right;
      partBox[part][2] = bottom;
      partBox[part][3] = top;
    };
    crew().run(run);
    GLsizei n = 0;
    reach[0] = reach[2] = INT_MAX;
    reach[1] = reach[3] = INT_MIN;
    for (int part = 0; part < parts; part++) {
      n += partCount[part];
      for (int k = 0; k < 4; k += 2) {
        reach[k] = std::min(reach[k], partBox[part][k]);
        reach[k + 1] = std::max(reach[k + 1], partBox[part][k + 1]);
      }
    }
    return n;
  }

  // Whether the subset is worth drawing in place of the strip. The map is the one
  // bound on unit 0.
  bool follow(const depthSurfaceGrid& grid, vec3 zFmDepth, unsigned mapsMade) {
    mat4 mv, pr;
    glGetFloatv(GL_MODELVIEW_MATRIX, &mv[0].x);
    glGetFloatv(GL_PROJECTION_MATRIX, &pr[0].x);
    const mat4 m = pr * mv;
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    const bool depthsStale = madeThen != mapsMade || gridBuilds != grid.builds;
    const float *now = &m[0].x, *then = &clipFmWorld[0].x;
    if (!depthsStale && std::equal(now, now + 16, then) && std::equal(vp, vp + 4, viewport)) return count >= 0;
    clipFmWorld = m;
    std::copy(vp, vp + 4, viewport);
    const int wid = grid.wid, ht = grid.ht;
    if (depthsStale) {
      madeThen = mapsMade;
      gridBuilds = grid.builds;
      // The vertex shader rounds the depth to 16 bits: read back as such, the depths are
      // the very numbers it moves the points by.
      GLint bits = 0;
      glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &bits);
      exactDepths = bits == 16;
      if (exactDepths) {
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, depth);
        glPopClientAttrib();
      }
    }
    count = -1;
    if (!exactDepths) return false;
    project(m, vp, zFmDepth, wid, ht);
    const GLsizei n = gather(wid, ht), all = (ht - 1) * (2 * (wid - 1) - 2);
    // An indexed triangle costs the driver more than one in a strip.
    if (n / 3 > all / 2) return false;
    count = n;
    version = ++subsetsFound;
    return true;
  }

  // The subset as the bound element buffer, sent to it first if it has changed since.
  void bindElements() {
    if (buffer == 0) {
      glGenBuffers(1, &buffer);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
      glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof(indices), nullptr, GL_DYNAMIC_DRAW);
    } else {
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    }
    if (sent == version) return;
    // Each part's triangles where it left them, one after another in the buffer.
    GLintptr at = 0;
    for (int part = 0; part < crew().parts(); part++) {
      const GLsizeiptr bytes = GLsizeiptr(partCount[part]) * GLsizeiptr(sizeof(GLuint));
      glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, at, bytes, indices + partFirst[part]);
      at += bytes;
    }
    sent = version;
  }
};

// One subset for each map the surface is drawn from (a split view can show both
// techniques' maps), the one used least recently given up first.
depthSurfaceSubset& subsetFor(GLuint texture, unsigned mapsMade) {
  static depthSurfaceSubset subsets[2];
  static int last = 0;
  for (int k = 0; k < 2; k++)
    if (subsets[k].texture == texture) return subsets[last = k];
  last = 1 - last;
  subsets[last].texture = texture;
  subsets[last].madeThen = mapsMade - 1;
  return subsets[last];
}

}  // namespace

void drawDepthSurface(const shadowMapParameters& sp, unsigned mapsMade) {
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
  depthSurfaceSubset* subset = cullDepthSurface ? &subsetFor(GLuint(map), mapsMade) : nullptr;
  if (subset && subset->follow(grid, zFmDepth, mapsMade)) {
    surfacePaintJob job = {shaders.vertex, shaders.fragment, grid.buffer, GLsizei(sizeof(surfacePoint)),
                           GLuint(map), zFmDepth, subset->indices, subset->lowRow, subset->highRow,
                           depthSurfaceSubset::crew().parts(), subset->partFirst, subset->partCount,
                           subset->reach, subset->version, 3 * mostSurfaceTriangles};
    // The painters set the exact pair's uniforms only.
    if (!shaders.exact || !paintSurface(job)) {
      subset->bindElements();
      glDrawElements(GL_TRIANGLES, subset->count, GL_UNSIGNED_INT, nullptr);
      glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
  } else {
    glDrawArrays(GL_TRIANGLE_STRIP, 0, grid.count);
  }
  glPopClientAttrib();
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  surfaceP->end();
  if (!shaders.exact) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
  }
}

