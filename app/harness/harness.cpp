// The real window, panel and display callback, driven through GLUT's own loop, with
// the finished frame read from the back buffer before it is swapped.
#include "app/harness/harness.h"

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app/scene/back_buffer.h"
#include "app/window/display.h"
#include "app/frame/error_view.h"
#include "app/exact/exact_visibility.h"
#include "app/exact/view_buffers.h"
#include "app/harness/tool_end.h"
#include "app/window/panel.h"
#include "app/settings/settings.h"
#include "app/window/startup.h"
#include "app/settings/technique_table.h"
#include "app/window/help_card.h"
#include "glui/arcball.h"
#include "glui/glui.h"

namespace {

frameHooks hooks;
long framesEver = 0;  // frames the process has finished, by anyone's request

// Where the frame being drawn is read back to, if anywhere.
SnapshotImage* captureInto = nullptr;
bool captureWindow = false;
long captureFrame = -1;  // the value of framesEver during the frame to read

void beforeSwap() {
  if (hooks.beforeSwap) hooks.beforeSwap();
  if (captureInto && framesEver == captureFrame) {
    *captureInto = readFrame(captureWindow);
    captureInto = nullptr;
  }
}

void display() {
  if (hooks.begin) hooks.begin();
  main_display();
  framesEver++;
  if (hooks.end) hooks.end();
}

void pause() { std::this_thread::sleep_for(std::chrono::microseconds(200)); }

}  // namespace

void setFrameHooks(const frameHooks& h) { hooks = h; }

long framesDrawn() { return framesEver; }

void harnessStart(int width, int height) {
  static bool started = false;
  if (started) return;
  started = true;
  if (main_window == 0) {
    static int argc = 1;
    static char* argv[] = {program_invocation_short_name, nullptr};
    demo_start(&argc, argv, width, height);
  }
  glutSetWindow(main_window);
  glutDisplayFunc(display);
  endOnWindowClose();
  before_swap_hook = beforeSwap;
  drawFrames(1);
}

void applySettings(const SnapshotOptions& opts) {
  shadow_mode = opts.technique;
  shadow_detail1 = opts.detail1;
  shadow_detail2 = opts.detail2;
  shadow_detail3 = opts.detail3;
  shadowmap_res = opts.resolution;
  model_mode = opts.type;
  model_anim = opts.animate;
  compare_mode = opts.compare;
  compare_res = opts.compareResolution;
  show_errors = opts.errors ? 1 : 0;
  light_size = opts.lightSize;
  shadow_filter = opts.filter;
  setHelpCardShown(false);  // pictures never show the help card
  cameraDist = opts.distance;
  cameraZoom = opts.zoom;
  gui_modelMat = mat4(1.0);
  auto ball = [](mat4& m, bool set, const vec3& dir) {
    if (set)
      rotationTakingZTo(dir, &m[0].x);
    else
      m = mat4(1.0);
  };
  ball(gui_viewMat, opts.setView, opts.view);
  ball(light1Mat, opts.setLight1, opts.light1);
  ball(light2Mat, opts.setLight2, opts.light2);
}

bool resizeWindow(int width, int height) {
  glutSetWindow(main_window);
  if (glutGet(GLUT_WINDOW_WIDTH) != width || glutGet(GLUT_WINDOW_HEIGHT) != height) glutReshapeWindow(width, height);
  // The panel's subwindow draws nothing where it lies below the screen: keep the
  // window's bottom edge, where the panel is docked, on it. A window taller than the
  // screen then reaches above the screen's top, where the 3-D view still draws in full;
  // one that fits is brought back down from there.
  const int screenH = glutGet(GLUT_SCREEN_HEIGHT);
  const int x = glutGet(GLUT_WINDOW_X), y = glutGet(GLUT_WINDOW_Y);
  if (y + height > screenH)
    glutPositionWindow(x, screenH - height);
  else if (y < 0)
    glutPositionWindow(x, 0);
  // At least two rounds of events: the panel's own reshape follows the window's.
  for (int i = 0; i < 25000; i++) {
    glutMainLoopEvent();
    int expectView = height - glui->get_height();
    if (expectView < 0) expectView = 0;
    if (i >= 2 && win_h == height && view_w == width && view_h == expectView) return true;
    pause();
  }
  return false;
}

