// The window on a driver that cannot run exact visibility: OpenGL 2.1 without
// GL_EXT_transform_feedback (llvmpipe told so), which the program's start-up check
// still accepts. "Exact (ray cast)" and "Show errors" are there, greyed, ignore the
// pointer and the keys, and say in their tooltips what the driver lacks; every frame
// still draws.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/window/display.h"
#include "app/frame/error_view.h"
#include "app/exact/exact_support.h"
#include "app/harness/harness.h"
#include "app/window/panel.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "glui/glui.h"
#include "tests/support/program_window.h"
#include "tests/support/window_events.h"

namespace {

using windowtest::pumpFor;
using windowtest::pumpUntil;
using windowtest::xdotool;

const char* const lacks = "this OpenGL lacks transform feedback (OpenGL 3.0 or GL_EXT_transform_feedback)";

class ExactUnavailable : public ::testing::Test, protected windowtest::windowPoints {
 protected:
  static void SetUpTestSuite() {
    // Read by Mesa as the window's context is made.
    setenv("MESA_GL_VERSION_OVERRIDE", "2.1", 1);
    setenv("MESA_GLSL_VERSION_OVERRIDE", "120", 1);
    setenv("MESA_EXTENSION_OVERRIDE", "-GL_EXT_transform_feedback", 1);
    harnessStart(900, 750);
  }
  void SetUp() override {
    applySettings(SnapshotOptions());
    ASSERT_TRUE(resizeWindow(900, 750));
    drawFrames(2);
    ASSERT_FALSE(exactVisibilityAvailable()) << "the driver was not told to lack transform feedback";
  }
  void TearDown() override { xdotool("mousemove 1270 1010"); }

  // The brightest grey of a rectangle of the panel: its text's colour.
  static int brightest(int x, int y, int w, int h) {
    std::vector<unsigned char> rgba;
    int pw = 0, ph = 0;
    EXPECT_TRUE(glui->read_pixels(rgba, pw, ph));
    int most = 0;
    for (int py = std::max(y, 0); py < std::min(y + h, ph); py++)
      for (int px = std::max(x, 0); px < std::min(x + w, pw); px++) {
        // Rows of read_pixels run bottom-up.
        const unsigned char* p = &rgba[(size_t(ph - 1 - py) * pw + px) * 4];
        most = std::max(most, (p[0] + p[1] + p[2]) / 3);
      }
    return most;
  }
};

TEST_F(ExactUnavailable, ShowErrorsIsGreyedIgnoresClicksAndSaysWhy) {
  GLUI_Checkbox* box = panel.showErrors;
  EXPECT_FALSE(box->enabled());
  GLUI_Listbox* animate = panel.animate;
  EXPECT_LT(brightest(box->label_x, box->label_y, box->label_w, box->label_h),
            brightest(animate->label_x, animate->label_y, animate->label_w, animate->label_h) - 40)
      << "the box's label is not greyed beside \"Animate:\"";
  xdotool("mousemove " + onPanel(box) + " click 1");
  EXPECT_TRUE(pumpUntil([] { return glui->tooltip_shown().find(lacks) != std::string::npos; }))
      << glui->tooltip_shown();
  EXPECT_EQ(show_errors, 0);
  drawFrames(2);
  EXPECT_EQ(show_errors, 0);
}

// The greyed box's tooltip is opaque and undimmed, as the open lists are: over
// "Animate:", "Zoom:" or a ball, its box is the tooltip's own grey and its text white.
TEST_F(ExactUnavailable, TheGreyedBoxsTooltipHidesWhatLiesUnderIt) {
  GLUI_Checkbox* box = panel.showErrors;
  xdotool("mousemove " + onPanel(box));
  ASSERT_TRUE(pumpUntil([] { return glui->tooltip_shown().find(lacks) != std::string::npos; }))
      << glui->tooltip_shown();
  pumpFor(0.1);
  int tx, ty, tw, th;
  ASSERT_TRUE(glui->tooltip_rect(tx, ty, tw, th));
  std::vector<unsigned char> rgba;
  int pw = 0, ph = 0;
  ASSERT_TRUE(glui->read_pixels(rgba, pw, ph));
  ASSERT_TRUE(tx >= 0 && ty >= 0 && tx + tw <= pw && ty + th <= ph);
  // The ring between its border and its text (ImGui's 8 pixels of padding): ImGui's
  // dark tooltip grey, 0.08, whatever lies under it.
  const int grey = 20;
  int wrong = 0, ring = 0;
  for (int y = ty + 2; y < ty + th - 2; y++)
    for (int x = tx + 2; x < tx + tw - 2; x++) {
      if (x >= tx + 7 && x < tx + tw - 7 && y >= ty + 7 && y < ty + th - 7) continue;  // the text
      const unsigned char* p = &rgba[(size_t(ph - 1 - y) * pw + x) * 4];
      ++ring;
      wrong += std::abs(p[0] - grey) > 2 || std::abs(p[1] - grey) > 2 || std::abs(p[2] - grey) > 2;
    }
  EXPECT_GT(ring, 500);
  EXPECT_EQ(wrong, 0) << "the panel shows through the tooltip";
  EXPECT_GE(brightest(tx + 8, ty + 8, tw - 16, th - 16), 250) << "the tooltip's text is dimmed";
}

TEST_F(ExactUnavailable, ExactCannotBeChosenInCompare) {
  GLUI_Listbox* list = panel.compare;
  // The last entry lies below the open list's eight rows: the wheel brings it up.
  const std::string entry = openListAt(list, compareExact);
  ASSERT_FALSE(entry.empty());
  xdotool("mousemove " + entry + " click 1");
  EXPECT_TRUE(pumpUntil([] { return glui->tooltip_shown().find(lacks) != std::string::npos; }))
      << glui->tooltip_shown();
  EXPECT_EQ(compare_mode, 0);
  EXPECT_TRUE(list->is_open()) << "a click on the greyed entry closed the list";
  // The keys pass over it: Down to the end and Return take the last technique.
  std::string keys = "key --delay 40";
  for (int i = 0; i < compareExact + 2; i++) keys += " Down";
  xdotool(keys + " Return");
  EXPECT_TRUE(pumpUntil([] { return compare_mode == techniqueCount; })) << compare_mode;
  drawFrames(2);
  EXPECT_EQ(compare_mode, techniqueCount);
  compare_mode = 0;
  list->do_selection(0);
}

}  // namespace
