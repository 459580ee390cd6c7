// The "Show shadow map" surface's speed path on a software rasterizer.
//
// Mesa's llvmpipe sets up every triangle on the thread that draws it, and the surface
// has up to half a million of them (two per texel of a 512 x 512 map). Two helps,
// each with a switch of its own:
// - culling: only the triangles that can reach a pixel centre in the current view
//   are drawn (app/raster_assist/surface_subset.h); the rest would give no fragment;
// - painters: those triangles are shared out, band of window rows by band, among
//   extra GL contexts on threads of their own (app/raster_assist/surface_painters.h).
// Either way every pixel comes out as the whole strip draws it.
//
// Whether each pays is decided once, at start-up, from the renderer
// (GL_RENDERER: llvmpipe or softpipe; a GPU sets triangles up in hardware, and would
// only pay for the extra contexts, the copies and the waits) and from the cores this
// process may run on (sched_getaffinity): culling on software rasterizers; painters on
// software rasterizers with at least 6 cores, and only for a "High" map (at "Med" and
// "Low" the copies cost more than the bands gain). The environment forces either:
// SHADOWDEMO_SURFACE_CULLING and SHADOWDEMO_SURFACE_PAINTERS, "on" or "1" / "off" or
// "0" ("on" for the painters means every map size).
#pragma once

#include <GL/glew.h>

#include "app/raster_assist/surface_draw.h"

// Before anything opens the X display: lets the painters' threads make GL contexts of
// their own there (XInitThreads). demo_start calls it; painters are offered only after it.
void rasterAssistStart();

// The program's own switches, over the decision and the environment (the tests use them).
enum class assistSwitch { automatic, on, off };
extern assistSwitch surfaceCulling;
extern assistSwitch surfacePainters;

// What was decided, and from what.
struct rasterAssistPlan {
  bool software = false;     // GL_RENDERER names a software rasterizer
  int cores = 1;             // this process's CPU affinity
  bool cull = false;         // culling
  bool paint = false;        // painters at "High"
  bool paintAlways = false;  // painters at every map size (forced on)
  int parts = 1;             // threads that find the triangles to keep
  int bands = 1;             // contexts that draw them, the window's own included
};
// Decided on the first call, with the window's context current (demo_start makes it
// once GLEW is up).
const rasterAssistPlan& rasterAssistPlanned();
// The decision for a renderer (GL_RENDERER's text) and a count of usable cores, with
// the environment as it is now.
rasterAssistPlan rasterAssistPlanFor(const char* renderer, int cores);

// Draws the surface with the current program, vertex arrays and state, as
// glDrawArrays(GL_TRIANGLE_STRIP) of the whole strip would, through whichever helps are
// on. False, drawing nothing, when none applies: the caller draws the strip.
bool drawDepthSurfaceAssisted(const depthSurfaceDraw& d);

// Surfaces drawn so far through a subset of the strip's triangles, and through the
// painters (for tests: that a path did run).
struct rasterAssistCounts {
  unsigned subsets = 0, painted = 0;
};
rasterAssistCounts rasterAssistDraws();
