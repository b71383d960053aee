// The receptors of a batch computed side by side: a crew of worker threads
// made once per run, each taking receptors of its own.  The crew only
// schedules: the models run on the workers, every read and write stays on
// the calling thread, and an exception thrown by a job reaches the caller.
#pragma once

#include <atomic>
#include <exception>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "deck/params.h"
#include "engine/receptor.h"

namespace zeb {

// The number of CPUs the process may run on (its affinity), at least 1.
int usable_cpus();

class Crew {
 public:
  // `threads` computing threads in all, the calling thread being one of them.
  explicit Crew(int threads);
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // job(0) .. job(count - 1), shared out among the threads; returns when
  // every one is done.  The first exception a job threw is thrown again
  // here (the jobs not yet begun are not run).
  void run(int count, const std::function<void(int)>& job);

  // Polled by the calling thread before each job it takes: true ends the
  // batch as a job's exception does (the jobs not yet begun are not run)
  // and `run` throws engine::Interrupted.
  void poll_between_jobs(std::function<bool()> poll) { poll_ = std::move(poll); }

  // Computes slots[0..count-1] (with `shares`, each stack's share too).
  void compute(const Deck& D, const Tables& T, Slot* slots, int count, bool shares = false);

 private:
  void work();
  void take_share(bool caller);

  std::vector<std::thread> workers_;
  std::mutex m_;
  std::condition_variable start_, finished_;
  uint64_t batch_ = 0;  // number of the batch under way
  int busy_ = 0;        // workers still on it
  bool stop_ = false;
  std::atomic<int> next_{0};
  int count_ = 0;
  const std::function<void(int)>* job_ = nullptr;
  std::exception_ptr failed_;   // the first exception of the batch, guarded by m_
  std::function<bool()> poll_;  // the calling thread's poll between jobs, if any
};

}  // namespace zeb
