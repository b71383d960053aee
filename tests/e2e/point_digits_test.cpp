// One stack straight upwind of a receptor, one non-zero frequency: the table
// shows the point-source concentration of the plume formula written out by
// hand, to its printed digit.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/e2e/deck_builder.h"

namespace zeb::test {
namespace {

struct Case {
  const char* name;
  double hs, hl4, gb;
  bool uniform;
};

// sigma-z of scheme 1 (Briggs rural), curve D: 0.06 x / (1 + 0.0015 x)^0.5
double sigma_d(double x) { return 0.06 * x / std::sqrt(1 + 0.0015 * x); }

TEST(PointDigits, TableValueIsThePlumeFormula) {
  const Case cases[] = {
      {"gaussian", 100, 800, 999999, false},
      {"uniform", 50, 90, 999999, true},
      {"decay", 100, 800, 1.5, false},
  };
  for (const Case& c : cases) {
    DeckBuilder d;
    d.nprint = -1;
    d.rat = 1;
    d.cv = 1000;
    d.txx = 1000;
    d.klow = d.khigh = 1;
    for (int i = 0; i < 6; ++i) d.ica[i] = d.icp[i] = 4;  // curve D1 in every class
    d.hl[3] = c.hl4;
    d.gb[0] = c.gb;
    d.toa = 20;
    d.freq[3][2][0] = 1.0;  // class 4, speed class 3 (4.3 m/s), wind from the north
    // A stack with no exit speed and gas at air temperature: no plume rise.
    d.sources.push_back({5, 10, 0, 1000, 0, c.hs, 1, 0, 20});
    d.receptors.push_back({5, 7});  // 3 km south of the stack
    Outputs o = run_deck(d, std::string("pointdigits-") + c.name);
    ASSERT_EQ(o.run.status, 0) << o.run.err;
    const auto recs = records_of(o.report);
    const std::string line = recs.back();
    ASSERT_EQ(line.size(), 116u) << line;

    const double X = 3000, Q = 1000, theta = 6.28318 / 16;
    const float us = static_cast<float>(4.3f * std::pow(0.1 * c.hs, 0.25f));  // UE(4) = 0.25
    const double sz = sigma_d(X);
    const double tau = c.gb * 3600 / 0.693f;
    const double decay = std::exp(X / (us * tau));
    double v;
    if (c.uniform) {
      ASSERT_GE(sz, 0.8 * c.hl4);
      v = 1e6 * Q / (theta * X * us * c.hl4) / decay;
    } else {
      ASSERT_LT(sz, 0.8 * c.hl4);
      v = 1e6 * 0.797885 * Q / (theta * X * us * sz) * std::exp(-c.hs * c.hs / (2 * sz * sz)) /
          decay;
    }
    EXPECT_EQ(line.substr(41, 6), F(v, 6, 1)) << c.name << ": " << v << "\n" << line;
    EXPECT_EQ(line.substr(21, 6), "   0.0") << c.name;  // no area sources
    // The punch record carries the rounded value.
    const auto p = records_of(o.punch);
    ASSERT_EQ(p.size(), 1u);
    EXPECT_EQ(p[0].substr(35, 4), ifield(static_cast<long>(v + 0.5), 4)) << p[0];
  }
}

}  // namespace
}  // namespace zeb::test
