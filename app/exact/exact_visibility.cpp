// Exact visibility: the surface pass finds the point and normal at every pixel, Embree
// casts a ray from each towards each light through the frame's triangles.
#include "app/exact/exact_visibility.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>

#include "app/exact/exact_scene.h"
#include "app/exact/surface_pass.h"
#include "app/exact/view_buffers.h"
#include "app/threads/thread_crew.h"
#include "app/settings/settings.h"
#include "app/scene/world.h"

void concentricDisc(float u, float v, float& x, float& y) {
  const float a = 2.0f * u - 1.0f, b = 2.0f * v - 1.0f;
  if (a == 0 && b == 0) {
    x = y = 0;
    return;
  }
  const float quarter = 0.78539816339744831f;
  float r, phi;
  if (std::fabs(a) > std::fabs(b)) {
    r = a;
    phi = quarter * (b / a);
  } else {
    r = b;
    phi = 2.0f * quarter - quarter * (a / b);
  }
  x = r * std::cos(phi);
  y = r * std::sin(phi);
}

void discDirection(int k, float u, float v, const float L[3], const float e1[3], const float e2[3], float radius,
                   float out[3]) {
  // The cell: the sample's index in its round, bits reversed, its even bits the
  // column and its odd bits the row, so that each group of 4 consecutive samples takes
  // one cell of every quarter of the square, of 16 one of every sixteenth, and so on.
  unsigned r = unsigned(k) & 255u;
  r = ((r & 0xf0u) >> 4) | ((r & 0x0fu) << 4);
  r = ((r & 0xccu) >> 2) | ((r & 0x33u) << 2);
  r = ((r & 0xaau) >> 1) | ((r & 0x55u) << 1);
  unsigned cx = 0, cy = 0;
  for (int b = 0; b < 4; b++) {
    cx |= ((r >> (2 * b)) & 1u) << b;
    cy |= ((r >> (2 * b + 1)) & 1u) << b;
  }
  float x, y;
  concentricDisc((float(cx) + u) * (1.0f / 16.0f), (float(cy) + v) * (1.0f / 16.0f), x, y);
  // Radius squared in the disc is the share of the cap's solid angle: 1 - cos(theta)
  // = r^2 (1 - cos(radius)), the last written as 2 sin^2(radius / 2) for small radii.
  const float rr = x * x + y * y;
  const float half = std::sin(0.5f * radius);
  const float oneMinusCos = rr * 2.0f * half * half;
  const float cosT = 1.0f - oneMinusCos;
  const float sinT = std::sqrt(std::max(0.0f, oneMinusCos * (2.0f - oneMinusCos)));
  const float scale = rr > 0 ? sinT / std::sqrt(rr) : 0.0f;
  for (int c = 0; c < 3; c++) out[c] = cosT * L[c] + scale * (x * e1[c] + y * e2[c]);
}

bool exact_shares_rectangles = true;
bool exact_skips_clear_rays = true;
bool exact_ray_packets = true;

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
  float size = 0;  // light_size
  float matrices[3][16] = {};
  float lights[2][3] = {};
  std::vector<float> transforms;  // 12 per object

  void take(const drawWorld& w, int x, int y, int width, int height, int modelMode, const int viewport[4]) {
    const int r[4] = {x, y, width, height};
    std::memcpy(rect, r, sizeof rect);
    std::memcpy(area, viewport, sizeof area);
    mode = modelMode;
    size = light_size;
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
    return std::memcmp(rect, o.rect, sizeof rect) == 0 && sameFrame(o);
  }
  // The same but perhaps for the rectangle.
  bool sameFrame(const frameKey& o) const {
    return std::memcmp(area, o.area, sizeof area) == 0 && mode == o.mode && size == o.size && std::memcmp(matrices, o.matrices, sizeof matrices) == 0 &&
           std::memcmp(lights, o.lights, sizeof lights) == 0 && transforms == o.transforms;
  }
};

// Where the rays of one point-like light provably meet nothing, so that they need not be
// cast: the scene's balls (every object inside its own) seen along the light, binned
// on a grid of cells across it. A ray of direction L meets a ball only where its
// origin, seen along L, lies within the ball's disc, and the ball is not wholly behind
// it; each ball is widened by far more than the rounding of Embree's arithmetic (some
// 1e-6 of the scene's coordinates), so a ray this finds clear of every ball cannot
// meet a triangle of any object. The ground is flat: a ray that starts above it and
// does not go down cannot meet it.
struct clearRays {
  static constexpr int cells = 64;  // across, each way
  static constexpr int mostBalls = 64;  // one bit each in a cell
  bool usable = false;
  double L[3], e1[3], e2[3];
  double u0 = 0, v0 = 0, perU = 0, perV = 0;  // the grid's corner and cells per unit
  int balls = 0;
  double ballU[mostBalls], ballV[mostBalls], ballR2[mostBalls], ballR[mostBalls], ballAlong[mostBalls];
  float groundZ = 0;
  unsigned long long mask[cells * cells];

