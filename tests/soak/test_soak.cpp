// The running program, pushed through every technique, detail box, map resolution and
// object type for thousands of animated frames, with the lights swept through the horizon
// and below, odd views, and the window resized down to a 3-D area without height and
// back. Every frame is checked for the technique contract and for non-finite matrices;
// after a full warm-up cycle the memory the process holds must stay flat, and at the end
// every technique must still draw the lit ground right.
//
// A GL error at one of the program's check points ends the process with its FATALITY
// line; the soak then adds one line naming the frame and the settings it was drawn with
// (also before a sanitizer report), so the failing case can be replayed.
//
// Frame counts come from the environment so the sanitizer run can soak longer than
// the everyday suite: SHADOWDEMO_SOAK_CYCLES (cycles after the warm-up one, default 1)
// and SHADOWDEMO_SOAK_FRAMES (frames per setting combination, default 1).
#include <GL/glew.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <malloc.h>
#include <unistd.h>

#include "app/window/display.h"
#include "app/frame/error_view.h"
#include "app/harness/harness.h"
#include "app/window/panel.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "app/scene/world.h"
#include "glui/glui.h"
#include "tests/support/scene_geometry.h"
#include "tests/support/technique_contract.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#include <sanitizer/lsan_interface.h>
// From the ASan runtime's allocator interface (GCC ships no header for it).
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#define SOAK_ASAN 1
#else
#define SOAK_ASAN 0
#endif

namespace {

int envCount(const char* name, int fallback, int lo, int hi) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  char* end = nullptr;
  long n = std::strtol(v, &end, 10);
  if (*end != '\0' || n < lo || n > hi) {
    std::fprintf(stderr, "%s=%s is not a whole number from %d to %d\n", name, v, lo, hi);
    std::exit(2);
  }
  return static_cast<int>(n);
}

// ---------------------------------------------------------------------------------
// What is being drawn, kept in fixed storage so that a signal handler or a sanitizer's
// death callback can print it.

char caseLine[640] = "soak: stopped before the first frame\n";

void printCase() {
  ssize_t unused = write(2, caseLine, std::strlen(caseLine));
  (void)unused;
}

extern "C" void onAbort(int) { printCase(); }  // abort() goes on to end the process

void installCaseReporter() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = onAbort;
  sa.sa_flags = SA_RESETHAND;
  sigaction(SIGABRT, &sa, nullptr);
#if SOAK_ASAN
  __sanitizer_set_death_callback(printCase);
#endif
}

// ---------------------------------------------------------------------------------
// Per-frame checks, run inside main_display with the frame finished.

struct FrameFaults {
  long contract = 0, nonFinite = 0;
  char firstContract[900] = "";
  char firstNonFinite[900] = "";
};
FrameFaults faults;

bool finite(const mat4& m) {
  for (int c = 0; c < 4; c++)
    for (int r = 0; r < 4; r++)
      if (!std::isfinite(m[c][r])) return false;
  return true;
}

