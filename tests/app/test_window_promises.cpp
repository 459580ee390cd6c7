// What the window promises a user beyond the panel's settings: an open list and a
// field own the keys, a click outside ends them, Tab moves between spinners, every
// control can be reached in a small window, tooltips wait and stand beside an open
// list, each screenshot press writes a file, the help card, and the keys that bring the
// objects and the view back. Driven with real X events (xdotool) and read back from the
// settings, the panel and the pictures.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/harness/harness.h"
#include "app/window/help_card.h"
#include "app/window/display.h"
#include "app/window/panel.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "app/window/view_input.h"
#include "app/scene/world.h"
#include "glui/glui.h"
#include "tests/support/program_window.h"
#include "tests/support/scratch_files.h"
#include "tests/support/window_events.h"
#include "vexl/random.h"

namespace {

using windowtest::pumpFor;
using windowtest::pumpUntil;
using windowtest::quits;
using windowtest::seconds;
using windowtest::xdotool;

bool isIdentity(const float* m) {
  for (int i = 0; i < 16; i++)
    if (m[i] != (i % 5 == 0 ? 1.0f : 0.0f)) return false;
  return true;
}

// The real program in a 900 x 750 window at its start-up settings, the pointer over
// the 3-D view; q and Esc counted instead of ending the test.
class WindowPromises : public windowtest::programWindowTest {
 protected:
  void TearDown() override {
    xdotool("mousemove " + bareSpotOnPanel() + " key Escape");  // closes what is open
    pumpFor(0.1);
    programWindowTest::TearDown();
    setHelpCardShown(false);
    applySettings(SnapshotOptions());
  }

  // Opens the list with a click and lets it settle where it shows (a new list
  // measures itself for a frame first).
  static bool openList(GLUI_Listbox* list) {
    xdotool("mousemove " + onPanel(list) + " click 1");
    const bool open = pumpUntil([list] { return list->is_open(); });
    pumpFor(0.15);
    return open && list->is_open();
  }

  static std::vector<unsigned char> panelPixels() {
    std::vector<unsigned char> rgba;
    int w = 0, h = 0;
    EXPECT_TRUE(glui->read_pixels(rgba, w, h));
    return rgba;
  }
};

// ---------------------------------------------------------------------------
// An open list owns the keys, wherever the pointer is

TEST_F(WindowPromises, AnOpenListTakesTheKeysWhereverThePointerIs) {
  enum Where { overView, overPanel, overList };
  struct Case {
    const char* what;
    Where where;
  };
  auto pointTo = [](Where w) {
    return w == overView ? inView() : w == overPanel ? bareSpotOnPanel() : onPanel(panel.shadows);
  };
  for (Case c : {Case{"over the 3-D view", overView}, Case{"over the panel", overPanel},
                 Case{"over the list", overList}}) {
    SCOPED_TRACE(c.what);
    shadow_mode = 4;
    ASSERT_TRUE(openList(panel.shadows));
    xdotool("mousemove " + pointTo(c.where));
    // No key of the view's is the view's now (Down after them, the list's, shows they
    // have been handled), and Esc only closes the list.
    const scratch::scratchFolder folder("open_list_keys");
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof old), nullptr);
    ASSERT_EQ(chdir(folder.path().c_str()), 0);  // where s and F12 would write
    const Vector3d where = mainObject->objects[0].center + Vector3d(0, 0, 0.5);
    mainObject->objects[0].center = where;  // r would put it back
    cameraZoom = 0.7f;                       // Home would make it 0.5
    const int choice = panel.shadows->keyboard_choice();
    xdotool("key --delay 30 2 q r Home s F12 h space Down");
    EXPECT_TRUE(pumpUntil([&] { return panel.shadows->keyboard_choice() != choice; }));
    pumpFor(0.1);  // a picture asked for is written in the next frame
    EXPECT_EQ(shadow_mode, 4);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(mainObject->objects[0].center == where) << "r";
    EXPECT_EQ(cameraZoom, 0.7f) << "Home";
    EXPECT_TRUE(folder.names().empty()) << "s or F12";
    EXPECT_FALSE(helpCardShown()) << "h";
    EXPECT_EQ(model_anim, 0) << "space";
    EXPECT_TRUE(panel.shadows->is_open());
    ASSERT_EQ(chdir(old), 0);
    cameraZoom = 0.5f;
    xdotool("key Escape");
    EXPECT_TRUE(pumpUntil([] { return !panel.shadows->is_open(); }));
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(shadow_mode, 4);

    // Down and Up move the choice from the entry shown; Return takes it.
    xdotool("mousemove " + onPanel(panel.shadows) + " click 1");
    ASSERT_TRUE(pumpUntil([] { return panel.shadows->is_open(); }));
    xdotool("mousemove " + pointTo(c.where));
    xdotool("key --delay 30 Down Down Down Up");
    EXPECT_TRUE(pumpUntil([] { return panel.shadows->keyboard_choice() == 5; }));
    EXPECT_EQ(shadow_mode, 4) << "moving the choice is not yet taking it";
    xdotool("key Return");
    EXPECT_TRUE(pumpUntil([] { return !panel.shadows->is_open(); }));
    EXPECT_EQ(shadow_mode, 5);
    pumpFor(0.1);
    EXPECT_STREQ(panel.shadows->curr_text(), "Shadow Maps");
    // Closed, the keys are the view's again.
    EXPECT_TRUE((xdotool("key 2"), pumpUntil([] { return shadow_mode == 1; })));
  }
  EXPECT_EQ(quits, 0);
}