  // The grid for light direction `light` over the scene as it now is.
  void make(const exactScene& scene, const float light[3]) {
    const std::vector<float>& b = scene.objectBalls();
    usable = exact_skips_clear_rays && scene.groundFlat() && light[2] >= 0 && b.size() / 4 <= size_t(mostBalls);
    if (!usable) return;
    groundZ = scene.groundZ();
    for (int c = 0; c < 3; c++) L[c] = light[c];
    // Unit vectors across the light: crossed with the axis it is least along.
    const double ax[3] = {std::fabs(L[0]) < 0.6 ? 1.0 : 0.0, std::fabs(L[0]) < 0.6 ? 0.0 : 1.0, 0.0};
    e1[0] = L[1] * ax[2] - L[2] * ax[1];
    e1[1] = L[2] * ax[0] - L[0] * ax[2];
    e1[2] = L[0] * ax[1] - L[1] * ax[0];
    const double len = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
    for (double& c : e1) c /= len;
    e2[0] = L[1] * e1[2] - L[2] * e1[1];
    e2[1] = L[2] * e1[0] - L[0] * e1[2];
    e2[2] = L[0] * e1[1] - L[1] * e1[0];
    const double len2 = std::sqrt(e2[0] * e2[0] + e2[1] * e2[1] + e2[2] * e2[2]);
    for (double& c : e2) c /= len2;
    balls = int(b.size() / 4);
    double uMin = INFINITY, uMax = -INFINITY, vMin = INFINITY, vMax = -INFINITY;
    for (int k = 0; k < balls; k++) {
      const double c[3] = {b[4 * k], b[4 * k + 1], b[4 * k + 2]};
      // Widened by a thousandth of its radius and of a unit.
      const double r = double(b[4 * k + 3]) * 1.001 + 1e-3;
      ballU[k] = c[0] * e1[0] + c[1] * e1[1] + c[2] * e1[2];
      ballV[k] = c[0] * e2[0] + c[1] * e2[1] + c[2] * e2[2];
      ballAlong[k] = c[0] * L[0] + c[1] * L[1] + c[2] * L[2];
      ballR[k] = r;
      ballR2[k] = r * r;
      uMin = std::min(uMin, ballU[k] - r), uMax = std::max(uMax, ballU[k] + r);
      vMin = std::min(vMin, ballV[k] - r), vMax = std::max(vMax, ballV[k] + r);
    }
    std::fill(mask, mask + cells * cells, 0ull);
    if (balls == 0) return;
    u0 = uMin, v0 = vMin;
    perU = cells / std::max(uMax - uMin, 1e-9);
    perV = cells / std::max(vMax - vMin, 1e-9);
    for (int k = 0; k < balls; k++) {
      const int i0 = cell((ballU[k] - ballR[k] - u0) * perU), i1 = cell((ballU[k] + ballR[k] - u0) * perU);
      const int j0 = cell((ballV[k] - ballR[k] - v0) * perV), j1 = cell((ballV[k] + ballR[k] - v0) * perV);
      for (int j = j0; j <= j1; j++)
        for (int i = i0; i <= i1; i++) mask[j * cells + i] |= 1ull << k;
    }
  }
  static int cell(double at) { return std::min(cells - 1, std::max(0, int(std::floor(at)))); }

  // Whether the ray from `o` along the light meets nothing of the scene.
  bool clear(const float o[3]) const {
    if (!usable || !(o[2] > groundZ)) return false;
    if (balls == 0) return true;
    const double u = o[0] * e1[0] + o[1] * e1[1] + o[2] * e1[2];
    const double v = o[0] * e2[0] + o[1] * e2[1] + o[2] * e2[2];
    const double i = (u - u0) * perU, j = (v - v0) * perV;
    if (i != i || j != j) return false;  // no number: left to Embree
    if (!(i >= 0 && j >= 0 && i < cells && j < cells)) return true;  // beyond every disc
    unsigned long long m = mask[int(j) * cells + int(i)];  // int() is floor() here
    if (!m) return true;
    const double along = o[0] * L[0] + o[1] * L[1] + o[2] * L[2];
    for (; m; m &= m - 1) {
      const int k = __builtin_ctzll(m);
      const double du = u - ballU[k], dv = v - ballV[k];
      if (du * du + dv * dv <= ballR2[k] && ballAlong[k] - along >= -ballR[k]) return false;
    }
    return true;
  }
};

// Room for one packet of either kind with its mask, aligned as Embree reads them (the
// size of a packet: 64 bytes), kept apart from the stack.
struct alignas(64) packetRoom {
  RTCRay16 rays;
  RTCRayHit16 hits;
  alignas(64) int valid[16];
};

// Two answers are kept, so that a frame that asks for both halves of the split view
// finds both again in the next frame. Both come from one surface pass over the whole
// 3-D area, drawn once for the frame.
struct keptAnswer {
  bool valid = false;
  long lastUse = 0;
  long refinedFrame = -1;  // the frame that last added rays to it
  frameKey key;
  exactAnswer answer;
};

