// Renders frames of the real program and hands back the picture: used by the
// snapshot tool, the tests that draw, and the benchmark.
#pragma once

#include <string>
#include <vector>

#include "vexl/vec4.h"

struct SnapshotOptions {
  int technique = 4;       // index into shadow_mode_names
  int detail1 = 0, detail2 = 0, detail3 = 0;
  int resolution = 0;      // shadowmap_res
  int type = 0;            // model_mode
  int animate = 0;         // model_anim
  int frames = 1;          // frames drawn; the picture is the last one
  int width = 900, height = 750;   // window size
  float distance = 3.0f, zoom = 0.5f;
  bool setLight1 = false, setLight2 = false, setView = false;
  vec3 light1{0, 0, 1}, light2{0, 0, 1}, view{0, 0, 1};  // ball directions (images of +z)
  bool window = false;     // whole window with the panel, not just the 3-D area
  std::string out = "snapshot.png";
  bool help = false;       // --help: print snapshotUsage() and draw nothing
};

// RGBA bytes, rows bottom-up (GL order).
struct SnapshotImage {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  // Channel c (0..3) of pixel (x, y), x from the left, y from the bottom, in [0, 1].
  float at(int x, int y, int c) const { return rgba[(static_cast<size_t>(y) * width + x) * 4 + c] / 255.0f; }
};

// Parses the tool's command line (argv[0] is skipped). On a bad option or value,
// returns false with one line naming it in `error`.
bool parseSnapshotArgs(int argc, char** argv, SnapshotOptions& opts, std::string& error);
// The tool's --help text.
const char* snapshotUsage();

// Starts the program once per process (first call), resizes the window to the
// options' size, sets the panel's settings from the options, draws opts.frames frames
// through the real display callback and returns the last one: the 3-D area (the
// viewport), or with opts.window the whole window with the panel in place. A window
// no taller than the panel gives an empty picture (width or height 0).
// Every setting the options name is set on every call; the scene is not reset.
SnapshotImage renderSnapshot(const SnapshotOptions& opts);

// Writes the picture as a PNG (top row first). Returns false if the file cannot be written.
bool writeSnapshotPng(const SnapshotImage& img, const std::string& path);

// The rotation (column-major 4x4, as the panel's rotation balls hold it) that takes
// +z to the unit vector along dir by the shortest arc.
void rotationTakingZTo(const vec3& dir, float m[16]);
