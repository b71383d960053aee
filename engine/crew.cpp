#include "engine/crew.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <chrono>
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

Crew::Crew(int threads) { start(threads); }

void Crew::start(int threads) {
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

void Crew::join_all() {
  for (auto& t : workers_) t.join();
  workers_.clear();
}

Crew::~Crew() {
  {
    std::lock_guard<std::mutex> lock(m_);
    stop_ = true;
  }
  work_.notify_all();
  join_all();
}

bool Crew::available(int64_t next, int64_t published) {
  // A job of the stream published: the same stream's number, and below
  // what is published.  Between the two stores that open a stream the
  // counter still holds the halted value of the stream before, which is
  // below the new stream's first job but not of the same stream.
  return (next >> EPOCH) == (published >> EPOCH) && next < published;
}

int64_t Crew::take() {
  int64_t k = next_.load();
  while (available(k, published_.load())) {
    if (next_.compare_exchange_weak(k, k + 1)) return k & JOB;
  }
  return -1;
}

void Crew::halt() {
  std::lock_guard<std::mutex> lock(m_);
  if (halted_) return;
  taken_at_halt_ = next_.exchange((epoch_ << EPOCH) | HALTED) & JOB;
  halted_ = true;
}

void Crew::perform(int64_t k) {
  Mark& mark = marks_[static_cast<size_t>(k % window_)];
  bool failed = false;
  try {
    (*job_)(k);
  } catch (...) {
    mark.error = std::current_exception();
    failed = true;
  }
  if (failed) halt();  // no job is begun after one threw
  mark.done.store(k);
  finished_.fetch_add(1);
  const int64_t awaited = awaited_.load();
  if (awaited == k || awaited == CLOSING) {
    std::lock_guard<std::mutex> lock(m_);
    done_.notify_all();
  }
}

void Crew::work() {
  for (;;) {
    const int64_t k = take();
    if (k >= 0) {
      perform(k);
      continue;
    }
    std::unique_lock<std::mutex> lock(m_);
    if (retire_) return;  // nothing more to take in the crew's last work
    sleepers_.fetch_add(1);
    work_.wait(lock,
               [this] { return stop_ || retire_ || available(next_.load(), published_.load()); });
    sleepers_.fetch_sub(1);
    if (stop_) return;
  }
}

Crew::Stream::Stream(Crew& crew, int window, const std::function<void(int64_t)>& job)
    : crew_(crew), window_(window < 1 ? 1 : window) {
  // The places of the window are made before anything changes: when there
  // is no room for them, the crew is as it was.
  auto marks = std::make_unique<Mark[]>(static_cast<size_t>(window_));
  Crew& c = crew_;
  // The workers ended after the crew's last work are started again, as
  // many as there were (they are still counted until they are joined).
  bool retired = false;
  {
    std::lock_guard<std::mutex> lock(c.m_);
    retired = c.retire_;
  }
  if (retired) {
    const int threads = c.threads();
    c.join_all();
    c.retire_ = false;  // no worker is left to read it
    c.start(threads);
  }
  std::lock_guard<std::mutex> lock(c.m_);
  c.marks_ = std::move(marks);
  c.window_ = window_;
  c.job_ = &job;
  c.finished_.store(0);
  c.halted_ = false;
  c.taken_at_halt_ = 0;
  ++c.epoch_;
  c.published_.store(c.epoch_ << EPOCH);
  c.next_.store(c.epoch_ << EPOCH);  // the workers may take jobs from here on
}

Crew::Stream::~Stream() { close(); }

void Crew::Stream::last_published() {
  Crew& c = crew_;
  {
    std::lock_guard<std::mutex> lock(c.m_);
    if (c.workers_.empty()) return;
    c.retire_ = true;
  }
  c.work_.notify_all();
}

void Crew::Stream::publish(int64_t count) {
  Crew& c = crew_;
  c.published_.fetch_add(count);
  if (c.sleepers_.load() > 0) {
    { std::lock_guard<std::mutex> lock(c.m_); }
    if (count == 1)
      c.work_.notify_one();
    else
      c.work_.notify_all();
  }
}

void Crew::Stream::collect() {
  Crew& c = crew_;
  const int64_t k = collected_;
  Mark& mark = c.marks_[static_cast<size_t>(k % window_)];
  auto done = [&] { return mark.done.load() == k; };
  for (;;) {
    if (c.poll()) throw engine::Interrupted{};
    if (done()) break;
    const int64_t j = c.take();
    if (j >= 0) {
      c.perform(j);
      continue;
    }
    std::unique_lock<std::mutex> lock(c.m_);
    c.awaited_.store(k);
    // With a poll, the calling thread looks at it again now and then while
    // it waits.
    if (c.poll_)
      c.done_.wait_for(lock, std::chrono::milliseconds(10), done);
    else
      c.done_.wait(lock, done);
    c.awaited_.store(-1);
  }
  ++collected_;
  if (mark.error) {
    std::exception_ptr e = std::move(mark.error);
    mark.error = nullptr;
    close();
    std::rethrow_exception(e);
  }
}

void Crew::Stream::close() {
  if (!open_) return;
  open_ = false;
  Crew& c = crew_;
  c.halt();
  std::unique_lock<std::mutex> lock(c.m_);
  c.awaited_.store(CLOSING);
  c.done_.wait(lock, [&] { return c.finished_.load() >= c.taken_at_halt_; });
  c.awaited_.store(-1);
  c.job_ = nullptr;
}

void Crew::run(int count, const std::function<void(int)>& job) {
  if (workers_.empty() || count <= 1) {
    for (int i = 0; i < count; ++i) {
      if (poll()) throw engine::Interrupted{};
      job(i);
    }
    return;
  }
  const std::function<void(int64_t)> each = [&job](int64_t k) { job(static_cast<int>(k)); };
  Stream stream(*this, count, each);
  stream.publish(count);  // every job at once, every worker waiting woken once
  for (int i = 0; i < count; ++i) stream.collect();
}

}  // namespace zeb
