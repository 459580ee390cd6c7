// GLUT's -geometry option, read before GLUT reads it. freeglut takes the window's size
// from the option whether or not the option gives one, so a position alone ("+100+100")
// would leave it with a size nobody set; here a position alone keeps the program's size,
// and a size that cannot make a window is refused.
#pragma once

#include <string>

struct geometryChoice {
  bool sizeGiven = false;     // the option gave both sides, each at least 1
  int width = 0, height = 0;  // as asked, up to what an int holds (a larger number is refused)
  std::string error;          // one line when the option cannot be used; empty otherwise
};

// The last -geometry of argv[1..] (as GLUT takes it); no option gives nothing.
geometryChoice readGeometryOption(int argc, char** argv);

// The largest side the X protocol can give a window (its sizes are 16-bit, and servers
// take positions and sizes as signed): a larger one is asked of GLUT as this, so that
// it neither wraps round (65537 would be 1) nor ends in an X error.
constexpr int largestXWindowSide = 32767;
