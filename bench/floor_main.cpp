// shadowdemo-floor: times the floor's "None" and map frames (bench/floor.h) for every
// object type in the demo's own 900x750 window, and prints the median milliseconds of
// each (frame, swap and glFinish), beside nothing else. Usage: shadowdemo-floor [--frames N]
#include <GL/glew.h>
#include <GL/freeglut.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/window/display.h"
#include "app/harness/harness.h"
#include "app/harness/harness_options.h"
#include "app/harness/tool_end.h"
#include "app/settings/settings.h"
#include "app/scene/world.h"
#include "bench/floor.h"

int main(int argc, char** argv) {
  int frames = 100;
  toolOptionTable table = {countOption("--frames", 1, 100000, &frames, "timed frames per median")};
  parseToolCommandLine("shadowdemo-floor", "Times the floor's \"None\" and map frames for every object type.", table,
                       argc, argv);
  harnessStart(900, 750);
  if (!resizeWindow(900, 750)) {
    std::fprintf(stderr, "shadowdemo-floor: the window was never given its size\n");
    return 1;
  }
  SnapshotOptions none;
  none.technique = 0;
  applySettings(none);
  drawFrames(1);  // the frame pass fills in the camera and the lights
  floorFrames floor(*mainObject);
  const bool maps = !*floorFrames::mapsUnavailable();
  if (!maps) std::fprintf(stderr, "shadowdemo-floor: no map frames: %s\n", floorFrames::mapsUnavailable());

  std::printf("floor frames in a %d x %d 3-D area, median of %d (after 10 more), ms:\n", view_w, view_h, frames);
  std::printf("%-8s %8s %8s\n", "type", "None", "maps");
  std::vector<double> ms(frames);
  for (int type = 0; type < 3; type++) {
    double medians[2];
    for (int kind = 0; kind < (maps ? 2 : 1); kind++) {
      for (int i = -10; i < frames; i++) {
        auto start = std::chrono::steady_clock::now();
        if (kind == 0)
          floor.noneFrame(type);
        else
          floor.mapFrame(type);
        glutSwapBuffers();
        glFinish();
        if (i >= 0) ms[i] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      }
      std::sort(ms.begin(), ms.end());
      medians[kind] = ms[frames / 2];
    }
    if (maps)
      std::printf("%-8s %8.2f %8.2f\n", model_mode_names[type], medians[0], medians[1]);
    else
      std::printf("%-8s %8.2f %8s\n", model_mode_names[type], medians[0], "-");
  }
  endUnlessStandardOutputWritten("shadowdemo-floor");  // _Exit does not flush
  std::_Exit(0);
}
