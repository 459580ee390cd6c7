// The benchmark's rows for exact visibility: the ray casting of the whole 3-D area, per
// object type, with the objects moving (every frame casts again) and still (every frame
// keeps the answer).
#pragma once

#include <vector>

#include "app/harness/harness.h"

struct exactRow {
  int type = 0;
  bool moving = false;
  double medianMs = 0, p90Ms = 0;    // exactVisibility's wall time per frame
  double surfaceMs = 0, raysMs = 0;  // medians of the two parts of a cast; 0 when none cast
  long cast = 0, kept = 0;           // answers cast and kept in the timed frames
  int width = 0, height = 0;         // the rectangle answered
  // The whole frame (display callback + glFinish) of "None" beside "Exact (ray cast)"
  // in the split view, the objects as in the row; median ms.
  double splitFrameMs = 0;
  // With disc lights: rays cast per second in the timed frames, the rays per pixel and
  // light the last answer held, and (still) the time from a change until it held 256.
  double raysPerSecond = 0;
  int raysHeld = 0;
  double fullMs = 0;
};

// Draws "None" frames of each type, `warmup` untimed and `frames` timed, and times
// exactVisibility for the whole 3-D area in each (inside the frame, before the swap);
// then as many frames of "None" against "Exact (ray cast)" in the split view.
// `benchHooks` are the frame hooks in force, which it adds to and puts back.
std::vector<exactRow> runExactRows(const std::vector<int>& types, int warmup, int frames, const frameHooks& benchHooks,
                                   float lightSize = 0);
