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

// Screen points of the program's window, its 3-D view and its panel, for xdotool.
struct windowPoints {
  // Screen point of a window point (x right, y down from the window's top).
  static std::string screen(int x, int y) {
    glutSetWindow(main_window);
    return std::to_string(glutGet(GLUT_WINDOW_X) + x) + " " + std::to_string(glutGet(GLUT_WINDOW_Y) + y);
  }
  static std::string inView(int dx = 0, int dy = 0) { return screen(view_w / 2 + dx, view_h / 2 + dy); }
  // A point of the panel (x right, y down from the panel's top), or a control's middle.
  static std::string onPanel(int x, int y) { return screen(x, view_h + y); }
  static std::string onPanel(const GLUI_Control* c) { return onPanel(c->x_abs + c->w / 2, c->y_abs + c->h / 2); }

  // A point of the panel that lies on no control, as near its top right as there is one
  // (left of the scroll bar, if any).
  static std::string bareSpotOnPanel() {
    const int right = glui->get_width() - glui->scroll_bar_width();
    for (int y = 2; y < glui->get_height(); y += 2)
      for (int x = right - 3; x > 1; x -= 2) {
        bool onControl = false;
        for (const GLUI_Control* c : glui->controls()) {
          if (dynamic_cast<const GLUI_Column*>(c)) continue;  // the whole height of its column
          onControl = onControl || (x >= c->x_abs - 3 && x < c->x_abs + c->w + 3 && y >= c->y_abs - 3 &&
                                    y < c->y_abs + c->h + 3);
        }
        if (!onControl) return onPanel(x, y);
      }
    ADD_FAILURE() << "every point of the panel lies on a control";
    return onPanel(0, 0);
  }

  // Opens the list with a click and, for an entry past the eight the open list shows at a
  // time, turns the wheel over it; the entry's middle on the screen, or "" (a failure) if
  // it is not in view.
  static std::string openListAt(GLUI_Listbox* list, int item) {
    xdotool("mousemove " + onPanel(list) + " click 1");
    int x = 0, y = 0, w = 0, h = 0;
    if (!pumpUntil([&] { return list->item_rect(0, x, y, w, h); })) {
      ADD_FAILURE() << "the list did not open";
      return "";
    }
    pumpFor(0.2);  // the list finds its place
    list->item_rect(0, x, y, w, h);
    const std::string overList = onPanel(x + w / 2, y + h / 2);
    if (item >= 8) {  // below the first eight: four turns bring the last ones wholly into view
      xdotool("mousemove " + overList + " click --repeat 4 --delay 50 5");
      pumpFor(0.3);  // the list comes to rest
    }
    if (!list->item_rect(item, x, y, w, h)) {
      ADD_FAILURE() << "the wheel did not bring entry " << item << " into view";
      return "";
    }
    return onPanel(x + w / 2, y + h / 2);
  }
};

class programWindowTest : public ::testing::Test, protected windowPoints {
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
};

}  // namespace windowtest
