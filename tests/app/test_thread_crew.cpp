// The thread crew that the surface's subset finder, its painters and the exact
// visibility's rays split their loops among.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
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

// The exact answer's rays are started, drawn beside, and finished: every part of a
// started job runs exactly once, the calling thread's part only in finish(), and the
// crew's other parts run while the caller goes on. A second start finishes the first
// job before it; finish() with nothing started does nothing. Also for a crew of one.
TEST(ThreadCrew, AStartedJobRunsEachPartOnceAndIsDoneAfterFinish) {
  for (int most : {1, 4}) {
    SCOPED_TRACE(testing::Message() << most << " parts at most");
    threadCrew crew(most);
    const int parts = crew.parts();
    struct countingJob {
      std::vector<std::atomic<int>> runs;
      std::thread::id part0;
      explicit countingJob(int n) : runs(size_t(n)) {}
      void operator()(int part) {
        if (part == 0) part0 = std::this_thread::get_id();
        runs[size_t(part)]++;
      }
    };
    countingJob first(parts), second(parts);
    crew.finish();  // nothing started
    crew.start(first);
    EXPECT_EQ(first.runs[0].load(), 0) << "the caller's part waits for finish()";
    // The other parts go on without the caller (bounded: a few seconds at most).
    for (int wait = 0; wait < 5000; wait++) {
      int others = 0;
      for (int part = 1; part < parts; part++) others += first.runs[size_t(part)].load();
      if (others == parts - 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int part = 1; part < parts; part++) EXPECT_EQ(first.runs[size_t(part)].load(), 1) << "part " << part;
    crew.start(second);  // finishes the first
    for (int part = 0; part < parts; part++) EXPECT_EQ(first.runs[size_t(part)].load(), 1) << "part " << part;
    EXPECT_EQ(first.part0, std::this_thread::get_id());
    crew.finish();
    crew.finish();
    for (int part = 0; part < parts; part++) EXPECT_EQ(second.runs[size_t(part)].load(), 1) << "part " << part;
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
