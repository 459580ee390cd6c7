// A few threads kept for splitting one loop of a frame's work among them.
#ifndef APP_THREAD_CREW_H
#define APP_THREAD_CREW_H

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// The cores this process may run on (its CPU affinity, as taskset sets it); at least 1.
// std::thread::hardware_concurrency counts the machine's, which may be many more.
int usableCores();

class threadCrew {
 public:
  // Up to `most` parts at once, never more than usableCores().
  explicit threadCrew(int most);
  ~threadCrew();
  threadCrew(const threadCrew&) = delete;
  threadCrew& operator=(const threadCrew&) = delete;

  int parts() const { return parts_; }

  // Calls job(part) for every part from 0 to parts() - 1 and returns when all have
  // returned. The threads are started on the first call; later calls allocate nothing.
  //
  // A part keeps its thread: part 0 runs on the calling thread, and part p >= 1 runs,
  // in every call for the crew's whole life, on the one thread started for it. Work
  // that keeps per-thread state from call to call (a GL context made current on that
  // thread, say) can hang it on the part number.
  template <class Job>
  void run(Job& job) {
    start(job);
    finish();
  }

  // run() in two halves, for a caller with work of its own to do meanwhile: start()
  // sets parts 1 and on going on their threads and returns at once; finish() runs part
  // 0 on the calling thread and returns when every part has returned. The job must
  // outlive finish(), and a started job is finished before the next one starts (start()
  // finishes one left unfinished). A crew of one part runs the whole job in finish().
  template <class Job>
  void start(Job& job) {
    startParts([](void* j, int part) { (*static_cast<Job*>(j))(part); }, &job);
  }
  void finish();

 private:
  void startParts(void (*call)(void*, int), void* job);
  void serve(int part);

  int parts_;
  std::vector<std::thread> threads_;  // threads_[p - 1] serves part p
  std::mutex lock_;
  std::condition_variable started_, finished_;
  unsigned round_ = 0;  // counts the calls of run, for the threads to see a new one
  int unfinished_ = 0;
  bool stopping_ = false;
  void (*call_)(void*, int) = nullptr;
  void* job_ = nullptr;
  bool pending_ = false;  // a job started and not yet finished
};

#endif
