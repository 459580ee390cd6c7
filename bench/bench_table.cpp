// The benchmark's two modes.
#include "bench/bench_table.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstdio>

#include "app/exact/exact_visibility.h"
#include "app/harness/tool_end.h"
#include "app/scene/pass_timer.h"
#include "app/scene/world.h"
#include "app/settings/settings.h"
#include "app/techniques/map_filters.h"
#include "app/techniques/shadow_maps.h"
#include "app/threads/thread_crew.h"
#include "bench/floor.h"

// Runs the benchmark's tables and prints them. runTable lists its settings first, then measures
// and prints them one by one, setting each row against the floor and against "None"; runOptions
// sweeps the detail flags, types, animation speeds and resolutions for allocations. exactTable and
// softTable print the exact rows and the rows of each filter and light size. Rows made here pass
// through measure and summarize, which act on the shared scene and on keep_unchanged_maps, so one
// table's leftovers can reach the next. tableText replaces control characters with question marks,
// so a string cannot break a line.
std::string tableText(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = '?';
  return out;
}

// What every row takes from the command line: the lights (the start-up ones unless it
// gave them) and the detail flags.
static void setEveryRow(SnapshotOptions& p, const Options& o) {
  p.setLight1 = o.setLight1;
  p.light1 = o.light1;
  p.setLight2 = o.setLight2;
  p.light2 = o.light2;
  setDetails(p, o.details);
}

