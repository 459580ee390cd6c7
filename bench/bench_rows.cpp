// The benchmark's rows.
#include "bench/bench_rows.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cstdio>

#include <time.h>

#include "app/exact/exact_visibility.h"
#include "app/frame/error_view.h"
#include "app/scene/world.h"
#include "app/settings/settings.h"
#include "app/techniques/shadow_maps.h"
#include "app/window/display.h"
#include "bench/floor.h"

namespace {

// Times the demo's frames and reduces the readings to the figures of one row. measure applies a
// row's settings, draws the warm-up, then draws the timed frames one by one; frameBegins and
// frameEnds, called as the harness's frame hooks, leave their readings in the shared frameClock,
// which measure reads after each frame. The hooks must therefore be in place before measure runs.
// summarize turns the sums into per-frame values, measureErrors draws further untimed frames for
// the error shares, and floorMedian times the floor's frames without the hooks.
double seconds(clockid_t clock) {
  timespec ts;
  clock_gettime(clock, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

// Readings at the edges of one timed frame, taken by the frame hooks.
struct FrameClock {
  // The hooks return at once while this is false, so warm-up and error frames neither change the
  // readings nor pay for the glFinish in frameEnds.
  bool timing = false;
  double wall0 = 0, cpu0 = 0, wall1 = 0, cpu1 = 0;
  AllocTotals allocs0, allocs1;
};

FrameClock frameClock;

void add(AllocTotals& sum, const AllocTotals& from, const AllocTotals& to) {
  sum.program.calls += to.program.calls - from.program.calls;
  sum.program.bytes += to.program.bytes - from.program.bytes;
  sum.driver.calls += to.driver.calls - from.driver.calls;
  sum.driver.bytes += to.driver.bytes - from.driver.bytes;
}

// The settings' panel record, with "Show errors" as the row asks.
SnapshotOptions panelOf(const Setting& s) {
  SnapshotOptions p = s.panel;
  p.errors = s.errorView;
  return p;
}

// Nearest-rank percentile of an unsorted sample.
double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  // Adding just under 1 rounds up but leaves a whole product at its own rank: 100 samples at 0.9
  // give rank 90, and 5 samples give 4.5, so rank 5, the largest. The sample must hold at least
  // one value.
  size_t rank = static_cast<size_t>(p * v.size() + 0.999999);
  if (rank < 1) rank = 1;
  if (rank > v.size()) rank = v.size();
  return v[rank - 1];
}

}  // namespace

void setDetails(SnapshotOptions& o, int bits) {
  o.detail1 = bits & 1;
  o.detail2 = (bits >> 1) & 1;
  o.detail3 = (bits >> 2) & 1;
}

void frameBegins() {
  if (!frameClock.timing) return;
  // The totals are read before the clocks here and after them in frameEnds, which keeps that
  // reading outside the timed span.
  frameClock.allocs0 = allocTotals();
  frameClock.wall0 = seconds(CLOCK_MONOTONIC);
  frameClock.cpu0 = seconds(CLOCK_THREAD_CPUTIME_ID);
}

void frameEnds() {
  if (!frameClock.timing) return;
  // Waits until the GL has carried out the frame's commands; without it the wall time could end
  // while drawing is still pending.
  glFinish();
  frameClock.wall1 = seconds(CLOCK_MONOTONIC);
  frameClock.cpu1 = seconds(CLOCK_THREAD_CPUTIME_ID);
  frameClock.allocs1 = allocTotals();
}

Measurement measure(const Setting& s, int warmup, int frames) {
  // Every moving row starts from the objects' first places, which "Fast" then scatters
  // over the ground as the frames go by.
  if (s.animated) mainObject->initObjects();
  applySettings(panelOf(s));
  // Rows with moving set remake their maps although the objects stand still. The flag outlives
  // this call, so runTable and softTable set it back when done.
  keep_unchanged_maps = !s.moving;
  for (int i = 0; i < warmup; ++i) {
    drawFrames(1);
    glFinish();
  }
  // The GPU times of the timed frames only: the warm-up's are collected and dropped.
  gpuPasses.finish();
  gpuPasses.run[0].clear();
  Measurement m;
  m.wallMs.reserve(frames);
  for (int i = 0; i < frames; ++i) {
    // One turn of GLUT's loop per frame: its events, then the frame.
    AllocTotals a0 = allocTotals();
    double e0 = seconds(CLOCK_MONOTONIC);
    frameClock.timing = true;
    allocSetCounting(true);
    drawFrames(1);
    allocSetCounting(false);
    frameClock.timing = false;
    double e1 = seconds(CLOCK_MONOTONIC);
    AllocTotals a1 = allocTotals();
    const FrameClock& f = frameClock;
    m.wallMs.push_back((f.wall1 - f.wall0) * 1e3);
    m.cpuMs += (f.cpu1 - f.cpu0) * 1e3;
    add(m.allocs, f.allocs0, f.allocs1);
    // What the whole turn took beyond the frame itself: a turn of 12 ms around a frame of 10 ms
    // adds 2 ms.
    m.eventMs += ((e1 - e0) - (f.wall1 - f.wall0)) * 1e3;
    add(m.eventAllocs, a0, f.allocs0);
    add(m.eventAllocs, f.allocs1, a1);
  }
  gpuPasses.finish();
  for (int k = 0; k < passKindCount; k++)
    m.gpuMs[k] = gpuPasses.run[0].count(passKind(k)) ? gpuPasses.run[0].median(passKind(k)) : -1;
  return m;
}

void measureErrors(const Setting& s, Row& r) {
  SnapshotOptions p = s.panel;
  p.errors = true;
  applySettings(p);
  drawFrames(1);
  // With disc lights, against the exact penumbra refined to its full count of rays:
  // the scene held still meanwhile.
  if (p.lightSize > 0) {
    p.animate = 0;
    applySettings(p);
    // Stops once the target number of rays is held; the cap on frames ends the loop even if that
    // never happens.
    for (int i = 0; i <= exactRaysTarget / exactRaysLeast && exactVisibilityStats().held < exactRaysTarget; i++)
      drawFrames(1);
  }
  const errorCounts& c = lastErrorPicture().sides[0];
  r.falsePct = c.falsePercent();
  r.missedPct = c.missedPercent();
  r.wrongPct = c.wrongPercent();
  applySettings(panelOf(s));
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  // An even count takes the mean of the middle two: 1, 2, 3 and 10 give 2.5. At least one value is
  // needed.
  return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

Row summarize(const Setting& s, const Measurement& m) {
  Row r;
  r.setting = s;
  double n = static_cast<double>(m.wallMs.size());
  double total = 0;
  for (double w : m.wallMs) total += w;
  r.medianMs = median(m.wallMs);
  r.p90Ms = percentile(m.wallMs, 0.9);
  // The mean rate over all frames, not the inverse of the median: frames of 10, 10 and 40 ms give
  // 50 fps beside a median of 10 ms.
  r.fps = total > 0 ? n * 1e3 / total : 0;
  r.cpuMsPerFrame = m.cpuMs / n;
  r.allocsPerFrame = m.allocs.program.calls / n;
  r.bytesPerFrame = m.allocs.program.bytes / n;
  r.driverAllocsPerFrame = m.allocs.driver.calls / n;
  r.driverBytesPerFrame = m.allocs.driver.bytes / n;
  r.eventMsPerFrame = m.eventMs / n;
  r.eventAllocsPerFrame = m.eventAllocs.program.calls / n;
  r.eventDriverAllocsPerFrame = m.eventAllocs.driver.calls / n;
  std::copy(m.gpuMs, m.gpuMs + passKindCount, r.gpuMs);
  return r;
}

std::string resolutionName(const SnapshotOptions& s) {
  return usesResolution(s.technique) ? shadowmap_res_names[s.resolution] : "-";
}

const char* viewName(const Setting& s) {
  if (!s.errorView) return "plain";
  return s.panel.compare == compareExact ? "errors+exact" : "errors";
}

const char* motionName(const Setting& s) {
  if (s.errorView) return s.animated ? "moving" : "still";
  return usesResolution(s.panel.technique) ? (s.moving ? "moving" : "still") : "-";
}

double floorMedian(floorFrames& f, int type, bool maps, int warmup, int frames) {
  std::vector<double> ms;
  ms.reserve(frames);
  glutSetWindow(main_window);
  // Negative turns are the warm-up: 20 and 100 run from -20 to 99, and the 100 turns from 0 on are
  // kept.
  for (int i = -warmup; i < frames; ++i) {
    double t0 = seconds(CLOCK_MONOTONIC);
    if (maps)
      f.mapFrame(type);
    else
      f.noneFrame(type);
    glutSwapBuffers();
    glFinish();
    if (i >= 0) ms.push_back((seconds(CLOCK_MONOTONIC) - t0) * 1e3);
    glutMainLoopEvent();  // the window's events, as the demo's frames get them
  }
  return median(ms);
}

FloorWork floorFor(const Setting& s) {
  const int t = s.panel.technique;
  if (t == kNone) return FloorWork::plain;
  const techniqueEntry& entry = techniqueTable[t];
  // Maps that are kept between frames, or made at another resolution, are not the floor's work, so
  // such rows get no floor.
  const bool mapsAsTheFloors = !entry.readsResolution || (s.moving && s.panel.resolution == 0);
  if (entry.objectPasses == 3 && mapsAsTheFloors) return FloorWork::maps;
  return FloorWork::none;
}

double castsPerSecond(const exactRow& e) { return e.cast > 0 && e.medianMs > 0 ? 1e3 / e.medianMs : 0.0; }

std::string castsPerSecondText(const exactRow& e, const char* none) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", castsPerSecond(e));
  return castsPerSecond(e) > 0 ? text : none;
}
