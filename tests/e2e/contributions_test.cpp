// Contributions: a run asked for them hands every receptor over with each
// stack's share of its point-source concentration.  On every example and
// fixture deck the shares add up to the point-source concentration, and the
// printed report, the punch records, the banner and the termination line
// keep every byte, with the option on as with it off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "report/report.h"
#include "engine/engine.h"
#include "tests/e2e/deck_builder.h"

namespace zeb::test {
namespace {

// Receptor records (2F10.x,3I5) around the fixture decks' sources, every
// `detail_every`-th with its detail page.
std::string receptor_lines(int n, int detail_every) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += F(438.0 + 0.75 * (i % 16), 10, 2) + F(4416.0 + 0.625 * (i / 16), 10, 3) + "    3    4" +
         (detail_every > 0 && i % detail_every == 0 ? "    1" : "    0") + "\r\n";
  return s;
}

// The first n receptor records of a deck whose receptor format card is
// `format`, the rest cut off (the benchmark decks' thousands are not needed).
std::string first_receptors(std::string deck, const std::string& format, int n) {
  size_t at = deck.find(format + "\r\n");
  if (at == std::string::npos) return deck;
  at += format.size() + 2;
  for (int i = 0; i < n && at != std::string::npos + 2; ++i) at = deck.find("\r\n", at) + 2;
  if (at < deck.size()) deck.resize(at);
  return deck;
}

// Every example and fixture deck with receptors to compute.
std::vector<std::pair<std::string, std::string>> decks() {
  std::vector<std::pair<std::string, std::string>> v;
  for (const char* folder : {"examples", "tests/decks"}) {
    for (const auto& e : std::filesystem::directory_iterator(source_path(folder))) {
      if (e.path().extension() != ".deck") continue;
      const std::string file = e.path().filename().string();
      std::string deck = read_file(e.path().string());
      if (file.rfind("bench-", 0) == 0) deck = first_receptors(deck, "(2F10.1,3I5)", 24);
      if (std::string(folder) == "tests/decks") deck += receptor_lines(96, 17);
      v.push_back({file, deck});
    }
  }
  return v;
}

// What a Reporter was handed.
struct Collect final : Reporter {
  std::vector<Slot> slots;
  void computed(const Deck&, const Slot& S) override { slots.push_back(S); }
};

struct Bytes {
  int status = -1;
  std::string out, err, report, punch;
  bool operator==(const Bytes&) const = default;
};

// zeb2's run protocol in-process with its printed report and punch records,
// the receptors' contributions on or off, and a collector beside the report.
Bytes run_in_process(const std::string& deck, bool contributions, Collect* collect = nullptr) {
  rec::Runtime io(rec::Policy::Throw);
  io.input(5, deck);
  io.keep_outputs_in_memory();
  engine::Options options;
  options.contributions = contributions;
  engine::Run run(io, options);
  Report report(io, run.paging());
  std::vector<Reporter*> reporters = {&report};
  if (collect) reporters.push_back(collect);
  Bytes b;
  try {
    engine::execute(run, reporters);
  } catch (const rec::Error& e) {
    b.status = e.status;
  }
  b.out = io.output(6);
  b.err = io.output(0);
  b.report = io.output(run.deck().IPRNT);
  b.punch = io.output(run.deck().IPNCH);
  return b;
}

// The bound on |sum of the shares - CONP| for one receptor and pollutant.
// The point model adds its terms d one by one into float accumulators, each
// addition rounding once by at most 2**-24 of the partial sum, which is at
// most M = the sum of |d| (with day and night weights not below 0 the terms
// of one stack and pollutant have the sign of its emission, so M is the sum
// of |share|).  A stack's terms fall in
// at most two sectors (the receptor inside the sector drawn from it: one
// sector, two on a shared edge) of 36 class pairs each: at most 72 terms per
// stack.  With n stacks that contribute, CONP takes at most 72 n additions
// and the shares 72 each, so the two sides differ by at most
// 72 (n + 1) 2**-24 M (times 1.01 for the second-order terms and the
// double-precision sum of the shares, which are far smaller).
double share_bound(int contributing, double M) {
  return 1.01 * 72.0 * (contributing + 1) * std::ldexp(M, -24);
}

// The contributions of every example and fixture deck: one share per stack
// for every receptor, adding up to the point-source concentration within
// the bound; and the printed report, punch records, banner and termination
// line of zeb2 itself, with the option on and off.
TEST(Contributions, SharesAddUpAndTheReportKeepsItsBytes) {
  double worst = 0;      // the largest difference seen, in units of its bound
  double worst_rel = 0;  // the largest relative difference seen
  int checked = 0, stacks_max = 0;
  for (const auto& [name, deck] : decks()) {
    SCOPED_TRACE(name);
    const std::string dir = fresh_dir("contributions-" + name);
    RunResult proc = run_zeb2(deck, dir, {{"FORT8", dir + "/report"}, {"FORT7", dir + "/punch"}});
    const Bytes zeb2{proc.status, proc.out, proc.err, read_file(dir + "/report"),
                     read_file(dir + "/punch")};
    ASSERT_EQ(zeb2.status, 0);
    ASSERT_NE(zeb2.punch, "");
    Collect off, on;
    EXPECT_TRUE(run_in_process(deck, false, &off) == zeb2);
    EXPECT_TRUE(run_in_process(deck, true, &on) == zeb2);

    ASSERT_EQ(on.slots.size(), off.slots.size());
    ASSERT_GT(on.slots.size(), 0u);
    rec::Runtime io(rec::Policy::Throw);
    io.input(5, deck);
    io.keep_outputs_in_memory();
    engine::Run run(io);
    ASSERT_TRUE(run.read_deck());
    const Deck& D = run.deck();
    ASSERT_GE(D.NPS, 2);
    stacks_max = std::max(stacks_max, D.NPS);
    ASSERT_TRUE(D.YD >= 0 && D.YN >= 0);
    for (size_t i = 0; i < on.slots.size(); ++i) {
      const Slot& a = on.slots[i];
      const Slot& b = off.slots[i];
      EXPECT_TRUE(b.SHARE.empty());
      // Everything else the receptor carries is as without the option.
      EXPECT_EQ(std::memcmp(&a.R, &b.R, sizeof a.R), 0) << "receptor " << i + 1;
      ASSERT_EQ(a.SHARE.size(), static_cast<size_t>(D.NPS));
      for (int p = 1; p <= 2; ++p) {
        double sum = 0, M = 0;
        int contributing = 0;
        for (const Vec<float, 2>& s : a.SHARE) {
          sum += s(p);
          M += std::fabs(s(p));
          if (s(p) != 0) ++contributing;
        }
        const double diff = std::fabs(sum - a.R.CONP(p));
        const double bound = share_bound(contributing, M);
        EXPECT_LE(diff, bound) << "receptor " << i + 1 << " pollutant " << p << ": " << sum
                               << " against " << a.R.CONP(p);
        if (a.R.CONP(p) == 0) {
          EXPECT_EQ(sum, 0) << "receptor " << i + 1;
          continue;
        }
        worst = std::max(worst, diff / bound);
        worst_rel = std::max(worst_rel, diff / M);
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 200);
  EXPECT_EQ(stacks_max, MAXPS);  // the heavy benchmark's 200 stacks are among them
  std::printf("shares: %d receptor values, largest difference %.3g of its bound, %.3g relative\n",
              checked, worst, worst_rel);
}

// With one stack its share is the point model of the receptor itself: the
// same terms added in the same order, bit for bit; and a deck without
// stacks gives receptors without shares.
TEST(Contributions, OneStackIsThePointConcentrationAndNoStackNoShare) {
  for (const bool with_stack : {true, false}) {
    DeckBuilder d;
    d.uniform_freq();
    d.gb[0] = 4;
    d.sources.push_back({1, 1, 1000, 30, 10, 10});
    d.sources.push_back({3, 2, 1000, 5, 50, 20});
    if (with_stack) d.sources.push_back({2.5, 2.5, 0, 80, 20, 60, 2, 12, 420});
    for (int i = 0; i < 40; ++i)
      d.receptors.push_back({0.3 + 0.2 * (i % 8), 0.4 + 0.9 * (i / 8), 0, 0, i % 9 == 0});
    Collect c;
    run_in_process(d.text_deck(), true, &c);
    ASSERT_EQ(c.slots.size(), 40u);
    int nonzero = 0;
    for (const Slot& S : c.slots) {
      if (!with_stack) {
        EXPECT_TRUE(S.SHARE.empty());
        continue;
      }
      ASSERT_EQ(S.SHARE.size(), 1u);
      for (int p = 1; p <= 2; ++p) {
        EXPECT_EQ(std::memcmp(&S.SHARE[0](p), &S.R.CONP(p), sizeof(float)), 0);
        if (S.R.CONP(p) > 0) ++nonzero;
      }
    }
    if (with_stack) {
      EXPECT_GT(nonzero, 20);
    }
  }
}

}  // namespace
}  // namespace zeb::test
