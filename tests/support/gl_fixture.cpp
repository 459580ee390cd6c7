#include "tests/support/gl_fixture.h"

#include <cstdio>
#include <cstdlib>

namespace gltest {

int ensureWindow(int width, int height) {
  static int window = 0;
  if (window) {
    glutSetWindow(window);
    return window;
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    std::fprintf(stderr, "GL tests need an X display: DISPLAY is not set (run them through scripts/test.sh)\n");
    std::exit(2);
  }
  int argc = 1;
  char name[] = "gl_test";
  char* argv[] = {name, nullptr};
  glutInitWindowSize(width, height);
  glutInit(&argc, argv);  // freeglut exits with its own message if the display cannot be opened
  glutInitDisplayMode(GLUT_RGBA | GLUT_DOUBLE | GLUT_DEPTH | GLUT_STENCIL);
  window = glutCreateWindow("gl_test");
  glutDisplayFunc([] {});
  GLenum err = glewInit();
  if (err != GLEW_OK) {
    std::fprintf(stderr, "glewInit failed: %s\n", reinterpret_cast<const char*>(glewGetErrorString(err)));
    std::exit(2);
  }
  // Let the window map and receive its first reshape before anything draws.
  for (int i = 0; i < 10; ++i) glutMainLoopEvent();
  glViewport(0, 0, width, height);
  return window;
}

std::array<float, 4> readPixel(int x, int y) {
  std::array<float, 4> p{};
  glReadPixels(x, y, 1, 1, GL_RGBA, GL_FLOAT, p.data());
  return p;
}

}  // namespace gltest
