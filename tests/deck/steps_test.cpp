// The steps of the deck reader that need no deck: sector geometry, the grid
// check, derived values, defaults, placing area sources and storing stacks.
// Expected reals marked "ref" come from an independent gfortran calculation
// with REAL(10) intermediates and REAL(4) stores.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "deck/deck.h"
#include "tests/support/test_support.h"

namespace zeb {
namespace {

// Checks the deck reader's calculations one function at a time on a Deck filled in by hand, then
// reads a small inventory in-process and tests the integer conversion. The Deck is the shared
// state: each step reads fields that an earlier one left there, so sector_directions runs before
// the subsector geometry and the derived values, and the emission grid is cleared before sources
// are placed. Its arrays count from 1, as in the report. Reals are mostly compared for exact
// equality, so a change in the order or precision of the arithmetic can fail a test even if the
// result is nearly the same.
std::unique_ptr<Deck> fresh_deck() { return std::make_unique<Deck>(); }

// The grid of the test decks: 1 km squares in km map units, origin (440, 4420).
std::unique_ptr<Deck> km_grid() {
  // RAT * CV is the side of a square in metres, here 1 * 1000, and agrees with the 1000 that the
  // area source tests pass as an argument.
  auto D = fresh_deck();
  D->RAT = 1;
  D->CV = 1000;
  D->XG = 440;
  D->YG = 4420;
  D->N1636 = 16;
  // Sets the state that unused squares are checked for later: emission density 0 and height 1.
  clear_emission_grid(*D);
  return D;
}

TEST(SectorGeometry, SixteenSectorsFourSubsectors) {
  auto D = fresh_deck();
  D->N1636 = 16;
  // Sets DTH = 360 / 16 and ANG(N) = (N - 1) * DTH. It has to come first, because the subsector
  // step divides DTH.
  sector_directions(*D);
  EXPECT_EQ(D->DTH, 22.5f);
  // The tangent of half a sector, 11.25 degrees.
  EXPECT_EQ(D->TANHS, 1.989122927E-01f);  // ref
  EXPECT_EQ(D->ANG(2), 22.5f);
  EXPECT_EQ(D->ANG(16), 337.5f);
  D->DINT = 4;
  subsector_geometry(*D);
  // Four subsectors have five boundaries, so J runs from 1 to 5.
  EXPECT_EQ(D->NSUB, 5);
  EXPECT_EQ(D->THETA, 5.625f);
  // North is at 90 degrees in this angle, and the first boundary lies half a sector before it: 90
  // - 11.25.
  EXPECT_EQ(D->ANG0, 78.75f);
  struct {
    int N, J;
    float v;
  } ref[] = {{1, 1, 1.374446273E+00f}, {1, 3, 1.570795774E+00f}, {1, 5, 1.767145276E+00f},
             {5, 1, 6.086833477E+00f}, {5, 2, 6.185008526E+00f}, {5, 3, 0.0f},
             {5, 4, 9.817473590E-02f}, {9, 3, 4.712387562E+00f}, {13, 5, 3.337940931E+00f}};
  // The angles fall by 22.5 degrees per sector, rise by 5.625 per boundary and are brought into
  // one turn. For N = 13 and J = 5: 78.75 - 270 + 22.5 = -168.75, which becomes 191.25 degrees or
  // 3.3379 radians.
  for (const auto& r : ref) EXPECT_EQ(D->SUBANG(r.N, r.J), r.v) << r.N << "," << r.J;
  // SINA and COSA belong to the compass angle ANG, not to SUBANG: sector 5 is at 90 degrees and
  // sector 9 at 180.
  EXPECT_EQ(D->SINA(5), 1.0f);
  EXPECT_EQ(D->COSA(5), 5.523350524E-07f);  // ref: RAD is not exactly 180/pi
  EXPECT_EQ(D->SINA(9), 1.104670105E-06f);  // ref
  EXPECT_EQ(D->COSA(9), -1.0f);
}

TEST(SectorGeometry, EachBoundaryWrapsByItself) {
  auto D = fresh_deck();
  D->N1636 = 16;
  sector_directions(*D);
  D->DINT = 2;
  subsector_geometry(*D);
  ASSERT_EQ(D->NSUB, 3);
  // Sector 5 (E): 348.75, 0 and 11.25 degrees.
  EXPECT_NEAR(D->SUBANG(5, 1) * Deck::RAD, 348.75, 1e-4);
  // The first boundary is 78.75 - 90 = -11.25 and needs a full turn added, while this one is
  // already 0. One correction for the whole sector would give 360 here.
  EXPECT_EQ(D->SUBANG(5, 2), 0.0f);
  EXPECT_NEAR(D->SUBANG(5, 3) * Deck::RAD, 11.25, 1e-5);
  for (int N = 1; N <= 16; ++N)
    for (int J = 1; J <= 3; ++J) {
      EXPECT_GE(D->SUBANG(N, J), 0.0f);
      // The bound is just above two pi.
      EXPECT_LT(D->SUBANG(N, J), 6.2832f);
    }
}

TEST(SectorGeometry, ThirtySixSectors) {
  auto D = fresh_deck();
  D->N1636 = 36;
  sector_directions(*D);
  // With ten-degree sectors the half sector is 5 degrees, which is the angle behind TANHS and the
  // 85 degrees of the first boundary.
  EXPECT_EQ(D->DTH, 10.0f);
  EXPECT_EQ(D->TANHS, 8.748863637E-02f);  // ref
  EXPECT_EQ(D->ANG(36), 350.0f);
  D->DINT = 2;
  subsector_geometry(*D);
  EXPECT_EQ(D->NSUB, 3);
  // Sector 1: 85, 90 and 95 degrees.
  EXPECT_EQ(D->SUBANG(1, 1), 1.483529329E+00f);   // ref
  EXPECT_EQ(D->SUBANG(1, 2), 1.570795774E+00f);   // ref
  EXPECT_EQ(D->SUBANG(1, 3), 1.658062220E+00f);   // ref
  // 85 - 120 = -35 degrees, stored as 325.
  EXPECT_EQ(D->SUBANG(13, 1), 5.672317982E+00f);  // ref
  EXPECT_EQ(D->SINA(13), 8.660257459E-01f);       // ref
  EXPECT_EQ(D->COSA(13), -4.999994338E-01f);      // ref
}

TEST(SectorGeometry, NonIntegerSubsectorCount) {
  auto D = fresh_deck();
  D->N1636 = 16;
  sector_directions(*D);
  D->DINT = 2.5f;
  subsector_geometry(*D);
  // The fraction of DINT is dropped before one is added: 2.5 gives 3 boundaries. THETA still uses
  // the full value, 22.5 / 2.5 = 9.
  EXPECT_EQ(D->NSUB, 3);
  EXPECT_EQ(D->THETA, 9.0f);
  // The last boundary lies 0.8 DTH from the first.
  EXPECT_NEAR((D->SUBANG(1, 3) - D->SUBANG(1, 1)) * Deck::RAD, 18.0, 1e-4);
  D->DINT = 20;
  subsector_geometry(*D);
  EXPECT_EQ(D->NSUB, 21);
}

TEST(GridCheck, ProductOfRatAndCvAgainstTxx) {
  struct {
    float RAT, CV, TXX;
    bool ok;
  } cases[] = {{1000, 1, 1000, true}, {1000, 1, 1009, true}, {1000, 1, 1011, false},
               {1000, 1, 991, true},  {1000, 1, 990, false}, {1000, 1, 0, false},
               {0, 1, 0, false},      {1, 1000, 1000, true}, {0.5f, 2000, 1000, true}};
  // A difference of 9 from 1000 passes on either side, while 10 below and 11 above fail. A TXX of
  // 0 is refused even when the product is 0 as well. The last two cases show that only the product
  // of RAT and CV counts.
  for (const auto& c : cases)
    EXPECT_EQ(grid_scale_agrees(c.RAT, c.CV, c.TXX), c.ok) << c.RAT << " " << c.CV << " " << c.TXX;
}

TEST(Defaults, OptionSetAndHalfLives) {
  auto D = fresh_deck();
  D->KLOW = 0;
  // These fields start with values that the default set must overwrite, so that a default left out
  // is noticed.
  D->ICA(3) = 9;
  D->CALA(1) = 5;
  D->CALB(2) = 3;
  D->SZA(6) = -1;
  struct {
    int32_t NSO2;
    float GB1, GB2;
  } cases[] = {{0, 999999.0f, 999999.0f}, {1, 4.0f, 999999.0f}, {2, 999999.0f, 4.0f}};
  for (const auto& c : cases) {
    // The same Deck is used three times, so each call must write both half-lives: what the call
    // before set to 4 has to return to 999999.
    use_defaults(*D, DFAULT(c.NSO2));
    EXPECT_EQ(D->GB(1), c.GB1);
    EXPECT_EQ(D->GB(2), c.GB2);
  }
  for (int L = 1; L <= 2; ++L) {
    EXPECT_EQ(D->CALA(L), 0.0f);
    EXPECT_EQ(D->CALB(L), 1.0f);
  }
  EXPECT_EQ(D->NP50, 0);
  EXPECT_EQ(D->NPDH, 1);
  EXPECT_EQ(D->NSTDW, 1);
  EXPECT_EQ(D->NGRAD, 0);
  EXPECT_EQ(D->KLOW, 2);
  EXPECT_EQ(D->KHIGH, 2);
  const float UE[6] = {0.15f, 0.15f, 0.20f, 0.25f, 0.25f, 0.30f};
  for (int K = 1; K <= 6; ++K) {
    EXPECT_EQ(D->ICA(K), K);
    EXPECT_EQ(D->ICP(K), K);
    EXPECT_EQ(D->SZA(K), 30.0f);
    EXPECT_EQ(D->UE(K), UE[K - 1]);
  }
}

TEST(DerivedValues, InTheirOrder) {
  auto D = fresh_deck();
  D->N1636 = 16;
  sector_directions(*D);
  D->TOA = 20;
  D->DELR = 250;
  D->RAT = 1;
  D->CV = 1000;
  D->DINT = 4;
  D->GB(1) = 4;
  D->GB(2) = 999999;
  D->FAC = 0.5f;
  const float U[6] = {1.5f, 2.5f, 4.5f, 7.0f, 9.5f, 12.5f};
  const float HFAC[6] = {2.166666746E+00f, 1.5f,
                         1.055555582E+00f, 8.571428657E-01f,
                         7.631579041E-01f, 6.999999881E-01f};  // ref
  for (int K = 1; K <= 6; ++K) {
    D->U(K) = U[K - 1];
    D->HL(K) = 1500;
  }
  D->KLOW = 1;
  D->ICA(1) = 1;
  D->SZA(1) = 30;  // scheme 1 curve 1 reaches 30 m at 150.125 m
  D->SZA(2) = 0;
  D->SZA(3) = -5;
  // Converts in place: TOA goes in as 20 degrees Celsius and comes out as 293.16 K, so the unit of
  // the field depends on whether this call has been made.
  derive_values(*D);
  EXPECT_EQ(D->TOA, 2.931600037E+02f);  // ref
  // The radial increment in grid squares: 250 m over squares of 1000 m.
  EXPECT_EQ(D->DRG, 0.25f);
  EXPECT_EQ(D->NSUB, 5);
  // Half-life in hours to decay time in seconds: 4 * 3600 / 0.693 = 20779.2.
  EXPECT_EQ(D->TAU(1), 2.077922070E+04f);  // ref
  EXPECT_EQ(D->TAU(2), 5.194799616E+09f);  // ref
  for (int K = 1; K <= 6; ++K) {
    // The expected values agree with FAC + (1 - FAC) * 5 / U: for U = 2.5 this is 0.5 + 0.5 * 2 =
    // 1.5.
    EXPECT_EQ(D->HFAC(K), HFAC[K - 1]) << K;
    // 0.8 of the mixing height of 1500.
    EXPECT_EQ(D->HL8(K), 1200.0f);
  }
  EXPECT_EQ(D->XVA(1), 150.125f);
  // An initial sigma-z of zero or below needs no virtual distance, so XVA is 0 and no curve is
  // searched for it.
  EXPECT_EQ(D->XVA(2), 0.0f);
  EXPECT_EQ(D->XVA(3), 0.0f);
}

TEST(DerivedValues, ZeroHalfLifeAndCalmWindPassUnguarded) {
  auto D = fresh_deck();
  D->N1636 = 16;
  sector_directions(*D);
  D->RAT = 1;
  D->CV = 1;
  D->DINT = 2;
  D->GB(1) = 0;
  D->FAC = 0.25f;
  for (int K = 1; K <= 6; ++K) D->U(K) = 1;
  D->U(4) = 0;
  derive_values(*D);
  EXPECT_EQ(D->TAU(1), 0.0f);
  // The wind speed is a divisor, so U = 0 gives infinity. The half-life is a factor, so GB = 0
  // gives just 0.
  EXPECT_TRUE(std::isinf(D->HFAC(4)));
  EXPECT_EQ(D->HFAC(1), 4.0f);
}

TEST(MeanSpeeds, ClassWithoutFrequenciesGetsZero) {
  auto D = fresh_deck();
  Vec<float, 6> SUMF;
  D->UMEAN(1) = 6;
  SUMF(1) = 2;
  D->UMEAN(2) = 0;
  SUMF(2) = 0;
  // UMEAN holds a sum on entry and the mean on return: 6 / 2 = 3. With a zero SUMF the result must
  // be 0, where the plain quotient 0 / 0 would be NaN.
  mean_wind_speeds(*D, SUMF);
  EXPECT_EQ(D->UMEAN(1), 3.0f);
  EXPECT_EQ(D->UMEAN(2), 0.0f);
}

TEST(GasTemperature, ToKelvin) {
  struct {
    float T;
    int32_t NTEMP;
    float K;
  } cases[] = {{100, 0, 3.731600037E+02f},
               {212, -1, 3.731600037E+02f},  // ref
               {-40, -7, 2.331600037E+02f},
               {20, 0, 2.931600037E+02f},  // ref
               {400, 1, 400.0f},
               {0, 3, 0.0f}};
  // Only the sign of NTEMP matters: zero adds 273.16, a negative value converts from Fahrenheit
  // first, and a positive one returns T unchanged, even 0. -40 is the same in both scales, so it
  // becomes 233.16.
  for (const auto& c : cases) EXPECT_EQ(gas_kelvin(c.T, c.NTEMP), c.K) << c.T << " " << c.NTEMP;
}

// X and Y are the south-west corner in map units while W is in metres. B holds the first and last
// column and row, both included, counted from 1.
struct BlockCase {
  const char* what;
  float X, Y, W;
  Block B;
  bool on;
};

TEST(AreaSource, BlockOfSquares) {
  auto D = km_grid();
  const BlockCase cases[] = {
      {"one square, corner on XG + 3 RAT", 443, 4420, 1000, {4, 4, 1, 1}, true},
      {"three squares wide from the origin", 440, 4420, 3000, {1, 3, 1, 3}, true},
      {"two squares wide from the origin", 440, 4420, 2000, {1, 2, 1, 2}, true},
      {"half a square: the square of its centre", 444.2f, 4420.2f, 500, {5, 5, 1, 1}, true},
      {"north-east corner square", 489, 4469, 1000, {50, 50, 50, 50}, true},
      {"reaches column 51", 488, 4420, 3000, {49, 51, 1, 3}, false},
      {"centre west of XG", 439.4f, 4425, 1000, {0, 0, 6, 6}, false},
      {"centre on XG: column 1", 439.5f, 4425, 1000, {1, 1, 6, 6}, true},
      {"far west, block ends before column 1", 430, 4425, 2000, {-8, -6, 6, 7}, false},
      {"south of YG", 445, 4419, 1000, {6, 6, 0, 0}, false},
      {"wider than the grid", 440, 4420, 51000, {1, 51, 1, 51}, false}};
  for (const auto& c : cases) {
    // The expected first column agrees with truncating the offset in squares plus half a square,
    // or half the source if that is smaller, plus 1. For X = 444.2 and W = 500: 4.2 + 0.25 + 1 =
    // 5.45, column 5. For X = 439.4: -0.6 + 0.5 + 1 = 0.9, column 0, which is off the grid.
    const Block B = area_block(*D, 1000, c.X, c.Y, c.W);
    EXPECT_EQ(B.I1, c.B.I1) << c.what;
    EXPECT_EQ(B.I2, c.B.I2) << c.what;
    EXPECT_EQ(B.J1, c.B.J1) << c.what;
    EXPECT_EQ(B.J2, c.B.J2) << c.what;
    EXPECT_EQ(on_grid(B), c.on) << c.what;
  }
  // A coordinate beyond the integer range is off the grid, not undefined.
  EXPECT_FALSE(on_grid(area_block(*D, 1000, 3e12f, 4420, 1000)));
  EXPECT_FALSE(on_grid(area_block(*D, 1000, -3e12f, 4420, 5000)));
}

TEST(AreaSource, PlacedSquaresAndOverlap) {
  auto D = km_grid();
  ASSERT_TRUE(
      place_area_source(*D, 1000, {.X = 440, .Y = 4420, .W = 3000, .Q1 = 30, .Q2 = 6, .HSTK = 10}));
  EXPECT_EQ(D->NAS, 1);
  EXPECT_EQ(D->IMAX, 3);
  EXPECT_EQ(D->JMAX, 3);
  for (int I = 1; I <= 3; ++I)
    for (int J = 1; J <= 3; ++J) {
      // Half the emission spread over the area of the source: 0.5 * 30 / 3000 squared. All nine
      // squares carry this same density.
      EXPECT_EQ(D->QA(I, J, 1), 1.666666662E-06f);  // ref: 0.5 Q / W**2
      EXPECT_EQ(D->QA(I, J, 2), 0.5f * 6 / 9e6f);
      EXPECT_EQ(D->HA(I, J), 10.0f);
    }
  // The square next to the block keeps the cleared state.
  EXPECT_EQ(D->QA(4, 1, 1), 0.0f);
  EXPECT_EQ(D->HA(4, 1), 1.0f);
  // A later source replaces the squares it shares with an earlier one.
  ASSERT_TRUE(
      place_area_source(*D, 1000, {.X = 441, .Y = 4421, .W = 1000, .Q1 = 8, .Q2 = 2, .HSTK = 20}));
  // 0.5 * 8 / 1000 squared. The earlier value is replaced and not added to, so the order of the
  // source records matters where sources overlap.
  EXPECT_EQ(D->QA(2, 2, 1), 4.0E-6f);
  EXPECT_EQ(D->QA(2, 2, 2), 1.0E-6f);
  EXPECT_EQ(D->HA(2, 2), 20.0f);
  EXPECT_EQ(D->HA(1, 1), 10.0f);
  // NAS counts sources, not squares, and still includes the one that was partly covered.
  EXPECT_EQ(D->NAS, 2);
  EXPECT_EQ(D->IMAX, 3);
  // A small source: its square carries the small source's density.
  ASSERT_TRUE(place_area_source(
      *D, 1000, {.X = 444.2f, .Y = 4420.2f, .W = 500, .Q1 = 0.5f, .Q2 = 0.25f, .HSTK = 3}));
  EXPECT_EQ(D->QA(5, 1, 1), 9.999999975E-07f);  // ref
  // IMAX and JMAX only grow: column 5 raises IMAX, while row 1 leaves JMAX at 3.
  EXPECT_EQ(D->IMAX, 5);
  EXPECT_EQ(D->JMAX, 3);
  // Off the grid: nothing changes.
  const auto before = *D;
  EXPECT_FALSE(
      place_area_source(*D, 1000, {.X = 488, .Y = 4420, .W = 3000, .Q1 = 1, .Q2 = 1, .HSTK = 10}));
  EXPECT_EQ(D->NAS, 3);
  EXPECT_EQ(D->IMAX, 5);
  EXPECT_EQ(D->QA(49, 1, 1), 0.0f);
  // Columns 49 and 50 of the refused block are on the grid, so this shows that nothing is stored
  // when only a part fits.
  EXPECT_EQ(D->HA(50, 3), 1.0f);
  // Compares the whole array with the copy taken before the call, which also covers squares not
  // checked by name.
  EXPECT_EQ(std::memcmp(&before.QA, &D->QA, sizeof before.QA), 0);
}

TEST(PointSource, StoredTerms) {
  auto D = km_grid();
  D->TOA = 2.931600037E+02f;
  D->NTEMP = 0;
  const float C1 = 16 / 6.28318f, C2 = C1 * Deck::SQ2PI;
  EXPECT_EQ(C1, 2.546481133E+00f);  // ref
  EXPECT_EQ(emission_factors(*D).C1, C1);
  // C1 goes with QPM and C2 with QPG; the test passes both constants itself, so a stack is stored
  // independently of emission_factors.
  EXPECT_EQ(emission_factors(*D).C2, C2);
  ASSERT_TRUE(store_point_source(*D, {C1, C2},
                                 {.X = 442.5f,
                                  .Y = 4421.5f,
                                  .Q1 = 50,
                                  .Q2 = 10,
                                  .HSTK = 120,
                                  .DIAM = 4.5f,
                                  .V = 15,
                                  .T = 150,
                                  .PRCO = 2.5f}));
  EXPECT_EQ(D->NPS, 1);
  // Grid coordinates put the centre of square 1 at 1.0, hence the added half: (442.5 - 440) / 1 +
  // 0.5 = 3.
  EXPECT_EQ(D->PX(1), 3.0f);
  EXPECT_EQ(D->PY(1), 2.0f);
  EXPECT_EQ(D->QPG(1, 1), 1.015899506E+02f);  // ref
  EXPECT_EQ(D->QPM(1, 1), 1.273240585E+02f);  // ref
  EXPECT_EQ(D->QPM(1, 2), 10 * C1);
  EXPECT_EQ(D->HS(1), 120.0f);
  EXPECT_EQ(D->PRC(1), 2.5f);
  EXPECT_EQ(D->TS(1), 4.231600037E+02f);  // ref
  EXPECT_EQ(D->DS(1), 4.5f);
  EXPECT_EQ(D->VS(1), 15.0f);
  // The value is the square of a Froude number, V * V / (g * DIAM * (TS - TOA) / TOA): 225 / 19.57
  // = 11.5. It is not the Froude number itself.
  EXPECT_EQ(D->FRS(1), 1.149826717E+01f);  // ref
  // The buoyancy flux g * V * DIAM * DIAM / 4 * (TS - TOA) / TS, about 744.7 * 130 / 423.16.
  EXPECT_EQ(D->BFX(1), 2.287673340E+02f);  // ref

  // No diameter: 0.01 m.  Gas at air temperature: BFX = 0, FRS = +inf.
  ASSERT_TRUE(store_point_source(*D, {C1, C2},
                                 {.X = 445.25f,
                                  .Y = 4424.75f,
                                  .Q1 = -1,
                                  .Q2 = 2,
                                  .HSTK = 1,
                                  .DIAM = 0,
                                  .V = 3,
                                  .T = 20,
                                  .PRCO = 0}));
  EXPECT_EQ(D->DS(2), 0.01f);
  EXPECT_EQ(D->TS(2), D->TOA);
  EXPECT_EQ(D->BFX(2), 0.0f);
  // The temperature difference is a divisor in FRS and a factor in BFX, so equal temperatures give
  // infinity in one and 0 in the other.
  EXPECT_EQ(D->FRS(2), std::numeric_limits<float>::infinity());
  // A negative emission is stored with its sign and is not set to zero.
  EXPECT_EQ(D->QPG(2, 1), -C2);
}

TEST(PointSource, ArraysHoldTwoHundred) {
  auto D = km_grid();
  D->NTEMP = 1;
  for (int k = 1; k <= MAXPS; ++k)
    ASSERT_TRUE(store_point_source(*D, {1, 1},
                                   {.X = 440 + k * 0.1f,
                                    .Y = 4430,
                                    .Q1 = 1,
                                    .Q2 = 1,
                                    .HSTK = 10,
                                    .DIAM = 1,
                                    .V = 1,
                                    .T = 400,
                                    .PRCO = 0}));
  // Copies the full Deck, so that the comparison at the end covers each field, the count NPS
  // included. A refused stack must leave no trace.
  auto before = std::make_unique<Deck>(*D);
  EXPECT_FALSE(store_point_source(
      *D, {1, 1},
      {.X = 460, .Y = 4430, .Q1 = 1, .Q2 = 1, .HSTK = 10, .DIAM = 1, .V = 1, .T = 400, .PRCO = 0}));
  EXPECT_EQ(D->NPS, MAXPS);
  EXPECT_EQ(std::memcmp(before.get(), D.get(), sizeof(Deck)), 0);
}

}  // namespace
}  // namespace zeb

