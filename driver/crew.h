// The receptors of a batch computed side by side: one worker thread per CPU
// the process may use, each with receptors of its own.  Only the models run
// on the workers; every read and write stays on the calling thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "driver/driver.h"

namespace zeb {

// The number of CPUs the process may run on (its affinity), at least 1.
int usable_cpus();

// f(0) .. f(n - 1), on every usable CPU; returns when all are done.
void parallel_for(int n, const std::function<void(int)>& f);

// Clears the accumulators, places the receptor and runs every sector.
void RECEPT(const Deck& D, float HALFW, Slot& S);

class Crew {
 public:
  // `threads` computing threads in all, the calling thread being one of them.
  explicit Crew(int threads);
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Computes slots[0..count-1]; returns when every one is done.
  void compute(const Deck& D, float HALFW, Slot* slots, int count);

 private:
  void work();
  void take_share();

  std::vector<std::thread> workers_;
  std::mutex m_;
  std::condition_variable start_, finished_;
  uint64_t batch_ = 0;  // number of the batch under way
  int busy_ = 0;        // workers still on it
  bool stop_ = false;
  std::atomic<int> next_{0};
  int count_ = 0;
  Slot* slots_ = nullptr;
  const Deck* D_ = nullptr;
  float HALFW_ = 0;
};

}  // namespace zeb