struct exactState {
  exactScene scene;
  surfacePass surface;
  threadCrew crew{64};
  std::vector<RTCRay> streams[2 * 64];  // rayJob::streams, two for each part of the crew
  std::vector<int> seenPixels[64];       // rayJob::seenPixels
  std::vector<float> originOffsets[64];  // rayJob::originOffsets
  std::vector<packetRoom> packetRooms;   // rayJob::packetRooms
  keptAnswer kept[2];
  frameKey current;
  frameKey surfaceKey, surfaceCurrent;  // what the surface pass and the scene were made for
  bool surfaceValid = false;
  long calls = 0;
  long frame = 0;       // exactVisibilityFrame's count
  long heldFrame = -1;  // the frame stats.held was last set in
  long version = 0;
  double discRate = 0;  // disc rays per millisecond in the last call that cast them
  clearRays clear[2];   // per light, for the point-like lights' cast
  exactStats stats;
};

exactState* state = nullptr;  // made on the first call: nothing of this runs before

// Rows of the rectangle handed out to the crew a band at a time.
constexpr int bandRows = 4;

// Added to every ray's origin along the surface normal, in world units: a few hundred
// times the float spacing of the scene's coordinates (at most about 21), so that the
// rounding of the interpolated position never puts the origin behind its own surface.
const float rayOffsetBase = 1e-4f;

// Where a pixel's rays start: the eye and the triangles, for the origin rule.
struct rayOrigin {
  RTCScene scene;
  const exactScene* triangles;
  float eye[3];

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
};

// What a job of either kind of light reads: the surface pass, the answer it fills, both
// lights' directions and the crew's ray streams.
struct rayWork : rayOrigin {
  const surfacePass* surface;
  exactAnswer* answer;
  float light[2][3];
  int surfaceX = 0, surfaceY = 0;  // the window pixel of the surface pass's first
  std::atomic<int> nextBand{0};

  // One stream of rays per light for each part of the crew, room for a band.
  std::vector<RTCRay>* streams = nullptr;
};

// Casts `count` rays of a stream, neighbours in the band, in packets of 16: Embree
// traces a packet's rays side by side, sharing the walk through the scene that rays
// of one direction from points next to each other mostly take alike. Each ray's tfar
// is left as rtcOccluded1M leaves it: as it was when unblocked, -inf when blocked.
// Returns the packets cast.
long occludedInPackets(RTCScene scene, RTCIntersectContext& context, RTCRay* rays, unsigned count,
                       packetRoom& room) {
  long packets = 0;
  for (unsigned first = 0; first < count; first += 16, packets++) {
    const unsigned n = std::min(16u, count - first);
    RTCRay16& packet = room.rays;
    int* valid = room.valid;
    for (unsigned k = 0; k < 16; k++) {
      const RTCRay& r = rays[first + std::min(k, n - 1)];
      valid[k] = k < n ? -1 : 0;
      packet.org_x[k] = r.org_x;
      packet.org_y[k] = r.org_y;
      packet.org_z[k] = r.org_z;
      packet.tnear[k] = r.tnear;
      packet.dir_x[k] = r.dir_x;
      packet.dir_y[k] = r.dir_y;
      packet.dir_z[k] = r.dir_z;
      packet.time[k] = r.time;
      packet.tfar[k] = r.tfar;
      packet.mask[k] = r.mask;
      packet.id[k] = r.id;
      packet.flags[k] = r.flags;
    }
    rtcOccluded16(valid, scene, &context, &packet);
    for (unsigned k = 0; k < n; k++) rays[first + k].tfar = packet.tfar[k];
  }
  return packets;
}

// An unblocked ray: Embree leaves tfar as it was; an occluded one gets -inf.
inline void fillRay(RTCRay& ray, const float* o, const float* d, unsigned id) {
  ray.org_x = o[0];
  ray.org_y = o[1];
  ray.org_z = o[2];
  ray.tnear = 0.0f;
  ray.dir_x = d[0];
  ray.dir_y = d[1];
  ray.dir_z = d[2];
  ray.time = 0.0f;
  ray.tfar = INFINITY;
  ray.mask = ~0u;
  ray.id = id;
  ray.flags = 0;
}

struct rayJob : rayWork {
  const clearRays* clearOf[2] = {nullptr, nullptr};  // per light
  std::atomic<long> skipped{0}, packetsCast{0};
  // Per part of the crew, room for a row: the pixels of a row whose origins need the
  // triangle the eye sees, and the origins' offsets along the normal, by pixel.
  std::vector<int>* seenPixels = nullptr;
  std::vector<float>* originOffsets = nullptr;
  packetRoom* packetRooms = nullptr;  // one per part

