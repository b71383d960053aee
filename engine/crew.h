// The receptors computed side by side: a crew of worker threads made once
// per run, each taking the next receptor to compute as soon as it is free.
// The crew only schedules: the models run on the workers (and on the
// calling thread when it has nothing else to do), every read and write
// stays on the calling thread, and an exception thrown by a job reaches the
// caller.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "deck/params.h"
#include "engine/receptor.h"

namespace zeb {

// The number of CPUs the process may run on (its affinity), at least 1.
int usable_cpus();

// A line of the cache of its own: what one thread writes often is kept
// off the lines the others read.
inline constexpr size_t CACHE_LINE = 64;

class Crew {
 public:
  // `threads` computing threads in all, the calling thread being one of them.
  explicit Crew(int threads);
  ~Crew();
  Crew(const Crew&) = delete;
  Crew& operator=(const Crew&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // job(0) .. job(count - 1), shared out among the threads; returns when
  // every one is done.  The exception of the first job (in their order)
  // that threw is thrown again here; no job is begun after a job threw.
  void run(int count, const std::function<void(int)>& job);

  // Polled by the calling thread before each job it takes and each time it
  // waits for one: true ends the jobs as a job's exception does (the jobs
  // not yet begun are not run) and throws engine::Interrupted.
  void poll_between_jobs(std::function<bool()> poll) { poll_ = std::move(poll); }

  // An ordered stream of jobs: the calling thread publishes job(0), job(1),
  // ... one after another, every thread takes the next one published, and
  // the calling thread collects them in their order, each as soon as it is
  // done, while the following ones are computed.  No more than `window`
  // jobs are published and not yet collected.  One stream at a time; the
  // crew is usable again once it is closed (its destructor closes it).
  class Stream {
   public:
    Stream(Crew& crew, int window, const std::function<void(int64_t)>& job);
    ~Stream();
    Stream(const Stream&) = delete;
    Stream& operator=(const Stream&) = delete;

    int window() const { return window_; }
    int64_t published() const { return crew_.published_.load(std::memory_order_relaxed) & JOB; }
    int64_t collected() const { return collected_; }
    // Room for one more job: fewer than `window` are out.
    bool room() const { return published() - collected_ < window_; }
    // Jobs published() .. published() + count - 1 may be taken (with room
    // for them only); the workers waiting are woken, as many as are needed.
    void publish(int64_t count = 1);
    // No job is published after those published so far: each worker that
    // finds nothing more to take ends, rather than wait for one.  For the
    // crew's last work: the program that ends after it then has no waiting
    // worker to end.  A stream or run given to the crew later starts the
    // workers again.
    void last_published();
    // Waits for the next job (published() > collected()), computing published
    // jobs on the calling thread
    // meanwhile, and counts it collected; the job's exception, if it threw,
    // is thrown here (and the stream is closed).
    void collect();
    // No job is begun any more; returns when those under way are done.
    void close();

   private:
    Crew& crew_;
    int window_;
    int64_t collected_ = 0;
    bool open_ = true;
  };

 private:
  // What is known of the job in one place of the stream's window, on a line
  // of its own.
  struct alignas(CACHE_LINE) Mark {
    std::atomic<int64_t> done{-1};  // the number of the last job done here
    std::exception_ptr error;       // its exception, if it threw (written before `done`)
  };

  // Starts the workers, as many as can be started.
  void start(int threads);
  // Every worker joined (after stop_ or retire_).
  void join_all();
  void work();
  // Takes the next published job, if any (-1: none, or the stream halted).
  int64_t take();
  // Job counter `next` may be taken against `published`.
  static bool available(int64_t next, int64_t published);
  // Runs job k and marks it done.
  void perform(int64_t k);
  bool poll() const { return poll_ && poll_(); }
  // No job is taken any more (after an exception, or at the close).
  void halt();

  // The job counters hold the stream's number above EPOCH bits and the
  // job's below, so that a worker that looked at one stream cannot take a
  // job of the next; a halted stream's next job is beyond every job of it.
  static constexpr int EPOCH = 40;
  static constexpr int64_t JOB = (int64_t{1} << EPOCH) - 1;
  static constexpr int64_t HALTED = JOB;
  static constexpr int64_t CLOSING = -2;  // awaited_ while the stream closes

  std::vector<std::thread> workers_;
  std::mutex m_;
  std::condition_variable work_;  // workers: a job is published, or the crew ends
  std::condition_variable done_;  // the calling thread: the job it waits for is done
  bool stop_ = false;             // guarded by m_
  bool retire_ = false;           // guarded by m_: a worker with nothing to take ends
  int64_t taken_at_halt_ = 0;     // jobs taken before the halt, guarded by m_
  bool halted_ = true;            // guarded by m_; no stream open at first
  int window_ = 1;                // the open stream's window
  int64_t epoch_ = 0;             // the number of the last stream opened
  const std::function<void(int64_t)>* job_ = nullptr;
  std::unique_ptr<Mark[]> marks_;  // the window's places: job k in marks_[k % window]
  std::function<bool()> poll_;     // the calling thread's poll between jobs, if any

  // Each counter on a line of its own: the workers take jobs from next_,
  // the calling thread publishes them in published_.
  alignas(CACHE_LINE) std::atomic<int64_t> next_{HALTED};  // the next job to take (and stream)
  alignas(CACHE_LINE) std::atomic<int64_t> published_{0};  // jobs 0 .. published_-1 may be taken
  alignas(CACHE_LINE) std::atomic<int64_t> finished_{0};   // jobs done
  alignas(CACHE_LINE) std::atomic<int> sleepers_{0};       // workers waiting for a job
  std::atomic<int64_t> awaited_{-1};                       // the job the calling thread waits for
};

}  // namespace zeb
