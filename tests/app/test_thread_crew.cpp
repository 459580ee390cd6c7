// The thread crew that the surface's subset finder, its painters and the exact
// visibility's rays split their loops among.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <set>
#include <thread>
#include <vector>

#include "app/threads/thread_crew.h"

namespace {

// The painters keep a GL context current on each part's thread from one frame to the
// next: part p must come back to the thread it ran on before, on every call.
TEST(ThreadCrew, EachPartKeepsItsThreadFromCallToCall) {
  threadCrew crew(4);
  ASSERT_GE(crew.parts(), 1);
  std::vector<std::thread::id> first(size_t(crew.parts()));
  std::vector<std::thread::id> seen(size_t(crew.parts()));
  auto record = [&](int part) { seen[size_t(part)] = std::this_thread::get_id(); };
  crew.run(record);
  first = seen;
  EXPECT_EQ(first[0], std::this_thread::get_id()) << "part 0 runs on the calling thread";
  EXPECT_EQ(std::set<std::thread::id>(first.begin(), first.end()).size(), first.size())
      << "every part has a thread of its own";
  for (int round = 0; round < 200; round++) {
    std::fill(seen.begin(), seen.end(), std::thread::id());
    crew.run(record);
    ASSERT_EQ(seen, first) << "round " << round;
  }
}

// Under taskset -c 0,1 on a machine of many cores, five parts on two cores only take
// turns: the crew counts the cores this process may run on.
TEST(ThreadCrew, TakesNoMorePartsThanTheCoresItMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int cores = CPU_COUNT(&all);
  EXPECT_EQ(usableCores(), cores);
  EXPECT_EQ(threadCrew(64).parts(), cores);
  EXPECT_EQ(threadCrew(1).parts(), 1);
  if (cores < 2) GTEST_SKIP() << "one core: nothing to narrow";

  cpu_set_t two;
  CPU_ZERO(&two);
  for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; cpu++)
    if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), kept++;
  ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
  const int narrowed = usableCores(), parts = threadCrew(5).parts();
  ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
  EXPECT_EQ(narrowed, 2);
  EXPECT_EQ(parts, 2);
}

}  // namespace