  // The surface pass's point and normal at pixel (px, py) of the answer, which lies
  // inside the pass (it shows a surface).
  const float* surfacePoint(int px, int py) const {
    return &surface->position[surfaceIndex(px, py) * 4];
  }
  const float* surfaceNormal(int px, int py) const {
    return &surface->normal[surfaceIndex(px, py) * 4];
  }
  size_t surfaceIndex(int px, int py) const {
    const int sx = answer->x - surfaceX + px, sy = answer->y - surfaceY + py;
    return size_t(sy) * size_t(surface->width) + size_t(sx);
  }

  // originOffset of the row's seen pixels, their eyes' rays cast in packets of 16;
  // returns the packets cast.
  long originOffsetsInPackets(unsigned seen, int py, int part, RTCIntersectContext& context) const {
    long packets = 0;
    float* offsets = originOffsets[part].data();
    const int* pixels = seenPixels[part].data();
    for (unsigned first = 0; first < seen; first += 16, packets++) {
      const unsigned n = std::min(16u, seen - first);
      RTCRayHit16& packet = packetRooms[part].hits;
      int* valid = packetRooms[part].valid;
      for (unsigned k = 0; k < 16; k++) {
        const float* p = surfacePoint(pixels[first + std::min(k, n - 1)], py);
        valid[k] = k < n ? -1 : 0;
        packet.ray.org_x[k] = eye[0];
        packet.ray.org_y[k] = eye[1];
        packet.ray.org_z[k] = eye[2];
        packet.ray.dir_x[k] = p[0] - eye[0];
        packet.ray.dir_y[k] = p[1] - eye[1];
        packet.ray.dir_z[k] = p[2] - eye[2];
        packet.ray.tnear[k] = 0.0f;
        packet.ray.tfar[k] = 1.001f;  // just past p
        packet.ray.time[k] = 0.0f;
        packet.ray.mask[k] = ~0u;
        packet.ray.id[k] = 0;
        packet.ray.flags[k] = 0;
        packet.hit.geomID[k] = RTC_INVALID_GEOMETRY_ID;
        packet.hit.instID[0][k] = RTC_INVALID_GEOMETRY_ID;
      }
      rtcIntersect16(valid, scene, &context, &packet);
      for (unsigned k = 0; k < n; k++) {
        RTCHit hit;
        hit.geomID = packet.hit.geomID[k];
        hit.primID = packet.hit.primID[k];
        hit.instID[0] = packet.hit.instID[0][k];
        offsets[pixels[first + k]] = rayOffsetBase + triangles->depthBelowSurface(hit);
      }
    }
    return packets;
  }

  void operator()(int part) {
    const int width = answer->width, height = answer->height;
    // Streams go through Embree's default path: its coherent one (the context flag
    // RTC_INTERSECT_CONTEXT_FLAG_COHERENT) was seen to spin for ever on a band of disc
    // rays, a few runs in ten, and is no faster here.
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    std::vector<RTCRay>* stream = &streams[2 * part];
    long skips = 0, packets = 0;
    for (;;) {
      const int band = nextBand.fetch_add(1, std::memory_order_relaxed);
      const int y0 = band * bandRows;
      if (y0 >= height) break;
      const int y1 = std::min(height, y0 + bandRows);
      unsigned count[2] = {0, 0};
      for (int py = y0; py < y1; py++) {
        // First each pixel's bits of what it shows and faces, and the pixels of objects
        // facing a light, whose rays' origins need the triangle the eye sees there.
        unsigned seen = 0;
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
            for (int l = 0; l < 2; l++) {
              const float* L = light[l];
              if (lightTermVisible(n[0] * L[0] + n[1] * L[1] + n[2] * L[2], n[3])) bits |= exactFacesBit(l);
            }
            if ((bits & (exactFaces1 | exactFaces2)) && p[3] == float(surfaceObject)) seenPixels[part][seen++] = px;
          }
          answer->bits[i] = bits;
        }
        float* offsets = originOffsets[part].data();
        if (exact_ray_packets) {
          packets += originOffsetsInPackets(seen, py, part, context);
        } else {
          for (unsigned k = 0; k < seen; k++) {
            const int px = seenPixels[part][k];
            offsets[px] = originOffset(surfacePoint(px, py), context);
          }
        }
        // Then the rays.
        for (int px = 0; px < width; px++) {
          const size_t i = size_t(py) * size_t(width) + size_t(px);
          unsigned char bits = answer->bits[i];
          if (!(bits & (exactFaces1 | exactFaces2))) continue;
          const float* p = surfacePoint(px, py);
          const float* n = surfaceNormal(px, py);
          const float offset = p[3] == float(surfaceObject) ? offsets[px] : rayOffsetBase;
          const float o[3] = {p[0] + offset * n[0], p[1] + offset * n[1], p[2] + offset * n[2]};
          for (int l = 0; l < 2; l++) {
            if (!(bits & exactFacesBit(l))) continue;
            if (clearOf[l]->clear(o)) {
              bits |= exactReachesBit(l);
              skips++;
              continue;
            }
            fillRay(stream[l][count[l]++], o, light[l], unsigned(i));
          }
          answer->bits[i] = bits;
        }
      }
      for (int l = 0; l < 2; l++) {
        if (count[l] == 0) continue;
        if (exact_ray_packets)
          packets += occludedInPackets(scene, context, stream[l].data(), count[l], packetRooms[part]);
        else
          rtcOccluded1M(scene, &context, stream[l].data(), count[l], sizeof(RTCRay));
        for (unsigned r = 0; r < count[l]; r++)
          if (stream[l][r].tfar >= 0) answer->bits[stream[l][r].id] |= exactReachesBit(l);  // not blocked
      }
    }
    skipped.fetch_add(skips, std::memory_order_relaxed);
    packetsCast.fetch_add(packets, std::memory_order_relaxed);
  }
};

