// The benchmark's command line.
#pragma once

#include <string>
#include <vector>

#include "vexl/vec4.h"

struct Options {
  int frames = 0, warmup = -1;  // not given: 100 and 20, or 5 and 5 with --options
  std::vector<int> techniques, models;
  std::string csv, json;
  bool optionsMode = false;
  bool glibcHeap = false;
  bool keepHeap = false;
  bool floor = true;
  bool floorMaps = true;     // the floor's map frame, where the driver can draw it
  int details = 0;           // the table's detail flags: bit 0 detail 1, bit 1 detail 2, bit 2 detail 3
  bool exact = false;        // the rows of exact visibility, also with --technique
  bool errorRows = true;     // the table's rows timed with "Show errors" on
  bool errorFigures = true;  // every row's false and missed shares
  bool noErrorRows = false;
  float lightSize = 0;  // every row's "Light size:"
  int filter = 0;       // every row's "Filter:"
  bool soft = false;    // the soft rows: every filter of the map techniques at light sizes 0, 2 and 5
  // Every row's light directions, where given (as the snapshot tool takes them).
  bool setLight1 = false, setLight2 = false;
  vec3 light1{0, 0, 1}, light2{0, 0, 1};
};

Options parseOptions(int argc, char** argv);
