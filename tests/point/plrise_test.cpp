// Plume rise: the worked example and the edges of every branch, against the
// rise formulas evaluated in double precision in the test.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>

#include "point/point.h"

namespace zeb {
namespace {

constexpr double G = 9.80616;
constexpr float TOA = 293.0f;

struct Rise {
  float xf, dh;
};

Rise plrise(float vs, float ts, float ds, float bfx, float us, int32_t kp) {
  Rise r{-1, -1};
  PLRISE({.VS = vs, .TS = ts, .DS = ds, .BFX = bfx, .TOA = TOA, .US = us, .KP = kp}, r.xf, r.dh);
  return r;
}

double ulps(float got, double want) {
  if (want == 0) return got == 0 ? 0 : INFINITY;
  const double spacing = std::nextafter(float(want), INFINITY) - float(want);
  return std::fabs(got - want) / spacing;
}

// Stability parameter and the stable formulas, double precision.
double stab(int32_t kp) { return (kp > 6 ? 0.035 : 0.02) * G / TOA; }
double stable_momentum(double vs, double ts, double ds, double us, int32_t kp) {
  return 1.5 * std::pow(vs * vs * ds * ds * TOA / (4 * ts * us), 0.333333) /
         std::pow(stab(kp), 0.166667);
}
double stable_buoyancy(double bfx, double us, int32_t kp) {
  return 2.6 * std::pow(bfx / (us * stab(kp)), 0.333333);
}
double calm_limit(double bfx, int32_t kp) {
  return 4.0 * std::pow(bfx, 0.25) / std::pow(stab(kp), 0.375);
}
double stable_xf(double us, int32_t kp) { return 2.0715 * us / std::sqrt(stab(kp)); }

TEST(Plrise, NeutralWorkedExample) {
  // VS 10, DS 2, BFX 30, US 5: momentum rise 12, buoyancy rise about 54.93.
  for (int32_t kp = 1; kp <= 5; ++kp) {
    const Rise r = plrise(10, 400, 2, 30, 5, kp);
    EXPECT_LE(ulps(r.dh, 21.425 * std::pow(30.0, 0.75) / 5), 2) << kp;
    EXPECT_LE(ulps(r.xf, 49.0 * std::pow(30.0, 0.625)), 2) << kp;
    EXPECT_NEAR(r.dh, 54.93, 0.005);
    EXPECT_NEAR(r.xf, 410.6, 0.05);
  }
}

TEST(Plrise, BuoyancyFluxThreshold) {
  const Rise at = plrise(10, 400, 2, 55.0f, 5, 4);
  EXPECT_LE(ulps(at.dh, 38.71 * std::pow(55.0, 0.6) / 5), 2);
  EXPECT_LE(ulps(at.xf, 119.0 * std::pow(55.0, 0.4)), 2);
  const double below = std::nextafter(55.0f, 0.0f);
  const Rise b = plrise(10, 400, 2, float(below), 5, 4);
  EXPECT_LE(ulps(b.dh, 21.425 * std::pow(below, 0.75) / 5), 2);
  EXPECT_LE(ulps(b.xf, 49.0 * std::pow(below, 0.625)), 2);
}

TEST(Plrise, NeutralMomentumDominated) {
  // Momentum rise 3*30*5/2 = 225 against buoyancy rise 21.425/2.
  const Rise r = plrise(30, 400, 5, 1, 2, 3);
  EXPECT_EQ(r.dh, 225.0f);
  EXPECT_EQ(r.xf, 0.0f);
}

TEST(Plrise, GasColderThanAir) {
  const float bfx = float(G * 12 * 4 * (280.0 - TOA) / (4 * 280.0));  // negative
  for (int32_t kp = 1; kp <= 5; ++kp) {
    const Rise r = plrise(12, 280, 2, bfx, 4, kp);
    EXPECT_EQ(r.dh, 18.0f) << kp;  // 3*12*2/4
    EXPECT_EQ(r.xf, 0.0f);
  }
  // Stable: the smaller of the momentum rise and the stable momentum rise.
  for (int32_t kp : {6, 7}) {
    const Rise r = plrise(12, 280, 2, bfx, 4, kp);
    const double want = std::min(18.0, stable_momentum(12, 280, 2, 4, kp));
    EXPECT_LT(want, 18.0);
    EXPECT_LE(ulps(r.dh, want), 2) << kp;
    EXPECT_EQ(r.xf, 0.0f);
  }
  // A slow cold jet whose stable momentum rise is the larger one.
  const Rise r = plrise(1, 280, 0.5f, -0.01f, 10, 6);
  EXPECT_LT(0.15, stable_momentum(1, 280, 0.5, 10, 6));
  EXPECT_EQ(r.dh, 0.15f);
  EXPECT_EQ(r.xf, 0.0f);
}

TEST(Plrise, GasAtAirTemperature) {
  // BFX = 0: with an exit speed the momentum rise wins everywhere.
  for (int32_t kp = 1; kp <= 5; ++kp) {
    const Rise r = plrise(8, TOA, 1, 0, 4, kp);
    EXPECT_EQ(r.dh, 6.0f) << kp;
    EXPECT_EQ(r.xf, 0.0f);
  }
  for (int32_t kp : {6, 7}) {
    const Rise r = plrise(8, TOA, 1, 0, 4, kp);
    EXPECT_LE(ulps(r.dh, std::min(6.0, stable_momentum(8, TOA, 1, 4, kp))), 2);
    EXPECT_EQ(r.xf, 0.0f);
  }
  // No exit speed either: no rise; the stable curves count the tie 0 = 0 as
  // buoyancy-dominated and give a distance to final rise.
  for (int32_t kp = 1; kp <= 7; ++kp) {
    const Rise r = plrise(0, TOA, 1, 0, 4, kp);
    EXPECT_EQ(r.dh, 0.0f) << kp;
    if (kp <= 5)
      EXPECT_EQ(r.xf, 0.0f) << kp;
    else
      EXPECT_LE(ulps(r.xf, stable_xf(4, kp)), 2) << kp;
  }
}

TEST(Plrise, TieBetweenMomentumAndBuoyancyRise) {
  // With DS = 1 and US = 3 the momentum rise is exactly VS.
  const Rise buoy = plrise(0, 400, 1, 20, 3, 4);
  ASSERT_GT(buoy.xf, 0.0f);
  const Rise tie = plrise(buoy.dh, 400, 1, 20, 3, 4);
  EXPECT_EQ(tie.dh, buoy.dh);
  EXPECT_EQ(tie.xf, buoy.xf);  // a tie is buoyancy-dominated
  const float vs = std::nextafter(buoy.dh, INFINITY);
  const Rise mom = plrise(vs, 400, 1, 20, 3, 4);
  EXPECT_EQ(mom.dh, vs);
  EXPECT_EQ(mom.xf, 0.0f);
}

TEST(Plrise, StableBuoyancyRise) {
  // Curves E and F use 0.02 and 0.035 K/m; the buoyancy rise holds where it
  // is below the calm limit, and the distance is 2.0715 US / sqrt(S).
  for (int32_t kp : {6, 7}) {
    const double want = stable_buoyancy(100, 5, kp);
    ASSERT_LT(want, calm_limit(100, kp));
    const Rise r = plrise(10, 450, 2, 100, 5, kp);
    EXPECT_LE(ulps(r.dh, want), 2) << kp;
    EXPECT_LE(ulps(r.xf, stable_xf(5, kp)), 2) << kp;
  }
  EXPECT_GT(plrise(10, 450, 2, 100, 5, 6).dh, plrise(10, 450, 2, 100, 5, 7).dh);
  // Curve D2 (5) stays neutral.
  EXPECT_LE(ulps(plrise(10, 450, 2, 100, 5, 5).dh, 38.71 * std::pow(100.0, 0.6) / 5), 2);
}

TEST(Plrise, StableCalmLimit) {
  // A light wind: the calm-limit rise is the smaller one and replaces the
  // buoyancy rise; the distance formula is the same.
  for (int32_t kp : {6, 7}) {
    const double want = calm_limit(100, kp);
    ASSERT_LT(want, stable_buoyancy(100, 0.1, kp));
    const Rise r = plrise(0.1f, 450, 2, 100, 0.1f, kp);
    EXPECT_LE(ulps(r.dh, want), 2) << kp;
    EXPECT_LE(ulps(r.xf, stable_xf(0.1, kp)), 2) << kp;
  }
}

TEST(Plrise, StableMomentumDominated) {
  // A fast jet with little buoyancy: the momentum rise (the smaller of the
  // two momentum formulas) beats the buoyancy rise.
  const double dhm = std::min(3.0 * 40 * 3 / 4, stable_momentum(40, 300, 3, 4, 7));
  ASSERT_GT(dhm, std::min(stable_buoyancy(0.5, 4, 7), calm_limit(0.5, 7)));
  const Rise r = plrise(40, 300, 3, 0.5f, 4, 7);
  EXPECT_LE(ulps(r.dh, dhm), 2);
  EXPECT_EQ(r.xf, 0.0f);
}

}  // namespace
}  // namespace zeb

