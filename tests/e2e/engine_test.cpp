// Runs as values: several decks run at once on threads of one process, each
// on a runtime of its own with its units in memory, give the bytes of the
// program run as a process of its own; a run-time error in one leaves the
// others running.  And the engine's own offers: receptors handed in,
// several Reporters, the interruption poll, a job's exception.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "driver/driver.h"
#include "report/report.h"
#include "engine/crew.h"
#include "engine/engine.h"
#include "tests/e2e/deck_builder.h"
#include "tests/e2e/slots.h"

namespace zeb::test {
namespace {

struct Bytes {
  int status = -1;
  std::string out, err, report, punch;
  bool operator==(const Bytes&) const = default;
};

// The program as a process of its own, the printer on 8, the punch on 7.
Bytes as_process(const std::string& deck, const std::string& name) {
  const std::string dir = fresh_dir("engine-" + name);
  RunResult r = run_zeb2(deck, dir, {{"FORT8", dir + "/report"}, {"FORT7", dir + "/punch"}});
  Bytes b{r.status, r.out, r.err, read_file(dir + "/report"), read_file(dir + "/punch")};
  return b;
}

// The program in-process on a runtime of its own.
Bytes in_process(const std::string& deck) {
  rec::Runtime io(rec::Policy::Throw);
  io.input(5, deck);
  io.keep_outputs_in_memory();
  Bytes b;
  try {
    MAIN(io);
  } catch (const rec::Error& e) {
    b.status = e.status;
  }
  b.out = io.output(6);
  b.err = io.output(0);
  b.report = io.output(8);
  b.punch = io.output(7);
  return b;
}

std::string receptor_lines(int n, int detail_every) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += F(440.0 + 0.25 * (i % 40), 10, 2) + F(4420.0 + 0.125 * (i / 40), 10, 3) + "    1    2" +
         (detail_every > 0 && i % detail_every == 0 ? "    1" : "    0") + "\r\n";
  return s;
}

std::vector<std::pair<std::string, std::string>> decks() {
  const std::string basic = read_file(source_path("tests/decks/deck-basic.deck"));
  const std::string d36 = read_file(source_path("tests/decks/deck-36.deck"));
  std::vector<std::pair<std::string, std::string>> v;
  v.push_back({"basic", basic + receptor_lines(300, 50)});
  v.push_back({"sectors-36", d36 + receptor_lines(120, 40)});
  v.push_back({"city", read_file(source_path("examples/city.deck"))});
  DeckBuilder bad;
  bad.uniform_freq();
  bad.dint = 30;  // a check fails: the messages and the termination line
  v.push_back({"check-fails", bad.text_deck()});
  v.push_back({"bad-receptor", basic + receptor_lines(70, 0) +
                                   "     4X0.0    4420.0   10   20    0\r\n" +
                                   receptor_lines(5, 0)});
  v.push_back({"deck-ends-early", basic.substr(0, basic.size() / 2)});
  DeckBuilder lone;
  lone.uniform_freq();
  lone.receptors = {{1.5, 2.5}};
  v.push_back({"lone-sign", lone.text_deck() + "         -       2.5    0    0    0\r\n"});
  return v;
}

TEST(ConcurrentRuns, EveryDeckGivesTheBytesOfItsOwnProcess) {
  const auto all = decks();
  std::vector<Bytes> expected;
  for (const auto& [name, deck] : all) expected.push_back(as_process(deck, name));
  // Sanity of the fixture: valid runs, a failed check, run-time errors.
  EXPECT_EQ(expected[0].status, 0);
  EXPECT_EQ(expected[3].status, 0);
  EXPECT_NE(expected[3].report.find("EXECUTION TERMINATED"), std::string::npos);
  EXPECT_EQ(expected[4].status, 255);
  EXPECT_EQ(expected[5].status, 255);
  EXPECT_EQ(expected[6].status, 255);

  // Every deck three times, all at once.
  constexpr int kRounds = 3;
  std::vector<Bytes> got(all.size() * kRounds);
  std::vector<std::thread> threads;
  for (size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = in_process(all[i % all.size()].second); });
  for (auto& t : threads) t.join();
  for (size_t i = 0; i < got.size(); ++i) {
    const Bytes& e = expected[i % all.size()];
    const Bytes& g = got[i];
    const std::string& name = all[i % all.size()].first;
    EXPECT_EQ(g.status, e.status) << name;
    EXPECT_EQ(g.out, e.out) << name;
    EXPECT_EQ(g.err, e.err) << name;
    EXPECT_EQ(g.report, e.report) << name;
    EXPECT_EQ(g.punch, e.punch) << name;
  }
}

