// settles_within: the absolute bound of a sum whose terms may cancel, and
// the decay divisor from a given exponential, and settles() many at a time.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <vector>

#include "dispersion/fastpath.h"
#include "dispersion/settle_many.h"
#include "dispersion/vexp.h"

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

namespace zeb {
namespace {

// settle_many gives settles() value by value on both paths, whatever the
// count: floats, rounding boundaries, bounds that do not apply (NaN), values
// out of range.
TEST(SettleMany, AsSettlesOnBothPaths) {
  std::vector<double> v, rel;
  for (float f : {1.0f, 3.14159f, 1.0e-30f, 6.0e30f, -2.5f, 1.0e-40f}) {
    const double m = (double(f) + double(std::nextafter(f, INFINITY))) / 2;
    for (double x : {double(f), m, std::nextafter(m, 0.0), m * (1 + 0x1p-40)})
      for (double r : {0x1p-49, 0x1p-20, double(NAN)}) {
        v.push_back(x);
        rel.push_back(r);
      }
  }
  for (double x : {0.0, 1e-310, double(NAN), double(INFINITY), 0x1p1001})
    for (double r : {0x1p-49, double(NAN)}) {
      v.push_back(x);
      rel.push_back(r);
    }
  for (int32_t n = 0; n <= static_cast<int32_t>(v.size()); ++n) {
    std::vector<float> out(n), outs(n);
    std::vector<uint8_t> ok(n), oks(n);
    settle_many(v.data(), rel.data(), out.data(), ok.data(), n);
    settle_many_scalar(v.data(), rel.data(), outs.data(), oks.data(), n);
    for (int32_t i = 0; i < n; ++i) {
      float f = 0;
      const bool s = settles(v[i], rel[i], f);
      ASSERT_EQ(ok[i], s) << n << " " << i;
      ASSERT_EQ(oks[i], s) << n << " " << i;
      if (s) {
        EXPECT_TRUE(same(out[i], f));
        EXPECT_TRUE(same(outs[i], f));
      }
    }
    if (exp_many_is_vector()) {
      settle_many_vector(v.data(), rel.data(), out.data(), ok.data(), n);
      for (int32_t i = 0; i < n; ++i) {
        float f = 0;
        ASSERT_EQ(ok[i], settles(v[i], rel[i], f)) << n << " " << i;
        if (ok[i]) {
          EXPECT_TRUE(same(out[i], f));
        }
      }
    }
  }
}

}  // namespace
}  // namespace zeb