namespace zeb {
namespace {

// The inventory read in-process from a file unit: the end record sets the
// grid bounds, stack heights and diameters are raised, and with NDEF
// positive the plume rise coefficient is 0.
TEST(InventoryInProcess, EndRecordAndStoredValues) {
  const std::string dir = test::fresh_dir("deck-invent-inproc");
  // The first record is the format of the others. The stack has height 0.5 and diameter 0 to show
  // both being raised; the empty record reads as zeros and ends the inventory before the last
  // line.
  test::write_file(
      dir + "/sources.txt",
      test::crlf({"(2F8.0,F7.0,2F8.0,5F7.0)",
                  "  442.50 4421.50     0.     50.     10.    0.5     0.    15.   150.    2.5",
                  "    442.   4420.  1000.      4.      1.     5.", "", "never read"}));
  // Units are tied to files by the variables FORT41 and FORT42, which must be set before the
  // runtime opens them.
  setenv("FORT41", (dir + "/sources.txt").c_str(), 1);
  setenv("FORT42", (dir + "/report.txt").c_str(), 1);
  auto D = km_grid();
  D->IREAD = 41;
  D->IPRNT = 42;
  D->NDEF = 1;
  D->TOA = 293.16f;
  Paging P;
  P.LINE = 12;
  CardVals C;
  // Suppresses the table, so the count line is all that is expected in the report.
  C.NPRINT = -1;
  C.TXX = 1000;
  C.GRDEXT = 50000;
  rec::Runtime io;
  read_inventory(io, *D, P, C);
  EXPECT_EQ(P.LINE, 70);
  EXPECT_EQ(D->NPS, 1);
  EXPECT_EQ(D->NAS, 1);
  EXPECT_EQ(D->HS(1), 1.0f);
  EXPECT_EQ(D->DS(1), 0.01f);
  EXPECT_EQ(D->PRC(1), 0.0f);
  // The area source at 442 is two squares east of the origin: column 3, row 1.
  EXPECT_EQ(D->HA(3, 1), 5.0f);
  EXPECT_EQ(D->IMAX, 3);
  EXPECT_EQ(D->JMAX, 1);
  // The bounds are the outer edges of the used squares, widened by EPS: square 1 begins at 0.5 and
  // square 3 ends at 3.5.
  EXPECT_EQ(D->GXMIN, 4.999000132e-01f);  // ref: 0.5 - EPS
  EXPECT_EQ(D->GXMAX, 3.500099897e+00f);  // ref: IMAX + 0.5 + EPS
  EXPECT_EQ(D->GYMAX, 1.500100017e+00f);  // ref: JMAX + 0.5 + EPS (JMAX stays 1)
  // Written records have to reach the file before it is read back here.
  io.flush_all();
  EXPECT_EQ(test::read_file(dir + "/report.txt"),
            "0         1 AREA SOURCES.         1 POINT SOURCES.\r\n");
}

}  // namespace
}  // namespace zeb