TEST_F(WindowPromises, AClickOutsideAnOpenListClosesItAndDoesNothingElse) {
  ASSERT_TRUE(openList(panel.type));
  // A press, a drag and a release in the 3-D view: the list closes, the view stays.
  xdotool("mousemove " + inView() + " mousedown 1");
  pumpFor(0.05);
  xdotool("mousemove " + inView(60, 30));
  pumpFor(0.05);
  xdotool("mouseup 1");
  EXPECT_TRUE(pumpUntil([] { return !panel.type->is_open(); }));
  pumpFor(0.1);
  EXPECT_EQ(model_mode, 0);
  EXPECT_TRUE(isIdentity(&gui_viewMat[0].x)) << "the click that closed the list turned the view";
  // The next drag turns it.
  xdotool("mousemove " + inView() + " mousedown 1");
  pumpFor(0.05);
  xdotool("mousemove " + inView(60, 30) + " mouseup 1");
  EXPECT_TRUE(pumpUntil([] { return !isIdentity(&gui_viewMat[0].x); }));

  // On the panel too: a click on a check box while a list is open only closes the list.
  ASSERT_TRUE(openList(panel.type));
  xdotool("mousemove " + onPanel(check_detail1) + " click 1");
  EXPECT_TRUE(pumpUntil([] { return !panel.type->is_open(); }));
  pumpFor(0.2);
  EXPECT_EQ(shadow_detail1, 0);
  EXPECT_EQ(model_mode, 0);
}

// ---------------------------------------------------------------------------
// A field: a click outside ends its editing as Return does; Tab moves on

// A field reads decimal numbers only, with a point or a comma: what is not one leaves
// the old value. Left with Return or with a click outside it, in the 3-D view or on the
// panel, the text is taken the same way; the frame drawn is that of the value held, and
// the keys that follow are the view's, not the field's.
TEST_F(WindowPromises, AFieldTakesDecimalNumbersHoweverItIsLeft) {
  enum Leave { byReturn, byClickInTheView, byClickOnThePanel };
  struct Case {
    const char* typed;
    Leave leave;
    float distance;  // what the field then holds
  } cases[] = {
      {"5", byClickInTheView, 5.0f},        {"6 comma 5", byClickOnThePanel, 6.5f}, {"x", byClickInTheView, 3.0f},
      {"0 x 2", byReturn, 3.0f},            {"1 e 1", byReturn, 3.0f},              {"i n f", byReturn, 3.0f},
      {"2 comma 5", byReturn, 2.5f},        {"period 5", byReturn, 0.5f},           {"4 period", byReturn, 4.0f},
      {"i n f", byClickOnThePanel, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.typed) + (c.leave == byReturn ? ", Return" : ", a click outside"));
    applySettings(SnapshotOptions());
    xdotool("mousemove " + onPanel(panel.distance) + " click 1");
    ASSERT_TRUE(pumpUntil([] { return panel.distance->editing(); }));
    if (c.leave == byReturn) {
      xdotool(std::string("key --delay 20 ") + c.typed + " Return");
    } else {
      xdotool(std::string("key --delay 20 ") + c.typed);
      pumpFor(0.1);
      xdotool("mousemove " + (c.leave == byClickInTheView ? inView() : bareSpotOnPanel()) + " click 1");
    }
    EXPECT_TRUE(pumpUntil([] { return !panel.distance->editing(); }));
    EXPECT_FLOAT_EQ(cameraDist, c.distance);
    SnapshotImage shown;
    drawFrames(1, &shown);
    SnapshotOptions o;
    o.distance = c.distance;
    EXPECT_TRUE(renderSnapshot(o).rgba == shown.rgba);
    xdotool("mousemove " + inView() + " key --delay 30 3 space");
    EXPECT_TRUE(pumpUntil([] { return shadow_mode == 2 && model_anim == 1; }));
    EXPECT_FLOAT_EQ(cameraDist, c.distance);
  }
}

