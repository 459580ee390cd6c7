// The benchmark's rows: what one is, and how one is measured: the program's frames timed
// through the harness's frame hooks, the error figures, and the floor beside it.
#pragma once

#include <string>
#include <vector>

#include "alloc_count/alloc_count.h"
#include "app/harness/harness.h"
#include "app/scene/pass_timer.h"
#include "app/settings/technique_table.h"
#include "bench/exact_rows.h"

class floorFrames;

constexpr int kNone = techniqueIndex("None");

constexpr int kModelCount = 4;

constexpr int kResolutionCount = 3;

constexpr int kAnimCount = 3;

const char* const exactRowName = "Exact (ray cast)";

inline bool usesResolution(int technique) { return techniqueTable[technique].readsResolution; }

// One row: a combination of the panel's settings (those the row does not name stay at
// their start-up values), and how the map techniques treat their maps.
struct Setting {
  SnapshotOptions panel;
  bool moving = false;     // map techniques: both maps remade every frame, as while animating
  bool errorView = false;  // timed with "Show errors" on
  bool animated = false;   // error view rows: the objects move ("Animate:" "Fast"), as in the window
};

struct Measurement {
  std::vector<double> wallMs;  // one per timed frame
  double cpuMs = 0;            // main thread, all timed frames together
  AllocTotals allocs;          // main thread, all timed frames together
  double eventMs = 0;          // GLUT's event handling around each timed frame, together
  AllocTotals eventAllocs;
  double gpuMs[passKindCount];  // median GPU time of each pass; negative: not run, or no timer
};

struct Row {
  Setting setting;
  double medianMs = 0, p90Ms = 0, fps = 0, cpuMsPerFrame = 0;
  double allocsPerFrame = 0, bytesPerFrame = 0;              // the program's
  double driverAllocsPerFrame = 0, driverBytesPerFrame = 0;  // the driver's
  double eventMsPerFrame = 0, eventAllocsPerFrame = 0, eventDriverAllocsPerFrame = 0;
  double ratioToNone = -1;      // negative: "None" was not measured at these settings
  double gpuMs[passKindCount];  // as in Measurement
  double floorMs = -1;          // the floor's frame of the same work; negative: none
  double ratioToFloor = -1;
  // False and missed shadow shares, and wrong pixels per 100 exact shadow pixels, of the
  // row's own scene (see app/frame/error_view.h); negative: not measured.
  double falsePct = -1, missedPct = -1, wrongPct = -1;
};

// The floor frame a row is compared with: "None" with the floor's "None"; a frame
// that draws the objects three times as the floor's map frame does (the map
// techniques remaking their "High" maps, the projected ones) with that frame.
enum class FloorWork { none, plain, maps };

// The detail boxes from bits: bit 0 "Detail 1:", bit 1 "Detail 2:", bit 2 "Detail 3:".
void setDetails(SnapshotOptions& o, int bits);

void frameBegins();

void frameEnds();

Measurement measure(const Setting& s, int warmup, int frames);

// The error figures of the row's scene as it was left by the timed frames: one more
// frame drawn with "Show errors" on, untimed; the row's settings are set again after.
void measureErrors(const Setting& s, Row& r);

double median(std::vector<double> v);

Row summarize(const Setting& s, const Measurement& m);

std::string resolutionName(const SnapshotOptions& s);

// "errors" for the rows timed with "Show errors" on, else "plain".
// "errors" for the rows timed with "Show errors" on ("errors+exact" with "Exact (ray
// cast)" beside the technique in the split view), else "plain".
const char* viewName(const Setting& s);

// "still" or "moving" for the map techniques' rows and the error view's, "-" for the others.
const char* motionName(const Setting& s);

double floorMedian(floorFrames& f, int type, bool maps, int warmup, int frames);

FloorWork floorFor(const Setting& s);

// The rate of an exact row: answers cast per second of the call's median time, for a
// row whose frames cast; 0 for one whose frames all kept the answer, where the call only
// hands it back and a rate of it would say nothing of the work.
double castsPerSecond(const exactRow& e);

std::string castsPerSecondText(const exactRow& e, const char* none);