bool finite(const vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }
bool finite(const Vector3d& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

const char* nonFiniteState() {
  const drawWorld& w = *mainObject;
  if (!finite(w.lightDir) || !finite(w.lightDir2)) return "light direction";
  if (!finite(w.lightFlatten) || !finite(w.lightFlatten2)) return "flattening matrix";
  if (!finite(w.modelMat) || !finite(w.viewMat) || !finite(w.persMat)) return "camera matrix";
  for (const drawObject& o : w.objects)
    if (!finite(o.center) || !finite(o.velocity) || !finite(o.angVel)) return "object motion";
  return nullptr;
}

void onFrame() {
  // The frame pass changes none of the contract's state after the technique returns,
  // so what main_display leaves is what the technique handed back.
  if (const char* why = techniqueContractBreak(); *why) {
    if (faults.contract++ == 0)
      std::snprintf(faults.firstContract, sizeof faults.firstContract, "%s in %s", why, caseLine);
  }
  if (const char* what = nonFiniteState()) {
    if (faults.nonFinite++ == 0)
      std::snprintf(faults.firstNonFinite, sizeof faults.firstNonFinite, "non-finite %s in %s", what, caseLine);
  }
}

// ---------------------------------------------------------------------------------
// Settings the soak walks through.

using scenetest::unit;

// Light 1 sweeps round while it sinks through the horizon to straight below and comes
// back up; the exact horizon (z = 0) is passed on the way down and on the way up.
vec3 light1At(long step) {
  static const double elevations[] = {90,  60,  35,  15, 5, 1,   0.3, 0,  -0.3, -5, -30, -60,
                                      -90, -60, -20, -1, 0, 0.5, 2,   10, 25,   45, 70,  85};
  const int n = sizeof elevations / sizeof elevations[0];
  double e = elevations[step % n] * M_PI / 180;
  double a = (step * 23 % 360) * M_PI / 180;
  if (elevations[step % n] == 0) return unit(std::cos(a), std::sin(a), 0);
  if (elevations[step % n] == -90) return vec3(0, 0, -1);
  if (elevations[step % n] == 90) return vec3(0, 0, 1);
  return unit(std::cos(e) * std::cos(a), std::cos(e) * std::sin(a), std::sin(e));
}

// Light 2 visits the awkward directions exactly: along the y axis both ways, along x,
// straight up and down, and low grazing ones, a few frames each.
vec3 light2At(long step) {
  static const vec3 dirs[] = {vec3(0, 0, 1),        vec3(0, 1, 0),      unit(0.3, 0.2, 0.9),   vec3(0, -1, 0),
                              unit(1, 0, 0.001),    vec3(1, 0, 0),      unit(-0.5, 0.4, -0.2), vec3(0, 0, -1),
                              unit(0.2, -0.7, 0.4), unit(0, 1, 0.0001), unit(-0.6, -0.6, 0.5)};
  const int n = sizeof dirs / sizeof dirs[0];
  return dirs[(step / 3) % n];
}

struct Camera {
  vec3 view;  // the View ball: image of +z
  float distance, zoom;
};
// From above, tilted, from the side, from below the ground; near and far.
const Camera cameras[] = {
    {vec3(0, 0, 1), 3.0f, 0.5f},  {unit(0.3, -0.4, 1), 2.0f, 0.8f}, {unit(0, -1, 0.05), 4.0f, 0.4f},
    {vec3(0, 0, -1), 3.0f, 0.5f}, {unit(1, 1, 1), 0.1f, 10.0f},     {unit(-0.2, 0.1, 1), 10.0f, 0.1f},
};

// The model ball: mostly still, sometimes tipped over.
const vec3 modelTilts[] = {vec3(0, 0, 1), unit(0.5, 0, 1), vec3(0, 1, 0)};

// A combination of the panel's settings, animated "Fast"; the lights and the camera
// are set per frame.
SnapshotOptions setting(int technique, int d1, int d2, int d3, int res, int type) {
  SnapshotOptions o;
  o.technique = technique;
  o.detail1 = d1;
  o.detail2 = d2;
  o.detail3 = d3;
  o.resolution = res;
  o.type = type;
  o.animate = 1;
  return o;
}

// Windows other than the small one the cycle mostly runs in. A height of 0 stands for
// "the panel's height minus 20" (no 3-D area), -1 for exactly the panel's height and -2
// for one pixel more than it.
struct Window {
  int width, height;
  int frames;
  int forceRes;  // -1: the cycle's resolution
  const char* why;
};
const Window specialWindows[] = {
    {900, 750, 2, -1, "full size"},
    {400, 0, 3, -1, "window lower than the panel"},
    {400, -1, 2, -1, "exactly the panel's height"},
    {900, 750, 1, -1, "full size again"},
    {400, -2, 2, -1, "a one-pixel 3-D area"},
    {400, 300, 3, 0, "small window with High maps"},
    {120, 700, 2, -1, "narrow window"},
    {1, 1, 2, -1, "one pixel"},
    {1, 600, 2, 0, "one pixel wide"},
};

long residentBytes() {
  long pages = 0, resident = 0;
  FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return -1;
  int got = std::fscanf(f, "%ld %ld", &pages, &resident);
  std::fclose(f);
  return got == 2 ? resident * sysconf(_SC_PAGESIZE) : -1;
}

class Soak {
 public:
  int panelH = 0;
  int smallW = 300, smallH = 0;
  long step = 0;     // advances the lights and the camera every frame
  long rssPeak = 0;  // the largest resident size seen at a technique's end in the last cycle

  void start() {
    SnapshotOptions o;
    o.width = 300;
    o.height = 400;
    renderSnapshot(o);
    panelH = glui->get_height();
    smallH = 260 + panelH;
    installCaseReporter();
    frameHooks hooks;
    hooks.beforeSwap = onFrame;
    setFrameHooks(hooks);
    resize(smallW, smallH);
  }

  int heightFor(int h) const {
    if (h == 0) return std::max(1, panelH - 20);
    if (h == -1) return panelH;
    if (h == -2) return panelH + 1;
    return h;
  }

  void resize(int w, int h) {
    if (resizeWindow(w, h)) return;
    std::snprintf(caseLine, sizeof caseLine, "soak: the window did not reach %d x %d\n", w, h);
    std::abort();
  }

  void apply(const SnapshotOptions& s) { applySettings(s); }

  // One frame through GLUT's own loop, with the lights and camera moved on first.
  void frame() {
    vec3 l1 = light1At(step), l2 = light2At(step);
    rotationTakingZTo(l1, &light1Mat[0].x);
    rotationTakingZTo(l2, &light2Mat[0].x);
    const Camera& cam = cameras[(step / 40) % (sizeof cameras / sizeof cameras[0])];
    rotationTakingZTo(cam.view, &gui_viewMat[0].x);
    cameraDist = cam.distance;
    cameraZoom = cam.zoom;
    rotationTakingZTo(modelTilts[(step / 150) % (sizeof modelTilts / sizeof modelTilts[0])], &gui_modelMat[0].x);
    std::snprintf(caseLine, sizeof caseLine,
                  "soak: frame %ld: technique \"%s\", details %d%d%d, resolution \"%s\", type \"%s\", compare \"%s\", "
                  "errors %d, "
                  "window %d x %d (3-D area %d x %d), light1 (%.4f, %.4f, %.4f), light2 (%.4f, %.4f, %.4f), "
                  "view (%.3f, %.3f, %.3f), distance %.2f, zoom %.2f\n",
                  framesDrawn() + 1, shadow_mode_names[shadow_mode], shadow_detail1, shadow_detail2, shadow_detail3,
                  shadowmap_res_names[shadowmap_res], model_mode_names[model_mode], compare_mode_names[compare_mode],
                  show_errors, view_w, win_h, view_w, view_h, l1.x, l1.y, l1.z, l2.x, l2.y, l2.z, cam.view.x,
                  cam.view.y, cam.view.z, cam.distance, cam.zoom);
    step++;
    drawFrames(1);
  }

  // Every technique x the eight detail combinations x three resolutions x four types,
  // framesPerCase frames each in the small window; then, per technique, the special
  // windows, stepping through the details and types on the way; then "Show errors",
  // "Exact (ray cast)" compared, and both.
  void cycle(int framesPerCase) {
    step = 0;  // every cycle draws the same poses: after the first, nothing new is met
    rssPeak = 0;
    for (int t = 0; t < techniqueCount; t++) {
      resize(smallW, smallH);
      for (int type = 0; type < 4; type++)
        for (int res = 0; res < 3; res++)
          for (int d = 0; d < 8; d++) {
            apply(setting(t, d & 1, (d >> 1) & 1, (d >> 2) & 1, res, type));
            for (int f = 0; f < framesPerCase; f++) frame();
          }
      int k = 0;
      for (const Window& win : specialWindows) {
        resize(win.width, heightFor(win.height));
        for (int f = 0; f < win.frames; f++, k++) {
          int d = (k * 3 + t) % 8;
          apply(setting(t, d & 1, (d >> 1) & 1, (d >> 2) & 1, win.forceRes >= 0 ? win.forceRes : k % 3, (k + t) % 4));
          frame();
        }
      }
      // The error view, alone and beside "Exact (ray cast)", a few frames each.
      resize(smallW, smallH);
      for (int e = 0; e < 3; e++) {
        SnapshotOptions o = setting(t, e & 1, 0, (e >> 1) & 1, e, (e + t) % 4);
        o.errors = e != 1;
        o.compare = e == 0 ? 0 : compareExact;
        apply(o);
        frame();
      }
      rssPeak = std::max(rssPeak, residentBytes());
    }
    resize(smallW, smallH);
  }
};

// Bytes the whole process (our code, Mesa, X11) holds in live heap blocks: ASan's count
// (its quarantine of freed blocks left out), or glibc's over all arenas.
long liveHeapBytes() {
#if SOAK_ASAN
  return static_cast<long>(__sanitizer_get_current_allocated_bytes());
#else
  struct mallinfo2 m = mallinfo2();
  return static_cast<long>(m.uordblks + m.hblkhd);
#endif
}

const double MiB = 1024.0 * 1024.0;

// After the warm-up cycle every texture, framebuffer, program and llvmpipe shader
// variant the cycle needs exists, and every cycle draws the same poses, so later cycles
// make nothing new: the live heap is the measure of "flat". It still swings by up to a
// MB between samples (Mesa's buffer pools), and Mesa keeps about 1 KB each time the
// shadow maps remake their depth textures for a new resolution after sampling them
// (some 60 times a cycle); 2 MB covers that over the script's cycles, while a map made
// per frame (a 512 x 512 depth map is 1 MB) or a block kept per frame passes it within
// a cycle.
//
// The resident size is checked too, loosely: llvmpipe's scene and tile pools and the
// X shared-memory images of the resized window settle at an unpredictable cycle, so the
// peak steps up once by up to 40 MB, sometimes only after the warm-up.
const double rssToleranceMiB = 64;
const double liveHeapToleranceMiB = 2;

// ---------------------------------------------------------------------------------
// The ground's lit grey under both lights straight overhead.
const double kLitGround = 0.6 * (0.1 + 0.4 + 0.4);

// A ground point whose view from straight above meets no object and no object's shadow
// from overhead lights: clear of every object's footprint and of where the camera's
// perspective shows the object (its top lifted toward the eye), with room to spare.
bool clearGround(double x, double y) {
  for (const drawObject& o : mainObject->objects) {
    double reach = 2 * o.radius + 0.05;  // a teapot's spout reaches 1.7 radii out
    double top = std::min(o.center.z + 2 * o.radius, 3.5);
    double lift = 3.7 / (3.7 - top);
    double ax = 0.5 + (o.center.x - 0.5) * lift, ay = 0.5 + (o.center.y - 0.5) * lift;
    // The object may show anywhere between its footprint and its lifted image.
    for (double f = 0; f <= 1.0001; f += 0.125) {
      double cx = o.center.x + (ax - o.center.x) * f, cy = o.center.y + (ay - o.center.y) * f;
      double r = reach * (1 + (lift - 1) * f);
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) < r * r) return false;
    }
  }
  return true;
}

}  // namespace

