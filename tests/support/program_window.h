// The real program in its 900 x 750 window at the start-up settings, for the tests that
// work it with X events: q and Esc are counted in `quits` instead of ending the test,
// and window points are turned into the screen points xdotool moves the pointer to.
#pragma once

#include <gtest/gtest.h>

#include <GL/freeglut.h>

#include <string>

#include "app/window/display.h"
#include "app/harness/harness.h"
#include "app/settings/settings.h"
#include "app/window/view_input.h"
#include "glui/glui.h"
#include "tests/support/window_events.h"

namespace windowtest {

inline int quits = 0;
inline void countQuit() { ++quits; }

class programWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harnessStart(900, 750);
    viewQuit = countQuit;
    quits = 0;
    applySettings(SnapshotOptions());
    ASSERT_TRUE(resizeWindow(900, 750));
    drawFrames(2);
  }
  void TearDown() override { xdotool("mousemove 1270 1010"); }  // the pointer off the window

  // Screen point of a window point (x right, y down from the window's top).
  static std::string screen(int x, int y) {
    glutSetWindow(main_window);
    return std::to_string(glutGet(GLUT_WINDOW_X) + x) + " " + std::to_string(glutGet(GLUT_WINDOW_Y) + y);
  }
  static std::string inView(int dx = 0, int dy = 0) { return screen(view_w / 2 + dx, view_h / 2 + dy); }
  // A point of the panel (x right, y down from the panel's top), or a control's middle.
  static std::string onPanel(int x, int y) { return screen(x, view_h + y); }
  static std::string onPanel(const GLUI_Control* c) { return onPanel(c->x_abs + c->w / 2, c->y_abs + c->h / 2); }
};

}  // namespace windowtest
