// The interactive demo: the window with its panel, redrawn until it is closed.
#include <GL/freeglut.h>

#include "app/window/startup.h"

int main(int argc, char** argv) {
  demo_start(&argc, argv);
  glutMainLoop();
  return 0;
}
