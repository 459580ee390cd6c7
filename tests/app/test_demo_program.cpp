// The built demo, run as a user runs it: each run gets an X display of its own, and
// its window is closed the way a window manager closes it.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/demo_process.h"

namespace {

using demotest::describe;
using demotest::oneLine;
using demotest::runDemo;
using demotest::toolResult;

TEST(DemoProgram, OpensDrawsAndClosesWithStatusZero) {
  toolResult r = runDemo(DEMO_PROGRAM, {});
  EXPECT_TRUE(r.drew) << describe(r);
  EXPECT_TRUE(r.exited) << describe(r);
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.width, 900);
  EXPECT_EQ(r.height, 750);
}

// -geometry: a position alone keeps the program's size; a size beyond what the driver
// can draw opens at the largest it can, said on one line; one that gives no usable size
// is refused on one line before any window opens, the same line on every run.
TEST(DemoProgram, Geometry) {
  enum Outcome { opens, clamped, refused };
  struct Case {
    const char* geometry;
    Outcome outcome;
    int w, h;  // the size it opens at, or the size asked for when clamped
  } cases[] = {
      {"+100+100", opens, 900, 750},
      {"+0+0", opens, 900, 750},
      {"40000x40000", clamped, 40000, 40000},  // buffers too large to allocate
      {"20000x800", clamped, 20000, 800},      // wider than the largest viewport
      // Beyond the 16 bits of an X window's side: neither an X error nor a wrapped size.
      {"65536x65536", clamped, 65536, 65536},
      {"65537x65537", clamped, 65537, 65537},
      {"70000x800", clamped, 70000, 800},
      {"99999999999x99999999999", refused, 0, 0},  // past an int: no size anyone asked for
      {"900x750+99999999999+0", refused, 0, 0},
      {"900x", refused, 0, 0},
      {"abc", refused, 0, 0},
      {"0x0", refused, 0, 0},
      {"900", refused, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geometry);
    toolResult r = runDemo(DEMO_PROGRAM, {"-geometry", c.geometry});
    EXPECT_TRUE(r.exited) << describe(r);
    switch (c.outcome) {
      case opens:
        ASSERT_TRUE(r.drew) << describe(r);
        EXPECT_EQ(r.status, 0) << describe(r);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.width, c.w);
        EXPECT_EQ(r.height, c.h);
        break;
      case clamped: {
        ASSERT_TRUE(r.drew) << describe(r);
        EXPECT_EQ(r.status, 0) << describe(r);
        ASSERT_TRUE(oneLine(r.err)) << r.err;
        const std::string said = r.err.substr(r.err.find(": ") + 2);
        int aw = 0, ah = 0, w = 0, h = 0;
        ASSERT_EQ(std::sscanf(said.c_str(), "a %d x %d window is more than this OpenGL can draw; it opens at %d x %d",
                              &aw, &ah, &w, &h),
                  4)
            << r.err;
        EXPECT_EQ(aw, c.w);
        EXPECT_EQ(ah, c.h);
        EXPECT_EQ(r.width, w);
        EXPECT_EQ(r.height, h);
        EXPECT_LT(w, c.w);
        EXPECT_LE(h, c.h);
        break;
      }
      case refused: {
        EXPECT_FALSE(r.drew);
        EXPECT_EQ(r.status, 2) << describe(r);
        EXPECT_TRUE(oneLine(r.err)) << r.err;
        EXPECT_NE(r.err.find("-geometry"), std::string::npos) << r.err;
        const toolResult again = runDemo(DEMO_PROGRAM, {"-geometry", c.geometry});
        EXPECT_EQ(again.status, 2) << describe(again);
        EXPECT_EQ(again.err, r.err);
        break;
      }
    }
  }
}

}  // namespace
