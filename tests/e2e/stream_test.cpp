// The receptors as one ordered stream: the crew computes jobs as they are
// published and the calling thread collects them in their order, whatever
// the number of threads, the window, the jobs' lengths, an exception or an
// interruption; and a run hands over the same receptors, with the same
// bytes, on any number of threads, up to a record that cannot be read.
#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/crew.h"
#include "engine/engine.h"
#include "report/report.h"
#include "tests/e2e/deck_builder.h"
#include "tests/e2e/slots.h"

namespace zeb::test {
namespace {

// n steps of work.
uint64_t spin(int n, uint64_t x = 1) {
  for (int i = 0; i < n; ++i) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
  return x;
}
std::atomic<uint64_t> sink{0};

// Work of a length that depends on k, so that the jobs finish out of order.
uint64_t busy(int64_t k) {
  return spin(static_cast<int>((k * 7919) % 13) * 400, static_cast<uint64_t>(k) + 1);
}

TEST(CrewStream, CollectsEveryJobOnceInOrderOnAnyCrewAndWindow) {
  constexpr int64_t kJobs = 700;
  const struct {
    int threads, window;
  } cases[] = {{1, 1}, {1, 8}, {2, 1}, {2, 64}, {5, 3}, {16, 7}, {16, 512}};
  for (const auto& c : cases) {
    SCOPED_TRACE("threads " + std::to_string(c.threads) + ", window " + std::to_string(c.window));
    Crew crew(c.threads);
    // Two streams one after the other on the same crew.
    for (int round = 0; round < 2; ++round) {
      std::vector<uint64_t> value(kJobs, 0);
      std::unique_ptr<std::atomic<int>[]> runs(new std::atomic<int>[kJobs]);
      std::unique_ptr<std::atomic<bool>[]> out(new std::atomic<bool>[kJobs]);
      for (int64_t k = 0; k < kJobs; ++k) runs[k] = 0, out[k] = false;
      std::atomic<int> early{0};  // jobs begun before they were published
      const std::function<void(int64_t)> job = [&](int64_t k) {
        if (!out[k].load()) ++early;
        ++runs[k];
        value[static_cast<size_t>(k)] = busy(k) + static_cast<uint64_t>(round);
      };
      Crew::Stream s(crew, c.window, job);
      int64_t most = 0;
      while (s.collected() < kJobs) {
        while (s.published() < kJobs && s.room()) {
          out[s.published()] = true;
          s.publish();
        }
        most = std::max(most, s.published() - s.collected());
        const int64_t k = s.collected();
        s.collect();
        ASSERT_EQ(value[static_cast<size_t>(k)], busy(k) + static_cast<uint64_t>(round))
            << "job " << k << " collected before it was done";
      }
      EXPECT_LE(most, c.window);
      EXPECT_EQ(early.load(), 0);
      for (int64_t k = 0; k < kJobs; ++k) ASSERT_EQ(runs[k].load(), 1) << "job " << k;
    }
  }
}

// Streams opened one after another as fast as they go, on a crew whose
// workers are all awake looking for work: a worker that looked at the
// stream before takes nothing of the next one before it is published, and
// never a job that is not the stream's.
TEST(CrewStream, AWorkerTakesOnlyJobsOfTheStreamPublished) {
  Crew crew(8);
  std::atomic<int64_t> strays{0}, done{0};
  std::atomic<int64_t> published{0};
  int64_t jobs = 0;
  for (int round = 0; round < 20000; ++round) {
    published = 0;
    const std::function<void(int64_t)> job = [&](int64_t k) {
      if (k < 0 || k >= published.load()) ++strays;
      ++done;
    };
    Crew::Stream s(crew, 4, job);
    const int n = 1 + round % 3;
    jobs += n;
    for (int i = 0; i < n; ++i) {
      ++published;
      s.publish();
    }
    for (int i = 0; i < n; ++i) s.collect();
  }
  EXPECT_EQ(strays.load(), 0);
  EXPECT_EQ(done.load(), jobs);
}

// Jobs that each wait until `threads` of them run at once (at most 20 s):
// they all end only when every worker and the calling thread compute.
struct AllAtOnce {
  explicit AllAtOnce(int threads) : threads(threads) {}
  int threads;
  std::atomic<int> running{0}, most{0};
  void operator()() {
    const int now = ++running;
    for (int seen = most.load(); now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (most.load() < threads && std::chrono::steady_clock::now() < end)
      std::this_thread::yield();
    --running;
  }
};

// Every worker of a crew is up and computing in the end, and a crew ended
// at once, its workers just started, ends cleanly.
TEST(CrewStream, EveryWorkerComputesAndACrewEndedAtOnceEndsCleanly) {
  for (int threads : {2, 3, 7, 16}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    Crew crew(threads);
    AllAtOnce all(threads);
    const std::function<void(int64_t)> job = [&](int64_t) { all(); };
    Crew::Stream s(crew, threads, job);
    for (int i = 0; i < threads; ++i) s.publish();
    for (int i = 0; i < threads; ++i) s.collect();
    EXPECT_EQ(all.most.load(), threads);
  }
  for (int round = 0; round < 200; ++round) {
    Crew crew(12);
    if (round % 2 == 0) continue;  // ended at once
    std::atomic<int> done{0};
    const std::function<void(int64_t)> job = [&](int64_t) { ++done; };
    Crew::Stream s(crew, 8, job);
    for (int i = 0; i < 8; ++i) s.publish();
    for (int i = 0; i < 8; ++i) s.collect();
    ASSERT_EQ(done.load(), 8);
  }
}

// The threads of this process.
int live_threads() {
  int n = 0;
  if (std::unique_ptr<DIR, int (*)(DIR*)> d(opendir("/proc/self/task"), closedir); d)
    while (const dirent* e = readdir(d.get())) n += e->d_name[0] != '.';
  return n;
}

// A stream that is the crew's last work: once its last job is published,
// each worker ends when it finds nothing left to take, and still every job
// is done once and collected in order.  A stream or run given to the crew
// afterwards has every worker again.
TEST(CrewStream, WorkersEndAfterTheLastPublishedAndComeBackForMore) {
  const int before = live_threads();
  constexpr int kThreads = 6;
  Crew crew(kThreads);
  ASSERT_EQ(live_threads(), before + kThreads - 1);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    constexpr int64_t kJobs = 300;
    std::vector<std::atomic<int>> done(kJobs);
    const std::function<void(int64_t)> job = [&](int64_t k) {
      (void)busy(k);
      ++done[static_cast<size_t>(k)];
    };
    {
      Crew::Stream s(crew, 16, job);
      int64_t collected = 0;
      while (collected < kJobs) {
        while (s.room() && s.published() < kJobs) {
          s.publish();
          if (s.published() == kJobs) s.last_published();
        }
        s.collect();
        ASSERT_EQ(done[static_cast<size_t>(collected)].load(), 1);
        ++collected;
      }
    }
    for (auto& d : done) EXPECT_EQ(d.load(), 1);
    // The workers end of their own accord.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (live_threads() > before && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(live_threads(), before);
    // Every worker is back.
    AllAtOnce all(kThreads);
    if (round % 2 == 0) {
      const std::function<void(int64_t)> together = [&](int64_t) { all(); };
      Crew::Stream s(crew, kThreads, together);
      for (int i = 0; i < kThreads; ++i) s.publish();
      for (int i = 0; i < kThreads; ++i) s.collect();
    } else {
      crew.run(kThreads, [&](int) { all(); });
    }
    EXPECT_EQ(all.most.load(), kThreads);
    EXPECT_EQ(live_threads(), before + kThreads - 1);
  }
}

TEST(CrewStream, TheFirstJobThatThrewInOrderReachesTheCaller) {
  for (int threads : {1, 3, 16}) {
    SCOPED_TRACE("threads " + std::to_string(threads));
    Crew crew(threads);
    std::atomic<int> begun_after{0};
    const std::function<void(int64_t)> job = [&](int64_t k) {
      (void)busy(k);
      if (k > 137 + 32) ++begun_after;
      if (k == 137 || k == 150) throw std::runtime_error("job " + std::to_string(k));
    };
    {
      Crew::Stream s(crew, 32, job);
      int64_t collected = 0;
      try {
        for (;;) {
          while (s.room()) s.publish();
          s.collect();
          ++collected;
        }
      } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "job 137");
      }
      EXPECT_EQ(collected, 137);  // every job before it
    }
    EXPECT_EQ(begun_after.load(), 0);  // nothing beyond the window was begun
    // crew.run: the exception of the first job in order, whichever threw first.
    try {
      crew.run(300, [&](int i) {
        if (i == 5) sink += spin(3000000);  // long, so that job 20 throws first
        if (i == 5 || i == 20) throw std::runtime_error("job " + std::to_string(i));
      });
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "job 5");
    }
    // The crew is whole afterwards.
    std::atomic<int> done{0};
    crew.run(100, [&](int) { ++done; });
    EXPECT_EQ(done.load(), 100);
  }
}

