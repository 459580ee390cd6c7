// The split view: two techniques on one frame. Each half must be, pixel for pixel, the
// same half of that technique's own picture, the divider aside.
#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/harness/harness.h"
#include "app/window/panel.h"
#include "app/settings/settings.h"
#include "app/frame/split_view.h"
#include "glui/glui.h"
#include "tests/support/scene_geometry.h"

namespace {

enum { kNone, kDecal, kProjected, kProjectedStencil, kVolumes, kMaps, kPenumbra };
enum { kHigh, kMed, kLow };

using scenetest::unit;

// Two lights well off the vertical, so that every technique's shadows are long and
// reach across the middle of the picture.
SnapshotOptions oblique(int technique) {
  SnapshotOptions o;
  o.technique = technique;
  o.setLight1 = o.setLight2 = true;
  o.light1 = unit(0.6, 0.3, 0.75);
  o.light2 = unit(-0.5, 0.45, 0.7);
  return o;
}

SnapshotImage split(SnapshotOptions left, int compared, int comparedRes) {
  left.compare = compared + 1;
  left.compareResolution = comparedRes;
  return renderSnapshot(left);
}

// The first pixel in columns [x0, x1) where a and b differ, or "" when none does.
std::string firstDifference(const SnapshotImage& a, const SnapshotImage& b, int x0, int x1) {
  if (a.width != b.width || a.height != b.height) return "sizes differ";
  for (int y = 0; y < a.height; y++)
    for (int x = x0; x < x1; x++)
      for (int c = 0; c < 4; c++)
        if (a.rgba[(size_t(y) * a.width + x) * 4 + c] != b.rgba[(size_t(y) * b.width + x) * 4 + c]) {
          char buf[96];
          std::snprintf(buf, sizeof buf, "pixel (%d, %d) channel %d: %d against %d", x, y, c,
                        a.rgba[(size_t(y) * a.width + x) * 4 + c], b.rgba[(size_t(y) * b.width + x) * 4 + c]);
          return buf;
        }
  return "";
}

struct SplitCase {
  const char* what;
  int left, d1, d2, d3, res;  // the "Shadows:" side with its panel settings
  int right, rightRes;        // the compared side
  int type = 0;
};

TEST(SplitView, EachHalfIsThatHalfOfTheTechniquesOwnPicture) {
  const SplitCase cases[] = {
      {"maps High against Low", kMaps, 0, 0, 0, kHigh, kMaps, kLow},
      {"penumbra Med against maps High", kPenumbra, 0, 0, 0, kMed, kMaps, kHigh},
      {"volumes against penumbra Low", kVolumes, 0, 0, 0, kHigh, kPenumbra, kLow},
      {"shown volumes against plain volumes", kVolumes, 1, 1, 0, kHigh, kVolumes, kHigh},
      {"light-source view against volumes", kMaps, 0, 1, 0, kHigh, kVolumes, kHigh},
      {"map coordinates against maps", kMaps, 0, 0, 1, kHigh, kMaps, kMed},
      {"shadow-map surface against none", kMaps, 1, 0, 0, kMed, kNone, kHigh},
      {"shadow-map surface at High against penumbra", kMaps, 1, 0, 0, kHigh, kPenumbra, kHigh, 2},
      {"double shadows against decal", kProjectedStencil, 1, 0, 0, kHigh, kDecal, kHigh},
      {"decal centre lines against projected", kDecal, 1, 0, 0, kHigh, kProjected, kHigh, 1},
      {"none against stencil projection", kNone, 0, 0, 0, kHigh, kProjectedStencil, kHigh, 2},
  };
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.what);
    SnapshotOptions left = oblique(c.left);
    left.detail1 = c.d1;
    left.detail2 = c.d2;
    left.detail3 = c.d3;
    left.resolution = c.res;
    left.type = c.type;
    SnapshotOptions right = oblique(c.right);
    right.resolution = c.rightRes;
    right.type = c.type;

    SnapshotImage both = split(left, c.right, c.rightRes);
    SnapshotImage leftOwn = renderSnapshot(left);
    SnapshotImage rightOwn = renderSnapshot(right);
    ASSERT_GT(both.width, 2);
    const int mid = splitViewLeftWidth(both.width);
    EXPECT_EQ(firstDifference(both, leftOwn, 0, mid - 1), "") << "left half";
    EXPECT_EQ(firstDifference(both, rightOwn, mid + 1, both.width), "") << "right half";
    // The halves really differ from each other's technique where it matters.
    EXPECT_NE(firstDifference(leftOwn, rightOwn, 0, both.width), "");
  }
}

TEST(SplitView, DividerMarksTheMiddleAndThePanelKeepsTheLeftTechniquesLabels) {
  SnapshotOptions left = oblique(kMaps);
  left.detail1 = 1;
  SnapshotImage img = split(left, kVolumes, kHigh);
  const int mid = splitViewLeftWidth(img.width);
  for (int y : {0, img.height / 2, img.height - 1})
    for (int x : {mid - 1, mid})
      for (int c = 0; c < 3; c++) EXPECT_NEAR(img.at(x, y, c), 0.9, 1.0 / 255) << x << "," << y;
  EXPECT_STREQ(check_detail1->get_name(), "Show shadow map");
  EXPECT_STREQ(check_detail2->get_name(), "Show light-source view");
  EXPECT_STREQ(check_detail3->get_name(), "Show shadow-map coordinates");
  // The compared side drew with its flags clear, and the panel's are as they were.
  EXPECT_EQ(shadow_detail1, 1);
  EXPECT_EQ(shadowmap_res, kHigh);
  EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST(SplitView, ACompareValueBeyondTheListDrawsTheWholePicture) {
  SnapshotOptions o = oblique(kVolumes);
  SnapshotImage own = renderSnapshot(o);
  for (int bad : {compareExact + 1, -1, 1000}) {
    o.compare = bad;
    EXPECT_EQ(firstDifference(renderSnapshot(o), own, 0, own.width), "") << "compare " << bad;
  }
}

TEST(SplitView, CompareListsSitBelowTheFirstColumnWithoutMovingIt) {
  SnapshotOptions o;
  renderSnapshot(o);
  // The controls' rectangles are those of the last panel frame: draw one.
  std::vector<unsigned char> pane;
  int pw = 0, ph = 0;
  ASSERT_TRUE(glui->read_pixels(pane, pw, ph));
  ASSERT_NE(panel.compare, nullptr);
  ASSERT_NE(panel.compareResolution, nullptr);
  EXPECT_EQ(panel.compare->item_count(), 9);
  EXPECT_STREQ(panel.compare->curr_text(), "Off");
  EXPECT_EQ(panel.compareResolution->item_count(), 3);
  // Same column, same box edge as "Shadows:": the first column's labels are no wider.
  EXPECT_EQ(panel.compare->x_abs, panel.shadows->x_abs);
  EXPECT_EQ(panel.compareResolution->x_abs, panel.resolution->x_abs);
  EXPECT_GT(panel.compare->y_abs, panel.resolution->y_abs);
  EXPECT_GT(panel.compareResolution->y_abs, panel.compare->y_abs);
  // Another column (the light balls') stays the tallest, so the panel is as high as
  // before: the panel's content reaches further down than the first column plus
  // ImGui's window padding (8).
  EXPECT_LT(panel.compareResolution->y_abs + panel.compareResolution->h + 8, glui->content_height());
}

}  // namespace
