// The built demo, run as a user runs it: each run gets an X display of its own, and
// its window is closed the way a window manager closes it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/demo_process.h"

namespace {

using demotest::DemoRun;
using demotest::runDemo;

std::string describe(const DemoRun& r) {
  return "exit status " + std::to_string(r.status) + ", signal " + std::to_string(r.signal) +
         (r.drew ? ", drew" : ", never drew") + ", stderr: " + r.err;
}

bool oneLine(const std::string& s) { return !s.empty() && s.find('\n') == s.size() - 1; }

TEST(DemoProgram, OpensDrawsAndClosesWithStatusZero) {
  DemoRun r = runDemo(DEMO_PROGRAM, {});
  EXPECT_TRUE(r.drew) << describe(r);
  EXPECT_TRUE(r.exited) << describe(r);
  EXPECT_EQ(r.status, 0) << describe(r);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.width, 900);
  EXPECT_EQ(r.height, 750);
}

TEST(DemoProgram, WindowBeyondWhatTheDriverCanDrawIsClampedOnOneLine) {
  struct Case {
    const char* geometry;
    int askedW, askedH;
  } cases[] = {
      {"40000x40000", 40000, 40000},  // buffers too large to allocate
      {"20000x800", 20000, 800},      // wider than the largest viewport
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.geometry);
    DemoRun r = runDemo(DEMO_PROGRAM, {"-geometry", c.geometry});
    ASSERT_TRUE(r.drew) << describe(r);
    EXPECT_TRUE(r.exited) << describe(r);
    EXPECT_EQ(r.status, 0) << describe(r);
    ASSERT_TRUE(oneLine(r.err)) << r.err;
    std::string said = r.err.substr(r.err.find(": ") + 2);
    int aw = 0, ah = 0, w = 0, h = 0;
    ASSERT_EQ(std::sscanf(said.c_str(), "a %d x %d window is more than this OpenGL can draw; it opens at %d x %d", &aw,
                          &ah, &w, &h),
              4)
        << r.err;
    EXPECT_EQ(aw, c.askedW);
    EXPECT_EQ(ah, c.askedH);
    EXPECT_EQ(r.width, w);
    EXPECT_EQ(r.height, h);
    EXPECT_LT(w, c.askedW);
    EXPECT_LE(h, c.askedH);
  }
}

}  // namespace
