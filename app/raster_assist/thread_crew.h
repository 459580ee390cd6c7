// A few threads kept for splitting one loop of a frame's work among them.
#ifndef APP_THREAD_CREW_H
#define APP_THREAD_CREW_H

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

class threadCrew {
 public:
  // Up to `most` parts at once, never more than the machine's hardware threads.
  explicit threadCrew(int most);
  ~threadCrew();
  threadCrew(const threadCrew&) = delete;
  threadCrew& operator=(const threadCrew&) = delete;

  int parts() const { return parts_; }

  // Calls job(part) for every part from 0 to parts() - 1, part 0 on the calling thread
  // and the others each on a thread of the crew, and returns when all have returned.
  // The threads are started on the first call; later calls allocate nothing.
  template <class Job>
  void run(Job& job) {
    runParts([](void* j, int part) { (*static_cast<Job*>(j))(part); }, &job);
  }

 private:
  void runParts(void (*call)(void*, int), void* job);
  void serve(int part);

  int parts_;
  std::vector<std::thread> threads_;
  std::mutex lock_;
  std::condition_variable started_, finished_;
  unsigned round_ = 0;  // counts the calls of run, for the threads to see a new one
  int unfinished_ = 0;
  bool stopping_ = false;
  void (*call_)(void*, int) = nullptr;
  void* job_ = nullptr;
};

#endif