std::string wholeWindowProblem() {
  glutSetWindow(main_window);
  const int height = glutGet(GLUT_WINDOW_HEIGHT), width = glutGet(GLUT_WINDOW_WIDTH);
  const int bottom = glutGet(GLUT_WINDOW_Y) + height, screenH = glutGet(GLUT_SCREEN_HEIGHT);
  char why[160] = "";
  GLint dims[2] = {0, 0};
  glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
  if (width > dims[0] || height > dims[1])
    std::snprintf(why, sizeof why, "the GL draws at most %d x %d pixels", dims[0], dims[1]);
  else if (bottom > screenH)
    std::snprintf(why, sizeof why,
                  "the window's bottom edge, and the panel, cannot be kept on the %d-pixel-high screen", screenH);
  return why;
}

void drawFrames(int n, SnapshotImage* last, bool window) {
  long target = framesEver + n;
  if (last) {
    captureInto = last;
    captureWindow = window;
    captureFrame = target - 1;
  }
  glutSetWindow(main_window);
  // The panel's subwindow draws nothing where another window covers it.
  if (last && window) glutPopWindow();
  glutPostRedisplay();
  for (int idle = 0; framesEver < target;) {
    long before = framesEver;
    glutMainLoopEvent();
    if (framesEver != before) {
      idle = 0;
    } else if (++idle > 200) {
      // A window that GLUT will not draw (not mapped) still gets its frames.
      glutSetWindow(main_window);
      display();
    } else {
      pause();
    }
  }
  captureInto = nullptr;

  if (last && window && last->width > 0 && last->height > 0) {
    pastePanel(last->rgba.data(), last->width, last->height);
    glutSetWindow(main_window);
  }
}

SnapshotImage readFrame(bool window) {
  GLint x = 0, y = 0, w = 0, h = 0;
  if (window) {
    w = glutGet(GLUT_WINDOW_WIDTH);
    h = glutGet(GLUT_WINDOW_HEIGHT);
  } else {
    GLint vp[4];
    glGetIntegerv(GL_VIEWPORT, vp);
    x = vp[0], y = vp[1], w = vp[2], h = vp[3];
  }
  SnapshotImage img;
  img.width = w;
  img.height = h;
  fitSize(img.rgba, static_cast<size_t>(std::max(w, 0)) * std::max(h, 0) * 4, "the picture's pixels");
  readBackBuffer(x, y, w, h, img.rgba.data());
  return img;
}

SnapshotImage renderSnapshot(const SnapshotOptions& opts) {
  if (opts.technique < 0 || opts.technique >= techniqueCount) {
    std::fprintf(stderr, "renderSnapshot: technique %d is not one of 0 to %d\n", opts.technique, techniqueCount - 1);
    std::abort();
  }
  harnessStart(opts.width, opts.height);

  // Nothing moves while the window settles, and any frame GLUT draws meanwhile is
  // of the technique asked for.
  model_anim = 0;
  shadow_mode = opts.technique;
  if (!resizeWindow(opts.width, opts.height)) {
    std::fprintf(stderr, "%s: the window did not reach %d x %d\n", program_invocation_short_name, opts.width,
                 opts.height);
    std::exit(1);
  }
  applySettings(opts);
  SnapshotImage img;
  if (opts.lightSize > 0 && (opts.errors || opts.compare == compareExact)) {
    // The exact penumbra refined to its full count of rays, whatever the frames: the
    // scene holds still after the frames asked for while the rays are added.
    if (opts.frames > 1) drawFrames(opts.frames - 1);
    model_anim = 0;
    for (int i = 0; i <= exactRaysTarget / exactRaysLeast; i++) {
      drawFrames(1);
      if (exactVisibilityStats().held >= exactRaysTarget) break;
    }
    drawFrames(1, &img, opts.window);
    return img;
  }
  drawFrames(opts.frames, &img, opts.window);
  return img;
}

void rotationTakingZTo(const vec3& dir, float m[16]) {
  const double z[3] = {0, 0, 1}, d[3] = {dir.x, dir.y, dir.z};
  double R[3][3];  // R[row][col]; the identity for a zero or non-finite dir
  arcball::rotation_taking(z, d, R);
  for (int col = 0; col < 4; col++)
    for (int row = 0; row < 4; row++)
      m[col * 4 + row] = (row < 3 && col < 3) ? float(R[row][col]) : (row == col ? 1.0f : 0.0f);
}