// A GL error raised in the middle of the soak ends the process with the program's
// FATALITY line and the soak's line naming the frame, which ctest reports as a failure.
TEST(SoakDeathTest, GlErrorEndsTheRunAndNamesTheFrame) {
  // Set here, not in a static initialiser: gtest's own flag initialiser may run later
  // and put the default back.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        Soak soak;
        soak.start();
        soak.apply(setting(5, 1, 0, 0, 1, 2));
        soak.frame();
        glEnable(GL_TEXTURE_2D + 0x7777);  // GL_INVALID_ENUM, pending for the next frame
        soak.frame();
      },
      testing::KilledBySignal(SIGABRT),
      "(^|\n)FATALITY: OpenGL Error in Entering display routine: invalid enumerant\n"
      "soak: frame [0-9]+: technique \"Shadow Maps\", details 100, resolution \"Med\", type \"Torus\", compare \"Off\", errors 0, "
      "window 300 x [0-9]+ "
      "\\(3-D area 300 x 260\\), light1 [^\n]*\n");
}

TEST(Soak, EveryTechniqueOptionResolutionAndTypeStaysCleanAndFlat) {
  const int cycles = envCount("SHADOWDEMO_SOAK_CYCLES", 1, 1, 1000);
  const int framesPerCase = envCount("SHADOWDEMO_SOAK_FRAMES", 1, 1, 1000);
  Soak soak;
  soak.start();

  auto report = [](const char* what, double seconds, long rssPeak, long heap) {
    std::printf("%s: %ld frames so far, %.1f s, resident peak %.1f MiB", what, framesDrawn(), seconds, rssPeak / MiB);
    if (heap >= 0) std::printf(", live heap %.2f MiB", heap / MiB);
    std::printf("\n");
    std::fflush(stdout);
  };
  auto clock = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };

  // The resident size is compared by its peak over a cycle (sampled at each technique's
  // end): glibc hands large freed blocks straight back to the system and takes them again,
  // so a single sample swings by tens of MB, while a leak lifts every later peak.
  double t0 = clock();
  soak.cycle(framesPerCase);  // warm-up: everything made lazily gets made here
  long rss0 = soak.rssPeak, heap0 = liveHeapBytes(), frames0 = framesDrawn();
  report("warm-up cycle", clock() - t0, rss0, heap0);
  long rss1 = 0, heapMax = heap0;
  for (int c = 0; c < cycles; c++) {
    double t = clock();
    soak.cycle(framesPerCase);
    long heap = liveHeapBytes();
    rss1 = std::max(rss1, soak.rssPeak);
    heapMax = std::max(heapMax, heap);
    char what[32];
    std::snprintf(what, sizeof what, "cycle %d", c + 1);
    report(what, clock() - t, soak.rssPeak, heap);
  }
  long heap1 = liveHeapBytes();
  EXPECT_GE(framesDrawn() - frames0, 700L * cycles);

  EXPECT_EQ(faults.contract, 0) << faults.contract
                                << " frames broke the state contract; the first: " << faults.firstContract;
  EXPECT_EQ(faults.nonFinite, 0) << faults.nonFinite
                                 << " frames had non-finite state; the first: " << faults.firstNonFinite;

  EXPECT_LE((heap1 - heap0) / MiB, liveHeapToleranceMiB)
      << "live heap grew from " << heap0 / MiB << " to " << heap1 / MiB << " MiB (peak " << heapMax / MiB << ")";
