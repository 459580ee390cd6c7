// The program's window as a desktop user works it: keys and mouse in the 3-D view and
// panels of any width, driven with real X events (xdotool) and read back from the
// variables, the panel and the pictures.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <stb_image.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/window/cost_line.h"
#include "app/window/display.h"
#include "app/frame/error_view.h"
#include "app/harness/harness.h"
#include "app/window/panel.h"
#include "app/settings/settings.h"
#include "app/window/view_input.h"
#include "glui/glui.h"
#include "tests/support/program_window.h"
#include "tests/support/demo_process.h"
#include "tests/support/window_events.h"

namespace {

using windowtest::pressUntil;
using windowtest::pumpFor;
using windowtest::pumpUntil;
using windowtest::quits;
using windowtest::seconds;
using windowtest::xdotool;

bool isIdentity(const mat4& m) {
  const mat4 id(1.0);
  return std::memcmp(&m[0].x, &id[0].x, sizeof(mat4)) == 0;
}

// The real program in a 900 x 750 window, at its start-up settings.
class ViewInput : public windowtest::programWindowTest {
 protected:
  // Chooses "Exact (ray cast)" in "Compare:" with clicks, as a user does: the open list
  // shows eight entries at a time, so the wheel first brings the last one into view.
  static bool chooseExactInCompare() {
    const std::string entry = openListAt(panel.compare, compareExact);
    if (entry.empty()) return false;
    xdotool("mousemove " + entry + " click 1");
    return pumpUntil([] { return compare_mode == compareExact; });
  }
};

TEST_F(ViewInput, DigitsChooseTheTechniqueAndTheListFollows) {
  xdotool("mousemove " + inView());
  for (int i = 6; i >= 0; i--) {
    SCOPED_TRACE(shadow_mode_names[i]);
    EXPECT_TRUE(pressUntil(std::to_string(i + 1), [&] { return shadow_mode == i; }));
    EXPECT_STREQ(panel.shadows->curr_text(), shadow_mode_names[i]);
  }
  // No entries there: space after them shows they have been handled.
  EXPECT_TRUE(pressUntil("8 9 0 space", [] { return model_anim == 1; }));
  EXPECT_EQ(shadow_mode, 0);
}

// Keys over the panel are the view's too (with a list open they are the list's: see
// the window's promises).
TEST_F(ViewInput, KeysWorkOverThePanelToo) {
  xdotool("mousemove " + bareSpotOnPanel());
  EXPECT_TRUE(pressUntil("3", [] { return shadow_mode == 2; }));
  EXPECT_TRUE(pressUntil("space", [] { return model_anim == 1; }));
  model_anim = 0;
  EXPECT_TRUE(pressUntil("q", [] { return quits == 1; }));
}

TEST_F(ViewInput, SpaceSwitchesTheAnimationOffAndBackToTheLastSpeed) {
  xdotool("mousemove " + inView());
  // From the start "Off" it goes to "Fast"; once "Slow" is chosen on the panel, back to that.
  EXPECT_TRUE(pressUntil("space", [] { return model_anim == 1; }));
  EXPECT_TRUE(pressUntil("space", [] { return model_anim == 0; }));
  panel.animate->do_selection(2);
  pumpFor(0.1);
  EXPECT_TRUE(pressUntil("space", [] { return model_anim == 0; }));
  EXPECT_STREQ(panel.animate->curr_text(), "Off");
  EXPECT_TRUE(pressUntil("space", [] { return model_anim == 2; }));
  EXPECT_STREQ(panel.animate->curr_text(), "Slow");
  model_anim = 0;
}

TEST_F(ViewInput, QAndEscEndTheProgram) {
  xdotool("mousemove " + inView());
  EXPECT_TRUE(pressUntil("q", [] { return quits == 1; }));
  EXPECT_TRUE(pressUntil("Escape", [] { return quits == 2; }));
}

TEST_F(ViewInput, KeysBelongToAPanelFieldBeingEdited) {
  // The field takes q, digits, space and the comma even with the pointer over the view;
  // Esc leaves it and keeps the old value, Enter takes the new one.
  struct Case {
    const char* keys;
    float distance;
  };
  for (Case c : {Case{"q 7 space Escape", 3.0f}, Case{"4 comma 5 q Return", 3.0f}, Case{"4 comma 5 Return", 4.5f}}) {
    SCOPED_TRACE(c.keys);
    panel.distance->set_float_val(3.0f);
    xdotool("mousemove " + onPanel(panel.distance) + " click 1");
    ASSERT_TRUE(pumpUntil([] { return panel.distance->editing(); }));
    xdotool("mousemove " + inView());
    xdotool("key --delay 20 " + std::string(c.keys));
    EXPECT_TRUE(pumpUntil([] { return !panel.distance->editing(); }));
    pumpFor(0.1);
    EXPECT_FLOAT_EQ(cameraDist, c.distance);
    EXPECT_EQ(quits, 0);
    EXPECT_EQ(shadow_mode, 4);
    EXPECT_EQ(model_anim, 0);
  }
  panel.distance->set_float_val(3.0f);
  // Not editing any more: q is the view's again.
  EXPECT_TRUE(pressUntil("q", [] { return quits == 1; }));
}

TEST_F(ViewInput, TypingKeepsUpWithTheSlowestFrames) {
  // Tori at "Fast" under "Penumbra Limit Maps": the program's slowest frames, drawn one
  // after another while 2,004 keys arrive faster than the frames.
  SnapshotOptions o;
  o.technique = 6;
  o.type = 2;
  o.animate = 1;
  applySettings(o);
  drawFrames(3);
  xdotool("mousemove " + onPanel(panel.distance) + " click 1");
  ASSERT_TRUE(pumpUntil([] { return panel.distance->editing(); }));
  std::string keys;
  for (int i = 0; i < 1000; i++) keys += " 9 BackSpace";
  keys += " 0 comma 2 5 Return";
  std::atomic<bool> typed{false};
  int status = -1;
  const long framesBefore = framesDrawn();
  const double start = seconds();
  std::thread typist([&] {
    status = std::system(("xdotool key --delay 1" + keys).c_str());
    typed = true;
  });
  double typedAt = 0.0, lag = -1.0;
  while (seconds() - start < 120.0) {
    glutMainLoopEvent();
    if (typed && typedAt == 0.0) typedAt = seconds();
    if (typed && cameraDist == 0.25f) {
      lag = seconds() - typedAt;
      break;
    }
  }
  typist.join();
  const long frames = framesDrawn() - framesBefore;
  ASSERT_EQ(status, 0);
  ASSERT_FLOAT_EQ(cameraDist, 0.25f) << "the typing was not all handled";
  const double typing = typedAt - start, frameTime = typing / std::max(frames, 1L);
  RecordProperty("typing_s", std::to_string(typing));
  RecordProperty("frame_ms", std::to_string(frameTime * 1000));
  RecordProperty("lag_s", std::to_string(lag));
  // Done within a few frames of the last key, not a frame per key.
  EXPECT_LT(lag, 3 * frameTime + 0.2) << "typing took " << typing << " s over " << frames << " frames; the panel took "
                                      << lag << " s more";
  EXPECT_GT(frames, 2) << "the frames stopped while keys came";
  model_anim = 0;
}

// A PNG file as RGBA rows top first; empty if it does not load.
std::vector<unsigned char> loadPng(const std::string& path, int& w, int& h) {
  int n = 0;
  unsigned char* p = stbi_load(path.c_str(), &w, &h, &n, 4);
  if (!p) return {};
  std::vector<unsigned char> rgba(p, p + static_cast<size_t>(w) * h * 4);
  stbi_image_free(p);
  return rgba;
}

// A new empty folder as the current one while it lives; the old one afterwards.
struct FreshFolder {
  char dir[64] = "/tmp/shadowdemo-pictures-XXXXXX";
  char old[4096] = "";
  FreshFolder() {
    EXPECT_NE(mkdtemp(dir), nullptr);
    EXPECT_NE(getcwd(old, sizeof old), nullptr);
    EXPECT_EQ(chdir(dir), 0);
  }
  ~FreshFolder() {
    EXPECT_EQ(chdir(old), 0);
    chmod(dir, 0700);
    rmdir(dir);
  }
};

TEST_F(ViewInput, F12AndSWriteThePictureOfTheWholeWindow) {
  FreshFolder folder;
  const std::string dir = folder.dir;
  // The frame and the panel as they stand, rows bottom-up, to find in the picture.
  const SnapshotImage view = renderSnapshot(SnapshotOptions());
  std::vector<unsigned char> pane;
  int pw = 0, ph = 0;
  ASSERT_TRUE(glui->read_pixels(pane, pw, ph));

  xdotool("mousemove " + inView());
  std::vector<std::string> written;
  for (const char* key : {"F12", "s"}) {
    SCOPED_TRACE(key);
    const std::string before = lastPicturePath();
    xdotool(std::string("key ") + key);
    ASSERT_TRUE(pumpUntil([&] { return lastPicturePath() != before; }));
    const std::string path = lastPicturePath();
    written.push_back(path);
    EXPECT_EQ(path.rfind(std::string(dir) + "/shadowdemo-", 0), 0u) << path;
    EXPECT_EQ(path.substr(path.size() - 4), ".png");
    int w = 0, h = 0;
    std::vector<unsigned char> rgba = loadPng(path, w, h);
    ASSERT_EQ(w, 900);
    ASSERT_EQ(h, 750);
    // The top rows are the 3-D area as the program draws it, pixel for pixel.
    int wrongView = 0;
    for (int y = 0; y < view.height; y++)
      for (int x = 0; x < view.width; x++)
        for (int c = 0; c < 3; c++)
          wrongView += rgba[(static_cast<size_t>(h - 1 - (ph + y)) * w + x) * 4 + c] !=
                       view.rgba[(static_cast<size_t>(y) * view.width + x) * 4 + c];
    EXPECT_EQ(wrongView, 0) << "the 3-D area in the picture differs from the frame";
    // The bottom rows are the panel, pixel for pixel, but for the lines of cost, which
    // may have been rewritten in between.
    auto costLine = [&](int x, int y) {  // y bottom-up in the panel
      for (const GLUI_StaticText* l : panel.costLines)
        if (l && x >= l->x_abs - 2 && ph - 1 - y >= l->y_abs - 2 && ph - 1 - y < l->y_abs + l->h + 2) return true;
      return false;
    };
    int wrong = 0;
    for (int y = 0; y < ph; y++)
      for (int x = 0; x < pw; x++)
        for (int c = 0; c < 3 && !costLine(x, y); c++)
          wrong +=
              rgba[(static_cast<size_t>(h - 1 - y) * w + x) * 4 + c] != pane[(static_cast<size_t>(y) * pw + x) * 4 + c];
    EXPECT_EQ(wrong, 0) << "the panel in the picture differs from the panel";
  }
  EXPECT_NE(written[0], written[1]) << "the second picture replaced the first";
  for (const std::string& p : written) std::remove(p.c_str());
}

TEST_F(ViewInput, FolderThatCannotBeWrittenGivesOneLine) {
  FreshFolder folder;
  const char* dir = folder.dir;
  ASSERT_EQ(chmod(dir, 0500), 0);
  if (access(dir, W_OK) == 0) {
    // root writes anywhere: take a folder that has gone instead.
    ASSERT_EQ(chmod(dir, 0700), 0);
    ASSERT_EQ(rmdir(dir), 0);
  }
  const std::string before = lastPictureError();
  xdotool("mousemove " + inView() + " key F12");
  EXPECT_TRUE(pumpUntil([&] { return lastPictureError() != before; }));
  EXPECT_EQ(lastPictureError().rfind("cannot write ", 0), 0u) << lastPictureError();
  EXPECT_EQ(lastPictureError().find('\n'), std::string::npos);
}

// The arcball of the 3-D area, as the panel's balls: from the centre, the front pole
// goes to the point under the pointer.
TEST_F(ViewInput, DragsTurnTheViewAndLightOneAsTheirBallsDo) {
  struct Case {
    int button;
    mat4* turned;
    mat4* kept;
    GLUI_Rotation* ball;
  };
  for (Case c : {Case{1, &gui_viewMat, &light1Mat, panel.view}, Case{3, &light1Mat, &gui_viewMat, panel.light1}}) {
    SCOPED_TRACE(c.button);
    applySettings(SnapshotOptions());
    drawFrames(1);
    std::vector<unsigned char> before;
    int pw, ph;
    ASSERT_TRUE(glui->read_pixels(before, pw, ph));
    const float r = 0.5f * std::min(view_w, view_h);
    const int dx = 40, dy = -25;
    xdotool("mousemove " + inView() + " mousedown " + std::to_string(c.button));
    pumpFor(0.05);
    xdotool("mousemove " + inView(dx, dy));
    pumpFor(0.05);
    xdotool("mouseup " + std::to_string(c.button));
    ASSERT_TRUE(pumpUntil([&] { return (*c.turned)[2].x != 0.0f; })) << "nothing turned";
    const float bx = dx / r, by = -dy / r;
    EXPECT_NEAR((*c.turned)[2].x, bx, 2e-3f);
    EXPECT_NEAR((*c.turned)[2].y, by, 2e-3f);
    EXPECT_NEAR((*c.turned)[2].z, std::sqrt(1 - bx * bx - by * by), 2e-3f);
    EXPECT_TRUE(isIdentity(*c.kept));
    // The ball shows the same matrix, and the panel shows the ball turned.
    EXPECT_EQ(std::memcmp(c.ball->get_float_array(), &(*c.turned)[0].x, 16 * sizeof(float)), 0);
    std::vector<unsigned char> after;
    ASSERT_TRUE(glui->read_pixels(after, pw, ph));
    EXPECT_NE(before, after) << "the ball did not follow";
  }
}

TEST_F(ViewInput, ClicksWithoutADragChangeNothing) {
  const SnapshotImage before = renderSnapshot(SnapshotOptions());
  for (int button : {1, 2, 3}) {
    xdotool("mousemove " + inView(30, 20) + " click " + std::to_string(button));
    pumpFor(0.1);
  }
  EXPECT_TRUE(isIdentity(gui_viewMat));
  EXPECT_TRUE(isIdentity(light1Mat));
  EXPECT_EQ(cameraZoom, 0.5f);
  SnapshotImage after;
  drawFrames(1, &after);
  EXPECT_EQ(after.rgba, before.rgba) << "a click changed the picture";
}

TEST_F(ViewInput, WheelStepsTheZoomWithinItsLimits) {
  struct Case {
    float start;
    int button, steps;  // X buttons: 4 up, 5 down
    float end;
  };
  for (Case c :
       {Case{0.5f, 4, 1, 0.55f}, Case{0.5f, 5, 1, 0.5f / 1.1f}, Case{9.5f, 4, 3, 10.0f}, Case{0.105f, 5, 2, 0.1f}}) {
    SCOPED_TRACE(std::to_string(c.button) + " x" + std::to_string(c.steps));
    panel.zoom->set_float_val(c.start);
    xdotool("mousemove " + inView());
    xdotool("click --repeat " + std::to_string(c.steps) + " --delay 30 " + std::to_string(c.button));
    pumpUntil([&] { return std::fabs(cameraZoom - c.end) < 1e-4f; });
    EXPECT_NEAR(cameraZoom, c.end, 1e-4f);
    EXPECT_NEAR(panel.zoom->get_float_val(), c.end, 1e-4f);
  }
  panel.zoom->set_float_val(0.5f);
}

TEST_F(ViewInput, EveryControlAndItsLabelIsOnScreenAtAnyWidth) {
  // The frame-time line too: it shows once frames of half a second are timed.
  for (const double start = seconds(); costLineText(0)[0] == '\0' && seconds() - start < 3.0;) drawFrames(1);
  int oneRow = 0;
  for (int width : {900, 600, 420}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(resizeWindow(width, 750));
    // A whole-window picture draws the panel too, so every rectangle is current.
    SnapshotImage img;
    drawFrames(2, &img, true);
    const int pw = glui->get_width(), ph = glui->get_height();
    EXPECT_EQ(pw, width);
    EXPECT_EQ(view_w, width);
    EXPECT_EQ(view_h, 750 - ph) << "the 3-D area is not what the panel leaves";
    GLint vp[4];
    glutSetWindow(main_window);
    glGetIntegerv(GL_VIEWPORT, vp);
    EXPECT_EQ(vp[3], view_h);
    if (width == 900) oneRow = ph;
    if (width < 600) {
      EXPECT_GT(ph, oneRow) << "the columns did not wrap";
    }
    int checked = 0;
    for (const GLUI_Control* c : glui->controls()) {
      if (dynamic_cast<const GLUI_Column*>(c)) continue;
      if (dynamic_cast<const GLUI_StaticText*>(c) && c->name.empty()) continue;  // an empty line shows nothing
      SCOPED_TRACE(c->name);
      ++checked;
      EXPECT_GT(c->w, 0);
      EXPECT_GE(c->x_abs, 0);
      EXPECT_GE(c->y_abs, 0);
      EXPECT_LE(c->x_abs + c->w, pw);
      EXPECT_LE(c->y_abs + c->h, ph);
      if (c->name.empty()) continue;
      EXPECT_GT(c->label_w, 0) << "no label drawn";
      EXPECT_GE(c->label_x, 0);
      EXPECT_GE(c->label_y, 0);
      EXPECT_LE(c->label_x + c->label_w, pw);
      EXPECT_LE(c->label_y + c->label_h, ph);
    }
    EXPECT_GE(checked, 16);  // the thirteen specified, the two split-view lists, the frame line
  }
  ASSERT_TRUE(resizeWindow(900, 750));
  EXPECT_EQ(glui->get_height(), oneRow);
}

// "Exact (ray cast)", the last entry of "Compare:", chosen with the mouse: the frame
// is the split view with the exact reference on the right, as the harness draws it.
TEST_F(ViewInput, ExactChosenInCompareDrawsTheExactSplit) {
  ASSERT_TRUE(chooseExactInCompare());
  EXPECT_STREQ(panel.compare->curr_text(), "Exact (ray cast)");
  EXPECT_TRUE(pumpUntil([] { return !panel.compareResolution->enabled(); })) << "\"Compare at:\" is of no use to it";
  xdotool("mousemove 1270 1010");
  pumpFor(0.2);
  SnapshotImage clicked;
  drawFrames(1, &clicked);

  SnapshotOptions o;
  o.compare = compareExact;
  const SnapshotImage exact = renderSnapshot(o);
  EXPECT_TRUE(clicked.rgba == exact.rgba) << "the clicked frame is not the harness's split with \"Exact\"";
  o.compare = 0;
  EXPECT_FALSE(renderSnapshot(o).rgba == exact.rgba);
}

TEST_F(ViewInput, ShowErrorsTintsTheWrongPixelsAndGoesOffAgain) {
  // "None" under an oblique light: every shadow is missed, and tinted.
  shadow_mode = 0;
  rotationTakingZTo(vec3(0.6f, 0.2f, 0.77f).dir(), &light1Mat[0].x);
  SnapshotImage plain, tinted, again;
  drawFrames(2, &plain);
  xdotool("mousemove " + onPanel(panel.showErrors) + " click 1");
  ASSERT_TRUE(pumpUntil([] { return show_errors != 0; }));
  drawFrames(2, &tinted);
  // The figures come with the tint, not at the cost column's next half second.
  EXPECT_EQ(std::string(errorLineText(0)).rfind("false 0.0%  missed 100.0%", 0), 0u) << errorLineText(0);
  const errorPicture& p = lastErrorPicture();
  ASSERT_EQ(p.width, tinted.width);
  ASSERT_EQ(p.height, tinted.height);
  long differing = 0, unexplained = 0, flagged = 0;
  for (int y = 0; y < p.height; y++)
    for (int x = 0; x < p.width; x++) {
      const size_t i = (size_t(y) * p.width + x) * 4;
      flagged += p.at(x, y) != 0;
      if (std::memcmp(&plain.rgba[i], &tinted.rgba[i], 3) == 0) continue;
      differing++;
      unexplained += p.at(x, y) == 0;
    }
  EXPECT_GT(differing, 5000);
  EXPECT_EQ(unexplained, 0) << "pixels changed that are not wrong";
  EXPECT_EQ(differing, flagged) << "wrong pixels left untinted";
  xdotool("mousemove " + onPanel(panel.showErrors) + " click 1");
  ASSERT_TRUE(pumpUntil([] { return show_errors == 0; }));
  drawFrames(1, &again);
  EXPECT_TRUE(again.rgba == plain.rgba) << "the technique's own picture did not come back";
  // And they go with it.
  EXPECT_STREQ(errorLineText(0), "");
  light1Mat = mat4(1.0);
}

TEST_F(ViewInput, ErrorLinesTakeRoomOnlyWhileTheyShowFigures) {
  // At 420 the cost column is a row of its own: two more lines make the panel taller.
  for (int width : {900, 420}) {
    SCOPED_TRACE(width);
    ASSERT_TRUE(resizeWindow(width, 750));
    drawFrames(2);
    const int without = glui->get_height();
    show_errors = 1;
    for (const double start = seconds(); errorLineText(0)[0] == '\0' && seconds() - start < 3.0;) drawFrames(1);
    ASSERT_NE(errorLineText(0)[0], '\0');
    pumpFor(0.2);
    if (width == 900) {
      EXPECT_EQ(glui->get_height(), without) << "the column of cost lines is not the tallest";
    } else {
      EXPECT_GT(glui->get_height(), without);
    }
    show_errors = 0;
    for (const double start = seconds(); errorLineText(0)[0] != '\0' && seconds() - start < 3.0;) drawFrames(1);
    pumpFor(0.2);
    EXPECT_EQ(glui->get_height(), without) << "the empty lines kept their room";
    EXPECT_EQ(view_h, 750 - without);
  }
  ASSERT_TRUE(resizeWindow(900, 750));
}

TEST_F(ViewInput, ShowErrorsBesideExactChosenInCompare) {
  // Teapots under an oblique light, "Shadow Volumes" beside the rays: the volumes'
  // round shadows are wrong, the exact half is not.
  shadow_mode = 4;
  model_mode = 1;
  rotationTakingZTo(vec3(0.6f, 0.2f, 0.77f).dir(), &light1Mat[0].x);
  xdotool("mousemove " + onPanel(panel.showErrors) + " click 1");
  ASSERT_TRUE(pumpUntil([] { return show_errors != 0; }));
  ASSERT_TRUE(chooseExactInCompare());
  EXPECT_STREQ(panel.compare->curr_text(), "Exact (ray cast)");
  drawFrames(2);
  const errorPicture& p = lastErrorPicture();
  ASSERT_TRUE(p.split);
  const errorCounts left = p.sides[0], right = p.sides[1];
  EXPECT_GT(left.falseShadows, 1000);
  EXPECT_GT(right.unreached, 1000);
  // The rays' own shading darkens exactly where they say a light is blocked.
  EXPECT_EQ(right.falseShadows, 0);
  EXPECT_EQ(right.missedShadows, 0);
  // The cost column's lines, for both sides.
  for (const double start = seconds(); errorLineText(1)[0] == '\0' && seconds() - start < 3.0;) drawFrames(1);
  EXPECT_EQ(std::string(errorLineText(0)).rfind("L false ", 0), 0u) << errorLineText(0);
  EXPECT_EQ(std::string(errorLineText(1)).rfind("R false 0.0%  missed ", 0), 0u) << errorLineText(1);
  xdotool("mousemove " + onPanel(panel.showErrors) + " click 1");
  ASSERT_TRUE(pumpUntil([] { return show_errors == 0; }));
  compare_mode = 0;
  panel.compare->do_selection(0);
  model_mode = 0;
  light1Mat = mat4(1.0);
}

TEST_F(ViewInput, EveryDetailLabelHasATooltip) {
  for (int t = 0; shadow_mode_names[t]; t++) {
    SCOPED_TRACE(shadow_mode_names[t]);
    SnapshotOptions o;
    o.technique = t;
    renderSnapshot(o);
    for (const GLUI_Checkbox* c : {check_detail1, check_detail2, check_detail3}) {
      if (!c->name.empty()) {
        EXPECT_FALSE(c->get_tooltip().empty()) << c->name;
      }
    }
  }
}

// The program as a user starts it: q or Esc over the 3-D view ends it with status 0.
TEST(ViewKeys, QAndEscEndTheProgramWithStatusZero) {
  for (const char* key : {"q", "Escape"}) {
    SCOPED_TRACE(key);
    demotest::toolProcess demo({DEMO_PROGRAM, {"-geometry", "900x750+0+0"}, {}});
    // Until its window is up the key goes nowhere: send it again until the program ends.
    for (double start = seconds(); demo.running() && seconds() - start < 20.0;) {
      usleep(500 * 1000);
      xdotool(std::string("mousemove 450 300 key ") + key);
      for (int i = 0; i < 10 && demo.running(); i++) usleep(50 * 1000);
    }
    const demotest::toolResult r = demo.wait(1);  // one still running now is killed
    EXPECT_TRUE(r.exited) << demotest::describe(r);
    EXPECT_EQ(r.status, 0) << demotest::describe(r);
  }
  xdotool("mousemove 1270 1010");
}

}  // namespace
