// The receptors are computed on every usable CPU: each output stream and
// unit file must be the same, byte for byte, as in a run on one CPU.  Run on
// the example and fixture decks and on decks made by a small random
// generator.
#include <gtest/gtest.h>

#include <filesystem>

#include "tests/e2e/deck_builder.h"

namespace zeb::test {
namespace {

struct Run {
  RunResult r;
  std::string report, punch;
};

int unit_of(const std::string& deck, int col) {
  const size_t l1 = deck.find('\n'), l2 = deck.find('\n', l1 + 1);
  const std::string card3 = deck.substr(l2 + 1, 80);
  return std::atoi(card3.substr(static_cast<size_t>(col - 1), 5).c_str());
}

Run run_on(const std::string& deck, const std::string& name, bool one_cpu) {
  const std::string dir = fresh_dir(name + (one_cpu ? "-1" : "-n"));
  const int iprnt = unit_of(deck, 32), ipnch = unit_of(deck, 37);
  std::map<std::string, std::string> env = {{"FORT" + std::to_string(iprnt), dir + "/report"},
                                            {"FORT" + std::to_string(ipnch), dir + "/punch"}};
  std::vector<std::string> argv = {ZEB2_EXE};
  if (one_cpu) argv = {"/usr/bin/taskset", "-c", "0", ZEB2_EXE};
  Run o;
  o.r = run_command(argv, deck, dir, env);
  o.report = read_file(dir + "/report");
  o.punch = read_file(dir + "/punch");
  return o;
}

void expect_same_on_one_and_many_cpus(const std::string& deck, const std::string& name) {
  const Run one = run_on(deck, name, true);
  const Run many = run_on(deck, name, false);
  EXPECT_EQ(one.r.status, many.r.status) << name;
  EXPECT_TRUE(one.r.out == many.r.out) << name << ": standard output differs";
  EXPECT_TRUE(one.r.err == many.r.err) << name << ": standard error differs";
  EXPECT_TRUE(one.report == many.report) << name << ": report differs";
  EXPECT_TRUE(one.punch == many.punch) << name << ": punch records differ";
  EXPECT_FALSE(one.report.empty()) << name;
}

TEST(Threads, ExampleAndFixtureDecks) {
  namespace fs = std::filesystem;
  int decks = 0;
  for (const char* folder : {"examples", "tests/decks"}) {
    for (const auto& e : fs::directory_iterator(source_path(folder))) {
      const std::string file = e.path().filename().string();
      if (e.path().extension() != ".deck" || file.rfind("bad-", 0) == 0) continue;
      std::string deck = read_file(e.path().string());
      if (file.rfind("bench-", 0) == 0) {
        // the benchmark decks' first receptors are enough: cut after 10
        size_t at = deck.find("(2F10.1,3I5)\r\n");
        ASSERT_NE(at, std::string::npos) << file;
        at += 14;
        for (int i = 0; i < 10; ++i) at = deck.find("\r\n", at) + 2;
        deck.resize(at);
      }
      if (unit_of(deck, 27) != 5) continue;  // decks that read on from a file of their own
      expect_same_on_one_and_many_cpus(deck, "threads-" + e.path().stem().string());
      ++decks;
    }
  }
  EXPECT_GE(decks, 2);
}

TEST(Threads, RandomDecks) {
  std::mt19937 g(20261222);
  for (int i = 0; i < 12; ++i) {
    const DeckBuilder d = random_deck(g);
    expect_same_on_one_and_many_cpus(d.text_deck(), "threads-random-" + std::to_string(i));
  }
}

}  // namespace
}  // namespace zeb::test
