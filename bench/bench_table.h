// The benchmark's two modes, each printing its table as it goes: every technique's rows
// beside the floor (and the exact visibility's), or every combination of the panel's
// settings that allocates.
#pragma once

#include <string>
#include <vector>

#include "app/harness/harness.h"
#include "bench/bench_options.h"
#include "bench/bench_rows.h"
#include "bench/exact_rows.h"

// Text for one line of the table: a control character (a tab, a newline) shown as '?'.
std::string tableText(const std::string& s);

std::vector<Row> runTable(const Options& o);

// Exact visibility per type: the ray casting of the whole 3-D view, with the objects
// moving (cast every frame) and still (the answer kept).
std::vector<exactRow> exactTable(const Options& o, const frameHooks& hooks);

// The light sizes of the soft rows, degrees.
const float softLightSizes[] = {0, 2, 5};

// The soft rows: every filter of the map techniques among o.techniques, per type, at
// each of softLightSizes, the maps still, with their error figures (those of the exact
// penumbra at a light size); then, with o.exact, the exact penumbra's rows at each size
// above 0. A filter the driver cannot draw is left out with one line on standard error.
void softTable(const Options& o, const frameHooks& hooks);

// One line per technique, type, animation speed and resolution, with the program's
// allocations per frame for the eight detail-flag combinations; only lines where the
// program allocates are printed. The driver's allocations are summed up per technique.
std::vector<Row> runOptions(const Options& o);