std::vector<Row> runTable(const Options& o) {
  std::vector<Setting> settings;
  // A technique that reads the resolution gets three resolutions times two map states per type, so
  // 18 rows for three types; another technique gets one row per type.
  for (int t : o.techniques)
    for (int m : o.models)
      for (int res = 0; res < (usesResolution(t) ? kResolutionCount : 1); ++res)
        for (int moving = 0; moving < (usesResolution(t) ? 2 : 1); ++moving) {
          Setting s;
          s.panel.technique = t;
          s.panel.type = m;
          s.panel.resolution = res;
          s.panel.lightSize = o.lightSize;
          s.panel.filter = o.filter;
          setEveryRow(s.panel, o);
          s.moving = moving != 0;
          settings.push_back(s);
        }
  // The error view's own cost: every technique and type once more with "Show errors" on
  // (the maps at "High"), still and with the objects moving as "Animate:" "Fast" moves them,
  // and moving beside "Exact (ray cast)" in the split view.
  if (o.errorRows)
    for (int t : o.techniques)
      for (int m : o.models)
        for (int kind = 0; kind < 3; ++kind) {
          const int animated = kind > 0 ? 1 : 0;
          Setting s;
          s.panel.technique = t;
          s.panel.type = m;
          s.panel.animate = animated;
          s.panel.compare = kind == 2 ? compareExact : 0;
          s.panel.lightSize = o.lightSize;
          s.panel.filter = o.filter;
          setEveryRow(s.panel, o);
          s.errorView = true;
          // s.moving stays false here: the motion comes from the animation itself, and measure
          // uses this flag to put the objects back to their first places.
          s.animated = animated != 0;
          settings.push_back(s);
        }

  floorFrames* floor = nullptr;
  if (o.floor) {
    SnapshotOptions none;
    none.technique = kNone;
    applySettings(none);
    drawFrames(1);  // the frame pass sets the camera and lights the floor takes
    // Static, so it is built only after the frame above has set the state it takes, and it
    // outlives this call; a second call would use the same object.
    static floorFrames frames(*mainObject);
    floor = &frames;
  }

  std::printf("%-24s %-7s %-4s %-6s %-6s %7s %7s %9s %8s %8s %7s %8s %7s %8s %6s %6s %8s %8s %11s", "technique", "type",
              "res", "maps", "view", "false%", "missed%", "median ms", "p90 ms", "fps", "x None", "floor ms", "x floor",
              "CPU ms", "prog", "drv", "drv KB", "evt ms", "evt prog/drv");
  for (int k = 0; k < passKindCount; k++) std::printf(" %7s", passName(passKind(k)));
  std::printf("\n");
  std::vector<Row> rows;
  for (const Setting& s : settings) {
    // Rows with the error view on get no floor, since its frames do not include that view's work.
    // The next line drops the map frame where o.floorMaps is off.
    FloorWork work = floor && !s.errorView ? floorFor(s) : FloorWork::none;
    if (work == FloorWork::maps && !o.floorMaps) work = FloorWork::none;
    double floorMs = -1;
    // Timed right before its row with the same warm-up and frame counts, so that the two medians
    // can be compared.
    if (work != FloorWork::none)
      floorMs = floorMedian(*floor, s.panel.type, work == FloorWork::maps, o.warmup, o.frames);
    Row r = summarize(s, measure(s, o.warmup, o.frames));
    if (o.errorFigures) measureErrors(s, r);
    r.floorMs = floorMs;
    // The test covers both the -1 of a row without a floor and a division by zero. A row of 6 ms
    // over a floor of 4 ms gives 1.50.
    if (floorMs > 0) r.ratioToFloor = r.medianMs / floorMs;
    // Stored before the search below, so that a "None" row finds itself and shows 1.00. Resolution
    // and map state are not part of the match, so a technique's map rows of one type share their
    // base. Without an earlier match the ratio stays -1 and prints as a dash.
    rows.push_back(r);
    // The ratio can be printed at once: "None" comes first in panel order.
    for (const Row& base : rows)
      if (base.setting.panel.technique == kNone && base.setting.panel.type == s.panel.type &&
          base.setting.errorView == s.errorView && base.setting.animated == s.animated &&
          base.setting.panel.compare == s.panel.compare && base.medianMs > 0)
        rows.back().ratioToNone = r.medianMs / base.medianMs;
    const Row& out = rows.back();
    char ratio[16] = "-", floorText[16] = "-", toFloor[16] = "-";
    if (out.ratioToNone >= 0) std::snprintf(ratio, sizeof ratio, "%.2f", out.ratioToNone);
    if (out.floorMs > 0) std::snprintf(floorText, sizeof floorText, "%.2f", out.floorMs);
    if (out.ratioToFloor >= 0) std::snprintf(toFloor, sizeof toFloor, "%.2f", out.ratioToFloor);
    char events[32], falseText[16] = "-", missedText[16] = "-";
    std::snprintf(events, sizeof events, "%.1f/%.1f", out.eventAllocsPerFrame, out.eventDriverAllocsPerFrame);
    // One test serves both texts, because measureErrors sets the shares together; with
    // errorFigures off they stay at -1 and the dashes remain.
    if (out.falsePct >= 0) {
      std::snprintf(falseText, sizeof falseText, "%.2f", out.falsePct);
      std::snprintf(missedText, sizeof missedText, "%.2f", out.missedPct);
    }
    std::printf("%-24s %-7s %-4s %-6s %-6s %7s %7s %9.2f %8.2f %8.1f %7s %8s %7s %8.2f %6.1f %6.1f %8.1f %8.2f %11s",
                shadow_mode_names[s.panel.technique], model_mode_names[s.panel.type], resolutionName(s.panel).c_str(),
                motionName(s), viewName(s), falseText, missedText, out.medianMs, out.p90Ms, out.fps, ratio, floorText,
                toFloor, out.cpuMsPerFrame, out.allocsPerFrame, out.driverAllocsPerFrame,
                out.driverBytesPerFrame / 1024, out.eventMsPerFrame, events);
    for (double ms : out.gpuMs)
      if (ms >= 0)
        std::printf(" %7.2f", ms);
      else
        std::printf(" %7s", "-");
    std::printf("\n");
    // Checked after each row, so that a long run does not go on measuring once its output can no
    // longer be written.
    endUnlessStandardOutputWritten("shadowdemo-bench");
  }
  // measure leaves the flag as the last row wanted it, which may be false; later frames should
  // keep their maps again.
  keep_unchanged_maps = true;
  return rows;
}

