// Exact visibility of the two lights, by ray casting against the triangles the frame
// draws: for every pixel of a rectangle of the 3-D view, whether it shows a surface,
// whether each light's term is visible there, and whether each light reaches it.
#pragma once

#include <cstddef>
#include <vector>

class drawWorld;

// One byte per pixel.
enum exactBit : unsigned char {
  exactCovered = 1,    // the pixel shows the ground or an object
  exactFaces1 = 2,     // light 1's lighting term is large enough to see there
  exactFaces2 = 4,     // the same for light 2
  exactReaches1 = 8,   // light 1 reaches the point: it faces it and the ray is unblocked
  exactReaches2 = 16,  // the same for light 2
};

// The answer for one rectangle of the window (x, y from the bottom left, as
// glViewport takes them). Rows bottom-up, as GL reads pixels.
//
// With a light size (light_size above 0) each light is a disc, and the answer also
// holds how much of it each pixel sees: `rays` rays per pixel and light, spread evenly
// over the disc, of which `hits` (two per pixel, light 1 then light 2) reached it. A
// light reaches a pixel (its bit) when more than half of its rays do. `rays` is 0 for
// the hard answer of point-like lights, whose fraction is 0 or 1 by the bit.
struct exactAnswer {
  int x = 0, y = 0, width = 0, height = 0;
  std::vector<unsigned char> bits;
  int rays = 0;
  std::vector<unsigned short> hits;
  // Where the disc's rays leave each pixel's surface: origin and normal, six floats.
  std::vector<float> starts;
  long version = 0;  // changes whenever the answer does
  unsigned char at(int px, int py) const { return bits[static_cast<size_t>(py) * width + px]; }
  // The visible part of light `light`'s disc at the pixel, in [0, 1].
  float fraction(int px, int py, int light) const {
    const size_t i = static_cast<size_t>(py) * width + px;
    if (rays == 0) return (bits[i] & (light == 0 ? 8 : 16)) ? 1.0f : 0.0f;
    return float(hits[2 * i + light]) / float(rays);
  }
};

// Rays per pixel and light the refinement of a still picture goes up to.
const int exactRaysTarget = 256;
// The fewest it adds in a frame: a moving scene's picture holds this many at least.
const int exactRaysLeast = 4;
// The time a frame's rays may take, as far as the rate measured so far tells: rays are
// added in steps that fill it.
const double exactRayBudgetMs = 45.0;

// The direction of sample `k` (of a round of 256, a 16 x 16 jittered grid in an order
// whose prefixes of 4, 16 and 64 cover the square evenly) of a disc light of angular
// radius `radius` (radians) around the unit direction L, with jitter (u, v) in [0, 1)
// inside the sample's cell: the square mapped to the disc by the concentric mapping,
// then onto the cap of directions so that equal areas of the square are equal solid
// angles. e1, e2: unit vectors perpendicular to L and to each other.
void discDirection(int k, float u, float v, const float L[3], const float e1[3], const float e2[3], float radius,
                   float out[3]);
// Shirley and Chiu's concentric mapping of [0, 1]^2 onto the unit disc.
void concentricDisc(float u, float v, float& x, float& y);

// Faces and reaches bits of light `light` (0 or 1).
inline unsigned char exactFacesBit(int light) { return light == 0 ? exactFaces1 : exactFaces2; }
inline unsigned char exactReachesBit(int light) { return light == 0 ? exactReaches1 : exactReaches2; }

// The exact answer for the frame being drawn: call it inside the frame pass, with the
// frame's matrices and lights set in `w` (as a technique's draw sees them), for the
// rectangle (x, y, width, height) of the window. The answer is kept: a later call for
// the same objects, lights, view, shape and rectangle returns it without casting again.
// The reference stays valid until the next call. The viewport must be the 3-D area, as
// the frame pass sets it: one surface pass over it serves every rectangle of the frame
// (both halves of the split view), and pixels of the rectangle beyond it get no bits.
const exactAnswer& exactVisibility(const drawWorld& w, int x, int y, int width, int height);

