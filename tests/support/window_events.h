// Real X events for the tests that work the program's window in their own process, as
// a user does: xdotool moves the display's one pointer and presses its keys and
// buttons, and GLUT's events are handled meanwhile, so the program draws frame after
// frame.
#pragma once

#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>

namespace windowtest {

// Runs `xdotool args`; a failure of the command fails the test.
inline bool xdotool(const std::string& args) {
  const std::string cmd = "xdotool " + args;
  const bool ok = std::system(cmd.c_str()) == 0;
  EXPECT_TRUE(ok) << cmd;
  return ok;
}

inline double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Handles GLUT's events until done holds, for at most `limit` seconds.
inline bool pumpUntil(const std::function<bool()>& done, double limit = 5.0) {
  const double start = seconds();
  while (!done() && seconds() - start < limit) {
    glutMainLoopEvent();
    usleep(1000);
  }
  return done();
}

inline void pumpFor(double secs) {
  pumpUntil([] { return false; }, secs);
}

// Presses the key (xdotool's name) and handles events until done holds.
inline bool pressUntil(const std::string& key, const std::function<bool()>& done) {
  xdotool("key " + key);
  return pumpUntil(done);
}

}  // namespace windowtest
