// The panel at its edges, worked with real X events (xdotool) in the program's window and
// read back from the panel and the picture: the cost column's rows inside the window and
// without gaps, tooltips readable in small windows and opaque, the wheel outside an open
// list or a field being edited, what a field reads as a number, and input that shows in
// the very next frame.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/window/cost_line.h"
#include "app/window/display.h"
#include "app/harness/harness.h"
#include "app/window/panel.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "app/window/view_input.h"
#include "glui/glui.h"
#include "tests/support/program_window.h"
#include "tests/support/window_events.h"

namespace {

using windowtest::pumpFor;
using windowtest::pumpUntil;
using windowtest::seconds;
using windowtest::xdotool;

// The grey of the panel's own background and of a tooltip's (ImGui's dark style: the
// window 0.06 at 0.94 over the clear colour 0.06, an opaque tooltip 0.08).
constexpr int kPanelGrey = 15, kTooltipGrey = 20;

class PanelEdges : public windowtest::programWindowTest {
 protected:
  void TearDown() override {
    xdotool("mousemove " + screen(view_w - 4, view_h + 4) + " key Escape");  // closes what is open
    pumpFor(0.1);
    programWindowTest::TearDown();
    ASSERT_TRUE(resizeWindow(900, 750));
    applySettings(SnapshotOptions());
  }

  // The panel as last drawn: RGB of pixel (x, y), y down from the panel's top.
  struct PanelPicture {
    std::vector<unsigned char> rgba;
    int w = 0, h = 0;
    const unsigned char* at(int x, int y) const { return &rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4]; }
    int grey(int x, int y) const { return (at(x, y)[0] + at(x, y)[1] + at(x, y)[2]) / 3; }
  };
  static PanelPicture panelPicture() {
    PanelPicture p;
    EXPECT_TRUE(glui->read_pixels(p.rgba, p.w, p.h));
    return p;
  }

  // Frames until the cost lines have been written anew `n` times.
  static void refreshCostLines(int n) {
    const long start = costLineRefreshes();
    for (const double t = seconds(); costLineRefreshes() < start + n && seconds() - t < 10.0;) drawFrames(1);
    ASSERT_GE(costLineRefreshes(), start + n);
  }

  static bool openList(GLUI_Listbox* list) {
    xdotool("mousemove " + onPanel(list) + " click 1");
    const bool open = pumpUntil([list] { return list->is_open(); });
    pumpFor(0.15);  // a new list measures itself for a frame first
    return open && list->is_open();
  }
};

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::stringstream in(text);
  for (std::string part; std::getline(in, part, at);) parts.push_back(part);
  return parts;
}

std::string words(const std::string& text) {
  std::stringstream in(text);
  std::string all, word;
  while (in >> word) all += (all.empty() ? "" : " ") + word;
  return all;
}

// ---------------------------------------------------------------------------
// The cost column: every row inside the window, and no empty rows between them