std::vector<exactRow> exactTable(const Options& o, const frameHooks& hooks) {
  std::printf(
      "\nexact visibility, the whole 3-D view: wall ms of the ray casting per frame (surface pass with its "
      "readback, then the rays on %d threads)\n",
      usableCores());
  std::printf("split frame ms: the whole frame of \"None\" beside \"Exact (ray cast)\" in the split view\n");
  std::printf("%-24s %-7s %-7s %9s %8s %8s %10s %8s %6s %6s %14s\n", "technique", "type", "objects", "median ms",
              "p90 ms", "fps", "surface ms", "rays ms", "cast", "kept", "split frame ms");
  // All exact rows are measured before the first is printed, so the heading stands alone for a
  // while.
  std::vector<exactRow> rows = runExactRows(o.models, o.warmup, o.frames, hooks, o.lightSize);
  for (const exactRow& e : rows) {
    // The temporary string from castsPerSecondText lives until the printf call ends, which is why
    // its c_str can be passed directly. It is a dash for rows that cast nothing.
    std::printf("%-24s %-7s %-7s %9.2f %8.2f %8s %10.2f %8.2f %6ld %6ld %14.2f\n", exactRowName,
                model_mode_names[e.type], e.moving ? "moving" : "still", e.medianMs, e.p90Ms,
                castsPerSecondText(e, "-").c_str(), e.surfaceMs, e.raysMs, e.cast, e.kept, e.splitFrameMs);
    if (o.lightSize > 0)
      std::printf("  disc lights of %g degrees: %.1f M rays/s, %d rays per pixel and light held; %s %.0f ms\n",
                  double(o.lightSize), e.raysPerSecond * 1e-6, e.raysHeld,
                  e.moving ? "frame" : "from a change to 256 rays", e.moving ? e.medianMs : e.fullMs);
  }
  endUnlessStandardOutputWritten("shadowdemo-bench");
  return rows;
}

void softTable(const Options& o, const frameHooks& hooks) {
  std::vector<int> filters;
  // The name list ends with a null pointer. A filter with a non-empty mapFilterMissing text is
  // reported on standard error and left out; the others keep their own index, which the rows use
  // for the setting and the name.
  for (int f = 0; shadow_filter_names[f]; ++f)
    if (*mapFilterMissing(f))
      std::fprintf(stderr, "shadowdemo-bench: no soft rows of \"%s\": this OpenGL lacks %s\n", shadow_filter_names[f],
                   mapFilterMissing(f));
    else
      filters.push_back(f);
  std::printf("\nsoft shadows: each filter of the map techniques at each light size, maps still; false%%, missed%%: "
              "against the exact penumbra at that light size\n");
  // These headings are arguments, not part of the format, so their percent signs are single,
  // unlike those in the line above.
  std::printf("%-24s %-7s %-6s %5s %7s %7s %9s %8s %8s\n", "technique", "type", "filter", "light", "false%",
              "missed%", "median ms", "p90 ms", "fps");
  for (int t : o.techniques)
    if (usesResolution(t))
      for (int m : o.models)
        for (float size : softLightSizes)
          for (int f : filters) {
            Setting s;
            s.panel.technique = t;
            s.panel.type = m;
            // Light size and filter come from the loops, so --light-size and --filter do not reach
            // these rows; the lights and detail flags still do, through setEveryRow.
            s.panel.lightSize = size;
            s.panel.filter = f;
            setEveryRow(s.panel, o);
            // From the objects' first places, as the table's rows: the exact rows before
            // leave them scattered over the ground, where every figure differs.
            mainObject->initObjects();
            // measure puts the objects back only for animated rows, and these are not animated,
            // hence the reset just before it.
            Row r = summarize(s, measure(s, o.warmup, o.frames));
            if (o.errorFigures) measureErrors(s, r);
            char falseText[16] = "-", missedText[16] = "-";
            if (r.falsePct >= 0) {
              std::snprintf(falseText, sizeof falseText, "%.2f", r.falsePct);
              std::snprintf(missedText, sizeof missedText, "%.2f", r.missedPct);
            }
            std::printf("%-24s %-7s %-6s %5g %7s %7s %9.2f %8.2f %8.1f\n", shadow_mode_names[t], model_mode_names[m],
                        shadow_filter_names[f], double(size), falseText, missedText, r.medianMs, r.p90Ms, r.fps);
            endUnlessStandardOutputWritten("shadowdemo-bench");
          }
  keep_unchanged_maps = true;
  if (!o.exact) return;
  std::printf("\nexact penumbra, disc lights: moving, the frame's time (a fresh answer every frame); still, the time "
              "from a change until the picture holds %d rays per pixel and light\n",
              exactRaysTarget);
  std::printf("%-24s %-7s %5s %-7s %9s %10s %6s\n", "technique", "type", "light", "objects", "ms", "M rays/s",
              "held");
  for (float size : softLightSizes) {
    // A light of size 0 has no penumbra to gather rays for; of the sizes 0, 2 and 5 this leaves 2
    // and 5.
    if (size <= 0) continue;
    for (const exactRow& e : runExactRows(o.models, o.warmup, o.frames, hooks, size)) {
      // The ms column has two meanings: the median frame for moving objects, and for still ones
      // fullMs, the time until the full count of rays is held.
      std::printf("%-24s %-7s %5g %-7s %9.2f %10.1f %6d\n", exactRowName, model_mode_names[e.type], double(size),
                  e.moving ? "moving" : "still", e.moving ? e.medianMs : e.fullMs, e.raysPerSecond * 1e-6, e.raysHeld);
      endUnlessStandardOutputWritten("shadowdemo-bench");
    }
  }
}

