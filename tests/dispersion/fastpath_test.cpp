// The fast evaluation settles a stored float from a double result only where
// every value within its error bound rounds alike, and falls back to the
// extended evaluation on values forced onto a rounding boundary of float.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>

#include "dispersion/dispersion.h"
#include "dispersion/fastpath.h"

namespace zeb {
namespace {

using LD = long double;

bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// The midpoint between float f and the next float up, in double.
double midpoint(float f) { return (double(f) + double(std::nextafter(f, INFINITY))) / 2; }

TEST(Settles, OnlyWhereTheWholeIntervalRoundsAlike) {
  float out = 0;
  for (float f : {1.0f, 3.14159f, 1.0e-30f, 6.0e30f, -2.5f, 1.0e-40f /* subnormal */}) {
    const double m = midpoint(f);
    // On the midpoint, and a hair either side of it: no decision.
    EXPECT_FALSE(settles(m, 0x1p-49, out)) << f;
    EXPECT_FALSE(settles(std::nextafter(m, 0.0), 0x1p-49, out)) << f;
    EXPECT_FALSE(settles(std::nextafter(m, INFINITY), 0x1p-49, out)) << f;
    // The float itself: settled, to itself.
    ASSERT_TRUE(settles(double(f), 0x1p-49, out)) << f;
    EXPECT_TRUE(same(out, f));
    // A bound wider than a float step settles nothing.
    EXPECT_FALSE(settles(double(f), 0x1p-10, out)) << f;
  }
  // Not finite, zero, or too small for a relative bound.
  for (double v : {double(NAN), double(INFINITY), -double(INFINITY), 0.0, 1e-310})
    EXPECT_FALSE(settles(v, 0x1p-49, out)) << v;
}

// evaluate(): the fallback gives the extended value and is counted; the
// checked evaluation counts a settled value that differs.
TEST(Evaluate, FallbackAndCheckedCounts) {
  Tally t;
  const double m = midpoint(2.0f);
  const float exact = std::nextafter(2.0f, INFINITY);
  auto on_boundary = [&](double& v, double& rel) {
    v = m;
    rel = 0x1p-49;
    return true;
  };
  EXPECT_TRUE(same(evaluate(Evaluation::FAST, t, on_boundary, [&] { return exact; }), exact));
  EXPECT_EQ(t.fallback, 1);
  EXPECT_EQ(t.settled, 0);
  // A fast result that is (wrongly) sure of itself: FAST keeps it, CHECKED
  // returns the extended value and counts the difference.
  auto wrong = [&](double& v, double& rel) {
    v = 2.0;
    rel = 0x1p-49;
    return true;
  };
  EXPECT_TRUE(same(evaluate(Evaluation::FAST, t, wrong, [&] { return exact; }), 2.0f));
  EXPECT_TRUE(same(evaluate(Evaluation::CHECKED, t, wrong, [&] { return exact; }), exact));
  EXPECT_EQ(t.differ, 1);
  EXPECT_EQ(t.settled, 2);
  // EXTENDED never looks at the fast result.
  Tally u;
  EXPECT_TRUE(same(evaluate(Evaluation::EXTENDED, u, wrong, [&] { return exact; }), exact));
  EXPECT_EQ(u.settled + u.fallback + u.differ, 0);
}

// lower_to: a compared value within its bound of the float it is compared
// with is left to the extended evaluation; one clearly above or below is
// decided by the double value.
TEST(LowerTo, DecidesOnlyWhereTheIntervalLiesOnOneSide) {
  Tally t;
  float f = 3.0f;
  // Fast value on f itself, the extended one a shade below: the extended
  // comparison decides and stores it.
  const long double below = 3.0L - 0x1p-40L;
  auto on_f = [&](double& v, double& rel) {
    v = 3.0;
    rel = 0x1p-49;
    return true;
  };
  lower_to(
      Evaluation::FAST, t, on_f, [&] { return below; }, f);
  EXPECT_EQ(t.fallback, 1);
  EXPECT_TRUE(same(f, static_cast<float>(below)));
  // Clearly above: f stays; clearly below: the settled float.
  f = 3.0f;
  lower_to(
      Evaluation::FAST, t,
      [](double& v, double& rel) {
        v = 4.0;
        rel = 0x1p-49;
        return true;
      },
      [] { return 4.0L; }, f);
  EXPECT_TRUE(same(f, 3.0f));
  lower_to(
      Evaluation::CHECKED, t,
      [](double& v, double& rel) {
        v = 2.5;
        rel = 0x1p-49;
        return true;
      },
      [] { return 2.5L; }, f);
  EXPECT_TRUE(same(f, 2.5f));
  EXPECT_EQ(t.settled, 2);
  EXPECT_EQ(t.differ, 0);
}

// Searches consecutive floats x from `start` for one whose double result
// lies within `rel` of a float rounding boundary.
template <class F>
float near_boundary(float start, F&& value, double rel) {
  float x = start;
  float out;
  for (int i = 0; i < 200000000; ++i, x = std::nextafter(x, INFINITY))
    if (!settles(value(x), rel, out)) return x;
  return NAN;
}

// The decay divisor e**(R/T) with R on a rounding boundary: the fast
// evaluation falls back and gives the extended result, and around it every
// settled value equals the extended one.
TEST(DecayDivisor, ForcedOntoABoundary) {
  const float T = 1.0f;
  const float R = near_boundary(
      0.37f, [&](float r) { return std::exp(double(r) / T); }, (std::fabs(0.37) + 4) * ULP2(51));
  ASSERT_FALSE(std::isnan(R));
  Tally t;
  const float exact = static_cast<float>(std::exp(LD(R) / T));
  EXPECT_TRUE(same(decay_divisor(Evaluation::FAST, t, R, T), exact));
  EXPECT_EQ(t.fallback, 1);
  Tally c;
  float r = R;
  for (int i = 0; i < 2000; ++i, r = std::nextafter(r, 0.0f)) {
    const float e = static_cast<float>(std::exp(LD(r) / T));
    EXPECT_TRUE(same(decay_divisor(Evaluation::CHECKED, c, r, T), e)) << r;
  }
  EXPECT_EQ(c.differ, 0);
  EXPECT_GT(c.settled, 1900);
  // Arguments beyond the double range of e**x are left to the extended
  // evaluation: e**800 is a float infinity there too.
  Tally f;
  EXPECT_TRUE(
      same(decay_divisor(Evaluation::FAST, f, 800.0f, 1.0f), static_cast<float>(std::exp(800.0L))));
  EXPECT_EQ(f.fallback, 1);
}

// Sigma-z of a power-law scheme at a distance whose power lies on a
// rounding boundary: the fallback gives SIGMAZ's extended value.
TEST(SigmazPlain, ForcedOntoABoundary) {
  // Scheme 4, curve 3: 0.076 x**0.879.
  const float X = near_boundary(
      1234.5f, [](float x) { return double(0.076f) * std::pow(double(x), double(0.879f)); },
      ULP2(49));
  ASSERT_FALSE(std::isnan(X));
  Tally t;
  float SZ = 0;
  SIGMAZ(4, 0, 3, X, 0.0f, SZ);
  EXPECT_TRUE(same(sigmaz_plain(4, 3, X, Evaluation::FAST, &t), SZ));
  EXPECT_EQ(t.fallback, 1);
}

// Every scheme and curve over a sweep of distances: fast and extended agree,
// and the checked evaluation finds no difference.
TEST(SigmazPlain, FastAgreesWithExtendedEverywhere) {
  Tally t;
  for (int KS = 1; KS <= 7; ++KS)
    for (int KC = 1; KC <= 8; ++KC)
      for (float X = 0; X < 200000.0f; X = X * 1.0173f + 0.37f) {
        float SZ = 0;
        SIGMAZ(KS, 0, KC, X, 0.0f, SZ);
        EXPECT_TRUE(same(sigmaz_plain(KS, KC, X, Evaluation::FAST, &t), SZ)) << KS << KC << X;
        EXPECT_TRUE(same(sigmaz_plain(KS, KC, X, Evaluation::CHECKED, &t), SZ));
        float SB = 0;
        SIGMAZ(KS, 1, KC, X, 35.0f, SB);
        EXPECT_TRUE(
            same(sigmaz_buoyant(1, sigmaz_plain(KS, KC, X, Evaluation::FAST, &t), 35.0f), SB));
        // The buoyancy term itself in double, for rises of every size.
        const float S = sigmaz_plain(KS, KC, X, Evaluation::FAST, &t);
        for (float DH : {0.0f, 0.37f, 35.0f, 812.5f}) {
          const float B = sigmaz_buoyant(1, S, DH);
          EXPECT_TRUE(same(sigmaz_buoyant(1, S, DH, Evaluation::FAST, t), B)) << S << " " << DH;
          EXPECT_TRUE(same(sigmaz_buoyant(1, S, DH, Evaluation::CHECKED, t), B));
        }
      }
  EXPECT_EQ(t.differ, 0);
  EXPECT_GT(t.settled, 10000);
}

// The buoyancy term on rounding boundaries: S**2 + DH**2 / 12.25 a perfect
// square of a value halfway between two floats, or a hair off it, falls
// back to the extended evaluation and gives its bits; without the option
// the plain value stands.
TEST(SigmazBuoyant, ForcedOntoABoundary) {
  // (1 + 2**-24)**2 = 1 + 2**-23 + 2**-48: with S = 1 the term must be
  // 2**-23 + 2**-48, DH = 3.5 sqrt of it.
  const float DHS[] = {float(3.5 * std::sqrt(0x1p-23 + 0x1p-48)),
                       std::nextafter(float(3.5 * std::sqrt(0x1p-23 + 0x1p-48)), 1.0f),
                       std::nextafter(float(3.5 * std::sqrt(0x1p-23 + 0x1p-48)), 0.0f), 0.0f};
  int64_t fallbacks = 0;
  for (float DH : DHS) {
    Tally t;
    const float B = sigmaz_buoyant(1, 1.0f, DH);
    EXPECT_TRUE(same(sigmaz_buoyant(1, 1.0f, DH, Evaluation::FAST, t), B)) << DH;
    EXPECT_TRUE(same(sigmaz_buoyant(1, 1.0f, DH, Evaluation::CHECKED, t), B)) << DH;
    EXPECT_EQ(t.differ, 0);
    fallbacks += t.fallback;
  }
  EXPECT_GT(fallbacks, 0);
  Tally t;
  EXPECT_EQ(sigmaz_buoyant(0, 7.5f, 100.0f, Evaluation::FAST, t), 7.5f);
  EXPECT_TRUE(same(sigmaz_buoyant(1, 0.0f, 0.0f, Evaluation::FAST, t), 0.0f));
  EXPECT_EQ(t.fallback, 1);  // a zero is worked out as written
}

// The schemes' exponent of exactly 1 takes no power: powl(B, 1) is B.
TEST(SigmazPlain, PowerOfOneIsTheBase) {
  for (LD b = 1.0L; b < 1.0e6L; b = b * 1.000731L + 0.0001L)
    ASSERT_EQ(std::pow(b, 1.0L), b) << double(b);
}

}  // namespace
}  // namespace zeb
