// shadowdemo-bench: times the real frames of the demo for every shadow technique.
//
// The program starts exactly as the demo does and draws its frames through GLUT's own
// loop (app/harness/harness.h); each row applies its settings through the harness. Wall
// time, main-thread CPU time and main-thread heap allocations are measured around the
// display callback + glFinish of each frame; GLUT's event handling in the same turn of
// the loop (the panel) is measured apart.
//
// Its parts: the command line (bench_options.h), what a row is and how one is measured
// (bench_rows.h), the two modes that print the table (bench_table.h), and the CSV and JSON
// files (bench_files.h).
#include <GL/glew.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "alloc_count/alloc_count.h"
#include "app/exact/exact_support.h"
#include "app/files/atomic_file.h"
#include "app/harness/harness.h"
#include "app/harness/tool_end.h"
#include "app/scene/pass_timer.h"
#include "app/settings/settings.h"
#include "app/threads/thread_crew.h"
#include "app/window/startup.h"
#include "bench/bench_files.h"
#include "bench/bench_options.h"
#include "bench/bench_rows.h"
#include "bench/bench_table.h"
#include "bench/exact_rows.h"
#include "bench/floor.h"

namespace {

const char* countedNote() {
  return allocHooksActive()
             ? "heap allocations: counted on the main thread only, inside main_display + glFinish "
               "(llvmpipe's own threads are not counted);\n"
               "  prog: asked for by the program (our code, the panel, freeglut); drv: by the GL driver and X11\n"
               "  (Mesa, llvmpipe, libGL/GLX, libX11/xcb), each put down to the library its caller lies in"
             : "heap allocations: not counted (sanitizer build)";
}

}  // namespace

int main(int argc, char** argv) {
  allocMarkMainThread();
  Options o = parseOptions(argc, argv);
  // A file that cannot be written is found now, not after the run.
  for (const std::string* path : {&o.csv, &o.json}) {
    std::string error;
    if (!path->empty() && !checkWritable(*path, error)) {
      std::fprintf(stderr, "shadowdemo-bench: %s\n", error.c_str());
      return 1;
    }
  }
  // The program keeps freed heap memory from start-up on (keepFreedHeap); this asks
  // for glibc's own behaviour instead.
  keep_freed_heap = !o.glibcHeap;

  harnessStart(900, 750);
  if (!resizeWindow(900, 750)) {
    std::fprintf(stderr, "shadowdemo-bench: the window was never given its size\n");
    return 1;
  }
  // The exact rows, the error view's rows and every row's error figures rest on exact
  // visibility; a driver that cannot run it gets the rest of the table.
  if (!o.optionsMode && !exactVisibilityAvailable()) {
    std::fprintf(stderr, "shadowdemo-bench: no exact or error rows, nor error figures: %s\n",
                 exactVisibilityUnavailable().c_str());
    o.exact = false;
    o.errorRows = false;
    o.errorFigures = false;
  }
  if (o.floor && *floorFrames::mapsUnavailable()) {
    std::fprintf(stderr, "shadowdemo-bench: no floor figures for the map frames: %s\n", floorFrames::mapsUnavailable());
    o.floorMaps = false;
  }
  frameHooks hooks;
  hooks.begin = frameBegins;
  hooks.end = frameEnds;
  setFrameHooks(hooks);

  Environment env;
  const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  env.renderer = renderer ? renderer : "?";
  env.version = version ? version : "?";
  env.hardwareThreads = std::thread::hardware_concurrency();
  env.usableCpus = usableCores();
  if (const char* lp = std::getenv("LP_NUM_THREADS")) env.lpThreads = lp;
  // Other work on the machine takes cores from llvmpipe; the load says how much.
  if (std::FILE* f = std::fopen("/proc/loadavg", "r")) {
    double one = 0;
    if (std::fscanf(f, "%lf", &one) == 1) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f", one);
      env.load = buf;
    }
    std::fclose(f);
  }

  std::printf("renderer: %s\nversion:  %s\n", tableText(env.renderer).c_str(), tableText(env.version).c_str());
  std::printf(
      "threads:  %d CPUs this process may run on (of %u on the machine), LP_NUM_THREADS %s; load average %s "
      "at start\n",
      env.usableCpus, env.hardwareThreads, env.lpThreads.empty() ? "unset" : tableText(env.lpThreads).c_str(),
      env.load.empty() ? "?" : env.load.c_str());
  std::printf("window 900 x 750, 3-D area %d x %d; per row %d warm-up and %d timed frames\n", view_w, view_h, o.warmup,
              o.frames);
  std::printf("%s\n", countedNote());
  if (o.setLight1 || o.setLight2)
    std::printf("lights of every row: towards light 1 %g,%g,%g, light 2 %g,%g,%g\n", double(o.light1.x),
                double(o.light1.y), double(o.light1.z), double(o.light2.x), double(o.light2.y), double(o.light2.z));
  if (o.details)
    std::printf("detail flags of every row: %d %d %d (--details %d)\n", o.details & 1, (o.details >> 1) & 1,
                (o.details >> 2) & 1, o.details);
  std::printf("heap: %s\n", o.glibcHeap ? "glibc's defaults (--glibc-heap)" : "freed memory kept, as in the program");
  if (!o.optionsMode)
    std::printf(
        "median, p90: wall ms of main_display + glFinish; fps: timed frames / their total time; "
        "maps: still (kept while nothing changes) or moving (remade every frame); view: plain, or errors (timed with \"Show errors\" on; maps then still: nothing moves, or moving: the objects move as with \"Animate:\" \"Fast\");\n"
        "false%%, missed%%: of the row's own scene, false shadow pixels per cent of the pixels a light leaves as they are (it reaches them, or they face away from it), missed ones per cent of those facing it that it does not reach (both lights added up; CSV and JSON also wrong_pct: both kinds per 100 pixels of the exact shadow);\n"
        "x None: median over \"None\" with the same type; floor ms: the floor's frame of the same work, drawn right before the row "
        "(\"None\": its None; projected, moving High maps: its maps), x floor: median over it; CPU ms: main thread's CPU time per frame;\n"
        "prog, drv: allocations per frame by the program and by the driver; drv KB: the driver's kilobytes per frame;\n"
        "evt ms, evt prog/drv: GLUT's event handling (the panel) in the frame's turn of the loop, not in the frame's figures;\n"
        "map 1 ... darken: %s\n\n",
        gpuPasses.supported() ? "median GPU ms of each pass (GL timer queries), - where the technique has no such pass"
                              : "no GPU timing (the driver has no timer queries)");
  else
    std::printf("allocations per frame once warm, for every combination of the panel's settings:\n\n");
  endUnlessStandardOutputWritten("shadowdemo-bench");

  std::vector<Row> rows = o.optionsMode ? runOptions(o) : runTable(o);
  std::vector<exactRow> exact;
  if (o.exact) exact = exactTable(o, hooks);
  if (o.soft && !o.optionsMode) softTable(o, hooks);

  if (!o.csv.empty()) writeOutput(o.csv, [&](std::FILE* f) { writeCsv(f, o, rows, exact); });
  if (!o.json.empty()) writeOutput(o.json, [&](std::FILE* f) { writeJson(f, o, env, rows, exact); });
  endUnlessStandardOutputWritten("shadowdemo-bench");
  // The work is done, everything the program keeps still held: a sanitizer build's leak
  // check now, as the snapshot tool makes it. The exit is an ordinary one, so that a
  // sanitizer's own status (ThreadSanitizer's after a report) is the process's.
  leakCheckNow();
  return 0;
}