namespace zeb {
namespace {

// INT truncates toward zero in every case, and saturates to INT32_MIN
// outside the int32_t range and on NaN, whatever way the conversion is
// carried out.
TEST(Conversion, IntTruncatesTowardZero) {
  // The nearest value below 1. Rounding it, or passing it through a double, would make it 1, so it
  // must be truncated in full precision.
  const long double below_one = std::nextafter(1.0L, 0.0L);
  struct Case {
    long double v;
    int32_t want;
  } cases[] = {{0.0L, 0},
               {-0.0L, 0},
               {0.5L, 0},
               {-0.5L, 0},
               {1.5L, 1},
               {-1.5L, -1},
               {2.5L, 2},
               {-2.5L, -2},
               {below_one, 0},
               {-below_one, 0},
               {3.0L, 3},
               {-3.0L, -3},
               {1e-4940L, 0},
               {2147483647.0L, 2147483647},
               {2147483647.999L, 2147483647},
               {-2147483648.0L, INT32_MIN},
               {-2147483648.999L, INT32_MIN},
               {2147483648.0L, INT32_MIN},
               {-2147483649.0L, INT32_MIN},
               {1e30L, INT32_MIN},
               {std::numeric_limits<long double>::infinity(), INT32_MIN},
               {-std::numeric_limits<long double>::infinity(), INT32_MIN},
               {std::numeric_limits<long double>::quiet_NaN(), INT32_MIN}};
  // The cast only serves the message; the value tested stays a long double.
  for (const Case& c : cases) EXPECT_EQ(INT(c.v), c.want) << static_cast<double>(c.v);
  // Every value k + f (k - f below zero), f from a quarter to just below 1
  // (each sum exact), truncates to k.
  const long double almost_one = 1.0L - std::ldexp(1.0L, -50);
  for (int32_t k = -1000; k <= 1000; ++k)
    for (const long double f : {0.25L, 0.5L, 0.75L, almost_one}) {
      // The fraction points away from zero, so k is the truncated value on both sides, while
      // rounding down would give k - 1 for negative k.
      const long double v = k >= 0 ? k + f : k - f;
      EXPECT_EQ(INT(v), k) << static_cast<double>(v);
    }
}

}  // namespace
}  // namespace zeb
