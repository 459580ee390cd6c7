// When the "Show shadow map" surface's speed path is used: decided from the renderer,
// the cores this process may run on and the two environment variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/raster_assist/raster_assist.h"

namespace {

// Tables of renderer strings, core counts and environment values go through rasterAssistPlanFor,
// and the returned plan is compared with each row. The first test clears both variables, so
// renderer and cores alone decide; the second holds the cores at two and sets both variables for
// each row, on a software and a hardware renderer.
TEST(RasterAssistPlan, CullsOnSoftwareAndPaintsWithCoresToSpare) {
  unsetenv("SHADOWDEMO_SURFACE_CULLING");
  unsetenv("SHADOWDEMO_SURFACE_PAINTERS");
  struct Case {
    const char* renderer;
    int cores;
    bool cull, paint;
    int bands;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 15, true, true, 5},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 64, true, true, 5},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 6, true, true, 2},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 5, true, false, 2},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 2, true, false, 2},
      {"softpipe", 15, true, true, 5},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", 15, false, false, 5},
      {"NVIDIA GeForce GTX 1080/PCIe/SSE2", 2, false, false, 2},
      {nullptr, 15, false, false, 5},
  };
  // The AMD row has LLVM in its string yet expects no culling, so matching that word alone would
  // fail here.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.renderer ? c.renderer : "(none)") << ", " << c.cores << " cores");
    const rasterAssistPlan p = rasterAssistPlanFor(c.renderer, c.cores);
    EXPECT_EQ(p.cull, c.cull);
    EXPECT_EQ(p.paint, c.paint);
    EXPECT_FALSE(p.paintAlways);
    EXPECT_EQ(p.bands, c.bands);
    // Parts follow the cores up to eight, whatever the renderer: 5 cores give 5, 64 give 8.
    EXPECT_EQ(p.parts, std::min(c.cores, 8));
  }
}

TEST(RasterAssistPlan, TheEnvironmentForcesEitherOnOrOff) {
  struct Case {
    const char *culling, *painters;
    bool cull, paint, paintAlways;
  } cases[] = {
      {"off", "off", false, false, false}, {"0", "0", false, false, false},  {"on", "on", true, true, true},
      {"1", "1", true, true, true},        {"off", "on", false, true, true}, {"maybe", "", true, false, false},
  };
  for (const char* renderer : {"llvmpipe (LLVM 15.0.6, 256 bits)", "AMD Radeon RX 6600"})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << renderer << ": culling " << c.culling << ", painters " << c.painters);
      // The final 1 overwrites the previous row's value; with 0 the first row would stick.
      setenv("SHADOWDEMO_SURFACE_CULLING", c.culling, 1);
      setenv("SHADOWDEMO_SURFACE_PAINTERS", c.painters, 1);
      // Two cores: the painters only by force. Anything but on/1/off/0 leaves the choice
      // to the renderer.
      const rasterAssistPlan p = rasterAssistPlanFor(renderer, 2);
      const bool software = renderer[0] == 'l';
      // This row's cull column is ignored: llvmpipe must cull, the Radeon must not.
      const bool unforced = std::string(c.culling) == "maybe";
      EXPECT_EQ(p.cull, unforced ? software : c.cull);
      EXPECT_EQ(p.paint, c.paint);
      EXPECT_EQ(p.paintAlways, c.paintAlways);
    }
  // The environment is process-wide, so the last row's values would otherwise reach later tests.
  unsetenv("SHADOWDEMO_SURFACE_CULLING");
  unsetenv("SHADOWDEMO_SURFACE_PAINTERS");
}

}  // namespace
