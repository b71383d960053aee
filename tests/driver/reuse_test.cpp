// The reuse tables (plume terms of the stacks, area sigma-z by arc index, ray
// directions) give the models exactly the values they would compute
// themselves: every accumulator of every receptor agrees to the bit, on the
// example and fixture decks and on decks made at random.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

#include "area/area.h"
#include "deck/deck.h"
#include "driver/crew.h"
#include "point/point.h"
#include "records/units.h"
#include "tests/e2e/deck_builder.h"
#include "tests/support/test_support.h"

namespace zeb {
namespace {

bool same_bits(const void* a, const void* b, size_t n) { return std::memcmp(a, b, n) == 0; }

// Reads the deck in-process and computes every receptor twice.
int expect_reuse_exact(const std::string& deck, const std::string& name) {
  std::string sink6, sink7, sink8;
  rec::attach_input(5, deck);
  rec::attach_output(6, &sink6, true);
  rec::attach_output(7, &sink7, false);
  rec::attach_output(8, &sink8, false);
  auto D = std::make_unique<Deck>();
  Paging P;
  int32_t IERR = 0;
  CLINT(*D, P, IERR);
  EXPECT_EQ(IERR, 0) << name;
  if (IERR != 0) return 0;
  auto bare = std::make_unique<Deck>(*D);  // no table: the models compute everything
  PREPA(*D);
  PREPP(*D);
  EXPECT_TRUE(D->PT.ready && D->AT.rays && !bare->PT.ready && !bare->AT.rays);

  A4 RFMT[16];
  READ(5, "(16A4)", RFMT);
  auto S = std::make_unique<Slot>();
  auto T = std::make_unique<Slot>();
  const float HALFW = D->DTH / 2.0f;
  int n = 0;
  while (READ_END(5, text_of(RFMT), S->C.XREC, S->C.YREC, S->OBS1, S->OBS2, S->C.KFLAG)) {
    T->C = S->C;
    RECEPT(*D, HALFW, *S);
    RECEPT(*bare, HALFW, *T);
    const Receptor &a = S->R, &b = T->R;
    EXPECT_TRUE(same_bits(&a.CONA, &b.CONA, sizeof a.CONA)) << name << " receptor " << n;
    EXPECT_TRUE(same_bits(&a.CONP, &b.CONP, sizeof a.CONP)) << name << " receptor " << n;
    EXPECT_TRUE(same_bits(&a.STABA, &b.STABA, sizeof a.STABA)) << name << " receptor " << n;
    EXPECT_TRUE(same_bits(&a.STABP, &b.STABP, sizeof a.STABP)) << name << " receptor " << n;
    EXPECT_TRUE(same_bits(&a.ROSEA, &b.ROSEA, sizeof a.ROSEA)) << name << " receptor " << n;
    EXPECT_TRUE(same_bits(&a.ROSEP, &b.ROSEP, sizeof a.ROSEP)) << name << " receptor " << n;
    EXPECT_EQ(a.IWARN, b.IWARN);
    EXPECT_TRUE(same_bits(&a.WARNKM, &b.WARNKM, sizeof a.WARNKM));
    ++n;
  }
  for (int u : {5, 6, 7, 8}) rec::release(u);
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

TEST(Reuse, RandomDecks) {
  std::mt19937 g(1222);
  int receptors = 0;
  for (int i = 0; i < 12; ++i)
    receptors += expect_reuse_exact(test::random_deck(g).text_deck(), "random " + std::to_string(i));
  EXPECT_GT(receptors, 50);
}

}  // namespace
}  // namespace zeb
