// Drives the real program without a user: the window, the panel and the display
// callback of the demo, with the panel's settings set from one record. The snapshot
// tool, the benchmark and the tests that draw all go through here.
#pragma once

#include <string>
#include <vector>

#include "vexl/vec4.h"

// Everything a tool or test sets before drawing: the panel's settings, the window's
// size, how many frames to draw and what to read back.
struct SnapshotOptions {
  int technique = 4;  // index into shadow_mode_names
  int detail1 = 0, detail2 = 0, detail3 = 0;
  int resolution = 0;             // shadowmap_res
  int type = 0;                   // model_mode
  int animate = 0;                // model_anim
  int frames = 1;                 // frames drawn; the picture is the last one
  int width = 900, height = 750;  // window size
  float distance = 3.0f, zoom = 0.5f;
  bool setLight1 = false, setLight2 = false, setView = false;
  vec3 light1{0, 0, 1}, light2{0, 0, 1}, view{0, 0, 1};  // ball directions (images of +z)
  bool window = false;                                   // whole window with the panel, not just the 3-D area
  int compare = 0;                                       // compare_mode: 0 "Off", else 1 + the right half's technique
  int compareResolution = 0;                             // compare_res
  bool errors = false;                                   // "Show errors"
  float lightSize = 0.0f;                                // light_size, degrees
  int filter = 0;                                        // shadow_filter
};

// RGBA bytes, rows bottom-up (GL order).
struct SnapshotImage {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
  // Channel c (0..3) of pixel (x, y), x from the left, y from the bottom, in [0, 1].
  float at(int x, int y, int c) const { return rgba[(static_cast<size_t>(y) * width + x) * 4 + c] / 255.0f; }
};

// Called around every frame the program draws while the harness runs it (through
// GLUT's loop or directly): `begin` before main_display, `beforeSwap` with the frame
// finished in the back buffer, `end` after the swap. Any of them may be null.
struct frameHooks {
  void (*begin)() = nullptr;
  void (*beforeSwap)() = nullptr;
  void (*end)() = nullptr;
};
void setFrameHooks(const frameHooks& hooks);

// Starts the program once per process, as the demo starts (demo_start), in a window
// of the given size, and draws its first frame with the start-up settings as a user
// sees it ("Shadow Volumes" relabels the detail boxes at once). From then on a close of
// the window ends the process with one line and exit status 1 (app/tool_end.h). Later
// calls do nothing; a caller may also have started the program itself.
void harnessStart(int width = 900, int height = 750);

// Copies the record's panel settings into the panel's globals: every one of them, so
// a setting the record leaves at its default goes back to the start-up value. The
// Model ball goes back to the identity.
void applySettings(const SnapshotOptions& opts);

// Resizes the main window and handles GLUT's events until it has that size and the
// panel is docked in it. False if it never gets there.
[[nodiscard]] bool resizeWindow(int width, int height);

// Draws n frames through GLUT's own loop (the frame pass asks for the next one each
// time); a window that GLUT will not draw still gets its frames. With `last`, the last
// frame is read back into it (see readFrame).
void drawFrames(int n, SnapshotImage* last = nullptr, bool window = false);

// The finished frame in the main window's back buffer: the 3-D area (the viewport),
// or with `window` the whole window. Call it with the frame finished and not yet
// swapped (from a beforeSwap hook); drawFrames adds the panel to a whole-window picture.
SnapshotImage readFrame(bool window);

// Why a picture of the whole window at its present size would not show the window as
// it looks on a screen large enough for it; empty when it would.
std::string wholeWindowProblem();

// Frames finished since the program started, by anyone's request.
long framesDrawn();

// The usual sequence: start (first call), resize to the record's size with nothing
// moving and the asked-for technique selected, apply the settings, draw opts.frames
// frames and return the last. A window no taller than the panel gives an empty
// picture (width or height 0). Every setting the record names is set on every call;
// the scene is not reset.
SnapshotImage renderSnapshot(const SnapshotOptions& opts);

// The rotation (column-major 4x4, as the panel's rotation balls hold it) that takes
// +z to the unit vector along dir by the shortest arc.
void rotationTakingZTo(const vec3& dir, float m[16]);
