// GPU time per pass: medians, the results a timer must throw away, and which passes each
// technique times in real frames.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <cstdio>
#include <set>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include "app/window/cost_line.h"
#include "app/window/display.h"
#include "app/harness/harness.h"
#include "app/window/panel.h"
#include "app/scene/pass_timer.h"
#include "app/techniques/shadow_maps.h"
#include "glui/glui.h"

namespace {

TEST(PassSamples, MedianOfOddAndEvenCountsAndOfNone) {
  passSamples s;
  EXPECT_EQ(s.median(passKind::scene), 0.0f);
  for (float v : {5.0f, 1.0f, 9.0f}) s.add(passKind::scene, v);
  EXPECT_EQ(s.median(passKind::scene), 5.0f);
  s.add(passKind::scene, 2.0f);
  EXPECT_EQ(s.median(passKind::scene), 3.5f);  // 1 2 | 5 9
  EXPECT_EQ(s.count(passKind::volumes), 0);
  // A full set keeps its first samples: one wild value more cannot move the median.
  passSamples full;
  for (int i = 0; i < passSamples::capacity; i++) full.add(passKind::darken, 1.0f);
  full.add(passKind::darken, 1e9f);
  EXPECT_EQ(full.count(passKind::darken), passSamples::capacity);
  EXPECT_EQ(full.median(passKind::darken), 1.0f);
  full.clear();
  EXPECT_EQ(full.count(passKind::darken), 0);
  EXPECT_EQ(full.setting, -1);
}

// The cost lines ("name: ms") and the benchmark's CSV columns tell the passes apart by
// name: every pass has one, none two, and none holds the lines' or the columns' separator.
TEST(PassSamples, EveryPassHasANameOfItsOwn) {
  std::set<std::string> names;
  for (int k = 0; k < passKindCount; k++) {
    const std::string name = passName(passKind(k));
    SCOPED_TRACE(k);
    EXPECT_FALSE(name.empty());
    EXPECT_EQ(name.find_first_of(":,\""), std::string::npos) << name;
    EXPECT_TRUE(names.insert(name).second) << name << " names two passes";
  }
}

// Frames of a timer of its own, each with two passes that clear the window a few times.
void timedFrames(passTimer& t, int frames, int setting = 0) {
  for (int f = 0; f < frames; f++) {
    t.beginFrame();
    t.side(0, setting);
    for (passKind k : {passKind::scene, passKind::darken}) {
      passScope nothing(k);  // the shared timer is not in a frame: it times nothing
      t.begin(k);
      for (int i = 0; i < 3; i++) glClear(GL_COLOR_BUFFER_BIT);
      t.end();
    }
    t.endFrame();
    glFlush();  // as the program's buffer swap does
  }
}

TEST(PassTimer, ThrowsAwayTheFirstFramesAndEveryQuerysFirstResult) {
  harnessStart();
  glutSetWindow(main_window);
  passTimer t;
  timedFrames(t, passTimer::ringFrames + 1);
  t.finish();
  ASSERT_TRUE(t.supported()) << "llvmpipe has timer queries";
  // Every frame of the first ring used fresh queries; only the one after counts.
  EXPECT_EQ(t.framesCollected(), 1);
  ASSERT_EQ(t.run[0].count(passKind::scene), 1);
  EXPECT_EQ(t.run[0].count(passKind::volumes), 0);
  EXPECT_EQ(t.run[1].count(passKind::scene), 0);
  for (passKind k : {passKind::scene, passKind::darken}) {
    EXPECT_GT(t.run[0].median(k), 0.0f);
    EXPECT_LT(t.run[0].median(k), 1000.0f);  // a fresh query answers hundreds of seconds
  }
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST(PassTimer, NeverWaitsAndKeepsFramesApartBySetting) {
  harnessStart();
  glutSetWindow(main_window);
  passTimer t;
  timedFrames(t, 20);
  // Collected as they came in, without waiting; a frame whose results are still out when
  // its slot comes round again is dropped, never waited for.
  t.finish();
  EXPECT_EQ(t.framesCollected() + t.framesDropped(), 20 - passTimer::ringFrames);
  EXPECT_GT(t.framesCollected(), 0);
  EXPECT_EQ(t.run[0].count(passKind::scene), t.framesCollected());
  // Another setting starts the samples afresh.
  timedFrames(t, 3, 7);
  t.finish();
  EXPECT_EQ(t.run[0].setting, 7);
  EXPECT_LE(t.run[0].count(passKind::scene), 3);
  EXPECT_EQ(t.live[0].count(passKind::scene), t.run[0].count(passKind::scene));
  const long darkened = t.run[0].count(passKind::darken);
  // Nested passes and passes beyond the frame's room are not timed, and leave GL sane.
  t.beginFrame();
  t.begin(passKind::scene);
  t.begin(passKind::darken);
  t.end();
  t.end();
  for (int i = 0; i < passTimer::maxQueries + 4; i++) {
    t.begin(passKind::volumes);
    t.end();
  }
  t.endFrame();
  t.finish();
  EXPECT_EQ(t.run[0].count(passKind::darken), darkened);
  EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

// The passes each technique times in a real frame of the program. The map techniques
// remake their maps every frame here, as while the scene moves, except in the case
// that keeps them: a still scene's frames draw no map passes. With "Show errors" and
// the objects moving, the passes are those of the visible frame, whether the error
// view's readout draws it on the way or not, and none of the readout's own: its maps,
// made for the visible frame too, count; its darkening with "Show shadow volumes"
// judged off does not.
TEST(PassTimer, EachTechniqueTimesThePassesItDraws) {
  using K = passKind;
  struct Case {
    int technique, d1, d2, d3;
    std::vector<K> passes;
    bool mapsKept = false;
    bool errorsMoving = false;
  } cases[] = {
      {0, 0, 0, 0, {K::scene}},
      {1, 0, 0, 0, {K::scene, K::decals}},
      {2, 0, 0, 0, {K::scene, K::shadows}},
      {3, 0, 0, 0, {K::scene, K::stencil, K::darken}},
      {3, 0, 1, 0, {K::scene, K::stencil}},  // "Show stencil buffer" darkens nothing
      {4, 0, 0, 0, {K::scene, K::volumes, K::darken}},
      {4, 1, 0, 0, {K::scene, K::volumes}},  // "Show shadow volumes" neither
      {5, 0, 0, 0, {K::map1, K::map2, K::scene}},
      {6, 0, 1, 0, {K::map1, K::map2}},  // the light-source view draws no scene
      {5, 0, 0, 1, {K::scene}},          // coordinates only
      {5, 0, 0, 0, {K::scene}, true},    // still: both maps kept
      {2, 0, 0, 0, {K::scene, K::shadows}, true, true},
      {3, 0, 0, 0, {K::scene, K::stencil, K::darken}, true, true},
      {4, 1, 0, 0, {K::scene, K::volumes}, true, true},
      {5, 0, 0, 0, {K::map1, K::map2, K::scene}, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "technique " << c.technique << " details " << c.d1 << c.d2 << c.d3
                                    << (c.errorsMoving ? ", errors shown, moving" : ""));
    SnapshotOptions o;
    o.technique = c.technique;
    o.detail1 = c.d1;
    o.detail2 = c.d2;
    o.detail3 = c.d3;
    o.frames = passTimer::ringFrames + 4;
    o.errors = c.errorsMoving;
    o.animate = c.errorsMoving ? 1 : 0;
    keep_unchanged_maps = c.mapsKept;
    renderSnapshot(o);
    keep_unchanged_maps = true;
    gpuPasses.finish();
    const passSamples& s = gpuPasses.run[0];
    EXPECT_EQ(s.setting, passSetting(c.technique, 0, c.d1, c.d2, c.d3));
    for (int k = 0; k < passKindCount; k++) {
      bool want = false;
      for (K p : c.passes) want = want || p == K(k);
      EXPECT_EQ(s.count(K(k)) > 0, want) << passName(K(k));
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------------
// The panel's lines.

namespace {

TEST(CostLine, FormatsFrameTimeAndPassesTwoToALine) {
  char line[64];
  formatFrameLine(4.1f, line, sizeof line);
  EXPECT_STREQ(line, "4.1 ms  244 fps");
  formatFrameLine(0.0f, line, sizeof line);  // no frame measured yet
  EXPECT_STREQ(line, "");

  struct Case {
    std::vector<std::pair<passKind, float>> samples;
    const char *prefix, *line1, *line2;
  } cases[] = {
      {{}, "L ", "", ""},
      {{{passKind::scene, 1.94f}}, "", "scene: 1.9 ms", ""},
      {{{passKind::scene, 2.3f}, {passKind::map2, 0.4f}, {passKind::map1, 0.44f}},
       "",
       "map 1: 0.4  map 2: 0.4",
       "scene: 2.3 ms"},
      {{{passKind::darken, 0.2f}, {passKind::volumes, 1.1f}, {passKind::scene, 1.9f}},
       "R ",
       "R scene: 1.9  volumes: 1.1",
       "darken: 0.2 ms"},
      {{{passKind::scene, 0.5f}, {passKind::decals, 0.25f}}, "", "scene: 0.5  decals: 0.2 ms", ""},
  };
  for (const Case& c : cases) {
    passSamples s;
    for (auto& [k, ms] : c.samples) s.add(k, ms);
    char a[64] = "x", b[64] = "x";
    formatPassLines(s, c.prefix, a, b, sizeof a);
    EXPECT_STREQ(a, c.line1);
    EXPECT_STREQ(b, c.line2);
  }
  // A line too short for its text is cut, never overrun.
  passSamples s;
  s.add(passKind::volumes, 123.4f);
  s.add(passKind::scene, 567.8f);
  char a[12], b[12];
  formatPassLines(s, "", a, b, sizeof a);
  EXPECT_STREQ(a, "scene: 567.");
}

// Frames with these settings until the panel's lines have been rewritten twice: the
// second time from a half second of these settings only.
void drawOverTwoRefreshes(SnapshotOptions o) {
  renderSnapshot(o);
  const long start = costLineRefreshes();
  for (int i = 0; i < 1000 && costLineRefreshes() < start + 2; i++) drawFrames(5);
  ASSERT_GE(costLineRefreshes(), start + 2);
}

TEST(CostLine, ThePanelShowsTheFrameAndThePassesOfEachSide) {
  SnapshotOptions o;  // "Shadow Volumes"
  drawOverTwoRefreshes(o);
  float ms = 0, fps = 0;
  ASSERT_EQ(std::sscanf(costLineText(0), "%f ms  %f fps", &ms, &fps), 2) << costLineText(0);
  EXPECT_GT(ms, 0);
  EXPECT_NEAR(fps, 1000 / ms, 0.5 + 1000 / ms * 0.05 / ms);  // both rounded
  float scene = 0, volumes = 0, darken = 0;
  EXPECT_EQ(std::sscanf(costLineText(1), "scene: %f  volumes: %f", &scene, &volumes), 2) << costLineText(1);
  EXPECT_EQ(std::sscanf(costLineText(2), "darken: %f ms", &darken), 1) << costLineText(2);
  EXPECT_STREQ(costLineText(3), "");
  EXPECT_STREQ(costLineText(4), "");
  // The panel's rows: the frame line, then a pass to a row.
  const std::string rows = panel.costLines[0]->get_name();
  EXPECT_EQ(rows, std::string(costLineText(0)) + "\n" + std::regex_replace(costLineText(1), std::regex("  "), "\n") +
                      "\n" + costLineText(2));
  // The same text again redraws nothing; the panel redraws only twice a second.
  const long redraws = glui->redraw_count();
  panel.costLines[0]->set_text(std::string(panel.costLines[0]->get_name()).c_str());
  EXPECT_EQ(glui->redraw_count(), redraws);

  o.technique = 5;
  o.compare = 2;                // "Decal" on the right
  keep_unchanged_maps = false;  // as while the scene moves: the maps are drawn every frame
  drawOverTwoRefreshes(o);
  keep_unchanged_maps = true;
  EXPECT_EQ(std::string(costLineText(1)).rfind("L map 1: ", 0), 0u) << costLineText(1);
  EXPECT_EQ(std::string(costLineText(2)).rfind("scene: ", 0), 0u) << costLineText(2);
  EXPECT_EQ(std::string(costLineText(3)).rfind("R scene: ", 0), 0u) << costLineText(3);
  EXPECT_NE(std::string(costLineText(3)).find("  decals: "), std::string::npos) << costLineText(3);
  EXPECT_STREQ(costLineText(4), "");
}

// The lines' figures grow with the machine's load ("1234.5 ms"); the panel keeps its
// layout whatever they say, so that the 3-D area, and every picture of it, keeps its
// size from one frame to the next. Wide, the lines sit in a column at the right; narrow,
// the columns wrap into rows.
TEST(CostLine, LongFiguresMoveNeitherThePanelNorThe3DArea) {
  for (int width : {900, 500}) {
    SCOPED_TRACE(width);
    SnapshotOptions o;
    o.width = width;
    o.compare = 6;  // "Shadow Maps" on the right: both sides' lines in use
    drawOverTwoRefreshes(o);
    const SnapshotImage before = renderSnapshot(o);
    const int panelH = glui->get_height();
    // The same rows with every figure as long as "1234.5".
    const std::string rows =
        std::regex_replace(std::string(panel.costLines[0]->get_name()), std::regex("[0-9]+\\.[0-9]"), "1234.5");
    ASSERT_NE(rows.find("R scene: 1234.5"), std::string::npos) << rows;
    panel.costLines[0]->set_text(rows.c_str());
    // A panel frame with those lines: a layout that followed them would change here.
    std::vector<unsigned char> pane;
    int pw = 0, ph = 0;
    ASSERT_TRUE(glui->read_pixels(pane, pw, ph));
    const SnapshotImage after = renderSnapshot(o);
    EXPECT_EQ(glui->get_height(), panelH);
    EXPECT_EQ(after.width, before.width);
    EXPECT_EQ(after.height, before.height);
    EXPECT_EQ(after.height, 750 - panelH);
  }
}

}  // namespace
