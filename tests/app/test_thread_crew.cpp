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
// turns: the crew counts the cores this process may run on, and takes no more parts
// than that, nor than it is asked for. Each case narrows the process to that many of
// its cores.
TEST(ThreadCrew, TakesNoMorePartsThanTheCoresItMayRunOn) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  const int available = CPU_COUNT(&all);
  struct Case {
    int cores, asked, parts;
  } cases[] = {{1, 4, 1}, {1, 1, 1}, {2, 5, 2}, {2, 64, 2}, {3, 2, 2}, {3, 64, 3}, {4, 4, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cores << " cores, " << c.asked << " parts asked");
    if (c.cores > available) continue;  // not so many here
    cpu_set_t some;
    CPU_ZERO(&some);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < c.cores; cpu++)
      if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &some), kept++;
    ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
    const int usable = usableCores(), parts = threadCrew(c.asked).parts();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(usable, c.cores);
    EXPECT_EQ(parts, c.parts);
  }
}

}  // namespace
