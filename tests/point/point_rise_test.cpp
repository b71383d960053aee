// Point-source model: initial sigma-z of low stacks, the source's own rise
// coefficient, gradual rise, downwash and the gas at air temperature.  The
// expected rises are written out in double and stored as floats where the
// model stores them (stack height after downwash, rise, plume height).
#include <gtest/gtest.h>

#include <cmath>

#include "tests/point/point_fixture.h"

namespace zeb {
namespace {

using test::PointRun;
using test::ulps;

constexpr double TOL = 2;  // float spacings
constexpr double GB = 999999;

TEST(PointRise, InitialSigmaZOfLowStacks) {
  // Curve A of scheme 1 is 0.2 x: the virtual distance of sigma-z 30 m is
  // 150.125 m, of 1 m 5.25 m.  The 1/X factor keeps the true distance.
  struct Case {
    float hs;
    int np50;
    double xv;
  } cases[] = {{10, 1, 150.125}, {49, 1, 5.25}, {50, 1, 0}, {10, 0, 0}, {1, 2, 150.125}};
  for (const Case& c : cases) {
    PointRun t;
    t.D->NP50 = c.np50;
    t.D->ICP(2) = 1;
    t.set_lid(2, 100000);
    t.half_life(2, 0.05f);  // the decay, too, runs over the true distance
    t.cold_stack(0, 1000, c.hs, 10, 3);
    t.D->FREQ(2, 4, 1) = 0.04f;
    t.run();
    const float u = test::wind(*t.D, 2, 4, c.hs);
    for (int l = 1; l <= 2; ++l) {
      const double want =
          test::gaussian(1, 0.04, l == 1 ? 10 : 3, 16, 1000, u, test::sigma_s1(1, 1000 + c.xv),
                         c.hs, 0, l == 1 ? GB : 0.05);
      EXPECT_LE(ulps(t.R.CONP(l), want), TOL) << "height " << c.hs << " NP50 " << c.np50;
    }
  }
}

// A buoyant stack (BFX above 55) with its own rise coefficient 20, under
// stack-tip downwash, with gradual rise asked for: 500 m is short of the
// distance to final rise the formulas would give, and neither they nor the
// gradual rise may enter.
TEST(PointRise, OwnRiseCoefficient) {
  const double factor[7] = {1.3, 1.2, 1.1, 1.0, 1.0, 0.9, 0.8};
  for (int kp = 1; kp <= 7; ++kp) {
    PointRun t;
    t.D->NSTDW = 1;
    t.D->NGRAD = 1;
    t.D->ICP(4) = kp;
    t.set_lid(4, 100000);
    const int j = t.stack(0, 500, 20, 3, 5, 600, 10, 0, 20.0f);
    ASSERT_GT(t.D->BFX(j), 55.0f);
    ASSERT_LT(500.0, 119 * std::pow(double(t.D->BFX(j)), 0.4));
    t.D->FREQ(4, 3, 1) = 0.05f;
    t.run();
    const float u = test::wind(*t.D, 4, 3, 20);
    const float r = 5.0 / u;
    const float hh = 20 + 2 * 3 * (double(r) - 1.5);  // downwash still applies
    const int k = kp <= 4 ? kp : kp - 1;
    const double f = double(1.4f) - double(0.1f) * k;
    EXPECT_NEAR(f, factor[kp - 1], 1e-7);
    const float dh = f * 20 / u;
    const float he = double(hh) + dh;
    EXPECT_LE(ulps(t.R.CONP(1),
                   test::gaussian(1, 0.05, 10, 16, 500, u, test::sigma_s1(kp, 500), he, 0, GB)),
              TOL)
        << "curve " << kp;
  }
}

struct Gradual : PointRun {
  int J;
  Gradual(int npdh, int ngrad, float y) {
    D->NPDH = npdh;
    D->NGRAD = ngrad;
    D->ICP(4) = 1;
    set_lid(4, 100000);
    J = stack(0, y, 1, 3, 2, 450, 10, 0);
    D->FREQ(4, 3, 1) = 0.05f;
  }
  double bfx() const { return D->BFX(J); }
  float final_rise(float u) const { return double(21.425f) * std::pow(bfx(), 0.75) / u; }
  float gradual_rise(float u, double x) const {
    return double(1.6f) * std::pow(bfx(), double(0.333333f)) * std::pow(x, double(0.666667f)) / u;
  }
  double xf() const { return 49 * std::pow(bfx(), 0.625); }
};

TEST(PointRise, GradualRiseBeforeTheFinalRiseDistance) {
  for (int npdh : {0, 1}) {
    Gradual t(npdh, 1, 128);
    ASSERT_LT(128, t.xf());
    t.run();
    const float u = test::wind(*t.D, 4, 3, 1);
    const float dhg = t.gradual_rise(u, 128);
    ASSERT_LT(dhg, t.final_rise(u));
    const float he = 1.0 + dhg;
    float sz = test::sigma_s1(1, 128);
    if (npdh > 0) sz = std::sqrt(double(sz) * sz + double(dhg) * dhg / 12.25);
    EXPECT_LE(ulps(t.R.CONP(1), test::gaussian(1, 0.05, 10, 16, 128, u, sz, he, 0, GB)), TOL)
        << npdh;
  }
}

TEST(PointRise, GradualRiseFeedsOnlyTheBuoyancyTermWithoutItsOption) {
  Gradual t(1, 0, 128);
  t.run();
  const float u = test::wind(*t.D, 4, 3, 1);
  const float dhg = t.gradual_rise(u, 128);
  const float he = 1.0 + double(t.final_rise(u));
  const float s = test::sigma_s1(1, 128);
  const float sz = std::sqrt(double(s) * s + double(dhg) * dhg / 12.25);
  EXPECT_LE(ulps(t.R.CONP(1), test::gaussian(1, 0.05, 10, 16, 128, u, sz, he, 0, GB)), TOL);
}

TEST(PointRise, FinalRiseBeyondItsDistanceOrWithoutTheOptions) {
  for (auto [npdh, ngrad, y] : {std::tuple{0, 1, 512.0f}, std::tuple{0, 0, 128.0f}}) {
    Gradual t(npdh, ngrad, y);
    t.run();
    const float u = test::wind(*t.D, 4, 3, 1);
    const float he = 1.0 + double(t.final_rise(u));
    EXPECT_LE(
        ulps(t.R.CONP(1), test::gaussian(1, 0.05, 10, 16, y, u, test::sigma_s1(1, y), he, 0, GB)),
        TOL)
        << y;
  }
}

TEST(PointRise, DownwashAndJetReductionOfThePlumeRise) {
  // Stack of 10 m (profile factor 1: US = U), gas at air temperature with an
  // exit speed: the momentum rise 3 VS DS / US; FRS is infinite.
  for (int nstdw : {0, 1, -1}) {
    PointRun t;
    t.D->NSTDW = nstdw;
    t.set_lid(4, 100000);
    const int j = t.stack(0, 2000, 10, 1, 6, t.D->TOA, 10, 0);
    ASSERT_TRUE(std::isinf(t.D->FRS(j)));
    t.D->FREQ(4, 3, 1) = 0.05f;
    t.run();
    const float u = test::wind(*t.D, 4, 3, 10);
    ASSERT_EQ(u, t.D->U(3));
    float dh = 3.0 * 6 * 1 / u;
    float hh = 10;
    if (nstdw > 0) hh = 10 + 2 * 1 * (double(float(6 / double(u))) - 1.5);
    if (nstdw < 0) dh = double(dh) * float(3 * (6 - double(u)) / 6);
    const float he = double(hh) + dh;
    EXPECT_LE(ulps(t.R.CONP(1),
                   test::gaussian(1, 0.05, 10, 16, 2000, u, test::sigma_s1(4, 2000), he, 0, GB)),
              TOL)
        << nstdw;
  }
}

TEST(PointRise, NoExitSpeedAtAirTemperatureUnderJetReduction) {
  // FRS is 0/0 here: the jet branch with factor 0 on a rise that is 0 anyway.
  PointRun t;
  t.D->NSTDW = -1;
  t.cold_stack(0, 2000, 30, 10, 0);
  ASSERT_TRUE(std::isnan(t.D->FRS(1)));
  t.D->FREQ(4, 3, 1) = 0.05f;
  t.run();
  const float u = test::wind(*t.D, 4, 3, 30);
  EXPECT_LE(ulps(t.R.CONP(1),
                 test::gaussian(1, 0.05, 10, 16, 2000, u, test::sigma_s1(4, 2000), 30, 0, GB)),
            TOL);
}

}  // namespace
}  // namespace zeb
