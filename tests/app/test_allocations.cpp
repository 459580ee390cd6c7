// No frame of the program allocates on the heap once its settings are in place: every
// technique with every detail flag, object type and (for the maps) resolution, the
// objects moving. Allocations by the GL driver and X11 (Mesa allocates per draw call)
// are the driver's and not counted against the program; see alloc_count/alloc_count.h.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/harness/harness.h"
#include "app/window/panel.h"
#include "app/settings/settings.h"
#include "app/settings/technique_table.h"
#include "glui/glui.h"
#include "alloc_count/alloc_count.h"

namespace {

bool counting = false;

void frameBegins() { allocSetCounting(counting); }
void frameEnds() { allocSetCounting(false); }

// A small 3-D area (the driver's rasterising is not what is looked at), with counting
// switched on around each frame while `counting` is set.
class Allocations : public testing::Test {
 protected:
  void SetUp() override {
    if (!allocHooksActive()) GTEST_SKIP() << "built with the sanitizers, whose allocator is not counted";
    allocMarkMainThread();
    SnapshotOptions start;
    start.width = 240;
    start.height = 400;
    renderSnapshot(start);
    ASSERT_TRUE(resizeWindow(240, glui->get_height() + 120));
    frameHooks hooks;
    hooks.begin = frameBegins;
    hooks.end = frameEnds;
    setFrameHooks(hooks);
  }
  void TearDown() override { setFrameHooks(frameHooks()); }

  // The program's allocations in two frames of the settings o, after one frame in which
  // a new setting may make what it needs, once.
  static AllocCounts allocationsInTwoFrames(const SnapshotOptions& o) {
    applySettings(o);
    drawFrames(1);
    AllocCounts before = allocTotals().program;
    counting = true;
    drawFrames(2);
    counting = false;
    AllocCounts after = allocTotals().program;
    return AllocCounts{after.calls - before.calls, after.bytes - before.bytes};
  }
};

}  // namespace

TEST_F(Allocations, NoFrameOfAnyTechniqueAllocates) {
  int combinations = 0;
  std::vector<std::string> allocating;
  for (int t = 0; t < techniqueCount; t++)
    for (int type = 0; type < 4; type++)
      for (int res = 0; res < (techniqueTable[t].readsResolution ? 3 : 1); res++)
        for (int d = 0; d < 8; d++) {
          SnapshotOptions o;
          o.technique = t;
          o.type = type;
          o.resolution = res;
          o.detail1 = d & 1;
          o.detail2 = (d >> 1) & 1;
          o.detail3 = (d >> 2) & 1;
          o.animate = 1;  // "Fast"
          const AllocCounts made = allocationsInTwoFrames(o);
          combinations++;
          if (made.calls != 0)
            allocating.push_back(std::string(shadow_mode_names[t]) + ", " + model_mode_names[type] + ", " +
                                 shadowmap_res_names[res] + ", details " + std::to_string(o.detail1) +
                                 std::to_string(o.detail2) + std::to_string(o.detail3) + ": " +
                                 std::to_string(made.calls) + " allocations (" + std::to_string(made.bytes) +
                                 " bytes) in 2 frames");
        }
  EXPECT_EQ(combinations, 5 * 4 * 8 + 2 * 4 * 3 * 8);
  EXPECT_TRUE(allocating.empty()) << allocating.size() << " combinations allocate; the first: " << allocating[0]
                                  << "\n(heaptrack shows where: see docs/benchmark.md)";
}

TEST_F(Allocations, NoFrameOfTheSplitViewAllocates) {
  // Every technique on each side, and "Exact" on the right (its objects moving, so
  // that every frame casts); the compared maps at every resolution; the left side
  // with its detail flags set, which the right side draws without.
  std::vector<std::string> allocating;
  for (int left = 0; left < techniqueCount; left++)
    for (int compare = 1; compare <= compareExact; compare++)
      for (int res = 0; res < (compare <= techniqueCount && techniqueTable[compare - 1].readsResolution ? 3 : 1);
           res++) {
        SnapshotOptions o;
        o.technique = left;
        o.detail1 = o.detail2 = 1;
        o.compare = compare;
        o.compareResolution = res;
        o.animate = 1;
        const AllocCounts made = allocationsInTwoFrames(o);
        if (made.calls != 0)
          allocating.push_back(std::string(shadow_mode_names[left]) + " against " + compare_mode_names[compare] + " " +
                               shadowmap_res_names[res] + ": " + std::to_string(made.calls) +
                               " allocations in 2 frames");
      }
  EXPECT_TRUE(allocating.empty()) << allocating.size() << " combinations allocate; the first: " << allocating[0];
}

TEST_F(Allocations, NoFrameOfTheErrorViewAllocates) {
  // "Show errors" on: every technique and type, alone and beside the maps at Low; the
  // readout draws each side three times more. The objects stay still, so that the
  // exact answer is kept rather than cast again (a moving scene's rays are the ray
  // caster's work, whose own allocations are its own matter).
  std::vector<std::string> allocating;
  for (int t = 0; t < techniqueCount; t++)
    for (int type = 0; type < 3; type++)
      for (int compare : {0, 6}) {
        SnapshotOptions o;
        o.technique = t;
        o.type = type;
        o.compare = compare;
        o.compareResolution = 2;
        o.errors = true;
        const AllocCounts made = allocationsInTwoFrames(o);
        if (made.calls != 0)
          allocating.push_back(std::string(shadow_mode_names[t]) + ", " + model_mode_names[type] + " against " +
                               compare_mode_names[compare] + ": " + std::to_string(made.calls) +
                               " allocations in 2 frames");
      }
  EXPECT_TRUE(allocating.empty()) << allocating.size() << " combinations allocate; the first: " << allocating[0];
}

TEST_F(Allocations, NoFrameWithALightSizeOrAFilterAllocates) {
  // The map techniques with every filter at every resolution, moving; "Exact" beside
  // "None" with disc lights, moving (a fresh answer every frame) and still (refined
  // every frame); the error view with disc lights, still.
  std::vector<std::string> allocating;
  auto check = [&](SnapshotOptions o, const std::string& what) {
    o.lightSize = 5;
    const AllocCounts made = allocationsInTwoFrames(o);
    if (made.calls != 0) allocating.push_back(what + ": " + std::to_string(made.calls) + " allocations in 2 frames");
  };
  for (int t : {techniqueIndex("Shadow Maps"), techniqueIndex("Penumbra Limit Maps")})
    for (int filter = 0; shadow_filter_names[filter]; filter++)
      for (int res = 0; res < 3; res++) {
        SnapshotOptions o;
        o.technique = t;
        o.filter = filter;
        o.resolution = res;
        o.animate = 1;
        check(o,
              std::string(shadow_mode_names[t]) + " " + shadow_filter_names[filter] + " " + shadowmap_res_names[res]);
      }
  for (int animate : {1, 0}) {
    SnapshotOptions o;
    o.technique = techniqueIndex("None");
    o.compare = compareExact;
    o.animate = animate;
    check(o, std::string("Exact, ") + model_anim_names[animate]);
  }
  for (int filter = 0; shadow_filter_names[filter]; filter++) {
    SnapshotOptions o;
    o.technique = techniqueIndex("Shadow Maps");
    o.filter = filter;
    o.errors = true;
    check(o, std::string("errors, Shadow Maps ") + shadow_filter_names[filter]);
  }
  EXPECT_TRUE(allocating.empty()) << allocating.size() << " combinations allocate; the first: " << allocating[0];
}
