// GPU time per pass: medians, the results a timer must throw away, and which passes each
// technique times in real frames.
#include <gtest/gtest.h>

#include <GL/glew.h>
#include <GL/freeglut.h>

#include <vector>

#include "app/harness.h"
#include "app/main.h"
#include "app/pass_timer.h"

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

TEST(PassSamples, NamesInListOrder) {
  const char* want[passKindCount] = {"map 1", "map 2", "scene", "decals", "shadows", "stencil", "volumes", "darken"};
  for (int k = 0; k < passKindCount; k++) EXPECT_STREQ(passName(passKind(k)), want[k]);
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

// The passes each technique times in a real frame of the program.
TEST(PassTimer, EachTechniqueTimesThePassesItDraws) {
  using K = passKind;
  struct Case {
    int technique, d1, d2, d3;
    std::vector<K> passes;
  } cases[] = {
      {0, 0, 0, 0, {K::scene}},
      {1, 0, 0, 0, {K::scene, K::decals}},
      {2, 0, 0, 0, {K::scene, K::shadows}},
      {3, 0, 0, 0, {K::scene, K::stencil, K::darken}},
      {3, 0, 1, 0, {K::scene, K::stencil}},  // "Show stencil buffer" darkens nothing
      {4, 0, 0, 0, {K::scene, K::volumes, K::darken}},
      {4, 1, 0, 0, {K::scene, K::volumes}},  // "Show shadow volumes" neither
      {5, 0, 0, 0, {K::map1, K::map2, K::scene}},
      {6, 0, 1, 0, {K::map1, K::map2}},      // the light-source view draws no scene
      {5, 0, 0, 1, {K::scene}},              // coordinates only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "technique " << c.technique << " details " << c.d1 << c.d2 << c.d3);
    SnapshotOptions o;
    o.technique = c.technique;
    o.detail1 = c.d1;
    o.detail2 = c.d2;
    o.detail3 = c.d3;
    o.frames = passTimer::ringFrames + 4;
    renderSnapshot(o);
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
