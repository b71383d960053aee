// Point-source model: geometry of the sector, the Gaussian and uniform forms,
// the mixing lid, decay, day and night weights and the accumulators.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/computing.h"
#include "dispersion/dispersion.h"
#include "tests/point/point_fixture.h"

namespace zeb {
namespace {

using test::PointRun;
using test::ulps;

constexpr double TOL = 2;  // float spacings

// A buoyant stack 2048 m straight upwind (north) of the receptor, one
// frequency (class 4, speed 3), curve D1 of scheme 1.
struct Upwind : PointRun {
  int J;
  Upwind() {
    D->RCEPTZ = 1.5f;
    J = stack(0, 2048, 60, 2, 5, 400, 100, 40);
    D->FREQ(4, 3, 1) = 0.05f;
  }
  // The rise of this stack (neutral, buoyancy-dominated) and its height.
  float height(float u) const {
    const float dh = double(21.425f) * std::pow(double(D->BFX(J)), 0.75) / u;
    return 60.0 + dh;
  }
  double expected(int l, double x = 2048, double gb = 999999) const {
    const float u = test::wind(*D, 4, 3, 60);
    const double q = l == 1 ? 100 : 40;
    return test::gaussian(1, 0.05, q, 16, x, u, test::sigma_s1(4, x), height(u), 1.5, gb);
  }
};

TEST(Point, GaussianStraightUpwind) {
  Upwind t;
  ASSERT_LT(t.D->BFX(t.J), 55.0f);
  t.run();
  for (int l = 1; l <= 2; ++l) {
    const float c = t.R.CONP(l);
    EXPECT_LE(ulps(c, t.expected(l)), TOL) << l << ": " << c << " want " << t.expected(l);
    // Every accumulator gets the same share.
    EXPECT_EQ(t.R.ROSEP(1, l), c);
    EXPECT_EQ(t.R.STABP(l, 4), c);
    for (int i = 1; i <= 6; ++i)
      if (i != 4) {
        EXPECT_EQ(t.R.STABP(l, i), 0.0f);
      }
    for (int k = 2; k <= 16; ++k) EXPECT_EQ(t.R.ROSEP(k, l), 0.0f);
  }
}

TEST(Point, OnlyTheSectorThatCarriesThePlume) {
  Upwind t;
  t.run_all_sectors();
  for (int l = 1; l <= 2; ++l) {
    EXPECT_LE(ulps(t.R.CONP(l), t.expected(l)), TOL);
    EXPECT_EQ(t.R.ROSEP(1, l), t.R.CONP(l));
  }
}

TEST(Point, GridUnitsAndAnotherSector) {
  // Stack 4 grid units of 0.5 km east of the receptor: only the east sector
  // (5 of 16) carries it, over 2000 m.
  PointRun t;
  t.D->RAT = 0.5f;
  t.D->CV = 1000;
  t.R.XR = 10.5f;
  t.R.YR = 3.0f;
  t.cold_stack(14.5f, 3.0f, 30, 10, 0);
  t.D->FREQ(2, 2, 5) = 0.1f;
  t.D->FREQ(2, 2, 13) = 0.1f;  // wind from the west: the stack is downwind
  t.D->FREQ(2, 2, 4) = 0.1f;   // a neighbouring sector: outside
  t.run_all_sectors();
  const double x = 4 * 0.5 * 1000 * std::sin(double(t.D->ANG(5) / test::RADF));
  const double u = test::wind(*t.D, 2, 2, 30);
  const double want = test::gaussian(1, 0.1, 10, 16, x, u, test::sigma_s1(4, x), 30, 0, 999999);
  EXPECT_LE(ulps(t.R.ROSEP(5, 1), want), TOL);
  EXPECT_EQ(t.R.CONP(1), t.R.ROSEP(5, 1));
  EXPECT_EQ(t.R.CONP(2), 0.0f);
}

TEST(Point, SectorEdge) {
  // With one-metre grid units and 1024 m along the wind the crosswind limit
  // X * TANHS is exact in floats.
  PointRun t;
  const float edge = 1024.0f * t.D->TANHS;
  ASSERT_EQ(double(edge), 1024.0 * double(t.D->TANHS));
  t.cold_stack(edge, 1024, 20, 1, 1);                                  // on the edge: in
  t.cold_stack(std::nextafter(edge, INFINITY), 1024, 20, 1000, 1000);  // just outside
  t.cold_stack(-edge, 1024, 20, 1, 1);                                 // other edge: in
  t.cold_stack(0, 0, 20, 1e6f, 1e6f);                                  // at the receptor
  t.cold_stack(0, -1024, 20, 1e6f, 1e6f);                              // downwind
  t.D->FREQ(4, 3, 1) = 0.2f;
  t.run();
  const double u = test::wind(*t.D, 4, 3, 20);
  const double x = 1024;
  const double one = test::gaussian(1, 0.2, 1, 16, x, u, test::sigma_s1(4, x), 20, 0, 999999);
  EXPECT_LE(ulps(t.R.CONP(1), 2 * one), TOL);
  EXPECT_EQ(t.R.CONP(1), t.R.CONP(2));
}

TEST(Point, StackAtTheReceptorAddsNothingAnywhere) {
  PointRun t;
  t.cold_stack(0, 0, 20, 100, 100);
  for (int k = 1; k <= 16; ++k) t.D->FREQ(4, 3, k) = 0.0625f;
  t.run_all_sectors();
  EXPECT_EQ(t.R.CONP(1), 0.0f);
  EXPECT_EQ(t.R.CONP(2), 0.0f);
}

TEST(Point, UniformMixing) {
  // A low plume far out: sigma-z reaches 0.8 of the mixing height.  Curves
  // A to D2 mix uniformly, the stable curves stay Gaussian.
  for (int kp = 1; kp <= 7; ++kp) {
    PointRun t;
    t.D->ICP(4) = kp;
    t.set_lid(4, 40);
    t.cold_stack(0, 8192, 20, 50, 5);
    t.D->FREQ(4, 3, 1) = 0.05f;
    ASSERT_GE(test::sigma_s1(kp, 8192), 32);
    t.run();
    const float u = test::wind(*t.D, 4, 3, 20);
    for (int l = 1; l <= 2; ++l) {
      const double q = l == 1 ? 50 : 5;
      const double want = kp <= 5 ? test::uniform(1, 0.05, q, 16, 8192, u, 40, 999999)
                                  : test::gaussian(1, 0.05, q, 16, 8192, u,
                                                   test::sigma_s1(kp, 8192), 20, 0, 999999);
      EXPECT_LE(ulps(t.R.CONP(l), want), TOL) << "curve " << kp;
    }
  }
}

TEST(Point, SigmaZOnTheLidThresholdIsUniform) {
  PointRun t;
  t.cold_stack(0, 3000, 20, 50, 5);
  t.D->FREQ(4, 3, 1) = 0.05f;
  float sz;
  SIGMAZ(1, 0, 4, 3000, 0, sz);
  const double u = test::wind(*t.D, 4, 3, 20);
  t.D->HL(4) = 400;
  t.D->HL8(4) = sz;  // exactly sigma-z
  t.run();
  EXPECT_LE(ulps(t.R.CONP(1), test::uniform(1, 0.05, 50, 16, 3000, u, 400, 999999)), TOL);
  t.R = Computing{};
  t.R.IDIR = 1;
  t.D->HL8(4) = std::nextafter(sz, INFINITY);  // just above: Gaussian
  t.run();
  EXPECT_LE(ulps(t.R.CONP(1),
                 test::gaussian(1, 0.05, 50, 16, 3000, u, test::sigma_s1(4, 3000), 20, 0, 999999)),
            TOL);
}

TEST(Point, MixingLidForNeutralCurvesOnly) {
  // A plume at 150 m under a 100 m lid: nothing on curves A to D2, the
  // Gaussian term on curves E and F.
  for (int kp = 1; kp <= 7; ++kp) {
    PointRun t;
    t.D->ICP(4) = kp;
    t.set_lid(4, 100);
    t.cold_stack(0, 2048, 150, 10, 10);
    t.D->FREQ(4, 3, 1) = 0.1f;
    t.run();
    if (kp <= 5) {
      EXPECT_EQ(t.R.CONP(1), 0.0f) << kp;
      continue;
    }
    const float u = test::wind(*t.D, 4, 3, 150);
    EXPECT_LE(ulps(t.R.CONP(1), test::gaussian(1, 0.1, 10, 16, 2048, u, test::sigma_s1(kp, 2048),
                                               150, 0, 999999)),
              TOL)
        << kp;
  }
  // The same plume just at the lid still counts on D1.
  PointRun e;
  e.set_lid(4, 150);
  e.cold_stack(0, 2048, 150, 10, 10);
  e.D->FREQ(4, 3, 1) = 0.1f;
  e.run();
  EXPECT_GT(e.R.CONP(1), 0.0f);
}

TEST(Point, NegligibleGaussianTermIsSkipped) {
  // 0.5 HE**2 / SZ**2 above 60: nothing, even where exp() would not vanish.
  PointRun t;
  t.D->ICP(6) = 7;
  t.cold_stack(0, 100, 300, 1e9f, 1e9f);
  t.D->FREQ(6, 1, 1) = 1;
  t.run();
  EXPECT_EQ(t.R.CONP(1), 0.0f);
}

TEST(Point, Decay) {
  Upwind t;
  t.half_life(1, 0.5f);
  t.half_life(2, 0.0f);  // no half-life: nothing for pollutant 2
  t.run();
  EXPECT_LE(ulps(t.R.CONP(1), t.expected(1, 2048, 0.5)), TOL);
  EXPECT_LT(t.R.CONP(1), 0.9 * t.expected(1));
  EXPECT_EQ(t.R.CONP(2), 0.0f);
  EXPECT_EQ(t.R.STABP(2, 4), 0.0f);
  EXPECT_EQ(t.R.ROSEP(1, 2), 0.0f);
  EXPECT_EQ(t.R.DECAY(2), 0.0f);
}

TEST(Point, DayAndNightWeightsByStabilityClass) {
  // Classes 1-4 carry YD, 5-6 YN, whatever curve serves them.
  PointRun t;
  t.D->YD = 0.75f;
  t.D->YN = 1.25f;
  const int curve[6] = {6, 6, 6, 4, 4, 4};
  for (int i = 1; i <= 6; ++i) {
    t.D->ICP(i) = curve[i - 1];
    t.set_lid(i, 5000);
    t.D->FREQ(i, 2, 1) = 0.01f * i;
  }
  t.cold_stack(0, 1500, 40, 20, 0);
  t.run();
  float sum = 0;
  for (int i = 1; i <= 6; ++i) {
    const double u = test::wind(*t.D, i, 2, 40);
    const double w = i <= 4 ? 0.75 : 1.25;
    const double want = test::gaussian(w, double(0.01f * i), 20, 16, 1500, u,
                                       test::sigma_s1(curve[i - 1], 1500), 40, 0, 999999);
    EXPECT_LE(ulps(t.R.STABP(1, i), want), TOL) << i;
    sum += t.R.STABP(1, i);  // one share per class, added in class order
  }
  EXPECT_EQ(t.R.CONP(1), sum);
  EXPECT_EQ(t.R.ROSEP(1, 1), sum);
}

TEST(Point, AccumulatorsOverSpeedsAndSectors) {
  // Shares of two speed classes in sector 1 and one in sector 2 add to the
  // totals in loop order.
  PointRun t;
  t.cold_stack(0, 3000, 25, 10, 20);
  t.cold_stack(-600, 1700, 25, 10, 20);  // in sector 16 and 1
  t.D->FREQ(3, 1, 1) = 0.02f;
  t.D->FREQ(3, 4, 1) = 0.03f;
  t.D->FREQ(3, 4, 16) = 0.01f;
  t.run_all_sectors();
  EXPECT_GT(t.R.ROSEP(1, 1), 0.0f);
  EXPECT_GT(t.R.ROSEP(16, 1), 0.0f);
  EXPECT_EQ(t.R.STABP(1, 3), t.R.CONP(1));
  EXPECT_EQ(t.R.CONP(1), t.R.ROSEP(1, 1) + t.R.ROSEP(16, 1));
  EXPECT_LE(ulps(t.R.CONP(2), 2.0 * t.R.CONP(1)), 0.0);
}

}  // namespace
}  // namespace zeb
