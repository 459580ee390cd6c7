/*
 * Times exact visibility from inside drawn frames. For each type, moving and then still,
 * runExactRows applies the settings, warms up, and draws the timed frames, while castInFrame runs
 * as a frame hook and collects its samples in the shared `timing`. The same scene is then drawn in
 * the split view, where a second pair of hooks fills `frameMs`. The hooks take no arguments, so
 * both records live at file scope and must be emptied before each timed run.
 */
#include "bench/exact_rows.h"

#include <GL/glew.h>

#include <algorithm>
#include <chrono>

#include "app/window/display.h"
#include "app/exact/exact_visibility.h"
#include "app/harness/harness.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "app/scene/world.h"

namespace {

struct exactTiming {
  bool timing = false;
  std::vector<double> ms, surfaceMs, raysMs;
  int width = 0, height = 0;
};
exactTiming timing;

// Runs in warm-up frames too, where the answer is still computed but not recorded. The `cast`
// count read beforehand tells a fresh cast from a kept answer: a kept one adds its wall time to
// `ms` but nothing to the surface and ray times, so those medians cover real casts only.
void castInFrame() {
  GLint area[4];
  glGetIntegerv(GL_VIEWPORT, area);
  const long cast = exactVisibilityStats().cast;
  const auto t0 = std::chrono::steady_clock::now();
  exactVisibility(*mainObject, area[0], area[1], area[2], area[3]);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  if (!timing.timing) return;
  timing.ms.push_back(ms);
  timing.width = area[2];
  timing.height = area[3];
  if (exactVisibilityStats().cast != cast) {
    timing.surfaceMs.push_back(exactVisibilityStats().surfaceMs);
    timing.raysMs.push_back(exactVisibilityStats().raysMs);
  }
}

// The split view's frames: wall time from before the display callback to after glFinish.
std::chrono::steady_clock::time_point frameStart;
std::vector<double> frameMs;
void splitFrameBegins() { frameStart = std::chrono::steady_clock::now(); }
void splitFrameEnds() {
  // Waits for the GL to complete the frame; without it the clock would stop once the commands were
  // merely queued.
  glFinish();
  frameMs.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - frameStart).count());
}

// Takes the nearest rank without interpolating, 0 for no samples. With ten values p = 0.9 gives
// 0.9 * 9 + 0.5 = 8.6, index 8, the ninth smallest. The vector comes by value, so sorting leaves
// the caller's samples in order.
double quantile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
  return v[i];
}

}  // namespace

std::vector<exactRow> runExactRows(const std::vector<int>& types, int warmup, int frames, const frameHooks& benchHooks,
                                   float lightSize) {
  // The bench's own hooks stay; the cast goes in before the swap.
  frameHooks hooks = benchHooks;
  hooks.beforeSwap = castInFrame;
  setFrameHooks(hooks);
  std::vector<exactRow> rows;
  for (int type : types)
    for (int moving = 1; moving >= 0; --moving) {
      // Made afresh for each row, so the nudged distance and the split view set below do not carry
      // over into the next one.
      SnapshotOptions o;
      o.technique = techniqueIndex("None");
      o.type = type;
      o.animate = moving ? 1 : 0;  // "Fast": the objects move every frame
      o.lightSize = lightSize;
      applySettings(o);
      drawFrames(warmup);
      double fullMs = 0;
      // Equal at first, so a still row without a light size gets a difference of 0 and a ray rate
      // of 0.
      exactStats fullBefore = exactVisibilityStats(), fullAfter = fullBefore;
      if (lightSize > 0 && !moving) {
        // From a change (the view nudged) until the still picture holds its full count.
        o.distance = 3.01f;
        applySettings(o);
        const auto t0 = std::chrono::steady_clock::now();
        // Stops after 1000 frames even if the target is not reached; fullMs is then the time of
        // all of them.
        for (int i = 0; i < 1000; i++) {
          drawFrames(1);
          if (exactVisibilityStats().held >= exactRaysTarget) break;
        }
        fullMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        fullAfter = exactVisibilityStats();
      }
      // A new record drops the samples of the row before; the counters are read after the warm-up,
      // so r.cast and r.kept count timed frames only.
      timing = exactTiming();
      timing.timing = true;
      const exactStats before = exactVisibilityStats();
      drawFrames(frames);
      timing.timing = false;
      exactRow r;
      r.type = type;
      r.moving = moving != 0;
      r.medianMs = quantile(timing.ms, 0.5);
      r.p90Ms = quantile(timing.ms, 0.9);
      r.surfaceMs = quantile(timing.surfaceMs, 0.5);
      r.raysMs = quantile(timing.raysMs, 0.5);
      r.cast = exactVisibilityStats().cast - before.cast;
      r.kept = exactVisibilityStats().kept - before.kept;
      r.width = timing.width;
      r.height = timing.height;
      // Still, the rays are those of the run up to the full count.
      const exactStats& from = moving ? before : fullBefore;
      const exactStats& to = moving ? exactVisibilityStats() : fullAfter;
      const double discMs = to.discMs - from.discMs;
      // Rays per millisecond times 1000: 2,000,000 rays in 50 ms make 40,000,000 a second.
      r.raysPerSecond = discMs > 0 ? (to.discRays - from.discRays) / discMs * 1e3 : 0;
      r.raysHeld = exactVisibilityStats().held;
      r.fullMs = fullMs;

      o.compare = compareExact;
      applySettings(o);
      // Default hooks for the warm-up, so castInFrame adds no work to the split frames; the timing
      // pair goes in only after it.
      frameHooks split;
      setFrameHooks(split);
      drawFrames(warmup);
      frameMs.clear();
      split.begin = splitFrameBegins;
      split.end = splitFrameEnds;
      setFrameHooks(split);
      drawFrames(frames);
      // The next row needs castInFrame back before its own warm-up.
      setFrameHooks(hooks);
      r.splitFrameMs = quantile(frameMs, 0.5);
      rows.push_back(r);
    }
  setFrameHooks(benchHooks);
  return rows;
}
