#include "engine/crew.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <system_error>

#include "engine/engine.h"
#include "engine/receptor.h"

namespace zeb {

int usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int n = CPU_COUNT(&set);
  return n < 1 ? 1 : n;
}

Crew::Crew(int threads) {
  // The workers take no signal meant for the process: a front's handlers
  // run on the thread of the run, between its own statements.  Only the
  // signals of a fault (a bad access, an arithmetic trap) stay theirs.
  sigset_t all, before;
  sigfillset(&all);
  for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT, SIGSYS}) sigdelset(&all, sig);
  const bool masked = pthread_sigmask(SIG_BLOCK, &all, &before) == 0;
  // A thread that cannot be started (no memory for its stack, the process
  // limit reached) is not needed: the crew works with those it has, down to
  // the calling thread alone, and the results are the same.
  for (int i = 1; i < threads; ++i) {
    try {
      workers_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  if (masked) pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Crew::~Crew() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  start_.notify_all();
  for (auto& t : workers_) t.join();
}

void Crew::take_share(bool caller) {
  for (int i = next_.fetch_add(1); i < count_; i = next_.fetch_add(1)) {
    try {
      if (caller && poll_ && poll_()) throw engine::Interrupted{};
      (*job_)(i);
    } catch (...) {
      std::lock_guard<std::mutex> lock(m_);
      if (!failed_) failed_ = std::current_exception();
      next_.store(count_);  // no job is begun after a failure
    }
  }
}

void Crew::run(int count, const std::function<void(int)>& job) {
  if (workers_.empty() || count <= 1) {
    for (int i = 0; i < count; ++i) {
      if (poll_ && poll_()) throw engine::Interrupted{};
      job(i);
    }
    return;
  }
  {
    std::lock_guard<std::mutex> lock(m_);
    job_ = &job;
    count_ = count;
    next_.store(0);
    failed_ = nullptr;
    busy_ = static_cast<int>(workers_.size());
    ++batch_;
  }
  start_.notify_all();
  take_share(true);
  std::unique_lock<std::mutex> lock(m_);
  finished_.wait(lock, [this] { return busy_ == 0; });
  if (failed_) {
    std::exception_ptr e = failed_;
    failed_ = nullptr;
    std::rethrow_exception(e);
  }
}

void Crew::compute(const Deck& D, const Tables& T, Slot* slots, int count, bool shares) {
  if (!shares) {
    run(count, [&](int i) { RECEPT(D, T, slots[i]); });
    return;
  }
  run(count, [&](int i) {
    RECEPT(D, T, slots[i]);
    STACK_SHARES(D, T, slots[i]);
  });
}

void Crew::work() {
  uint64_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(m_);
      start_.wait(lock, [&] { return stop_ || batch_ != seen; });
      if (stop_) return;
      seen = batch_;
    }
    take_share(false);
    {
      std::lock_guard<std::mutex> lock(m_);
      if (--busy_ == 0) finished_.notify_one();
    }
  }
}

}  // namespace zeb
