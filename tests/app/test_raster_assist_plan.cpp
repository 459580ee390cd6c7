// When the "Show shadow map" surface's speed path is used: decided from the renderer,
// the cores this process may run on and the two environment variables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/raster_assist/raster_assist.h"

namespace {

// The core count alone sets bands and parts in these rows: 15 cores give 5 and 8 for llvmpipe, the
// Radeon and a null renderer alike. Culling and painting also need a software renderer, and
// painting starts between 5 and 6 cores. The Radeon string contains "LLVM" too, so matching on
// that word would wrongly turn both on.
TEST(RasterAssistPlan, CullsOnSoftwareAndPaintsWithCoresToSpare) {
  // Both variables override the renderer's choice, so values inherited from the shell would change
  // the expected results.
  unsetenv("SHADOWDEMO_SURFACE_CULLING");
  unsetenv("SHADOWDEMO_SURFACE_PAINTERS");
  struct Case {
    const char* renderer;
    int cores;
    bool cull, paint;
    int bands, parts;  // the subset finder's parts: one a core, at most eight
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 15, true, true, 5, 8},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 64, true, true, 5, 8},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 6, true, true, 2, 6},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 5, true, false, 2, 5},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", 2, true, false, 2, 2},
      {"softpipe", 15, true, true, 5, 8},
      {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", 15, false, false, 5, 8},
      {"NVIDIA GeForce GTX 1080/PCIe/SSE2", 2, false, false, 2, 2},
      {nullptr, 15, false, false, 5, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << (c.renderer ? c.renderer : "(none)") << ", " << c.cores << " cores");
    const rasterAssistPlan p = rasterAssistPlanFor(c.renderer, c.cores);
    EXPECT_EQ(p.cull, c.cull);
    EXPECT_EQ(p.paint, c.paint);
    // Painting chosen from the core count, as with llvmpipe on 6 cores, must not set this flag;
    // the next test sets it through the painters variable.
    EXPECT_FALSE(p.paintAlways);
    EXPECT_EQ(p.bands, c.bands);
    EXPECT_EQ(p.parts, c.parts);
  }
}

// The two switches are independent: "off" with "on" gives painting without culling on either
// renderer.
TEST(RasterAssistPlan, TheEnvironmentForcesEitherOnOrOff) {
  // Two cores: the painters only by force. Anything but on/1/off/0 leaves the choice to
  // the renderer.
  struct Case {
    const char *renderer, *culling, *painters;
    bool cull, paint, paintAlways;
  } cases[] = {
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "off", "off", false, false, false},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "0", "0", false, false, false},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "on", "on", true, true, true},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "1", "1", true, true, true},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "off", "on", false, true, true},
      {"llvmpipe (LLVM 15.0.6, 256 bits)", "maybe", "", true, false, false},
      {"AMD Radeon RX 6600", "off", "off", false, false, false},
      {"AMD Radeon RX 6600", "0", "0", false, false, false},
      {"AMD Radeon RX 6600", "on", "on", true, true, true},
      {"AMD Radeon RX 6600", "1", "1", true, true, true},
      {"AMD Radeon RX 6600", "off", "on", false, true, true},
      {"AMD Radeon RX 6600", "maybe", "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.renderer << ": culling " << c.culling << ", painters " << c.painters);
    // The last argument overwrites the previous row's value; with 0, each later row would still
    // see the first row's "off". An empty string leaves the variable set but empty, which differs
    // from unsetting it.
    setenv("SHADOWDEMO_SURFACE_CULLING", c.culling, 1);
    setenv("SHADOWDEMO_SURFACE_PAINTERS", c.painters, 1);
    const rasterAssistPlan p = rasterAssistPlanFor(c.renderer, 2);
    EXPECT_EQ(p.cull, c.cull);
    EXPECT_EQ(p.paint, c.paint);
    EXPECT_EQ(p.paintAlways, c.paintAlways);
  }
  // The environment belongs to the whole process, so the last row's values would otherwise reach
  // later tests. EXPECT failures do not return early, so this cleanup still runs after a mismatch.
  unsetenv("SHADOWDEMO_SURFACE_CULLING");
  unsetenv("SHADOWDEMO_SURFACE_PAINTERS");
}

}  // namespace