TEST_F(WindowPromises, TabTakesTheTextAndOpensTheNextSpinner) {
  struct Case {
    GLUI_Spinner* from;
    const char* keys;
    GLUI_Spinner* next;
    float distance, zoom, lightSize;
  };
  for (Case c : {Case{panel.distance, "4 Tab", panel.zoom, 4.0f, 0.5f, 0.0f},
                 Case{panel.zoom, "2 Tab", panel.lightSize, 3.0f, 2.0f, 0.0f},
                 Case{panel.lightSize, "5 Tab", panel.distance, 3.0f, 0.5f, 5.0f},  // round to the first
                 Case{panel.distance, "4 Tab 2 Tab 8 Return", nullptr, 4.0f, 2.0f, 8.0f}}) {
    SCOPED_TRACE(c.keys);
    applySettings(SnapshotOptions());
    xdotool("mousemove " + onPanel(c.from) + " click 1");
    ASSERT_TRUE(pumpUntil([&] { return c.from->editing(); }));
    xdotool("mousemove " + inView() + " key --delay 30 " + c.keys);
    if (c.next) {
      EXPECT_TRUE(pumpUntil([&] { return c.next->editing() && !c.from->editing(); }));
    } else {
      EXPECT_TRUE(pumpUntil(
          [] { return !panel.distance->editing() && !panel.zoom->editing() && !panel.lightSize->editing(); }));
    }
    pumpFor(0.1);
    EXPECT_FLOAT_EQ(cameraDist, c.distance);
    EXPECT_FLOAT_EQ(cameraZoom, c.zoom);
    EXPECT_FLOAT_EQ(light_size, c.lightSize);
    // What is typed now goes to the field Tab opened, its old text selected.
    if (c.next) {
      xdotool("key --delay 30 1 Return");
      EXPECT_TRUE(pumpUntil([&] { return !c.next->editing(); }));
      EXPECT_FLOAT_EQ(c.next->get_float_val(), 1.0f);
    }
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(shadow_mode, 4);
  }
}

// ---------------------------------------------------------------------------
// Every control on screen, by scrolling, in windows too small for the panel

// Scrolls the panel with the wheel (Shift and the wheel sideways) until the control's
// rectangle lies inside it; false if it never does.
bool scrollIntoView(const GLUI_Control* c, const std::string& overPanel) {
  for (int step = 0; step < 60; step++) {
    const int pw = glui->get_width() - glui->scroll_bar_width(), ph = glui->get_height();
    const bool up = c->y_abs<0, down = c->y_abs + c->h> ph;
    // A control wider than the panel shows as much of itself as the panel can.
    const bool wide = c->w > pw - 16, centred = c->x_abs + c->w / 2 > 0 && c->x_abs + c->w / 2 < pw;
    const bool left = wide ? !centred && c->x_abs + c->w / 2 <= 0 : c->x_abs < 0;
    const bool right = wide ? !centred && c->x_abs + c->w / 2 >= pw : c->x_abs + c->w > pw;
    if (!up && !down && !left && !right) return true;
    const char* button = up ? "4" : down ? "5" : left ? "6" : "7";
    if (!xdotool("mousemove " + overPanel + " click " + button)) return false;
    pumpFor(0.08);
  }
  return false;
}