TEST_F(PanelEdges, CostRowsStayInsideTheWindowWithNoEmptyRowsBetween) {
  struct Case {
    const char* what;
    int technique, compare;
    bool errors;
    std::vector<int> widths;
  };
  std::vector<int> nearFull;
  for (int w = 881; w <= 901; w++) nearFull.push_back(w);
  const Case cases[] = {
      // "L scene: 1.2  shadows: 1.2 ms" is wider than the column's room.
      {"Projected (no stencil) on both sides", 2, 3, false, nearFull},
      // Unchanged maps are not drawn again: one pass to a side.
      {"Shadow Maps on both sides", 5, 6, false, {900, 600, 420}},
      {"Shadow Volumes with its errors", 4, 0, true, {900, 420}},
      {"Projected (stencil) beside Shadow Volumes, with errors", 3, 5, true, {900, 700, 420}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(resizeWindow(900, 750));
    SnapshotOptions o;
    o.technique = c.technique;
    o.compare = c.compare;
    o.errors = c.errors;
    applySettings(o);
    refreshCostLines(2);
    for (int width : c.widths) {
      SCOPED_TRACE(width);
      ASSERT_TRUE(resizeWindow(width, 750));
      drawFrames(2);
      // What the rows say, read in order, is every line there is, and nothing more.
      std::string lines;
      for (int i = 0; i < costLineCount; i++)
        if (costLineText(i)[0]) lines += std::string(lines.empty() ? "" : "  ") + costLineText(i);
      for (int side = 0; side < errorLineCount; side++)
        if (errorLineText(side)[0]) lines += std::string(lines.empty() ? "" : "  ") + errorLineText(side);
      ASSERT_NE(lines.find(c.errors ? "false " : " ms"), std::string::npos) << lines;
      ASSERT_FALSE(glui->scrolls());
      const PanelPicture pic = panelPicture();
      std::string shown;
      int lastBottom = -1;
      for (const GLUI_StaticText* block : panel.costLines) {
        const std::string text = block->get_name();
        if (text.empty()) continue;
        SCOPED_TRACE(text);
        // Every row holds text, no wider than the column's room, inside the window.
        for (const std::string& row : split(text, '\n')) {
          EXPECT_FALSE(words(row).empty()) << "an empty row";
          EXPECT_TRUE(block->fits(row.c_str())) << row;
          EXPECT_LE(block->x_abs + static_cast<int>(glui->text_width(row.c_str())), pic.w) << row;
          shown += (shown.empty() ? "" : "  ") + row;
        }
        EXPECT_GE(block->x_abs, 0);
        EXPECT_GE(block->y_abs, lastBottom);
        EXPECT_LE(block->y_abs + block->h, pic.h);
        lastBottom = block->y_abs + block->h;
        // Drawn there: glyphs bright on the panel, and nothing of them at the edge.
        int brightest = 0, atEdge = 0;
        for (int y = std::max(block->y_abs, 0); y < std::min(block->y_abs + block->h, pic.h); y++) {
          for (int x = std::max(block->x_abs, 0); x < pic.w; x++) brightest = std::max(brightest, pic.grey(x, y));
          for (int x = pic.w - 3; x < pic.w; x++) atEdge = std::max(atEdge, pic.grey(x, y));
        }
        EXPECT_GT(brightest, 200);
        EXPECT_LE(atEdge, kPanelGrey + 2) << "a row reaches the window's right edge";
      }
      // What the rows say, read in order, is every line there is, and nothing more.
      EXPECT_EQ(words(shown), words(lines));
      // The frame line and a row per pass, the first block as tall as its rows.
      const GLUI_StaticText* costs = panel.costLines[0];
      EXPECT_EQ(costs->h, 13 * static_cast<int>(split(costs->get_name(), '\n').size()));
    }
  }
}

// The most rows the column shows fit beside the light balls: the one-row panel keeps
// its height, so the 3-D view keeps its size.
TEST_F(PanelEdges, TheMostRowsLeaveThePanelItsHeight) {
  const int oneRow = glui->get_height();
  std::string costs = "12345.6 ms  0 fps", errors;
  for (int i = 1; i < 7; i++) costs += "\nR stencil: 1234.5";
  for (int i = 7; i < costRowsMost; i++) errors += std::string(errors.empty() ? "" : "\n") + "R false 100.0%";
  panel.costLines[0]->set_text(costs.c_str());
  panel.costLines[1]->set_text(errors.c_str());
  drawFrames(1);
  EXPECT_EQ(glui->get_height(), oneRow);
  EXPECT_EQ(view_h, 750 - oneRow);
  const GLUI_StaticText* last = panel.costLines[1];
  EXPECT_LE(last->y_abs + last->h, oneRow);
  refreshCostLines(1);
}

// ---------------------------------------------------------------------------
// Tooltips: whole words, inside the window, opaque

TEST_F(PanelEdges, TooltipsAreWholeWordsInsideTheWindowAtAnySize) {
  struct Case {
    int w, h;
    const char* what;
    GLUI_Listbox* list;  // null: the first detail box's tooltip
    int entry;
    const char* text;
    bool mayCoverList;  // the window holds it nowhere else
  };
  const Case cases[] = {
      {900, 750, "Shadows:", panel.shadows, 2, techniqueTable[2].tooltip, false},
      {300, 400, "Shadows:", panel.shadows, 2, techniqueTable[2].tooltip, true},
      {420, 300, "Compare:", panel.compare, 3, techniqueTable[2].tooltip, false},
      {200, 200, "Shadows:", panel.shadows, 2, techniqueTable[2].tooltip, true},
      {300, 400, "Show shadow volumes", nullptr, 0, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.what);
    ASSERT_TRUE(resizeWindow(c.w, c.h));
    drawFrames(2);
    std::string want;
    int lx = 0, ly = 0, lw = 0, lh = 0, x = 0, y = 0, w = 0, h = 0;
    if (c.list) {
      want = c.text;
      ASSERT_TRUE(openList(c.list));
      ASSERT_TRUE(c.list->list_rect(lx, ly, lw, lh));
      ASSERT_TRUE(c.list->item_rect(c.entry, x, y, w, h));
      xdotool("mousemove " + onPanel(std::min(x + w / 2, glui->get_width() - 2), y + h / 2));
    } else {
      want = check_detail1->get_tooltip();
      ASSERT_FALSE(want.empty());
      x = check_detail1->x_abs, y = check_detail1->y_abs, w = check_detail1->w, h = check_detail1->h;
      xdotool("mousemove " + onPanel(check_detail1->x_abs + check_detail1->w / 2, check_detail1->y_abs + 4));
    }
    ASSERT_TRUE(pumpUntil([&] { return glui->tooltip_shown() == want; })) << "none showed: " << glui->tooltip_shown();
    pumpFor(0.1);
    int tx, ty, tw, th;
    ASSERT_TRUE(glui->tooltip_rect(tx, ty, tw, th));
    const int pw = glui->get_width(), ph = glui->get_height(), top = ph - glui->visible_height();
    EXPECT_GE(tx, 0);
    EXPECT_GE(ty, top);
    EXPECT_LE(tx + tw, pw);
    EXPECT_LE(ty + th, ph);
    // Over the entries only where nothing else fits, and then not over the one under
    // the pointer if it fits above or below that.
    const bool roomByEntry = th + 4 <= ph - (y + h) || th + 4 <= y - top;
    if (roomByEntry) {
      EXPECT_FALSE(tx < x + w && tx + tw > x && ty < y + h && ty + th > y) << "over the entry shown";
    }
    if (c.list && !c.mayCoverList) {
      EXPECT_FALSE(tx < lx + lw && tx + tw > lx && ty < ly + lh && ty + th > ly)
          << "over the list's entries: tooltip " << tx << "," << ty << " " << tw << "x" << th << ", list " << lx << ","
          << ly << " " << lw << "x" << lh << ", panel " << pw << "x" << ph << " from " << top;
    }
    // Whole words: the lines hold the text's words in order, none wider than the box.
    const std::string lines = glui->tooltip_lines();
    EXPECT_EQ(words(lines), words(want));
    for (const std::string& line : split(lines, '\n')) {
      EXPECT_LE(glui->text_width(line.c_str()), tw) << line;
      for (const std::string& word : split(line, ' '))
        EXPECT_NE((" " + want + " ").find(" " + word + " "), std::string::npos) << "a broken word: " << word;
    }
    // Drawn where it says, opaque: its corners inside the border are the tooltip's grey.
    const PanelPicture pic = panelPicture();
    for (int corner = 0; corner < 4; corner++) {
      const int cx = corner % 2 ? tx + tw - 4 : tx + 3, cy = corner / 2 ? ty + th - 4 : ty + 3;
      EXPECT_NEAR(pic.grey(cx, cy), kTooltipGrey, 2) << "corner " << corner;
    }
    xdotool("key Escape");
    pumpFor(0.1);
  }
}

// ---------------------------------------------------------------------------
// The wheel outside an open list or a field being edited

TEST_F(PanelEdges, TheWheelOutsideAnOpenListOnlyClosesIt) {
  struct Case {
    const char* where;
    bool overView;
  };
  for (Case c : {Case{"over the 3-D view", true}, Case{"over the panel", false}}) {
    SCOPED_TRACE(c.where);
    ASSERT_TRUE(openList(panel.shadows));
    SnapshotImage before;
    drawFrames(1, &before);
    xdotool("mousemove " + (c.overView ? inView() : onPanel(glui->get_width() - 4, 4)));
    pumpFor(0.1);
    xdotool("click 4");
    EXPECT_TRUE(pumpUntil([] { return !panel.shadows->is_open(); })) << "the list stayed open";
    pumpFor(0.1);
    EXPECT_FLOAT_EQ(cameraZoom, 0.5f);
    EXPECT_EQ(shadow_mode, 4);
    SnapshotImage after;
    drawFrames(1, &after);
    EXPECT_TRUE(after.rgba == before.rgba) << "the picture changed";
    // The next step zooms.
    xdotool("mousemove " + inView() + " click 4");
    EXPECT_TRUE(pumpUntil([] { return std::fabs(cameraZoom - 0.55f) < 1e-4f; }));
    applySettings(SnapshotOptions());
  }
}

TEST_F(PanelEdges, TheWheelOutsideAFieldTakesItsTextAndGoesOn) {
  struct Case {
    const char* where;
    bool overView;
    float zoom;  // after the wheel
  };
  for (Case c : {Case{"over the 3-D view", true, 0.55f}, Case{"over the panel", false, 0.5f}}) {
    SCOPED_TRACE(c.where);
    xdotool("mousemove " + onPanel(panel.distance) + " click 1");
    ASSERT_TRUE(pumpUntil([] { return panel.distance->editing(); }));
    xdotool("key --delay 20 5");
    pumpFor(0.1);
    xdotool("mousemove " + (c.overView ? inView() : onPanel(glui->get_width() - 4, 4)));
    pumpFor(0.1);
    xdotool("click 4");
    EXPECT_TRUE(pumpUntil([] { return !panel.distance->editing(); })) << "the field stayed open";
    pumpFor(0.1);
    EXPECT_FLOAT_EQ(cameraDist, 5.0f);
    EXPECT_NEAR(cameraZoom, c.zoom, 1e-4f);
    // The picture is the one of those settings.
    SnapshotImage shown;
    drawFrames(1, &shown);
    SnapshotOptions o;
    o.distance = 5.0f;
    o.zoom = cameraZoom;
    EXPECT_TRUE(renderSnapshot(o).rgba == shown.rgba);
    applySettings(SnapshotOptions());
  }
}

// (A field's decimal numbers, however it is left: see the window's promises.)

// ---------------------------------------------------------------------------
// A click or a key shows in the next frame drawn after it arrives

SnapshotImage firstFrame;
bool wantFrame = false;
int detailInFrame = -1, modeInFrame = -1;
void keepFirstFrame() {
  if (!wantFrame) return;
  wantFrame = false;
  firstFrame = readFrame(false);
  detailInFrame = shadow_detail1;
  modeInFrame = shadow_mode;
}

TEST_F(PanelEdges, InputShowsInTheNextFrameDrawn) {
  struct Case {
    const char* what;
    bool click;  // on "Show shadow volumes"; else Up and Return in the open "Shadows:" list
  };
  for (Case c : {Case{"a click on a check box", true}, Case{"Return in an open list", false}}) {
    SCOPED_TRACE(c.what);
    applySettings(SnapshotOptions());
    if (c.click) {
      xdotool("mousemove " + onPanel(check_detail1));
    } else {
      ASSERT_TRUE(openList(panel.shadows));
      xdotool("mousemove " + inView() + " key Up");
      ASSERT_TRUE(pumpUntil([] { return panel.shadows->keyboard_choice() == 3; }));
    }
    pumpFor(0.2);
    // The events reach the program while it waits, then one turn of GLUT's loop reads
    // them and draws.
    xdotool(c.click ? "click 1" : "key Return");
    usleep(200 * 1000);
    frameHooks hooks;
    hooks.beforeSwap = keepFirstFrame;
    setFrameHooks(hooks);
    wantFrame = true;
    glutMainLoopEvent();
    setFrameHooks(frameHooks());
    ASSERT_FALSE(wantFrame) << "no frame was drawn";
    SnapshotOptions o;
    o.detail1 = c.click ? 1 : 0;
    o.technique = c.click ? 4 : 3;
    EXPECT_EQ(detailInFrame, o.detail1);
    EXPECT_EQ(modeInFrame, o.technique);
    EXPECT_TRUE(firstFrame.rgba == renderSnapshot(o).rgba) << "the frame drawn next does not show it";
    EXPECT_FALSE(firstFrame.rgba == renderSnapshot(SnapshotOptions()).rgba);
  }
}

}  // namespace
