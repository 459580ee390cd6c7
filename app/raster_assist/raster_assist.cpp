// The decision, the switches and the one entry point of the surface's speed path.
#include "app/raster_assist/raster_assist.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "app/raster_assist/surface_painters.h"
#include "app/raster_assist/surface_subset.h"
#include "app/threads/thread_crew.h"

assistSwitch surfaceCulling = assistSwitch::automatic;
assistSwitch surfacePainters = assistSwitch::automatic;

namespace {

rasterAssistCounts draws;

// Below this many cores llvmpipe's own rasterizer threads leave the painters none to
// spare: on 2 cores the bands gained or lost from one run to the next.
const int paintersFromCores = 6;

// "on"/"1" or "off"/"0" in the environment variable; `automatic` for anything else.
assistSwitch environmentSwitch(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return assistSwitch::automatic;
  if (std::strcmp(v, "on") == 0 || std::strcmp(v, "1") == 0) return assistSwitch::on;
  if (std::strcmp(v, "off") == 0 || std::strcmp(v, "0") == 0) return assistSwitch::off;
  return assistSwitch::automatic;
}

}  // namespace

rasterAssistPlan rasterAssistPlanFor(const char* renderer, int cores) {
  rasterAssistPlan p;
  p.software = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
  p.cores = cores;
  p.parts = std::min(p.cores, int(surfaceSubset::mostParts));
  // The window's context and one painter per three cores, from two to five.
  p.bands = std::max(2, std::min(5, p.cores / 3));
  const assistSwitch cull = environmentSwitch("SHADOWDEMO_SURFACE_CULLING");
  const assistSwitch paint = environmentSwitch("SHADOWDEMO_SURFACE_PAINTERS");
  p.cull = cull == assistSwitch::automatic ? p.software : cull == assistSwitch::on;
  p.paint = paint == assistSwitch::automatic ? p.software && p.cores >= paintersFromCores : paint == assistSwitch::on;
  p.paintAlways = paint == assistSwitch::on;
  return p;
}

void rasterAssistStart() { allowPainterThreads(); }

const rasterAssistPlan& rasterAssistPlanned() {
  static const rasterAssistPlan plan =
      rasterAssistPlanFor(reinterpret_cast<const char*>(glGetString(GL_RENDERER)), usableCores());
  return plan;
}

bool drawDepthSurfaceAssisted(const depthSurfaceDraw& d) {
  const rasterAssistPlan& plan = rasterAssistPlanned();
  const bool cull = surfaceCulling == assistSwitch::automatic ? plan.cull : surfaceCulling == assistSwitch::on;
  bool paint = surfacePainters == assistSwitch::automatic ? plan.paint && (plan.paintAlways || d.wid == d.largestSide)
                                                          : surfacePainters == assistSwitch::on;
  paint = paint && d.exactShaders;  // the painters set the exact pair's uniforms only
  if (!cull && !paint) return false;
  surfaceSubset* subset = findSurfaceSubset(d, !cull, plan.parts);
  if (!subset) return false;
  if (paint) {
    const GLsizei mostIndices = GLsizei(subset->indices.size());
    surfacePaintJob job = {d.vertexSource,
                           d.fragmentSource,
                           d.vertices,
                           d.stride,
                           d.map,
                           d.zFmDepth,
                           subset->indices.data(),
                           subset->lowRow.data(),
                           subset->highRow.data(),
                           subset->parts,
                           subset->partFirst,
                           subset->partCount,
                           subset->reach,
                           subset->version,
                           mostIndices};
    if (paintSurface(job, d.windowHeight, plan.bands)) {
      draws.painted++;
      return true;
    }
  }
  subset->draw();
  draws.subsets++;
  return true;
}

rasterAssistCounts rasterAssistDraws() { return draws; }