TEST(CrewStream, AnInterruptionLeavesNoJobRunning) {
  Crew crew(6);
  std::atomic<int> polls{0}, running{0}, begun{0};
  crew.poll_between_jobs([&] { return ++polls > 40; });
  const std::function<void(int64_t)> job = [&](int64_t k) {
    ++begun;
    ++running;
    (void)busy(k + 3);
    --running;
  };
  int64_t collected = 0;
  {
    Crew::Stream s(crew, 48, job);
    EXPECT_THROW(
        for (;;) {
          while (s.room()) s.publish();
          s.collect();
          ++collected;
        },
        engine::Interrupted);
  }
  EXPECT_EQ(running.load(), 0);  // the stream's end waited for the jobs under way
  const int after = begun.load();
  EXPECT_LE(collected, 40);  // one poll at least for each job collected
  EXPECT_LE(after, collected + 48);
  crew.poll_between_jobs({});
  std::atomic<int> done{0};
  crew.run(50, [&](int) { ++done; });
  EXPECT_EQ(done.load(), 50);
  EXPECT_EQ(begun.load(), after);  // no job of the old stream began later
}

std::string receptor_lines(int n, int first) {
  std::string s;
  for (int i = first; i < first + n; ++i)
    s += F(440.0 + 0.25 * (i % 40), 10, 2) + F(4420.0 + 0.125 * (i / 40), 10, 3) + "    1    2" +
         (i % 97 == 3 ? "    1" : "    0") + "\r\n";
  return s;
}

