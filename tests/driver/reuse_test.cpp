// The reuse tables (plume terms of the stacks, area sigma-z by arc index, ray
// directions) give the models exactly the values they would compute
// themselves: every accumulator of every receptor agrees to the bit, on the
// example and fixture decks and on decks made at random.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <vector>

#include "area/area.h"
#include "deck/deck.h"
#include "engine/crew.h"
#include "engine/engine.h"
#include "point/point.h"
#include "tests/e2e/deck_builder.h"
#include "tests/support/test_support.h"

namespace zeb {
namespace {

bool same_bits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// A deck read in-process: the printer and punch units in memory, the deck
// as read with its prepared tables (`T`), and its receptor records one by
// one.
struct InProcess {
  rec::Runtime io;
  std::unique_ptr<Deck> D = std::make_unique<Deck>();
  std::unique_ptr<Tables> T = std::make_unique<Tables>();
  int32_t IERR = 0;
  A4 RFMT[16];

  explicit InProcess(const std::string& deck) {
    io.input(5, deck);
    io.keep_outputs_in_memory();
    Paging P;
    CLINT(io, *D, P, IERR);
    if (IERR != 0) return;
    PREPARE(*D, *T);
    READ(io, 5, "(16A4)", RFMT);
  }
  bool next(Slot& S) {
    return READ_END(io, 5, text_of(RFMT), S.C.XREC, S.C.YREC, S.OBS1, S.OBS2, S.C.KFLAG);
  }
};

// The ways a receptor can be computed besides the reference (no table, every
// formula in extended precision): with the prepared tables under each
// evaluation, and without tables under the fast one.
struct Way {
  const char* name;
  bool prepared;
  Evaluation eval;
};
constexpr Way WAYS[] = {
    {"tables, fast", true, Evaluation::FAST},
    {"tables, checked", true, Evaluation::CHECKED},
    {"tables, extended", true, Evaluation::EXTENDED},
    {"no tables, fast", false, Evaluation::FAST},
};

// Counts of the fast evaluation over every deck a test runs.
struct Seen {
  int64_t settled = 0, fallback = 0;
  int nan_area = 0;  // receptors whose area concentration is NaN
};

// Computes every receptor of the deck in the reference way and in each of
// WAYS: every accumulator and the arc-limit warning agree to the bit, and
// the checked evaluation finds no settled float unlike the extended one.
// `all_ways` false: the program's way (the first) and the checked one only.  A deck that
// fails a check counts as an error unless `may_fail`.
int expect_reuse_exact(const std::string& deck, const std::string& name, Seen* seen = nullptr,
                       bool all_ways = true, bool may_fail = false) {
  InProcess run(deck);
  if (!may_fail) {
    EXPECT_EQ(run.IERR, 0) << name;
  }
  if (run.IERR != 0) return 0;
  const Deck& D = *run.D;
  const Tables& bare = no_tables();
  EXPECT_TRUE(run.T->PT.ready && run.T->AT.rays && !bare.PT.ready && !bare.AT.rays);
  EXPECT_EQ(bare.EVAL, Evaluation::EXTENDED);
  const int NWAYS = all_ways ? sizeof WAYS / sizeof WAYS[0] : 2;
  std::unique_ptr<Tables> tables[4];
  EvalCounts counts[4];
  for (int w = 0; w < NWAYS; ++w) {
    tables[w] = std::make_unique<Tables>();
    tables[w]->EVAL = WAYS[w].eval;
    tables[w]->COUNTS = &counts[w];
    if (WAYS[w].prepared) PREPARE(D, *tables[w]);
  }
  auto S = std::make_unique<Slot>();
  auto U = std::make_unique<Slot>();
  int n = 0;
  while (run.next(*S)) {
    RECEPT(D, bare, *S);
    const Receptor& b = S->R;
    if (seen && (std::isnan(b.CONA(1)) || std::isnan(b.CONA(2)))) ++seen->nan_area;
    for (int w = 0; w < NWAYS; ++w) {
      U->C = S->C;
      RECEPT(D, *tables[w], *U);
      const Receptor& a = U->R;
      const std::string where = name + " receptor " + std::to_string(n) + ", " + WAYS[w].name;
      EXPECT_TRUE(same_bits(&a.CONA, &b.CONA, sizeof a.CONA)) << where;
      EXPECT_TRUE(same_bits(&a.CONP, &b.CONP, sizeof a.CONP)) << where;
      EXPECT_TRUE(same_bits(&a.STABA, &b.STABA, sizeof a.STABA)) << where;
      EXPECT_TRUE(same_bits(&a.STABP, &b.STABP, sizeof a.STABP)) << where;
      EXPECT_TRUE(same_bits(&a.ROSEA, &b.ROSEA, sizeof a.ROSEA)) << where;
      EXPECT_TRUE(same_bits(&a.ROSEP, &b.ROSEP, sizeof a.ROSEP)) << where;
      EXPECT_EQ(a.IWARN, b.IWARN) << where;
      EXPECT_TRUE(same_bits(&a.WARNKM, &b.WARNKM, sizeof a.WARNKM)) << where;
    }
    ++n;
  }
  for (int w = 0; w < NWAYS; ++w) {
    EXPECT_EQ(counts[w].differ.load(), 0) << name << ", " << WAYS[w].name;
    if (WAYS[w].eval == Evaluation::EXTENDED) {
      EXPECT_EQ(counts[w].settled.load() + counts[w].fallback.load(), 0) << name;
    }
  }
  if (seen) {
    seen->settled += counts[0].settled;
    seen->fallback += counts[0].fallback;
  }
  return n;
}

TEST(Reuse, ExampleAndFixtureDecks) {
  namespace fs = std::filesystem;
  int receptors = 0;
  for (const char* folder : {"examples", "tests/decks"}) {
    for (const auto& e : fs::directory_iterator(test::source_path(folder))) {
      const std::string file = e.path().filename().string();
      if (e.path().extension() != ".deck" || file.rfind("bad-", 0) == 0) continue;
      std::string deck = test::read_file(e.path().string());
      if (file.rfind("bench-", 0) == 0) {
        // the first receptors are enough: cut the deck after 6 of them
        size_t at = deck.find("(2F10.1,3I5)\r\n");
        if (at == std::string::npos) continue;
        at += 14;
        for (int i = 0; i < 6; ++i) at = deck.find("\r\n", at) + 2;
        deck.resize(at);
      }
      receptors += expect_reuse_exact(deck, file);
    }
  }
  EXPECT_GT(receptors, 20);
}

// The models add the same contribution to the concentration, the stability
// slot and the sector slot: both breakdowns add up to the table values.
TEST(Breakdowns, AddUpToTheTableValues) {
  std::mt19937 g(5150);
  int checked = 0;
  for (int i = 0; i < 8; ++i) {
    InProcess run(test::random_deck(g).text_deck());
    if (run.IERR == 0) {
      const Deck& D = *run.D;
      auto S = std::make_unique<Slot>();
      while (run.next(*S)) {
        RECEPT(D, *run.T, *S);
        const Receptor& R = S->R;
        for (int p = 1; p <= 2; ++p) {
          double sa = 0, sp = 0, ra = 0, rp = 0;
          for (int k = 1; k <= 6; ++k) {
            sa += R.STABA(p, k);
            sp += R.STABP(p, k);
          }
          for (int k = 1; k <= D.N1636; ++k) {
            ra += R.ROSEA(k, p);
            rp += R.ROSEP(k, p);
          }
          const double tol_a = 1e-5 * R.CONA(p) + 1e-30, tol_p = 1e-5 * R.CONP(p) + 1e-30;
          EXPECT_NEAR(sa, R.CONA(p), tol_a);
          EXPECT_NEAR(ra, R.CONA(p), tol_a);
          EXPECT_NEAR(sp, R.CONP(p), tol_p);
          EXPECT_NEAR(rp, R.CONP(p), tol_p);
          if (R.CONA(p) > 0 || R.CONP(p) > 0) ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 20);
}

// The preparation on a crew (each class's sigma-z in parts, side by side)
// fills every entry as the classes prepared whole on one thread do: the
// same bits in every entry, and each class marked with what it was made
// with.
TEST(Reuse, TablesPreparedInPartsAreTheTablesPreparedWhole) {
  std::mt19937 g(4646);
  for (int i = 0; i < 4; ++i) {
    InProcess run(test::random_deck(g).text_deck());
    if (run.IERR != 0) continue;
    const Deck& D = *run.D;
    for (const Evaluation ev : {Evaluation::FAST, Evaluation::EXTENDED}) {
      auto parts = std::make_unique<Tables>();
      parts->EVAL = ev;
      Crew crew(5);
      PREPARE(D, *parts, crew);
      auto whole = std::make_unique<AreaTab>();
      prepare_area_radii(D, *whole);
      for (int L = 1; L <= 6; ++L) {
        prepare_area_sigmaz(D, *whole, L, ev);
        SCOPED_TRACE("deck " + std::to_string(i) + ", class " + std::to_string(L));
        EXPECT_TRUE(parts->AT.ready(L));
        EXPECT_EQ(parts->AT.KS(L), whole->KS(L));
        EXPECT_EQ(parts->AT.NB(L), whole->NB(L));
        EXPECT_EQ(parts->AT.KC(L), whole->KC(L));
        EXPECT_TRUE(same_bits(&parts->AT.XVA(L), &whole->XVA(L), sizeof(float)));
        int differ = 0;
        for (int K = 1; K <= NSZTAB; ++K)
          if (!same_bits(&parts->AT.SZ(K, L), &whole->SZ(K, L), sizeof(float))) ++differ;
        EXPECT_EQ(differ, 0);
      }
    }
  }
}

TEST(Reuse, RandomDecks) {
  std::mt19937 g(1222);
  int receptors = 0;
  for (int i = 0; i < 12; ++i)
    receptors +=
        expect_reuse_exact(test::random_deck(g).text_deck(), "random " + std::to_string(i));
  EXPECT_GT(receptors, 50);
}

// A few hundred small random decks (a few receptors each), among them decks
// the deck reader lets through although they make some factor infinite or
// NaN: a wind-speed class of 0, a mixing height of 0, a half-life of 0.
// Every way of computing gives the reference's bits, NaNs included.
TEST(FastEvaluation, ManyRandomDecksAndUnguardedValues) {
  std::mt19937 g(1313);
  int receptors = 0, odd = 0;
  Seen seen;
#ifdef ZEB_SANITIZED
  constexpr int NDECKS = 60;  // the sanitizers' slower run: fewer
#else
  constexpr int NDECKS = 300;
#endif
  for (int i = 0; i < NDECKS; ++i) {
    test::DeckBuilder d = test::random_deck(g);
    if (d.receptors.size() > 2) d.receptors.resize(2);
    switch (i % 6) {
      case 1:
        d.u[g() % 6] = 0;
        ++odd;
        break;
      case 3:
        d.hl[g() % 6] = 0;
        ++odd;
        break;
      case 5:
        d.gb[g() % 2] = 0;
        d.rceptz = 0;
        break;
    }
    receptors +=
        expect_reuse_exact(d.text_deck(), "random " + std::to_string(i), &seen, i % 10 == 0, true);
  }
  EXPECT_GT(receptors, NDECKS);
  EXPECT_EQ(odd, NDECKS / 3);
  EXPECT_GT(seen.settled, 1000000);
  EXPECT_GT(seen.nan_area, 0);  // the NaNs of the unguarded decks are kept
  EXPECT_GT(seen.fallback, 0);  // and the extended fallback did its share
}

// POINT over one stack at a time: the shares of the stacks add up to the
// value of all stacks within single-precision rounding, in every
// accumulator; the whole range gives the same bits as no range.
TEST(PointShares, PerStackValuesAddUpToTheWhole) {
  InProcess run(test::read_file(test::source_path("examples/city.deck")));
  ASSERT_EQ(run.IERR, 0);
  const Deck& D = *run.D;
  ASSERT_GE(D.NPS, 3);
  auto S = std::make_unique<Slot>();
  int checked = 0;
  while (run.next(*S)) {
    auto whole = std::make_unique<Receptor>(), ranged = std::make_unique<Receptor>();
    std::vector<Receptor> shares(D.NPS);
    PLACE(D, S->C, *whole);
    *ranged = *whole;
    for (auto& r : shares) r = *whole;
    Scratch W;
    for (W.IDIR = 1; W.IDIR <= D.N1636; ++W.IDIR) {
      POINT(D, *run.T, *whole, W);
      POINT(D, *run.T, *ranged, W, Stacks{1, D.NPS});
      for (int32_t J = 1; J <= D.NPS; ++J) POINT(D, *run.T, shares[J - 1], W, Stacks{J, J});
    }
    EXPECT_TRUE(same_bits(whole.get(), ranged.get(), sizeof(Receptor)));
    auto expect_sum = [&](float all, auto share_of) {
      double sum = 0, mag = 0;
      for (int32_t J = 1; J <= D.NPS; ++J) {
        sum += share_of(shares[J - 1]);
        mag += std::fabs(share_of(shares[J - 1]));
      }
      EXPECT_NEAR(sum, all, 4e-7 * (mag + std::fabs(all)) * D.N1636 * 6 + 1e-30);
      if (all != 0) ++checked;
    };
    for (int p = 1; p <= 2; ++p) {
      expect_sum(whole->CONP(p), [&](const Receptor& r) { return r.CONP(p); });
      for (int L = 1; L <= 6; ++L)
        expect_sum(whole->STABP(p, L), [&](const Receptor& r) { return r.STABP(p, L); });
      for (int k = 1; k <= D.N1636; ++k)
        expect_sum(whole->ROSEP(k, p), [&](const Receptor& r) { return r.ROSEP(k, p); });
    }
  }
  EXPECT_GT(checked, 100);
}

}  // namespace
}  // namespace zeb
