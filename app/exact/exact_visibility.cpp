// Exact visibility: the surface pass finds the point and normal at every pixel, Embree
// casts a ray from each towards each light through the frame's triangles.
#include "app/exact/exact_visibility.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>

#include "app/exact/exact_scene.h"
#include "app/exact/surface_pass.h"
#include "app/threads/thread_crew.h"
#include "app/settings/settings.h"
#include "app/scene/world.h"

bool lightTermVisible(float dotNL, float brightest) {
  return 0.4f * std::max(dotNL, 0.0f) * brightest * 255.0f >= 1.0f;
}

namespace {

using clock_type = std::chrono::steady_clock;

// Everything the answer depends on.
struct frameKey {
  int rect[4] = {0, 0, 0, 0};
  int area[4] = {0, 0, 0, 0};
  int mode = -1;
  float matrices[3][16] = {};
  float lights[2][3] = {};
  std::vector<float> transforms;  // 12 per object

  void take(const drawWorld& w, int x, int y, int width, int height, int modelMode, const int viewport[4]) {
    const int r[4] = {x, y, width, height};
    std::memcpy(rect, r, sizeof rect);
    std::memcpy(area, viewport, sizeof area);
    mode = modelMode;
    std::memcpy(matrices[0], &w.modelMat[0].x, sizeof matrices[0]);
    std::memcpy(matrices[1], &w.viewMat[0].x, sizeof matrices[1]);
    std::memcpy(matrices[2], &w.persMat[0].x, sizeof matrices[2]);
    for (int c = 0; c < 3; c++) {
      lights[0][c] = w.lightDir[c];
      lights[1][c] = w.lightDir2[c];
    }
    transforms.resize(w.objects.size() * 12);
    for (size_t i = 0; i < w.objects.size(); i++) objectTransform(w, int(i), &transforms[i * 12]);
  }
  bool operator==(const frameKey& o) const {
    return std::memcmp(rect, o.rect, sizeof rect) == 0 && std::memcmp(area, o.area, sizeof area) == 0 &&
           mode == o.mode && std::memcmp(matrices, o.matrices, sizeof matrices) == 0 &&
           std::memcmp(lights, o.lights, sizeof lights) == 0 && transforms == o.transforms;
  }
};

// Two answers are kept, so that a frame that asks for both halves of the split view
// finds both again in the next frame. Both come from one surface pass over the whole
// 3-D area, drawn once for the frame.
struct keptAnswer {
  bool valid = false;
  long lastUse = 0;
  frameKey key;
  exactAnswer answer;
};

struct exactState {
  exactScene scene;
  surfacePass surface;
  threadCrew crew{64};
  std::vector<RTCRay> streams[2 * 64];  // rayJob::streams, two for each part of the crew
  keptAnswer kept[2];
  frameKey current;
  frameKey surfaceKey, surfaceCurrent;  // what the surface pass and the scene were made for
  bool surfaceValid = false;
  long calls = 0;
  exactStats stats;
};

exactState* state = nullptr;  // made on the first call: nothing of this runs before

// Rows of the rectangle handed out to the crew a band at a time.
constexpr int bandRows = 4;

// Added to every ray's origin along the surface normal, in world units: a few hundred
// times the float spacing of the scene's coordinates (at most about 21), so that the
// rounding of the interpolated position never puts the origin behind its own surface.
const float rayOffsetBase = 1e-4f;

struct rayJob {
  RTCScene scene;
  const exactScene* triangles;
  const surfacePass* surface;
  exactAnswer* answer;
  float light[2][3];
  float eye[3];
  int surfaceX = 0, surfaceY = 0;  // the window pixel of the surface pass's first
  std::atomic<int> nextBand{0};

  // How far the ray leaves the surface seen at p (see the rule in the header): on an
  // object, the triangle is the one the eye's ray through p meets.
  float originOffset(const float* p, RTCIntersectContext& context) const {
    if (p[3] != float(surfaceObject)) return rayOffsetBase;
    RTCRayHit seen;
    seen.ray.org_x = eye[0];
    seen.ray.org_y = eye[1];
    seen.ray.org_z = eye[2];
    seen.ray.dir_x = p[0] - eye[0];
    seen.ray.dir_y = p[1] - eye[1];
    seen.ray.dir_z = p[2] - eye[2];
    seen.ray.tnear = 0.0f;
    seen.ray.tfar = 1.001f;  // just past p
    seen.ray.time = 0.0f;
    seen.ray.mask = ~0u;
    seen.ray.id = 0;
    seen.ray.flags = 0;
    seen.hit.geomID = RTC_INVALID_GEOMETRY_ID;
    seen.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
    rtcIntersect1(scene, &context, &seen);
    return rayOffsetBase + triangles->depthBelowSurface(seen.hit);
  }

  // One stream of rays per light for each part of the crew, room for a band.
  std::vector<RTCRay>* streams = nullptr;