// A well-mixed 32-bit hash, for the jitter of each pixel's samples.
inline unsigned mixBits(unsigned x) {
  x ^= x >> 16;
  x *= 0x7feb352du;
  x ^= x >> 15;
  x *= 0x846ca68bu;
  x ^= x >> 16;
  return x;
}

// The disc lights' rays of one call: on a fresh answer, each pixel's bits and ray start
// first; then samples [first, first + count) of every pixel and light that faces it.
// Every such pixel gets the same samples, so the noise of the fraction is the same
// everywhere it has the same value.
struct discJob : rayWork {
  float e1[2][3], e2[2][3];
  float radius = 0;
  bool fresh = false;
  int first = 0, count = 0;
  std::atomic<long> cast{0};

  void setUp(int py, RTCIntersectContext& context) {
    const int width = answer->width;
    for (int px = 0; px < width; px++) {
      const size_t i = size_t(py) * size_t(width) + size_t(px);
      const int sx = answer->x - surfaceX + px, sy = answer->y - surfaceY + py;
      unsigned char bits = 0;
      const bool inside = sx >= 0 && sy >= 0 && sx < surface->width && sy < surface->height;
      const size_t si = inside ? size_t(sy) * size_t(surface->width) + size_t(sx) : 0;
      const float* p = &surface->position[si * 4];
      const float* n = &surface->normal[si * 4];
      answer->hits[2 * i] = answer->hits[2 * i + 1] = 0;
      if (inside && p[3] > 0) {
        bits = exactCovered;
        for (int l = 0; l < 2; l++) {
          const float* L = light[l];
          if (lightTermVisible(n[0] * L[0] + n[1] * L[1] + n[2] * L[2], n[3])) bits |= exactFacesBit(l);
        }
        if (bits & (exactFaces1 | exactFaces2)) {
          const float offset = originOffset(p, context);
          float* start = &answer->starts[6 * i];
          for (int c = 0; c < 3; c++) {
            start[c] = p[c] + offset * n[c];
            start[3 + c] = n[c];
          }
        }
      }
      answer->bits[i] = bits;
    }
  }

  void operator()(int part) {
    const int width = answer->width, height = answer->height;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);  // the default path, as rayJob's
    RTCRay* stream = streams[part].data();
    long rays = 0;
    for (;;) {
      const int band = nextBand.fetch_add(1, std::memory_order_relaxed);
      const int y0 = band * bandRows;
      if (y0 >= height) break;
      const int y1 = std::min(height, y0 + bandRows);
      if (fresh)
        for (int py = y0; py < y1; py++) setUp(py, context);
      const size_t i0 = size_t(y0) * size_t(width), i1 = size_t(y1) * size_t(width);
      for (int k = first; k < first + count; k++)
        for (int l = 0; l < 2; l++) {
          const unsigned char faces = exactFacesBit(l);
          const unsigned seed = mixBits(unsigned(k) * 2u + unsigned(l) + 0x9e3779b9u);
          unsigned n = 0;
          for (size_t i = i0; i < i1; i++) {
            if (!(answer->bits[i] & faces)) continue;
            // The jitter of the window's pixel, so that every answer that covers it
            // (the whole view, a half of the split view) draws it with the same rays.
            const unsigned wx = unsigned(answer->x + int(i % size_t(width)));
            const unsigned wy = unsigned(answer->y + int(i / size_t(width)));
            const unsigned h = mixBits((wx * 0x9e3779b1u) ^ mixBits(wy ^ seed));
            const float u = float(h >> 8) * (1.0f / 16777216.0f);
            const float v = float(mixBits(h) >> 8) * (1.0f / 16777216.0f);
            float d[3];
            discDirection(k, u, v, light[l], e1[l], e2[l], radius, d);
            const float* start = &answer->starts[6 * i];
            // A part of the disc below the surface's own horizon is hidden by it.
            if (start[3] * d[0] + start[4] * d[1] + start[5] * d[2] <= 0) continue;
            fillRay(stream[n++], start, d, unsigned(i));
          }
          if (n == 0) continue;
          rtcOccluded1M(scene, &context, stream, n, sizeof(RTCRay));
          rays += n;
          for (unsigned r = 0; r < n; r++)
            if (stream[r].tfar >= 0) answer->hits[2 * size_t(stream[r].id) + size_t(l)]++;
        }
      // A light reaches a pixel that more than half of its rays reach.
      const int rayCount = first + count;
      for (size_t i = i0; i < i1; i++) {
        unsigned char b = answer->bits[i] & ~(exactReaches1 | exactReaches2);
        if ((b & exactFaces1) && 2 * int(answer->hits[2 * i]) > rayCount) b |= exactReaches1;
        if ((b & exactFaces2) && 2 * int(answer->hits[2 * i + 1]) > rayCount) b |= exactReaches2;
        answer->bits[i] = b;
      }
    }
    cast.fetch_add(rays, std::memory_order_relaxed);
  }
};

