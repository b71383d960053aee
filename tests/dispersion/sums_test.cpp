// settles_within: the absolute bound of a sum whose terms may cancel, and
// the decay divisor from a given exponential.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "dispersion/fastpath.h"

namespace zeb {
namespace {

bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

double midpoint(float f) { return (double(f) + double(std::nextafter(f, INFINITY))) / 2; }

TEST(SettlesWithin, OnlyWhereTheWholeIntervalRoundsAlike) {
  float out = 0;
  for (float f : {1.0f, 3.14159f, 1.0e-30f, 6.0e30f, -2.5f, 1.0e-40f /* subnormal */}) {
    const double m = midpoint(f);
    const double step = double(std::nextafter(f, INFINITY)) - f;
    // On the midpoint, or within the bound of it: no decision.
    EXPECT_FALSE(settles_within(m, 0, out)) << f;
    EXPECT_FALSE(settles_within(m + step / 8, step / 4, out)) << f;
    EXPECT_FALSE(settles_within(m - step / 8, step / 4, out)) << f;
    // The float itself with a bound inside its own interval: itself.
    ASSERT_TRUE(settles_within(double(f), step / 8, out)) << f;
    EXPECT_TRUE(same(out, f));
    // A bound as wide as a float step settles nothing.
    EXPECT_FALSE(settles_within(double(f), step, out)) << f;
  }
  // Not finite, a bound not finite, or a zero float with a bound: the exact
  // arithmetic decides.
  for (double v : {double(NAN), double(INFINITY), -double(INFINITY)})
    EXPECT_FALSE(settles_within(v, 0, out)) << v;
  EXPECT_FALSE(settles_within(1.0, NAN, out));
  EXPECT_FALSE(settles_within(1e-50, 1e-60, out));
  EXPECT_FALSE(settles_within(0.0, 1e-60, out));
  // A zero stated exact (a bound of 0) keeps its sign.
  ASSERT_TRUE(settles_within(-0.0, 0, out));
  EXPECT_TRUE(same(out, -0.0f));
  ASSERT_TRUE(settles_within(0.0, 0, out));
  EXPECT_TRUE(same(out, 0.0f));
}

// evaluate_within falls back on a boundary, counts it, and the checked
// evaluation counts a settled value that differs.
TEST(EvaluateWithin, FallbackAndCheckedCounts) {
  Tally t;
  const double m = midpoint(2.0f);
  const float up = std::nextafter(2.0f, INFINITY);
  auto boundary = [&](double& v, double& err) {
    v = m;
    err = 1e-20;
    return true;
  };
  EXPECT_TRUE(same(evaluate_within(Evaluation::FAST, t, boundary, [&] { return up; }), up));
  EXPECT_EQ(t.fallback, 1);
  auto wrong = [](double& v, double& err) {
    v = 2.0;
    err = 1e-20;
    return true;
  };
  EXPECT_TRUE(same(evaluate_within(Evaluation::FAST, t, wrong, [&] { return up; }), 2.0f));
  EXPECT_TRUE(same(evaluate_within(Evaluation::CHECKED, t, wrong, [&] { return up; }), up));
  EXPECT_EQ(t.differ, 1);
  EXPECT_EQ(t.settled, 2);
}

// The decay divisor from an exponential handed in: settled from it, and a
// value on a rounding boundary or an argument beyond the double range left
// to the extended evaluation.
TEST(DecayDivisorOf, FromTheGivenExponential) {
  struct Case {
    float R, T;
  };
  for (const Case c : {Case{1500.0f, 4200.0f}, Case{25.0f, 3.0f}, Case{9000.0f, 120.5f}}) {
    const double a = double(c.R) / c.T;
    Tally t;
    const float exact = static_cast<float>(std::exp(static_cast<long double>(c.R) / c.T));
    EXPECT_TRUE(same(decay_divisor_of(Evaluation::CHECKED, t, c.R, c.T, a, std::exp(a)), exact));
    EXPECT_EQ(t.differ, 0);
    // An exponential on the float boundary next to the value: falls back.
    const float f = static_cast<float>(std::exp(a));
    Tally u;
    EXPECT_TRUE(same(decay_divisor_of(Evaluation::FAST, u, c.R, c.T, a, midpoint(f)), exact));
    EXPECT_EQ(u.fallback, 1);
  }
  Tally f;
  EXPECT_TRUE(same(decay_divisor_of(Evaluation::FAST, f, 800.0f, 1.0f, 800.0, 0.0),
                   static_cast<float>(std::exp(800.0L))));
  EXPECT_EQ(f.fallback, 1);
}

}  // namespace
}  // namespace zeb
