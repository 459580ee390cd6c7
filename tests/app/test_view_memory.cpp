// The memory of the buffers that follow the 3-D view: a large window takes much of it,
// and the same window made small again gives it back.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "app/harness/harness.h"
#include "app/settings/settings.h"

namespace {

// The process's resident memory, in MiB (VmRSS of /proc/self/status).
long residentMiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.compare(0, 6, "VmRSS:") == 0) return std::stol(line.substr(6)) / 1024;
  return -1;
}

}  // namespace

// "Show errors" and "Exact (ray cast)" in the split view at 4096 x 4096, then back at
// 900 x 750: most of what the large window took is given back (the buffers are made
// anew once the view shrinks well below them), and frames at the small size, drawn
// again and again, take no more.
TEST(ViewMemory, ShrinkingTheWindowGivesTheBuffersBack) {
  harnessStart(900, 750);
  SnapshotOptions o;
  o.errors = true;
  o.compare = compareExact;
  applySettings(o);
  ASSERT_TRUE(resizeWindow(900, 750));
  drawFrames(3);
  const long small = residentMiB();
  ASSERT_TRUE(resizeWindow(4096, 4096));
  drawFrames(2);
  const long large = residentMiB();
  ASSERT_GT(large - small, 500) << "the large window took too little to tell: " << small << " -> " << large;
  ASSERT_TRUE(resizeWindow(900, 750));
  drawFrames(3);
  const long back = residentMiB();
  EXPECT_LT(back - small, (large - small) / 5)
      << small << " MiB, " << large << " MiB at 4096 x 4096, " << back << " MiB back at 900 x 750";
  drawFrames(10);
  EXPECT_LE(residentMiB(), back + 50);
}