// Unit vectors perpendicular to the unit vector L and to each other.
void perpendiculars(const float L[3], float e1[3], float e2[3]) {
  // Crossed with the axis L is least along.
  const float ax[3] = {std::fabs(L[0]) < 0.6f ? 1.0f : 0.0f, std::fabs(L[0]) < 0.6f ? 0.0f : 1.0f, 0.0f};
  e1[0] = L[1] * ax[2] - L[2] * ax[1];
  e1[1] = L[2] * ax[0] - L[0] * ax[2];
  e1[2] = L[0] * ax[1] - L[1] * ax[0];
  const float len = std::sqrt(e1[0] * e1[0] + e1[1] * e1[1] + e1[2] * e1[2]);
  for (int c = 0; c < 3; c++) e1[c] /= len;
  e2[0] = L[1] * e1[2] - L[2] * e1[1];
  e2[1] = L[2] * e1[0] - L[0] * e1[2];
  e2[2] = L[0] * e1[1] - L[1] * e1[0];
}

// The rays held: the fewest of the answers handed out in this frame.
void holdRays(exactState& s, int rays) {
  if (s.heldFrame != s.frame) {
    s.heldFrame = s.frame;
    s.stats.held = rays;
  } else {
    s.stats.held = std::min(s.stats.held, rays);
  }
}

double msSince(clock_type::time_point t) {
  return std::chrono::duration<double, std::milli>(clock_type::now() - t).count();
}

// A cast of point-like lights' rays started by exactVisibilityStart and not yet finished:
// its job, which the crew's threads are working through, and what finishing it needs.
struct pendingCast {
  bool casting = false;
  rayJob job;
  keptAnswer* slot = nullptr;
  bool found = false;
  clock_type::time_point start, raysStart;
};
pendingCast pending;
// The answer of the last exactVisibilityStart, handed out by exactVisibilityFinish.
const exactAnswer* started = nullptr;

// Brings the surface pass and the scene to the frame (they serve every rectangle of it);
// the milliseconds taken, 0 when they were the frame's already.
double surfaceForFrame(exactState& s, const drawWorld& w, const GLint viewport[4]) {
  s.surfaceCurrent.take(w, viewport[0], viewport[1], viewport[2], viewport[3], model_mode, viewport);
  if (s.surfaceValid && s.surfaceKey == s.surfaceCurrent) return 0;
  const clock_type::time_point surfaceStart = clock_type::now();
  s.scene.update(w, model_mode);
  s.surface.draw(w, viewport[0], viewport[1], std::max(viewport[2], 0), std::max(viewport[3], 0));
  s.surfaceKey = s.surfaceCurrent;
  s.surfaceValid = true;
  return msSince(surfaceStart);
}

}  // namespace

// The slot now holds a new answer for the current key.
static void answerKept(exactState& s, keptAnswer& slot) {
  slot.answer.version = ++s.version;
  slot.key = s.current;
  slot.valid = true;
  slot.lastUse = s.calls;
}

// Records a cast as done: the slot holds the answer for the current key.
static void castDone(exactState& s, keptAnswer& slot, bool found, clock_type::time_point start,
                     clock_type::time_point raysStart) {
  exactAnswer& a = slot.answer;
  answerKept(s, slot);
  if (!found) s.stats.cast++;
  s.stats.raysMs = msSince(raysStart);
  s.stats.castMs = msSince(start);
  holdRays(s, a.rays);
}

const exactAnswer& exactVisibility(const drawWorld& w, int x, int y, int width, int height) {
  exactVisibilityStart(w, x, y, width, height);
  return exactVisibilityFinish();
}

const exactAnswer& exactVisibilityFinish() {
  if (pending.casting) {
    pending.casting = false;
    state->crew.finish();
    state->stats.skippedRays += pending.job.skipped.load(std::memory_order_relaxed);
    state->stats.packets += pending.job.packetsCast.load(std::memory_order_relaxed);
    castDone(*state, *pending.slot, pending.found, pending.start, pending.raysStart);
  }
  return *started;
}