TEST_F(WindowPromises, EveryControlCanBeReachedAndUsedInSmallWindows) {
  for (const double start = seconds(); glui->controls().empty() && seconds() - start < 1;) pumpFor(0.1);
  struct Size {
    int w, h;
  };
  for (Size s : {Size{420, 300}, Size{300, 400}, Size{200, 200}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    ASSERT_TRUE(resizeWindow(s.w, s.h));
    compare_mode = 6;  // "Compare at:" takes input only with a compared technique
    drawFrames(2, nullptr, true);
    pumpFor(0.2);
    EXPECT_LE(glui->get_height(), s.h) << "the panel reaches outside the window";
    EXPECT_TRUE(glui->scrolls());
    int used = 0;
    for (GLUI_Control* c : glui->controls()) {
      if (dynamic_cast<GLUI_Column*>(c) || (dynamic_cast<GLUI_StaticText*>(c) && c->name.empty())) continue;
      SCOPED_TRACE(c->name);
      // A point of the panel away from any control: the scroll bar's track.
      ASSERT_GT(glui->scroll_bar_width(), 0);
      const std::string overPanel = onPanel(glui->get_width() - glui->scroll_bar_width() / 2, glui->get_height() / 2);
      ASSERT_TRUE(scrollIntoView(c, overPanel))
          << "cannot be scrolled into the panel: " << c->x_abs << "," << c->y_abs << " " << c->w << "x" << c->h
          << " panel " << glui->get_width() << "x" << glui->get_height() << " visible " << glui->visible_height();
      if (auto* list = dynamic_cast<GLUI_Listbox*>(c)) {
        ASSERT_TRUE(openList(list));
        xdotool("key Escape");
        EXPECT_TRUE(pumpUntil([list] { return !list->is_open(); }));
      } else if (auto* box = dynamic_cast<GLUI_Checkbox*>(c)) {
        const int before = box->get_int_val();
        xdotool("mousemove " + onPanel(box) + " click 1");
        EXPECT_TRUE(pumpUntil([&] { return box->get_int_val() != before; }));
        box->set_int_val(before);
      } else if (auto* spinner = dynamic_cast<GLUI_Spinner*>(c)) {
        const float before = spinner->get_float_val();
        int x, y, w, h;
        spinner->arrow_rect(1, x, y, w, h);
        xdotool("mousemove " + onPanel(x + w / 2, y + h / 2) + " click 1");
        EXPECT_TRUE(
            pumpUntil([&] { return std::fabs(spinner->get_float_val() - (before + spinner->step())) < 1e-4f; }));
        spinner->set_float_val(before);
      } else if (auto* ball = dynamic_cast<GLUI_Rotation*>(c)) {
        xdotool("mousemove " + onPanel(ball) + " mousedown 1");
        pumpFor(0.05);
        xdotool("mousemove " + onPanel(ball->x_abs + ball->w / 2 + 12, ball->y_abs + ball->h / 2) + " mouseup 1");
        EXPECT_TRUE(pumpUntil([ball] { return !isIdentity(ball->get_float_array()); }));
        ball->reset();
      } else {
        ++used;  // a line of text: to be read, and it is in view
        continue;
      }
      ++used;
    }
    EXPECT_GE(used, 16);
    applySettings(SnapshotOptions());
  }
  ASSERT_TRUE(resizeWindow(900, 750));
  drawFrames(2, nullptr, true);
  EXPECT_FALSE(glui->scrolls()) << "a panel that fits scrolls";
}

// ---------------------------------------------------------------------------
// Tooltips wait for the pointer to rest, and stand beside an open list

TEST_F(WindowPromises, TooltipsWaitAndStandBesideTheOpenList) {
  ASSERT_TRUE(openList(panel.compare));
  int lx0, ly0, lw, lh;
  ASSERT_TRUE(panel.compare->list_rect(lx0, ly0, lw, lh));
  const int lx1 = lx0 + lw, ly1 = ly0 + lh;
  int x, y, w, h;
  ASSERT_TRUE(panel.compare->item_rect(6, x, y, w, h));  // "Shadow Maps"
  ASSERT_TRUE(y >= ly0 && y + h <= ly1) << "the entry is not in view";
  xdotool("mousemove " + onPanel(x + w / 2, y + h / 2));
  const double moved = seconds();
  pumpFor(0.25);
  EXPECT_TRUE(glui->tooltip_shown().empty()) << "the tooltip came before the pointer rested";
  EXPECT_TRUE(pumpUntil([] { return glui->tooltip_shown() == techniqueTable[5].tooltip; })) << glui->tooltip_shown();
  EXPECT_GE(seconds() - moved, 0.45);
  int tx, ty, tw, th;
  ASSERT_TRUE(glui->tooltip_rect(tx, ty, tw, th));
  EXPECT_GT(tw, 0);
  const bool overlaps = tx < lx1 && tx + tw > lx0 && ty < ly1 && ty + th > ly0;
  EXPECT_FALSE(overlaps) << "tooltip " << tx << "," << ty << " " << tw << "x" << th << " over the entries " << lx0
                         << "," << ly0 << " to " << lx1 << "," << ly1;
  EXPECT_GE(tx, 0);
  EXPECT_LE(tx + tw, glui->get_width());
}

TEST_F(WindowPromises, AnOpenListHidesWhatLiesUnderIt) {
  // The same open list over two different sets of detail labels ("Shadow Volumes" and
  // "Decal"): where the list lies, the panel looks the same.
  std::vector<unsigned char> seen[2];
  int lx0 = 0, ly0 = 0, lx1 = 0, ly1 = 0;
  for (int pass = 0; pass < 2; pass++) {
    shadow_mode = pass == 0 ? 4 : 1;
    drawFrames(2);
    ASSERT_TRUE(openList(panel.compare));
    pumpFor(0.2);
    int w, h;
    ASSERT_TRUE(panel.compare->list_rect(lx0, ly0, w, h));
    lx1 = lx0 + w, ly1 = ly0 + h;
    seen[pass] = panelPixels();
    xdotool("key Escape");
    ASSERT_TRUE(pumpUntil([] { return !panel.compare->is_open(); }));
  }
  const int pw = glui->get_width(), ph = glui->get_height();
  ASSERT_EQ(seen[0].size(), static_cast<size_t>(pw) * ph * 4);
  ASSERT_EQ(seen[1].size(), seen[0].size());
  int differ = 0, inside = 0;
  for (int y = ly0; y < ly1; y++)
    for (int x = lx0; x < lx1; x++) {
      const size_t at = (static_cast<size_t>(ph - 1 - y) * pw + x) * 4;  // rows bottom-up
      ++inside;
      differ += std::memcmp(&seen[0][at], &seen[1][at], 3) != 0;
    }
  EXPECT_GT(inside, 1000);
  EXPECT_EQ(differ, 0) << "the labels under the open list show through it";
  // And the labels did differ: the second picture is not the first.
  EXPECT_NE(seen[0], seen[1]);
}

// ---------------------------------------------------------------------------
// "Compare at:" is of use only with "Compare:" on

TEST_F(WindowPromises, CompareAtIsDisabledWhileCompareIsOff) {
  drawFrames(2, nullptr, true);
  EXPECT_FALSE(panel.compareResolution->enabled());
  // Dimmed: its label's brightest pixel is darker than that of "Compare:".
  auto brightest = [](const std::vector<unsigned char>& px, const GLUI_Control* c) {
    const int pw = glui->get_width(), ph = glui->get_height();
    int most = 0;
    for (int y = c->label_y; y < c->label_y + c->label_h; y++)
      for (int x = c->label_x; x < c->label_x + c->label_w; x++)
        most = std::max<int>(most, px[(static_cast<size_t>(ph - 1 - y) * pw + x) * 4]);
    return most;
  };
  std::vector<unsigned char> px = panelPixels();
  EXPECT_LT(brightest(px, panel.compareResolution), 0.75 * brightest(px, panel.compare));
  // A click does not open it: a key pressed after it shows the click has been handled.
  xdotool("mousemove " + onPanel(panel.compareResolution) + " click 1 key 3");
  ASSERT_TRUE(pumpUntil([] { return shadow_mode == 2; }));
  EXPECT_FALSE(panel.compareResolution->is_open());
  // With a technique compared, it opens and chooses.
  ASSERT_TRUE(openList(panel.compare));
  xdotool("key --delay 30 Down Return");
  ASSERT_TRUE(pumpUntil([] { return compare_mode == 1; }));
  drawFrames(2, nullptr, true);
  EXPECT_TRUE(pumpUntil([] { return panel.compareResolution->enabled(); }));
  px = panelPixels();
  EXPECT_EQ(brightest(px, panel.compareResolution), brightest(px, panel.compare));
  ASSERT_TRUE(openList(panel.compareResolution));
  xdotool("key --delay 30 Down Down Return");
  EXPECT_TRUE(pumpUntil([] { return compare_res == 2; }));
}

// "Filter:" applies to the map techniques only: dimmed and closed to clicks with
// "Shadow Volumes" on both sides, open to them with "Shadow Maps" on either side.
TEST_F(WindowPromises, FilterTakesClicksOnlyWhereAMapTechniqueIsDrawn) {
  drawFrames(2, nullptr, true);
  EXPECT_FALSE(panel.filter->enabled());
  // A click does not open it: space pressed after it shows the click has been handled.
  xdotool("mousemove " + onPanel(panel.filter) + " click 1 key space");
  ASSERT_TRUE(pumpUntil([] { return model_anim == 1; }));
  model_anim = 0;
  EXPECT_FALSE(panel.filter->is_open());
  // "Shadow Maps" compared in the right half.
  compare_mode = 1 + techniqueIndex("Shadow Maps");
  drawFrames(2, nullptr, true);
  EXPECT_TRUE(pumpUntil([] { return panel.filter->enabled(); }));
  ASSERT_TRUE(openList(panel.filter));
  xdotool("key --delay 30 Down Down Return");
  EXPECT_TRUE(pumpUntil([] { return shadow_filter == filterPcss; }));
  EXPECT_STREQ(panel.filter->curr_text(), "PCSS");
  // Back to one view of "Shadow Volumes": dimmed again, the choice kept.
  compare_mode = 0;
  drawFrames(2, nullptr, true);
  EXPECT_TRUE(pumpUntil([] { return !panel.filter->enabled(); }));
  EXPECT_EQ(shadow_filter, filterPcss);
  shadow_filter = filterOff;
}

// ---------------------------------------------------------------------------
// Screenshots: one file for each press

int pngFilesIn(const char* dir) {
  int n = 0;
  if (DIR* d = opendir(dir)) {
    while (dirent* e = readdir(d)) {
      const size_t len = std::strlen(e->d_name);
      n += len > 4 && std::strcmp(e->d_name + len - 4, ".png") == 0;
    }
    closedir(d);
  }
  return n;
}

TEST_F(WindowPromises, EachScreenshotPressWritesAFile) {
  const scratch::scratchFolder folder("shadowdemo-presses");
  const char* dir = folder.path().c_str();
  char old[4096];
  ASSERT_NE(getcwd(old, sizeof old), nullptr);
  ASSERT_EQ(chdir(dir), 0);
  xdotool("mousemove " + inView() + " key --delay 12 s s s");
  EXPECT_TRUE(pumpUntil([&] { return pngFilesIn(dir) == 3; }));
  pumpFor(0.5);
  EXPECT_EQ(pngFilesIn(dir), 3);
  xdotool("key --delay 12 F12 s");
  EXPECT_TRUE(pumpUntil([&] { return pngFilesIn(dir) == 5; }));
  ASSERT_EQ(chdir(old), 0);
}

// ---------------------------------------------------------------------------
// The help card

// The card's text read back from a picture: GLUT's 12-point Helvetica, whose glyphs are
// bitmaps drawn pixel for pixel in one colour (the keys and the title light yellow, what
// they do white), over the darkened picture. A string's pixels are drawn by the test
// alone, and found in the picture where its lit pixels, and no others, have the colour.
struct textPixels {
  static constexpr int kHeight = 20, kBaseline = 5, kLeft = 2;  // room around the glyphs
  int advance = 0, columns = 0, rowLo = kHeight, rowHi = -1;
  std::vector<unsigned char> lit;  // columns x kHeight, rows bottom-up
};

const textPixels& pixelsOf(const std::string& text) {
  static std::map<std::string, textPixels> drawn;
  auto found = drawn.find(text);
  if (found != drawn.end()) return found->second;
  textPixels t;
  for (char c : text) t.advance += glutBitmapWidth(GLUT_BITMAP_HELVETICA_12, static_cast<unsigned char>(c));
  t.columns = t.advance + 2 * textPixels::kLeft;
  glutSetWindow(main_window);
  const int winW = glutGet(GLUT_WINDOW_WIDTH), winH = glutGet(GLUT_WINDOW_HEIGHT);
  if (t.columns <= winW) {
    // In the top left corner of the back buffer, which the next frame draws over.
    GLint program = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glUseProgram(0);
    const int y0 = winH - textPixels::kHeight;
    glViewport(0, y0, t.columns, textPixels::kHeight);
    glScissor(0, y0, t.columns, textPixels::kHeight);
    glEnable(GL_SCISSOR_TEST);
    for (GLenum cap : {GL_DEPTH_TEST, GL_STENCIL_TEST, GL_BLEND, GL_TEXTURE_2D, GL_LIGHTING, GL_ALPHA_TEST, GL_FOG})
      glDisable(cap);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, t.columns, 0, textPixels::kHeight, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    glRasterPos2i(textPixels::kLeft, textPixels::kBaseline);
    for (char c : text) glutBitmapCharacter(GLUT_BITMAP_HELVETICA_12, static_cast<unsigned char>(c));
    std::vector<unsigned char> rgba(size_t(t.columns) * textPixels::kHeight * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, y0, t.columns, textPixels::kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
    glUseProgram(GLuint(program));
    t.lit.resize(size_t(t.columns) * textPixels::kHeight);
    for (int r = 0; r < textPixels::kHeight; r++)
      for (int c = 0; c < t.columns; c++) {
        const bool on = rgba[(size_t(r) * t.columns + c) * 4] > 127;
        t.lit[size_t(r) * t.columns + c] = on;
        if (on) t.rowLo = std::min(t.rowLo, r), t.rowHi = std::max(t.rowHi, r);
      }
  }
  return drawn.emplace(text, std::move(t)).first->second;
}

// The places where the card may break a text between lines: the blanks, and after a
// hyphen inside a word too wide for the line. Each piece, and whether a blank comes
// before it.
struct piece {
  std::string text;
  bool blankBefore;
};
std::vector<piece> piecesOf(const char* text) {
  std::vector<piece> pieces;
  std::string word;
  bool blank = false;
  for (const char* p = text;; ++p) {
    if (*p == '`') continue;  // drawn without the backquotes
    if (*p == ' ' || *p == '\0') {
      if (!word.empty()) pieces.push_back({word, blank && !pieces.empty()});
      word.clear();
      blank = true;
      if (!*p) break;
    } else {
      word += *p;
      if (*p == '-') {
        pieces.push_back({word, blank && !pieces.empty()});
        word.clear();
        blank = false;
      }
    }
  }
  return pieces;
}

struct cardPicture {
  const SnapshotImage& img;
  bool is(int x, int y, const unsigned char colour[3]) const {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return false;
    const unsigned char* p = &img.rgba[(size_t(y) * img.width + x) * 4];
    return p[0] == colour[0] && p[1] == colour[1] && p[2] == colour[2];
  }
  // Whether `text` is drawn in `colour` from raster point (x, baseline).
  bool shows(const std::string& text, int x, int baseline, const unsigned char colour[3]) const {
    const textPixels& t = pixelsOf(text);
    if (t.lit.empty() || t.rowHi < 0) return false;
    for (int r = t.rowLo; r <= t.rowHi; r++)
      for (int c = 0; c < t.columns; c++) {
        const bool lit = t.lit[size_t(r) * t.columns + c];
        const bool inside = c >= textPixels::kLeft && c < textPixels::kLeft + t.advance;
        if ((lit || inside) &&
            is(x + c - textPixels::kLeft, baseline + r - textPixels::kBaseline, colour) != lit)
          return false;
      }
    return true;
  }
  // The words, from `first` on, read line after line down from (x, baseline), each line
  // as many words as it shows.
  bool readsOn(const std::vector<piece>& words, size_t first, int x, int baseline,
               const unsigned char colour[3]) const {
    if (first == words.size()) return true;
    std::string line;
    std::vector<size_t> ends;
    for (size_t k = first; k < words.size(); k++) {
      line += (k != first && words[k].blankBefore ? " " : "") + words[k].text;
      if (!shows(line, x, baseline, colour)) break;
      ends.push_back(k + 1);
    }
    for (auto e = ends.rbegin(); e != ends.rend(); ++e)
      if (readsOn(words, *e, x, baseline - 16, colour)) return true;
    return false;
  }
};

const unsigned char keysColour[3] = {255, 255, 153}, doesColour[3] = {255, 255, 255};

// The table's rows that can be read whole on the picture, bit i for row i: the keys,
// and beside them on their line or below them indented, what they do, every word in
// order; bit 31 for the card's title.
unsigned rowsReadOn(const SnapshotImage& img) {
  const cardPicture card{img};
  unsigned read = 0;
  const std::vector<piece> title = piecesOf("Keys and mouse in the 3-D view (h, F1 or ? again, or Esc, hides this)");
  for (int i = -1; i < viewControlCount; i++) {
    const std::string keys = i < 0 ? title[0].text : viewControls[i].keys;
    const std::vector<piece> does = piecesOf(i < 0 ? "" : viewControls[i].does);
    const int keysW = pixelsOf(keys).advance;
    for (int y = 0; y < img.height && !(read & (1u << (i < 0 ? 31 : i))); y++)
      for (int x = 0; x < img.width; x++) {
        if (!card.shows(keys, x, y, keysColour)) continue;
        bool whole = false;
        if (i < 0) {
          whole = card.readsOn(title, 0, x, y, keysColour);
        } else {
          for (int dx = x + keysW; dx < img.width && !whole; dx++)
            whole = card.shows(does[0].text, dx, y, doesColour) && card.readsOn(does, 0, dx, y, doesColour);
          for (int dx = x; dx < x + 40 && !whole; dx++)
            whole =
                card.shows(does[0].text, dx, y - 16, doesColour) && card.readsOn(does, 0, dx, y - 16, doesColour);
        }
        if (whole) {
          read |= 1u << (i < 0 ? 31 : i);
          break;
        }
      }
  }
  return read;
}

TEST_F(WindowPromises, TheHelpCardComesAndGoesAndLeavesThePictureAsItWas) {
  struct Case {
    const char* show;
    const char* hide;
  };
  SnapshotImage plain;
  drawFrames(1, &plain);
  for (Case c :
       {Case{"h", "h"}, Case{"F1", "F1"}, Case{"question", "question"}, Case{"h", "Escape"}, Case{"F1", "h"}}) {
    SCOPED_TRACE(std::string(c.show) + " then " + c.hide);
    xdotool(std::string("mousemove ") + inView() + " key " + c.show);
    ASSERT_TRUE(pumpUntil(helpCardShown));
    SnapshotImage card;
    drawFrames(1, &card);
    int x0, y0, w, h, m;
    ASSERT_TRUE(helpCardRect(x0, y0, w, h, m));
    y0 -= glui->get_height();  // the picture is the 3-D area, which starts above the panel
    ASSERT_EQ(card.width, plain.width);
    ASSERT_EQ(card.rgba.size(), plain.rgba.size());
    // Inside its margin the card darkens the picture to a quarter; outside it, nothing
    // changes; its title and every row can be read on it.
    int wrongMargin = 0, wrongOutside = 0, margin = 0;
    for (int y = 0; y < card.height; y++)
      for (int x = 0; x < card.width; x++) {
        const bool in = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
        const bool inMargin = in && (x < x0 + m || x >= x0 + w - m || y < y0 + m || y >= y0 + h - m);
        for (int ch = 0; ch < 3; ch++) {
          const float was = plain.at(x, y, ch), is = card.at(x, y, ch);
          if (!in) {
            wrongOutside += is != was;
          } else if (inMargin) {
            ++margin;
            wrongMargin += std::fabs(is - was * 0.25f) > 2.5f / 255;
          }
        }
      }
    EXPECT_EQ(wrongOutside, 0);
    EXPECT_GT(margin, 1000);
    EXPECT_EQ(wrongMargin, 0);
    const unsigned all = (1u << 31) | ((1u << viewControlCount) - 1);
    EXPECT_EQ(rowsReadOn(card), all) << "rows that cannot be read (bit 31 the title)";

    xdotool(std::string("key ") + c.hide);
    ASSERT_TRUE(pumpUntil([] { return !helpCardShown(); }));
    SnapshotImage after;
    drawFrames(1, &after);
    EXPECT_EQ(after.rgba, plain.rgba) << "the picture is not what it was before the card";
  }
  EXPECT_EQ(quits, 0) << "Esc over the card ended the program";
  EXPECT_TRUE((xdotool("key Escape"), pumpUntil([] { return quits == 1; })));
}

TEST_F(WindowPromises, EveryRowOfTheHelpCardCanBeReadInSmallWindows) {
  struct Size {
    int w, h;
  };
  const unsigned all = (1u << viewControlCount) - 1;
  for (Size s : {Size{420, 300}, Size{300, 400}}) {
    SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h));
    ASSERT_TRUE(resizeWindow(s.w, s.h));
    drawFrames(2, nullptr, true);
    SnapshotImage plain;
    drawFrames(1, &plain);
    int ax, ay, aw, ah;
    GLUI_Master.get_viewport_area(&ax, &ay, &aw, &ah);
    ASSERT_GT(ah, 60) << "no room for the card";
    xdotool(std::string("mousemove ") + inView() + " key h");
    ASSERT_TRUE(pumpUntil(helpCardShown));
    unsigned read = 0;
    for (int step = 0; step < 80 && read != all; ++step) {
      SnapshotImage card;
      drawFrames(1, &card);
      int x0, y0, w, h, m;
      ASSERT_TRUE(helpCardRect(x0, y0, w, h, m));
      EXPECT_TRUE(x0 >= ax && y0 >= ay && x0 + w <= ax + aw && y0 + h <= ay + ah) << "the card leaves the 3-D area";
      read |= rowsReadOn(card) & all;
      xdotool("click 5");  // the wheel, down
      pumpFor(0.03);
    }
    EXPECT_EQ(read, all) << "rows never shown whole";
    xdotool("key h");
    ASSERT_TRUE(pumpUntil([] { return !helpCardShown(); }));
    SnapshotImage after;
    drawFrames(1, &after);
    EXPECT_EQ(after.rgba, plain.rgba) << "the card or its wheel changed the picture";
  }
  ASSERT_TRUE(resizeWindow(900, 750));
}