TEST(EngineRun, ReceptorsHandedInMatchTheDecksRecordsOnEveryReporter) {
  const std::string basic = read_file(source_path("tests/decks/deck-basic.deck"));
  const std::string lines = receptor_lines(90, 30);
  std::vector<engine::ReceptorIn> list;
  for (int i = 0; i < 90; ++i)
    list.push_back({static_cast<float>(440.0 + 0.25 * (i % 40)),
                    static_cast<float>(4420.0 + 0.125 * (i / 40)), 1, 2, i % 30 == 0 ? 1 : 0});

  // The deck's own records, printed report and a collector at once.
  rec::Runtime a(rec::Policy::Throw);
  a.input(5, basic + lines);
  a.keep_outputs_in_memory();
  engine::Run ra(a, {2, {}});
  ASSERT_TRUE(ra.read_deck());
  ra.prepare();
  ra.read_receptor_format();
  Report report_a(a, ra.paging());
  Collect from_records;
  Reporter* both[] = {&report_a, &from_records};
  EXPECT_FALSE(ra.receptors(both).has_value());
  EXPECT_EQ(from_records.begun, 1);
  EXPECT_EQ(from_records.ended, 1);
  EXPECT_EQ(ra.deck().NPS + ra.deck().NAS > 0, true);  // the deck's values are readable

  // The same receptors handed in, one thread.
  rec::Runtime b(rec::Policy::Throw);
  b.input(5, basic);
  b.keep_outputs_in_memory();
  engine::Run rb(b, {1, {}});
  ASSERT_TRUE(rb.read_deck());
  rb.prepare();
  rb.read_receptor_format();
  EXPECT_EQ(rb.threads(), 1);
  Report report_b(b, rb.paging());
  Collect handed;
  Reporter* both_b[] = {&report_b, &handed};
  rb.receptors(list, both_b);
  ASSERT_EQ(handed.slots.size(), from_records.slots.size());
  for (size_t i = 0; i < handed.slots.size(); ++i)
    EXPECT_TRUE(same_results(handed.slots[i], from_records.slots[i])) << "receptor " << i + 1;
  a.flush_all();
  b.flush_all();
  EXPECT_EQ(b.output(8), a.output(8));
  EXPECT_EQ(b.output(7), a.output(7));
}

TEST(EngineRun, TheInterruptionPollEndsTheRunBetweenBatches) {
  const std::string basic = read_file(source_path("tests/decks/deck-basic.deck"));
  rec::Runtime io(rec::Policy::Throw);
  io.input(5, basic + receptor_lines(2000, 0));
  io.keep_outputs_in_memory();
  std::atomic<int> polls{0};
  engine::Run run(io, {2, [&] { return ++polls > 2; }});
  ASSERT_TRUE(run.read_deck());
  run.prepare();
  run.read_receptor_format();
  Collect c;
  Reporter* reporters[] = {&c};
  EXPECT_THROW(run.receptors(reporters), engine::Interrupted);
  EXPECT_EQ(polls.load(), 3);
  EXPECT_EQ(c.slots.size(), 2u * 64u);  // two whole batches of 32 per thread
  EXPECT_EQ(c.ended, 0);
}

TEST(EngineRun, PollingWithinBatchesEndsTheRunInsideOne) {
  const std::string basic = read_file(source_path("tests/decks/deck-basic.deck"));
  rec::Runtime io(rec::Policy::Throw);
  io.input(5, basic + receptor_lines(2000, 0));
  io.keep_outputs_in_memory();
  std::atomic<int> polls{0};
  bool armed = false;  // the reuse tables are prepared (their jobs are polled too)
  engine::Options options{2, [&] { return armed && ++polls > 1; }};
  options.poll_within_batches = true;
  engine::Run run(io, options);
  ASSERT_TRUE(run.read_deck());
  run.prepare();
  run.read_receptor_format();
  armed = true;
  Collect c;
  Reporter* reporters[] = {&c};
  EXPECT_THROW(run.receptors(reporters), engine::Interrupted);
  // The first batch's poll, then the one before the first receptor the run's
  // own thread takes: it ends the run in the first batch, handing none over.
  EXPECT_EQ(polls.load(), 2);
  EXPECT_EQ(c.slots.size(), 0u);
  EXPECT_EQ(c.ended, 0);
}

TEST(EngineRun, AnExceptionInAJobReachesTheCaller) {
  Crew crew(4);
  std::atomic<int> done{0};
  EXPECT_THROW(crew.run(1000,
                        [&](int i) {
                          if (i == 37) throw std::runtime_error("job 37");
                          ++done;
                        }),
               std::runtime_error);
  // The crew is still usable afterwards.
  done = 0;
  crew.run(100, [&](int) { ++done; });
  EXPECT_EQ(done.load(), 100);
}

}  // namespace
}  // namespace zeb::test