void exactVisibilityStart(const drawWorld& w, int x, int y, int width, int height) {
  // One cast at a time: one left unfinished is finished first.
  if (pending.casting) exactVisibilityFinish();
  if (!state) state = new exactState;
  exactState& s = *state;
  s.calls++;
  width = std::max(width, 0);
  height = std::max(height, 0);
  GLint viewport[4];
  glGetIntegerv(GL_VIEWPORT, viewport);
  s.current.take(w, x, y, width, height, model_mode, viewport);
  keptAnswer* found = nullptr;
  for (keptAnswer& k : s.kept)
    if (k.valid && k.key == s.current) found = &k;
  // A disc light's answer is refined by one step a frame until it holds the target.
  if (found && (found->answer.rays == 0 || found->answer.rays >= exactRaysTarget || found->refinedFrame == s.frame)) {
    found->lastUse = s.calls;
    s.stats.kept++;
    // A kept answer of an earlier scene (the shape switched back, say) finds the surface
    // pass made for another: exactLightTerms reads it.
    surfaceForFrame(s, w, viewport);
    holdRays(s, found->answer.rays);
    started = &found->answer;
    return;
  }

  const bool disc = s.current.size > 0;
  // Point-like lights' answer for a rectangle within one kept for the same frame (the
  // split view's half within the error view's whole area) is copied from it: each
  // pixel's bits are those a cast of its own gives, from the same surface pass.
  if (!found && !disc && exact_shares_rectangles)
    for (keptAnswer& k : s.kept) {
      const int* r = k.key.rect;
      const int* want = s.current.rect;
      if (!k.valid || k.answer.rays != 0 || !k.key.sameFrame(s.current) || want[0] < r[0] || want[1] < r[1] ||
          want[0] + want[2] > r[0] + r[2] || want[1] + want[3] > r[1] + r[3])
        continue;
      keptAnswer& slot = &k == &s.kept[0] ? s.kept[1] : s.kept[0];
      exactAnswer& a = slot.answer;
      a.x = x, a.y = y, a.width = width, a.height = height;
      fitSize(a.bits, size_t(width) * size_t(height), "exact visibility's answers");
      a.rays = 0;
      a.hits.clear();
      a.starts.clear();
      for (int row = 0; row < height; row++) {
        const unsigned char* from = &k.answer.bits[size_t(y - r[1] + row) * size_t(r[2]) + size_t(x - r[0])];
        std::copy(from, from + width, &a.bits[size_t(row) * size_t(width)]);
      }
      surfaceForFrame(s, w, viewport);
      answerKept(s, slot);
      s.stats.shared++;
      holdRays(s, 0);
      started = &a;
      return;
    }

  keptAnswer& slot = found ? *found : s.kept[0].lastUse <= s.kept[1].lastUse ? s.kept[0] : s.kept[1];
  // Both slots grow together, so that frames taking turns with them never allocate.
  const size_t pixels = size_t(width) * size_t(height);
  for (keptAnswer& k : s.kept) {
    fitCapacity(k.answer.bits, pixels, "exact visibility's answers");
    k.key.transforms.reserve(s.current.transforms.size());
    if (disc) {
      fitCapacity(k.answer.hits, 2 * pixels, "exact visibility's answers");
      fitCapacity(k.answer.starts, 6 * pixels, "exact visibility's answers");
    }
  }
  const clock_type::time_point start = clock_type::now();
  // The surface pass and the scene serve every rectangle of the same frame.
  s.stats.surfaceMs = surfaceForFrame(s, w, viewport);
  RTCScene scene = s.scene.current();
  const clock_type::time_point raysStart = clock_type::now();
  // The eye: view space (0, 0, distance) taken back through the rigid view matrix.
  float eye[3];
  const mat4& v = w.viewMat;
  const float toEye[3] = {-v[3].x, -v[3].y, w.persMat[3][3] - v[3].z};
  for (int c = 0; c < 3; c++) eye[c] = v[c].x * toEye[0] + v[c].y * toEye[1] + v[c].z * toEye[2];
  for (int part = 0; part < 2 * s.crew.parts(); part++)
    fitSize(s.streams[part], size_t(bandRows) * size_t(width), "exact visibility's ray streams");

  exactAnswer& a = slot.answer;
  if (!found) {
    a.x = x;
    a.y = y;
    a.width = width;
    a.height = height;
    fitSize(a.bits, pixels, "exact visibility's answers");
    a.rays = 0;
    a.hits.clear();
    a.starts.clear();
  }
  auto shareWork = [&](rayWork& job) {
    job.scene = scene;
    job.triangles = &s.scene;
    job.surface = &s.surface;
    job.surfaceX = viewport[0];
    job.surfaceY = viewport[1];
    for (int c = 0; c < 3; c++) job.eye[c] = eye[c];
    job.answer = &a;
    job.streams = s.streams;
    for (int c = 0; c < 3; c++) {
      job.light[0][c] = w.lightDir[c];
      job.light[1][c] = w.lightDir2[c];
    }
  };
  if (disc) {
    discJob job;
    shareWork(job);
    job.radius = s.current.size * 0.5f * 3.14159265358979f / 180.0f;
    for (int l = 0; l < 2; l++) perpendiculars(job.light[l], job.e1[l], job.e2[l]);
    job.fresh = !found;
    if (job.fresh) {
      fitSize(a.hits, 2 * pixels, "exact visibility's answers");
      fitSize(a.starts, 6 * pixels, "exact visibility's answers");
    }
    // As many rays as the budget holds at the rate of the last call, in steps of 4 so
    // that the picture always holds whole groups of the sampling order.
    const double rate = s.discRate > 0 ? s.discRate : 20000.0;
    const double perPixel = rate * exactRayBudgetMs / (2.0 * double(std::max<size_t>(pixels, 1)));
    int step = std::max(exactRaysLeast, (int(std::min(perPixel, double(exactRaysTarget))) / 4) * 4);
    step = std::min(step, exactRaysTarget - a.rays);
    job.first = a.rays;
    job.count = step;
    s.crew.run(job);
    a.rays += step;
    slot.refinedFrame = s.frame;
    const double ms = msSince(raysStart);
    s.stats.lastRays = double(job.cast.load());
    s.stats.discRays += s.stats.lastRays;
    s.stats.discMs += ms;
    if (ms > 0 && s.stats.lastRays > 0) s.discRate = s.stats.lastRays / ms;
    if (found) s.stats.refined++;
  } else {
    // Cast on the crew's threads while the caller goes on; finished by
    // exactVisibilityFinish.
    rayJob& job = pending.job;
    for (int part = 0; part < s.crew.parts(); part++) {
      fitSize(s.seenPixels[part], size_t(width), "exact visibility's ray streams");
      fitSize(s.originOffsets[part], size_t(width), "exact visibility's ray streams");
    }
    fitSize(s.packetRooms, size_t(s.crew.parts()), "exact visibility's ray streams");
    job.packetRooms = s.packetRooms.data();
    job.seenPixels = s.seenPixels;
    job.originOffsets = s.originOffsets;
    job.nextBand.store(0, std::memory_order_relaxed);
    job.skipped.store(0, std::memory_order_relaxed);
    job.packetsCast.store(0, std::memory_order_relaxed);
    shareWork(job);
    for (int l = 0; l < 2; l++) {
      s.clear[l].make(s.scene, job.light[l]);
      job.clearOf[l] = &s.clear[l];
    }
    pending.casting = true;
    pending.slot = &slot;
    pending.found = found != nullptr;
    pending.start = start;
    pending.raysStart = raysStart;
    started = &a;
    s.crew.start(job);
    return;
  }
  castDone(s, slot, found != nullptr, start, raysStart);
  started = &a;
}

