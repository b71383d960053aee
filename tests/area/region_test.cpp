// The region geometry, the sector test and the first arc of the area model.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "area/area.h"

namespace zeb {
namespace {

std::unique_ptr<Deck> region_deck(int imax, int jmax, float drg, int n1636) {
  auto D = std::make_unique<Deck>();
  D->IMAX = imax;
  D->JMAX = jmax;
  D->DRG = drg;
  D->N1636 = n1636;
  D->DTH = n1636 == 36 ? 10.0f : 22.5f;
  D->ANG(1) = 0;
  for (int n = 2; n <= n1636; ++n) D->ANG(n) = D->ANG(n - 1) + D->DTH;
  return D;
}

std::vector<int> accepted(const Deck& D, Scratch& W) {
  std::vector<int> out;
  for (W.IDIR = 1; W.IDIR <= D.N1636; ++W.IDIR)
    if (SECTOR(D, W)) out.push_back(W.IDIR);
  return out;
}

Side side(int iflag) { return iflag == 1 ? Side::INSIDE : Side::OUTSIDE; }

TEST(Region, InsideAndOnTheEdgeStartAtArcOne) {
  auto D = region_deck(10, 8, 1.0f, 16);
  struct Case {
    float xr, yr;
    int iflag;
  } cases[] = {{5.0f, 4.0f, 1},  {10.5f, 4.0f, 1}, {0.5f, 8.5f, 1},  // the edges count as inside
               {10.6f, 4.0f, 2}, {5.0f, -0.6f, 2}, {5.0f, 9.6f, 2}};
  for (const auto& c : cases) {
    Receptor R;
    Scratch W;
    const Region& G = W.G;
    R.XR = c.xr;
    R.YR = c.yr;
    W.MINARC = 77;
    REGION(*D, R, W);
    EXPECT_EQ(G.IFLAG, side(c.iflag)) << c.xr << "," << c.yr;
    if (c.iflag == 1) {
      EXPECT_EQ(W.MINARC, 1);
    }
  }
}

TEST(Region, CornerDistancesAndFarthestArc) {
  auto D = region_deck(4, 3, 0.5f, 16);
  Receptor R;
  Scratch W;
  const Region& G = W.G;
  R.XR = 0.5f;  // on the south-west corner
  R.YR = 0.5f;
  REGION(*D, R, W);
  EXPECT_FLOAT_EQ(G.RMIN, 0.0f);
  EXPECT_FLOAT_EQ(G.RMAX, 5.0f);  // (4, 3) to the north-east corner
  EXPECT_EQ(W.MAXARC, 10);
}

// Due west of the region the corner directions straddle the +x axis; only
// winds from the east side carry the region's emissions to the receptor.
TEST(Region, ReceptorDueWestTakesTheRotationBranch) {
  auto D = region_deck(10, 10, 1.0f, 16);
  Receptor R;
  Scratch W;
  const Region& G = W.G;
  R.XR = -20.0f;
  R.YR = 5.5f;
  REGION(*D, R, W);
  ASSERT_EQ(G.IFLAG, Side::OUTSIDE);
  EXPECT_GT(G.ASPAN, 180.0f);
  EXPECT_EQ(accepted(*D, W), (std::vector<int>{4, 5, 6}));  // 67.5, 90, 112.5 degrees
}

// One float step east of the east edge the corners span just over 180
// degrees in every orientation: the turns stop at the third and the sector
// is taken from the first arc, as on the edge.  Two steps out the span is
// below 180 degrees after the first turn and the test runs as written.
TEST(Region, AHairOutsideTheEastEdgeCountsAsOnIt) {
  auto D = region_deck(6, 6, 0.25f, 16);
  for (const float yr : {3.5f, 5.5f}) {
    Receptor R;
    Scratch W;
    R.XR = std::nextafter(6.5f, 7.0f);
    R.YR = yr;
    REGION(*D, R, W);
    ASSERT_EQ(W.G.IFLAG, Side::OUTSIDE);
    ASSERT_GT(W.G.ASPAN, 180.0f);
    std::vector<int> all;
    for (int n = 1; n <= 16; ++n) all.push_back(n);
    for (W.IDIR = 1; W.IDIR <= D->N1636; ++W.IDIR) {
      W.MINARC = 77;
      ASSERT_TRUE(SECTOR(*D, W)) << yr << " sector " << W.IDIR;
      EXPECT_EQ(W.MINARC, 1);
    }
    R.XR = std::nextafter(R.XR, 7.0f);
    REGION(*D, R, W);
    const std::vector<int> two_steps = accepted(*D, W);
    EXPECT_LT(two_steps.size(), all.size()) << yr;
    EXPECT_FALSE(two_steps.empty()) << yr;
  }
}

TEST(Region, ReceptorSouthSeesOnlyNortherlyWinds) {
  auto D = region_deck(10, 10, 1.0f, 36);
  Receptor R;
  Scratch W;
  const Region& G = W.G;
  R.XR = 5.5f;
  R.YR = -30.0f;
  REGION(*D, R, W);
  ASSERT_EQ(G.IFLAG, Side::OUTSIDE);
  EXPECT_LT(G.ASPAN, 180.0f);
  // corners at atan(35.5/5) .. 180 - that: 81.98 .. 98.02 degrees; upwind
  // W = 90 - ANG must come within 5 degrees of that span
  EXPECT_EQ(accepted(*D, W), (std::vector<int>{1, 2, 36}));
}

// The nearest corner 10.2 radial increments away with a narrow span: INT
// gives 10, the remainder 2, and the first arc is 8.
TEST(Region, FirstArcIsAlignedToTheLargestStep) {
  struct Case {
    float rnear;
    int minarc;
  } cases[] = {{10.2f, 8}, {4.9f, 1},  {5.3f, 4},   {8.7f, 4},
               {9.1f, 8},  {12.5f, 8}, {13.2f, 12}, {0.3f, 1}};
  for (const auto& c : cases) {
    auto D = region_deck(1, 1, 1.0f, 16);
    Receptor R;
    Scratch W;
    const Region& G = W.G;
    R.XR = 1.0f;
    R.YR = 1.0f - 0.5f - 1000.0f;
    REGION(*D, R, W);
    ASSERT_EQ(G.IFLAG, Side::OUTSIDE);
    W.RNEAR = c.rnear;  // the span stays that of a tiny far region
    W.IDIR = 1;
    ASSERT_TRUE(SECTOR(*D, W));
    EXPECT_EQ(W.MINARC, c.minarc) << c.rnear;
  }
}

TEST(Region, NoDeckValueMakesTheFirstArcOverflow) {
  auto D = region_deck(1, 1, 0.0f, 16);  // DELR = 0: every distance is infinite in arcs
  Receptor R;
  Scratch W;
  R.XR = 1.0f;
  R.YR = -50.0f;
  REGION(*D, R, W);
  W.IDIR = 1;
  ASSERT_TRUE(SECTOR(*D, W));
  EXPECT_EQ(W.MINARC, 1);
}

}  // namespace
}  // namespace zeb
