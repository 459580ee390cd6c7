// One GLUT window with a current GL context per test binary, for tests that draw.
#pragma once

#include <GL/glew.h>
#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <array>

namespace gltest {

// Opens the window on first use (width x height, double-buffered RGBA with depth
// and stencil), initialises GLEW and leaves its context current. Without a display
// the process ends with a message: GL tests never skip.
int ensureWindow(int width = 256, int height = 256);

// One pixel of the buffer selected by glReadBuffer, as floats in [0, 1].
std::array<float, 4> readPixel(int x, int y);

}  // namespace gltest

// Base fixture for tests that need a current GL context; drains stale GL errors
// so that one test's leftovers do not fail the next.
class GLTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gltest::ensureWindow();
    while (glGetError() != GL_NO_ERROR) {
    }
  }
};