  void operator()(int part) {
    const int width = answer->width, height = answer->height;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    // The rays of one light from one band are nearly parallel and start side by side.
    RTCIntersectContext coherent;
    rtcInitIntersectContext(&coherent);
    coherent.flags = RTC_INTERSECT_CONTEXT_FLAG_COHERENT;
    std::vector<RTCRay>* stream = &streams[2 * part];
    for (;;) {
      const int band = nextBand.fetch_add(1, std::memory_order_relaxed);
      const int y0 = band * bandRows;
      if (y0 >= height) return;
      const int y1 = std::min(height, y0 + bandRows);
      unsigned count[2] = {0, 0};
      for (int py = y0; py < y1; py++)
        for (int px = 0; px < width; px++) {
          const size_t i = size_t(py) * size_t(width) + size_t(px);
          // The same pixel in the surface pass, which covers the whole 3-D area.
          const int sx = answer->x - surfaceX + px, sy = answer->y - surfaceY + py;
          unsigned char bits = 0;
          const bool inside = sx >= 0 && sy >= 0 && sx < surface->width && sy < surface->height;
          const size_t si = inside ? size_t(sy) * size_t(surface->width) + size_t(sx) : 0;
          const float* p = &surface->position[si * 4];
          const float* n = &surface->normal[si * 4];
          if (inside && p[3] > 0) {
            bits = exactCovered;
            float offset = -1;  // found once a light faces the point
            for (int l = 0; l < 2; l++) {
              const float* L = light[l];
              const float dotNL = n[0] * L[0] + n[1] * L[1] + n[2] * L[2];
              if (!lightTermVisible(dotNL, n[3])) continue;
              bits |= exactFacesBit(l);
              if (offset < 0) offset = originOffset(p, context);
              RTCRay& ray = stream[l][count[l]++];
              ray.org_x = p[0] + offset * n[0];
              ray.org_y = p[1] + offset * n[1];
              ray.org_z = p[2] + offset * n[2];
              ray.tnear = 0.0f;
              ray.dir_x = L[0];
              ray.dir_y = L[1];
              ray.dir_z = L[2];
              ray.time = 0.0f;
              ray.tfar = INFINITY;
              ray.mask = ~0u;
              ray.id = unsigned(i);
              ray.flags = 0;
            }
          }
          answer->bits[i] = bits;
        }
      for (int l = 0; l < 2; l++) {
        if (count[l] == 0) continue;
        rtcOccluded1M(scene, &coherent, stream[l].data(), count[l], sizeof(RTCRay));
        for (unsigned r = 0; r < count[l]; r++)
          if (stream[l][r].tfar >= 0) answer->bits[stream[l][r].id] |= exactReachesBit(l);  // not blocked
      }
    }
  }
};

double msSince(clock_type::time_point t) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

}  // namespace

const exactAnswer& exactVisibility(const drawWorld& w, int x, int y, int width, int height) {
  if (!state) state = new exactState;
  exactState& s = *state;
  s.calls++;
  width = std::max(width, 0);
  height = std::max(height, 0);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  s.current.take(w, x, y, width, height, model_mode, viewport);
  for (keptAnswer& k : s.kept)
    if (k.valid && k.key == s.current) {
      k.lastUse = s.calls;
      s.stats.kept++;
      return k.answer;
    }

  keptAnswer& slot = s.kept[0].lastUse <= s.kept[1].lastUse ? s.kept[0] : s.kept[1];
  // Both slots grow together, so that frames taking turns with them never allocate.
  for (keptAnswer& k : s.kept) {
    k.answer.bits.reserve(size_t(width) * size_t(height));
    k.key.transforms.reserve(s.current.transforms.size());
  }
  const clock_type::time_point start = clock_type::now();
  // The surface pass and the scene serve every rectangle of the same frame.
  s.surfaceCurrent.take(w, viewport[0], viewport[1], viewport[2], viewport[3], model_mode, viewport);
  s.stats.surfaceMs = 0;
  if (!s.surfaceValid || !(s.surfaceKey == s.surfaceCurrent)) {
    const clock_type::time_point surfaceStart = clock_type::now();
    s.scene.update(w, model_mode);
    s.surface.draw(w, viewport[0], viewport[1], std::max(viewport[2], 0), std::max(viewport[3], 0));
    s.surfaceKey = s.surfaceCurrent;
    s.surfaceValid = true;
    s.stats.surfaceMs = msSince(surfaceStart);
  }
  RTCScene scene = s.scene.current();
  const clock_type::time_point raysStart = clock_type::now();

  exactAnswer& a = slot.answer;
  a.x = x;
  a.y = y;
  a.width = width;
  a.height = height;
  a.bits.resize(size_t(width) * size_t(height));
  rayJob job;
  job.scene = scene;
  job.triangles = &s.scene;
  job.surface = &s.surface;
  job.surfaceX = viewport[0];
  job.surfaceY = viewport[1];
  // The eye: view space (0, 0, distance) taken back through the rigid view matrix.
  const mat4& v = w.viewMat;
  const float toEye[3] = {-v[3].x, -v[3].y, w.persMat[3][3] - v[3].z};
  for (int c = 0; c < 3; c++) job.eye[c] = v[c].x * toEye[0] + v[c].y * toEye[1] + v[c].z * toEye[2];
  job.answer = &a;
  for (int part = 0; part < 2 * s.crew.parts(); part++)
    if (s.streams[part].size() < size_t(bandRows) * size_t(width))
      s.streams[part].resize(size_t(bandRows) * size_t(width));
  job.streams = s.streams;
  for (int c = 0; c < 3; c++) {
    job.light[0][c] = w.lightDir[c];
    job.light[1][c] = w.lightDir2[c];
  }
  s.crew.run(job);

  slot.key = s.current;
  slot.valid = true;
  slot.lastUse = s.calls;
  s.stats.cast++;
  s.stats.raysMs = msSince(raysStart);
  s.stats.castMs = msSince(start);
  return a;
}

const exactStats& exactVisibilityStats() {
  static const exactStats none;
  return state ? state->stats : none;
}

bool exactVisibilityStarted() { return state != nullptr; }