namespace {
// exactLightTerms' rows shared out among the crew, a band each.
struct termsJob {
  int x = 0, y = 0, width = 0, height = 0, parts = 1;
  float* out = nullptr;
  void operator()(int part) const {
    const surfacePass& surface = state->surface;
    const int* area = state->surfaceKey.area;
    const float(&lights)[2][3] = state->surfaceKey.lights;
    for (int py = height * part / parts; py < height * (part + 1) / parts; py++) {
      std::fill(out + 2 * size_t(py) * size_t(width), out + 2 * (size_t(py) + 1) * size_t(width), 0.0f);
      for (int px = 0; px < width; px++) {
        const int sx = x - area[0] + px, sy = y - area[1] + py;
        if (sx < 0 || sy < 0 || sx >= surface.width || sy >= surface.height) continue;
        const size_t si = size_t(sy) * size_t(surface.width) + size_t(sx);
        if (!(surface.position[4 * si + 3] > 0)) continue;
        const float* nn = &surface.normal[4 * si];
        float* o = out + 2 * (size_t(py) * size_t(width) + size_t(px));
        for (int l = 0; l < 2; l++) {
          const float dotNL = nn[0] * lights[l][0] + nn[1] * lights[l][1] + nn[2] * lights[l][2];
          o[l] = 255.0f * 0.4f * std::max(dotNL, 0.0f) * nn[3];
        }
      }
    }
  }
};
}  // namespace

void exactLightTerms(int x, int y, int width, int height, float* out) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  if (!state || !state->surfaceValid) {
    std::fill(out, out + 2 * size_t(width) * size_t(height), 0.0f);
    return;
  }
  // The crew may be casting: that cast is finished first.
  if (pending.casting) exactVisibilityFinish();
  static termsJob job;
  job.x = x, job.y = y, job.width = width, job.height = height, job.out = out;
  job.parts = state->crew.parts();
  state->crew.run(job);
}

void exactVisibilityFrame() {
  if (state) state->frame++;
}

const exactStats& exactVisibilityStats() {
  static const exactStats none;
  return state ? state->stats : none;
}

bool exactVisibilityStarted() { return state != nullptr; }
