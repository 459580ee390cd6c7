#include "app/threads/thread_crew.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

int usableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1, int(std::thread::hardware_concurrency()));
  return std::max(1, CPU_COUNT(&set));
}

threadCrew::threadCrew(int most) { parts_ = std::max(1, std::min(most, usableCores())); }

threadCrew::~threadCrew() {
  {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
  }
  started_.notify_all();
  for (std::thread& t : threads_) t.join();
}

void threadCrew::startParts(void (*call)(void*, int), void* job) {
  finish();
  if (parts_ == 1) {
    call_ = call;
    job_ = job;
    pending_ = true;
    return;
  }
  if (threads_.empty()) {
    // The signals that end the process are left to the threads that expect them: the
    // crew's threads start with them blocked (a new thread takes its creator's mask), so
    // that a signal never lands in one while the main thread keeps it waiting, as it
    // does while a temporary file is made.
    sigset_t ending, before;
    sigemptyset(&ending);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&ending, sig);
    pthread_sigmask(SIG_BLOCK, &ending, &before);
    try {
      threads_.reserve(size_t(parts_ - 1));
      for (int part = 1; part < parts_; part++) threads_.emplace_back(&threadCrew::serve, this, part);
    } catch (const std::exception& e) {
      // Out of threads or memory: no fault of the program, so one line rather than an abort.
      std::fflush(stdout);
      std::fprintf(stderr, "%s: cannot make the thread crew's threads: %s\n", program_invocation_short_name, e.what());
      std::_Exit(1);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    call_ = call;
    job_ = job;
    unfinished_ = parts_ - 1;
    round_++;
  }
  pending_ = true;
  started_.notify_all();
}

void threadCrew::finish() {
  if (!pending_) return;
  pending_ = false;
  // call_ and job_ change only in startParts, on this thread.
  call_(job_, 0);
  if (parts_ == 1) return;
  std::unique_lock<std::mutex> hold(lock_);
  finished_.wait(hold, [this] { return unfinished_ == 0; });
}

void threadCrew::serve(int part) {
  unsigned seen = 0;
  for (;;) {
    void (*call)(void*, int);
    void* job;
    {
      std::unique_lock<std::mutex> hold(lock_);
      started_.wait(hold, [&] { return stopping_ || round_ != seen; });
      if (stopping_) return;
      seen = round_;
      call = call_;
      job = job_;
    }
    call(job, part);
    std::lock_guard<std::mutex> hold(lock_);
    if (--unfinished_ == 0) finished_.notify_one();
  }
}