// A 3-D area too small for any card draws none: no rectangle and no rows are reported,
// not those of the card drawn before the window shrank.
TEST_F(WindowPromises, NoCardIsReportedWhereTheViewIsTooSmallForOne) {
  xdotool(std::string("mousemove ") + inView() + " key h");
  ASSERT_TRUE(pumpUntil(helpCardShown));
  drawFrames(1);
  int x0, y0, w, h, m;
  ASSERT_TRUE(helpCardRect(x0, y0, w, h, m));
  ASSERT_NE(helpCardRowsSeen(), 0u);
  ASSERT_TRUE(resizeWindow(900, 60));
  drawFrames(2);
  int ax, ay, aw, ah;
  GLUI_Master.get_viewport_area(&ax, &ay, &aw, &ah);
  ASSERT_LT(ah, 10) << "the 3-D area has room for a card";
  EXPECT_TRUE(helpCardShown());
  EXPECT_FALSE(helpCardRect(x0, y0, w, h, m));
  EXPECT_EQ(helpCardRowsSeen(), 0u);
  ASSERT_TRUE(resizeWindow(900, 750));
  drawFrames(1);
  EXPECT_TRUE(helpCardRect(x0, y0, w, h, m));
}

TEST(HelpCard, ListsWhatTheReadmesTableSays) {
  std::ifstream in(README_PATH);
  ASSERT_TRUE(in.good());
  std::string line;
  while (std::getline(in, line) && line != "| Key or mouse | Does |") {
  }
  ASSERT_TRUE(std::getline(in, line));  // |---|---|
  std::vector<std::string> rows;
  while (std::getline(in, line) && !line.empty() && line[0] == '|') rows.push_back(line);
  ASSERT_EQ(static_cast<int>(rows.size()), viewControlCount);
  for (int i = 0; i < viewControlCount; i++)
    EXPECT_EQ(rows[i], std::string("| ") + viewControls[i].keys + " | " + viewControls[i].does + " |");
}