std::vector<Row> runOptions(const Options& o) {
  std::vector<Row> rows;
  int allocating = 0, total = 0;
  std::printf("%-24s %-7s %-5s %-4s  program allocs/frame for details (d1 d2 d3) =\n", "technique", "type", "anim",
              "res");
  std::printf("%-24s %-7s %-5s %-4s ", "", "", "", "");
  // Detail 1 is the leftmost digit although it is the lowest bit: bits 1 prints 100 and bits 6
  // prints 011.
  for (int bits = 0; bits < 8; ++bits) std::printf(" %7d%d%d", bits & 1, (bits >> 1) & 1, (bits >> 2) & 1);
  std::printf("\n");
  for (int t : o.techniques) {
    int combos = 0, bad = 0;
    double driverLeast = 0, driverMost = 0, driverKbLeast = 0, driverKbMost = 0;
    // Each type takes three speeds times eight detail sets, 24 combinations, or 72 where the
    // technique reads the resolution; four types make 96 or 288.
    for (int m : o.models)
      for (int anim = 0; anim < kAnimCount; ++anim)
        for (int res = 0; res < (usesResolution(t) ? kResolutionCount : 1); ++res) {
          // Filled for all eight detail sets before anything is printed, because one allocating
          // set is enough to show the whole line, zeros included.
          double perFrame[8];
          bool any = false;
          for (int bits = 0; bits < 8; ++bits) {
            Setting s;
            s.panel.technique = t;
            s.panel.type = m;
            s.panel.animate = anim;
            s.panel.resolution = res;
            setDetails(s.panel, bits);
            Row r = summarize(s, measure(s, o.warmup, o.frames));
            rows.push_back(r);
            perFrame[bits] = r.allocsPerFrame;
            double kb = r.driverBytesPerFrame / 1024;
            // The first combination seeds the extremes. Starting from 0 instead would hold both
            // minimums at 0 whatever the driver did.
            if (combos == 0) {
              driverLeast = driverMost = r.driverAllocsPerFrame;
              driverKbLeast = driverKbMost = kb;
            }
            driverLeast = std::min(driverLeast, r.driverAllocsPerFrame);
            driverMost = std::max(driverMost, r.driverAllocsPerFrame);
            driverKbLeast = std::min(driverKbLeast, kb);
            driverKbMost = std::max(driverKbMost, kb);
            ++combos;
            // The figure is a mean, so a single allocation in any timed frame counts: one in 5
            // frames gives 0.2. With 100 frames it is 0.01, which still counts although the table
            // shows 0.0.
            if (r.allocsPerFrame > 0) {
              ++bad;
              any = true;
            }
          }
          if (any) {
            // The settings measured above ended with their loop, so a fresh record carries the two
            // fields that resolutionName reads.
            SnapshotOptions s;
            s.technique = t;
            s.resolution = res;
            std::printf("%-24s %-7s %-5s %-4s ", shadow_mode_names[t], model_mode_names[m], model_anim_names[anim],
                        resolutionName(s).c_str());
            for (double a : perFrame) std::printf(" %10.1f", a);
            std::printf("\n");
            endUnlessStandardOutputWritten("shadowdemo-bench");
          }
        }
    // Printed for every technique, so one that never allocates still leaves a line with its driver
    // figures.
    std::printf(
        "%-24s program allocates in %d of %d combinations; driver %.1f to %.1f allocs (%.1f to %.1f KB) per frame\n",
        shadow_mode_names[t], bad, combos, driverLeast, driverMost, driverKbLeast, driverKbMost);
    endUnlessStandardOutputWritten("shadowdemo-bench");
    total += combos;
    allocating += bad;
  }
  std::printf("the program allocates in %d of %d combinations\n", allocating, total);
  return rows;
}
