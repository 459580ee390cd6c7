#include "app/raster_assist/surface_subset.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/threads/thread_crew.h"

namespace {

// A surface point in window coordinates, with the pixel centres (at k + 0.5) it is
// within reach of each way: from the first k no more than `slack` beyond it on the low
// side to the last k no more than `slack` beyond it on the high side. `near` when it
// lies at or behind the eye, where its window position means nothing.
struct windowPoint {
  float x, y;
  int firstX, lastX, firstY, lastY;
  bool near;
};

// Every grid point in window coordinates, shared by the subsets; made on first use.
std::vector<windowPoint> surfaceWindow;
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

threadCrew& finderCrew(int parts) {
  static threadCrew crew(std::min(parts, int(surfaceSubset::mostParts)));
  return crew;
}

// Window points of the whole grid, each part of the crew taking a band of texel rows.
void project(threadCrew& crew, const depthSurfaceDraw& d, const unsigned short* depth, const mat4& m, const GLint* vp) {
  const float hx = 0.5f * vp[2], hy = 0.5f * vp[3], ox = vp[0] + hx, oy = vp[1] + hy;
  const int parts = crew.parts(), wid = d.wid, ht = d.ht;
  auto band = [&](int part) {
    for (int i = wid * (ht * part / parts); i < wid * (ht * (part + 1) / parts); i++) {
      const vec3 p = d.base[i] + d.zFmDepth * float(depth[i]);
      const vec4 clip = m * vec4(p.x, p.y, p.z, 1.0f);
      const float cx = clip.x, cy = clip.y, cw = clip.w;
      windowPoint& out = surfaceWindow[size_t(i)];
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
  crew.run(band);
}

// The kept triangles of every strip, each part of the crew taking a run of strips
// and writing them where that run's strips start; returns the count of indices.
GLsizei gather(threadCrew& crew, surfaceSubset& s, int wid, int ht, bool keepAll) {
  // Strip point k of texel row y is (k / 2, y) for even k and (k / 2, y + 1) for odd
  // k; triangle i has points i, i + 1, i + 2, the first two swapped for odd i.
  const int perStrip = 2 * (wid - 1), strips = ht - 1, parts = crew.parts();
  auto run = [&](int part) {
    const int s0 = strips * part / parts, s1 = strips * (part + 1) / parts;
    GLsizei n = s.partFirst[part] = 3 * s0 * (perStrip - 2);
    int left = INT_MAX, right = INT_MIN, bottom = INT_MAX, top = INT_MIN;
    for (int strip = s0; strip < s1; strip++) {
      const int y = ht - 2 - strip;
      const GLuint first = GLuint(strip * (perStrip + 2));
      const windowPoint* lo = surfaceWindow.data() + y * wid;
      const windowPoint* hi = lo + wid;
      for (int i = 0; i + 2 < perStrip; i++) {
        const int x = i / 2;
        const bool odd = i & 1;
        const windowPoint &a = odd ? hi[x] : lo[x], &b = odd ? lo[x + 1] : hi[x], &c = odd ? hi[x + 1] : lo[x + 1];
        if (!keepAll && !mayCoverAPixelCentre(a, b, c)) continue;
        const bool near = a.near || b.near || c.near;
        s.lowRow[size_t(n / 3)] = near ? INT_MIN : std::min(a.firstY, std::min(b.firstY, c.firstY));
        s.highRow[size_t(n / 3)] = near ? INT_MAX : std::max(a.lastY, std::max(b.lastY, c.lastY));
        left = std::min(left, near ? INT_MIN : std::min(a.firstX, std::min(b.firstX, c.firstX)));
        right = std::max(right, near ? INT_MAX : std::max(a.lastX, std::max(b.lastX, c.lastX)));
        bottom = std::min(bottom, s.lowRow[size_t(n / 3)]);
        top = std::max(top, s.highRow[size_t(n / 3)]);
        s.indices[size_t(n++)] = first + GLuint(i + odd);
        s.indices[size_t(n++)] = first + GLuint(i + !odd);
        s.indices[size_t(n++)] = first + GLuint(i + 2);
      }
    }
    s.partCount[part] = n - s.partFirst[part];
    s.partBox[part][0] = left;
    s.partBox[part][1] = right;
    s.partBox[part][2] = bottom;
    s.partBox[part][3] = top;
  };
  crew.run(run);
  GLsizei n = 0;
  s.reach[0] = s.reach[2] = INT_MAX;
  s.reach[1] = s.reach[3] = INT_MIN;
  for (int part = 0; part < parts; part++) {
    n += s.partCount[part];
    for (int k = 0; k < 4; k += 2) {
      s.reach[k] = std::min(s.reach[k], s.partBox[part][k]);
      s.reach[k + 1] = std::max(s.reach[k + 1], s.partBox[part][k + 1]);
    }
  }
  return n;
}

// Brings the subset up to date; whether it is worth drawing in place of the strip.
bool follow(surfaceSubset& s, const depthSurfaceDraw& d, bool keepAll, int parts) {
  mat4 mv, pr;
  glGetFloatv(GL_MODELVIEW_MATRIX, &mv[0].x);
  glGetFloatv(GL_PROJECTION_MATRIX, &pr[0].x);
  const mat4 m = pr * mv;
  GLint vp[4];
  glGetIntegerv(GL_VIEWPORT, vp);
  const bool depthsStale = s.madeThen != d.mapsMade || s.gridBuilds != d.gridBuilds;
  if (!depthsStale && m == s.clipFmWorld && std::equal(vp, vp + 4, s.viewport) && keepAll == s.keptAll) return s.found;
  // Storage for the largest map, made once.
  const size_t points = size_t(d.largestSide) * size_t(d.largestSide);
  const size_t triangles = 2 * size_t(d.largestSide - 1) * size_t(d.largestSide - 1);
  if (s.indices.empty()) {
    s.indices.resize(3 * triangles);
    s.lowRow.resize(triangles);
    s.highRow.resize(triangles);
    s.depth.resize(points);
  }
  if (surfaceWindow.size() < points) surfaceWindow.resize(points);
  s.clipFmWorld = m;
  std::copy(vp, vp + 4, s.viewport);
  s.keptAll = keepAll;
  if (depthsStale) {
    s.madeThen = d.mapsMade;
    s.gridBuilds = d.gridBuilds;
    // The vertex shader rounds the depth to 16 bits: read back as such, the depths are
    // the very numbers it moves the points by.
    GLint bits = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_DEPTH_SIZE, &bits);
    s.exactDepths = bits == 16;
    if (s.exactDepths) {
      glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
      glPixelStorei(GL_PACK_ALIGNMENT, 1);
      glGetTexImage(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, s.depth.data());
      glPopClientAttrib();
    }
  }
  s.found = false;
  if (!s.exactDepths) return false;
  threadCrew& crew = finderCrew(parts);
  s.parts = crew.parts();
  project(crew, d, s.depth.data(), m, vp);
  const GLsizei n = gather(crew, s, d.wid, d.ht, keepAll), all = (d.ht - 1) * (2 * (d.wid - 1) - 2);
  // An indexed triangle costs the driver more than one in a strip.
  if (!keepAll && n / 3 > all / 2) return false;
  s.count = n;
  s.version = ++subsetsFound;
  s.found = true;
  return true;
}

}  // namespace

void surfaceSubset::draw() {
  if (buffer == 0) {
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices.size() * sizeof(GLuint)), nullptr, GL_DYNAMIC_DRAW);
  } else {
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
  }
  if (sent != version) {
    // Each part's triangles where it left them, one after another in the buffer.
    GLintptr at = 0;
    for (int part = 0; part < parts; part++) {
      const GLsizeiptr bytes = GLsizeiptr(partCount[part]) * GLsizeiptr(sizeof(GLuint));
      glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, at, bytes, indices.data() + partFirst[part]);
      at += bytes;
    }
    sent = version;
  }
  glDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_INT, nullptr);
  glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
}

surfaceSubset* findSurfaceSubset(const depthSurfaceDraw& d, bool keepAll, int parts) {
  // The one used least recently is given up first.
  static surfaceSubset subsets[2];
  static int last = 0;
  int k = 0;
  while (k < 2 && subsets[k].texture != d.map) k++;
  if (k == 2) {
    k = 1 - last;
    subsets[k].texture = d.map;
    subsets[k].madeThen = d.mapsMade - 1;
  }
  last = k;
  return follow(subsets[k], d, keepAll, parts) ? &subsets[k] : nullptr;
}