struct Seen {
  std::optional<std::string> failure;
  std::string report, punch;
  Collect c;
};

// The deck's receptors on `cpus` threads, with each stack's share.
Seen on(const std::string& deck, int cpus) {
  rec::Runtime io(rec::Policy::Throw);
  io.input(5, deck);
  io.keep_outputs_in_memory();
  engine::Options options;
  options.cpus = cpus;
  options.contributions = true;
  engine::Run run(io, options);
  Seen s;
  EXPECT_TRUE(run.read_deck());
  run.prepare();
  run.read_receptor_format();
  Report report(io, run.paging());
  Reporter* both[] = {&report, &s.c};
  const std::optional<rec::Failure> f = run.receptors(both);
  if (f) s.failure = f->diagnostic;
  io.flush_all();
  s.report = io.output(8);
  s.punch = io.output(7);
  return s;
}

TEST(EngineStream, EveryThreadCountHandsOverTheSameReceptorsUpToABadRecord) {
  const std::string basic = read_file(source_path("tests/decks/deck-basic.deck"));
  const struct {
    const char* name;
    std::string tail;
    size_t handed;
    bool fails;
  } cases[] = {
      {"to the end", receptor_lines(1100, 0), 1100, false},
      {"a bad record after 1050",
       receptor_lines(1050, 0) + "     4X0.0    4420.0   10   20    0\r\n" +
           receptor_lines(40, 1050),
       1050, true},
      {"a bad first record", "     4X0.0    4420.0   10   20    0\r\n" + receptor_lines(40, 0), 0,
       true},
      {"no receptor", "", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Seen one = on(basic + c.tail, 1);
    EXPECT_EQ(one.failure.has_value(), c.fails);
    ASSERT_EQ(one.c.slots.size(), c.handed);
    EXPECT_EQ(one.c.begun, 1);
    EXPECT_EQ(one.c.ended, 1);
    for (int cpus : {2, 7, 16}) {
      SCOPED_TRACE("threads " + std::to_string(cpus));
      const Seen many = on(basic + c.tail, cpus);
      EXPECT_EQ(many.failure, one.failure);
      ASSERT_EQ(many.c.slots.size(), one.c.slots.size());
      for (size_t i = 0; i < one.c.slots.size(); ++i)
        ASSERT_TRUE(same_results(many.c.slots[i], one.c.slots[i])) << "receptor " << i + 1;
      EXPECT_EQ(many.c.ended, 1);
      EXPECT_TRUE(many.report == one.report) << "report differs";
      EXPECT_TRUE(many.punch == one.punch) << "punch records differ";
    }
    if (!one.c.slots.empty()) {
      EXPECT_FALSE(one.c.slots[0].SHARE.empty());
    }
  }
}

TEST(EngineStream, ReceptorsHandedInOnManyThreadsAreThoseOfOne) {
  const std::string basic = read_file(source_path("tests/decks/deck-basic.deck"));
  std::vector<engine::ReceptorIn> list;
  for (int i = 0; i < 1100; ++i)
    list.push_back({static_cast<float>(440.0 + 0.25 * (i % 40)),
                    static_cast<float>(4420.0 + 0.125 * (i / 40)), 1, 2, i % 97 == 3 ? 1 : 0});
  std::vector<Collect> got(2);
  const int cpus[] = {1, 16};
  for (int t = 0; t < 2; ++t) {
    rec::Runtime io(rec::Policy::Throw);
    io.input(5, basic);
    io.keep_outputs_in_memory();
    engine::Run run(io, {cpus[t], {}});
    ASSERT_TRUE(run.read_deck());
    run.prepare();
    run.read_receptor_format();
    Reporter* one[] = {&got[static_cast<size_t>(t)]};
    run.receptors(list, one);
  }
  ASSERT_EQ(got[0].slots.size(), list.size());
  ASSERT_EQ(got[1].slots.size(), list.size());
  for (size_t i = 0; i < list.size(); ++i)
    ASSERT_TRUE(same_results(got[0].slots[i], got[1].slots[i])) << "receptor " << i + 1;
  EXPECT_EQ(got[1].ended, 1);
}

}  // namespace
}  // namespace zeb::test