#if !SOAK_ASAN
  // ASan keeps freed blocks in quarantine and its allocator keeps their pages, so the
  // resident size says nothing there.
  EXPECT_LE((rss1 - rss0) / MiB, rssToleranceMiB)
      << "resident peak grew from " << rss0 / MiB << " MiB in the warm-up cycle to " << rss1 / MiB << " MiB";
#endif

  // Afterwards every technique still draws the lit scene as the geometry says: a ground
  // pixel clear of every object and shadow, both lights overhead, at 0.9 of the grey.
  for (int t = 0; t < techniqueCount; t++) {
    SnapshotOptions o;
    o.technique = t;
    o.width = 300;
    o.height = soak.smallH;
    SnapshotImage img = renderSnapshot(o);
    ASSERT_EQ(img.width, 300);
    ASSERT_EQ(img.height, 260);
    int checked = 0;
    for (double y = -0.8; y <= 1.8 && checked < 3; y += 0.05)
      for (double x = -0.8; x <= 1.8 && checked < 3; x += 0.05) {
        if (!clearGround(x, y)) continue;
        int px = 0, py = 0;
        if (!scenetest::DefaultCamera{img.width, img.height}.pixelInside(Vector3d(x, y, 0), px, py)) continue;
        for (int c = 0; c < 3; c++)
          EXPECT_NEAR(img.at(px, py, c), kLitGround, 2.5 / 255)
              << shadow_mode_names[t] << ": ground at (" << x << ", " << y << "), pixel (" << px << ", " << py
              << "), channel " << c;
        checked++;
      }
    EXPECT_EQ(checked, 3) << shadow_mode_names[t] << ": no clear ground in view";
  }

#if SOAK_ASAN
  // The process's one leak check, made now rather than at exit: the GL driver is still
  // loaded, so its frames have names (for the suppressions of leaks inside it), and the
  // program's objects that live until the end are still held. A leak ends the process
  // with LeakSanitizer's report.
  std::snprintf(caseLine, sizeof caseLine, "soak: leaks found after %ld frames\n", framesDrawn());
  __lsan_do_leak_check();
#endif
}