// ---------------------------------------------------------------------------
// Back to the start: r for the objects, Home for the view, a double click for a ball

TEST_F(WindowPromises, RPutsTheObjectsBackWhereTheyBegan) {
  mainObject->initObjects();  // other tests may have let them fly
  SnapshotImage start;
  drawFrames(1, &start);
  model_anim = 1;  // "Fast": within a second they have flown
  pumpFor(1.0);
  model_anim = 0;
  SnapshotImage flown;
  drawFrames(1, &flown);
  ASSERT_NE(flown.rgba, start.rgba);
  xdotool("mousemove " + inView() + " key r");
  Random48 seeded(1);
  const drawObject first(seeded);
  EXPECT_TRUE(pumpUntil([&] { return mainObject->objects[0].center.z == first.center.z; }));
  ASSERT_EQ(mainObject->objects.size(), 20u);
  SnapshotImage back;
  drawFrames(1, &back);
  EXPECT_EQ(back.rgba, start.rgba) << "the objects are not where they began";
  // Moving, r brings them back and they move on.
  model_anim = 1;
  pumpFor(0.5);
  xdotool("key r");
  EXPECT_TRUE(pumpUntil([&] { return std::fabs(mainObject->objects[0].center.z - first.center.z) < 0.2; }));
  EXPECT_EQ(model_anim, 1);
  model_anim = 0;
}