// exactVisibility in two halves, for a caller with drawing of its own to do while the
// rays are cast: start does the surface pass (and casts a disc light's rays, or finds
// the answer kept) and sets the point-like lights' rays going on the crew's threads;
// finish casts a share of them on the calling thread, waits for the rest and returns
// the answer. Between the two the caller may draw, but calls nothing else of exact
// visibility (exactVisibility and start finish a cast left unfinished first). The
// answer is the one exactVisibility gives; a cast's time (exactStats) then runs from
// start to finish.
void exactVisibilityStart(const drawWorld& w, int x, int y, int width, int height);

// While set (the default), an answer of point-like lights for a rectangle that lies
// within one kept for the same frame is copied from it rather than cast: the split
// view's "Exact (ray cast)" half beside the error view, which cast the whole 3-D area.
// Cleared, every rectangle is cast on its own. The answers are the same.
extern bool exact_shares_rectangles;
// While set (the default), a point-like light's ray that provably meets nothing (it
// starts above the flat ground, does not go down, and passes clear of a ball around
// every object) is answered unblocked without being cast, as Embree would answer it.
// Cleared, every ray is cast. The answers are the same.
extern bool exact_skips_clear_rays;
// While set (the default), the rays of point-like lights are cast in packets of 16
// neighbours; cleared, as one stream of single rays. The answers are the same.
extern bool exact_ray_packets;
const exactAnswer& exactVisibilityFinish();

// Whether a light's term in the lighting, 0.4 max(0, N.L) times the surface colour,
// is at least one of the 255 grey levels in its brightest channel (`brightest`, the
// largest channel of the surface colour). Dropping such a term darkens the pixel by at
// least one grey level however the rest of the lighting rounds, which is exactly what
// the error view reads as a shadow; a fainter term may or may not change the pixel, so
// there the light neither faces nor reaches the point (no bits, no ray).
bool lightTermVisible(float dotNL, float brightest);

// The ray origin of a pixel: its surface point moved along the lighting's unit normal
// N by 1e-4 world units (for the rounding of the interpolated point), plus, on an
// object, how deep the triangle seen there (the one the eye's ray through the point
// meets) lies below the smooth surface its vertex normals describe: the cap of the
// sphere that its most curved edge bends along, over its circumcircle, times the
// object's scale; the flat ground has none. A point whose normal faces the light then
// never finds its own facets between it and the light, as the smooth surface the
// lighting shades would not: on the sphere the moved origin lies on or outside the
// sphere through the vertices, and a ray leaving it with N.L >= 0 cannot enter. The
// ray runs from there along the light direction, unbounded.

// Work done by exactVisibility since the start: answers cast and answers kept, and
// the times of the last cast (milliseconds of the clock: the surface pass with its
// readback, 0 when the frame's pass served an earlier rectangle already, and the
// rays).
struct exactStats {
  long cast = 0, kept = 0;
  // Answers copied from a larger one of the same frame (exact_shares_rectangles).
  long shared = 0;
  // Rays of point-like lights answered without casting them (exact_skips_clear_rays).
  long skippedRays = 0;
  // Packets of them cast (exact_ray_packets).
  long packets = 0;
  double castMs = 0, surfaceMs = 0, raysMs = 0;
  // With a light size: refinements of a kept answer, the rays of the last call and
  // every disc ray cast so far with their time.
  long refined = 0;
  double lastRays = 0, discRays = 0, discMs = 0;
  // Rays per pixel and light of the answers handed out in this frame, the fewest of
  // them (0: hard).
  int held = 0;
};
const exactStats& exactVisibilityStats();
// Each light's term in the lighting at every pixel of the rectangle (x, y, width,
// height) of the window, as the last call of exactVisibility found the surfaces there:
// 255 x 0.4 max(0, N.L) times the surface colour's brightest channel, in grey levels,
// two per pixel (light 1, light 2), rows bottom-up; 0 where no surface is seen or the
// rectangle leaves the 3-D area. `out` holds 2 width height floats.
void exactLightTerms(int x, int y, int width, int height, float* out);
// Called once at the start of every frame: a disc light's answer is refined at most
// once a frame, however many draws of the frame ask for it.
void exactVisibilityFrame();
// Whether exactVisibility has ever been called (Embree is started by the first call).
bool exactVisibilityStarted();
