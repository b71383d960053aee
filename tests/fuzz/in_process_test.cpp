// Runs in one process: with Policy::Throw the program end and run-time
// errors throw rec::Error after doing what they do in a process of their
// own, and every run's runtime starts from nothing.
#include <gtest/gtest.h>
#include <dirent.h>

#include <string>

#include "driver/driver.h"
#include "tests/fuzz/common.h"
#include "tests/support/test_support.h"

namespace zeb::fuzz {
namespace {

struct Outputs {
  Ending end;
  std::string out, err, report, punch;
};

// MAIN in-process on a deck, every unit in memory.
Outputs run_main(const std::string& deck) {
  Outputs o;
  rec::Runtime io(rec::Policy::Throw);
  io.input(5, deck);
  io.keep_outputs_in_memory();
  o.end = run([&] { MAIN(io); });
  o.out = io.output(6);
  o.err = io.output(0);
  o.report = io.output(8);
  o.punch = io.output(7);
  return o;
}

int open_files() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d) != nullptr) ++n;
    closedir(d);
  }
  return n;
}

std::string deck_with_receptors() {
  std::string deck = test::read_file(test::source_path("tests/decks/deck-basic.deck"));
  return deck + "     440.0    4420.0   10   20    0\r\n     445.0    4425.0    1    2    1\r\n";
}

// The same bytes as the program run as a process of its own, run after run.
TEST(InProcess, RunsLikeTheProgramAndAgainAlike) {
  const std::string deck = deck_with_receptors();
  const std::string dir = test::fresh_dir("inprocess-same");
  const test::RunResult p =
      test::run_zeb2(deck, dir, {{"FORT8", dir + "/report"}, {"FORT7", dir + "/punch"}});
  ASSERT_EQ(p.status, 0) << p.err;
  for (int run = 1; run <= 2; ++run) {
    const Outputs o = run_main(deck);
    EXPECT_TRUE(o.end.ended);
    EXPECT_EQ(o.end.status, 0);
    EXPECT_EQ(o.end.diagnostic, "");
    EXPECT_EQ(o.out, p.out) << "run " << run;
    EXPECT_EQ(o.err, p.err) << "run " << run;
    EXPECT_EQ(o.report, test::read_file(dir + "/report")) << "run " << run;
    EXPECT_EQ(o.punch, test::read_file(dir + "/punch")) << "run " << run;
  }
}

TEST(InProcess, RunTimeErrorThrowsTheDiagnosticOfTheProcess) {
  const std::string deck = deck_with_receptors() + "     4X0.0    4420.0   10   20    0\r\n";
  const std::string dir = test::fresh_dir("inprocess-error");
  const test::RunResult p =
      test::run_zeb2(deck, dir, {{"FORT8", dir + "/report"}, {"FORT7", dir + "/punch"}});
  ASSERT_EQ(p.status, 255);
  const Outputs o = run_main(deck);
  EXPECT_EQ(o.end.status, 255);
  EXPECT_EQ(o.end.diagnostic + "\n", p.err);
  EXPECT_EQ(o.err, p.err);
  EXPECT_EQ(o.out, p.out);
  EXPECT_EQ(o.punch, test::read_file(dir + "/punch"));
  // The next run is not disturbed by what the failed one left.
  const Outputs again = run_main(deck_with_receptors());
  EXPECT_EQ(again.end.status, 0) << again.end.diagnostic;
}

TEST(InProcess, TheRuntimeClosesTheFilesOfItsUnits) {
  const std::string dir = test::fresh_dir("inprocess-files");
  setenv("FORT41", (dir + "/out41").c_str(), 1);
  setenv("FORT42", (dir + "/in42").c_str(), 1);
  test::write_file(dir + "/in42", "7\r\n");
  const int before = open_files();
  {
    rec::Runtime io(rec::Policy::Throw);
    const Ending e = run([&] {
      WRITE(io, 41, "(I3)", int32_t{5});
      int32_t v = 0;
      READ(io, 42, "(I1)", v);
      READ(io, 42, "(I1)", v);  // the end of input: a run-time error
    });
    EXPECT_EQ(e.status, 255);
    EXPECT_NE(e.diagnostic.find("end of input"), std::string::npos) << e.diagnostic;
    EXPECT_EQ(open_files(), before + 2);
  }
  EXPECT_EQ(open_files(), before);
  EXPECT_EQ(test::read_file(dir + "/out41"), "  5\r\n");
  unsetenv("FORT41");
  unsetenv("FORT42");
}

// A held-back error still throws Failure; ending the run with it throws
// rec::Error, and a later Hold holds again.
TEST(InProcess, HeldErrorsStayHeld) {
  for (int round = 1; round <= 2; ++round) {
    rec::Runtime io(rec::Policy::Throw);
    io.input(43, "X\r\n");
    const Ending e = run([&] {
      rec::Hold hold(io);
      int32_t v = 0;
      try {
        READ(io, 43, "(I1)", v);
      } catch (const rec::Failure& f) {
        io.die_with(f);
      }
    });
    EXPECT_EQ(e.status, 255) << "round " << round;
    EXPECT_NE(e.diagnostic.find("unreadable input"), std::string::npos) << e.diagnostic;
  }
}

}  // namespace
}  // namespace zeb::fuzz