TEST_F(WindowPromises, HomePutsTheViewBackAndADoubleClickABall) {
  SnapshotImage start;
  drawFrames(1, &start);
  // Turned, zoomed and moved away from the view, and light 1 turned.
  xdotool("mousemove " + inView() + " mousedown 1");
  pumpFor(0.05);
  xdotool("mousemove " + inView(50, -40) + " mouseup 1");
  ASSERT_TRUE(pumpUntil([] { return !isIdentity(&gui_viewMat[0].x); }));
  xdotool("mousemove " + inView() + " mousedown 3");
  pumpFor(0.05);
  xdotool("mousemove " + inView(-30, 40) + " mouseup 3");
  ASSERT_TRUE(pumpUntil([] { return !isIdentity(&light1Mat[0].x); }));
  xdotool("mousemove " + inView() + " click --repeat 2 --delay 40 4");
  panel.distance->set_float_val(5.0f);
  ASSERT_TRUE(pumpUntil([] { return cameraZoom > 0.5f; }));
  xdotool("key Home");
  EXPECT_TRUE(pumpUntil([] { return isIdentity(&gui_viewMat[0].x) && cameraDist == 3.0f && cameraZoom == 0.5f; }));
  EXPECT_FALSE(isIdentity(&light1Mat[0].x)) << "Home is the view's, not the light's";
  // A double click on the light's ball puts it back; a single one does not (a key
  // pressed after it shows it has been handled).
  xdotool("mousemove " + onPanel(panel.light1) + " click 1 key 3");
  ASSERT_TRUE(pumpUntil([] { return shadow_mode == 2; }));
  EXPECT_FALSE(isIdentity(&light1Mat[0].x));
  xdotool("key 5");  // back to the technique of the start
  ASSERT_TRUE(pumpUntil([] { return shadow_mode == 4; }));
  pumpFor(0.6);  // no double click with the next
  xdotool("click --repeat 2 --delay 80 1");
  EXPECT_TRUE(pumpUntil([] { return isIdentity(&light1Mat[0].x); }));
  SnapshotImage back;
  drawFrames(1, &back);
  EXPECT_EQ(back.rgba, start.rgba);
  // The balls show it too: the panel as at the start.
  EXPECT_TRUE(isIdentity(panel.view->get_float_array()));
  EXPECT_TRUE(isIdentity(panel.light1->get_float_array()));
}

}  // namespace
