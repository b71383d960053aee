// The exponential of many arguments: within 1 ulp of the extended expl over
// the whole range the fast evaluations use, both paths, any count.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dispersion/fastpath.h"
#include "dispersion/vexp.h"

namespace zeb {
namespace {

// |v - e**x| in ulps of the double nearest e**x.
double ulps(double v, double x) {
  const long double e = std::exp(static_cast<long double>(x));
  int ex = 0;
  std::frexp(static_cast<double>(e), &ex);
  return static_cast<double>(std::fabs(v - e) / std::ldexp(1.0L, ex - 53));
}

// Arguments of every kind: spread over [-EXPARG, EXPARG], small ones, the
// reduction's worst places (odd multiples of ln 2 / 2, where the reduced
// argument is largest) and the ends of the range.
std::vector<double> arguments() {
  std::vector<double> x;
  std::mt19937_64 g(20261226);
  std::uniform_real_distribution<double> wide(-EXPARG, EXPARG), unit(-1, 1);
  for (int i = 0; i < 400000; ++i) x.push_back(wide(g));
  for (int i = 0; i < 100000; ++i) x.push_back(unit(g));
  for (int i = 0; i < 20000; ++i) x.push_back(std::ldexp(unit(g), -(i % 60)));
  for (int k = -2020; k <= 2020; k += 2)
    for (double d : {-1e-9, 0.0, 1e-9}) x.push_back(k * 0.34657359027997264 + d);
  for (double v : {0.0, -0.0, EXPARG, -EXPARG, 1e-300, -1e-300, 0.5, -0.5, 88.7, -103.2})
    x.push_back(v);
  return x;
}

TEST(ExpMany, WithinOneUlpOnBothPaths) {
  const std::vector<double> x = arguments();
  std::vector<double> v(x.size()), s(x.size());
  exp_many(x.data(), v.data(), static_cast<int32_t>(x.size()));
  exp_many_scalar(x.data(), s.data(), static_cast<int32_t>(x.size()));
  double worst = 0, worst_scalar = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    worst = std::fmax(worst, ulps(v[i], x[i]));
    worst_scalar = std::fmax(worst_scalar, ulps(s[i], x[i]));
    ASSERT_EQ(s[i], std::exp(x[i]));
  }
  EXPECT_LE(worst, 1.0);
  EXPECT_LE(worst_scalar, 1.0);
  if (exp_many_is_vector()) {
    exp_many_vector(x.data(), v.data(), static_cast<int32_t>(x.size()));
    double w = 0;
    for (size_t i = 0; i < x.size(); ++i) w = std::fmax(w, ulps(v[i], x[i]));
    EXPECT_LE(w, 1.0);
    std::printf("four-wide exp: at most %.3f ulp over %zu arguments\n", w, x.size());
  }
}

// Any count, the last incomplete group of four included; the entries past
// the count are not written.
TEST(ExpMany, EveryCountUpToTwelve) {
  for (int32_t n = 0; n <= 12; ++n) {
    double in[13], out[13];
    for (int i = 0; i < 13; ++i) {
      in[i] = 0.37 * i - 2;
      out[i] = -1;
    }
    exp_many(in, out, n);
    for (int i = 0; i < n; ++i) EXPECT_LE(ulps(out[i], in[i]), 1.0) << n << " " << i;
    for (int i = n; i < 13; ++i) EXPECT_EQ(out[i], -1) << n << " " << i;
  }
}

}  // namespace
}  // namespace zeb