namespace zeb {
namespace {

using LD = long double;

// The fast evaluation of the rise powers gives PLRISE's extended results to
// the bit on every branch, and the checked one finds no difference.
TEST(PlriseFast, SameResultsAsTheExtendedEvaluation) {
  std::mt19937 g(4711);
  std::uniform_real_distribution<float> vs(0, 40), ds(0.01f, 8), ts(200, 600), us(0.2f, 25);
  Tally t;
  int n = 0;
  for (int i = 0; i < 20000; ++i) {
    const float VS = i % 50 == 0 ? 0.0f : vs(g), DS = ds(g), TS = ts(g), US = us(g);
    const float TOA = 288.0f;
    const float BFX = static_cast<float>(9.80616L * VS * DS * DS * (LD(TS) - TOA) / (4.0L * TS));
    for (int KP = 1; KP <= 7; ++KP) {
      float XF = 0, DH = 0, XF2 = 0, DH2 = 0, XF3 = 0, DH3 = 0;
      const RiseInputs in{.VS = VS, .TS = TS, .DS = DS, .BFX = BFX, .TOA = TOA, .US = US, .KP = KP};
      PLRISE(in, XF, DH);
      PLRISE(in, XF2, DH2, Evaluation::FAST, &t);
      PLRISE(in, XF3, DH3, Evaluation::CHECKED, &t);
      ASSERT_EQ(std::bit_cast<uint32_t>(DH), std::bit_cast<uint32_t>(DH2)) << i << " " << KP;
      ASSERT_EQ(std::bit_cast<uint32_t>(XF), std::bit_cast<uint32_t>(XF2)) << i << " " << KP;
      ASSERT_EQ(std::bit_cast<uint32_t>(DH), std::bit_cast<uint32_t>(DH3));
      ASSERT_EQ(std::bit_cast<uint32_t>(XF), std::bit_cast<uint32_t>(XF3));
      ++n;
    }
  }
  EXPECT_EQ(t.differ, 0);
  EXPECT_GT(t.settled, n);
}

}  // namespace
}  // namespace zeb
