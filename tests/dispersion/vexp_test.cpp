// The exponential of many arguments: within 1 ulp of the extended expl over
// the whole range the fast evaluations use, both paths, any count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "dispersion/dispersion.h"
#include "dispersion/fastpath.h"
#include "dispersion/vexp.h"
#include "dispersion/vexp4.h"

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

#ifdef ZEB_VEXP4
// pow4 of four lanes, and their y = e log b.
__attribute__((target("avx2,fma"))) void pow_four(const double* b, const double* e, double* v,
                                                  double* y) {
  __m256d yy;
  _mm256_storeu_pd(v, vec4::pow4(_mm256_loadu_pd(b), _mm256_loadu_pd(e), yy));
  _mm256_storeu_pd(y, yy);
}

// The four-wide power against the extended powl, over the bases and
// exponents of the sigma-z curves and well beyond them (bases from 1e-6 to
// 1e12 and the powers of two about 1, exponents from -3 to 3): its error,
// in units of (|e| + |y| + 2) 2**-52 (the bound it is taken with, before
// the factor of four its users add), is at most 1, and its y is e log b
// within (|e| + |y|) 2**-52.
TEST(PowFour, WithinItsBound) {
  if (!exp_many_is_vector()) GTEST_SKIP() << "no AVX2 and FMA";
  std::mt19937_64 g(24242424);
  std::uniform_real_distribution<double> lg(std::log(1e-6), std::log(1e12)), ex(-3, 3),
      near(-1e-3, 1e-3);
  double worst = 0, worst_y = 0;
  for (int n = 0; n < 400000; ++n) {
    double b[4], e[4], v[4], y[4];
    for (int j = 0; j < 4; ++j) {
      b[j] = n % 5 == 0 ? std::ldexp(1.0 + near(g), static_cast<int>(ex(g) * 10)) : std::exp(lg(g));
      e[j] = n % 7 == 0 ? std::round(ex(g) * 4) / 4 : ex(g);
    }
    pow_four(b, e, v, y);
    for (int j = 0; j < 4; ++j) {
      const long double L = std::log(static_cast<long double>(b[j])) * e[j];
      const long double w =
          std::pow(static_cast<long double>(b[j]), static_cast<long double>(e[j]));
      const double unit = (std::fabs(e[j]) + std::fabs(y[j]) + 2) * ULP2(52);
      worst = std::fmax(worst, static_cast<double>(std::fabs((v[j] - w) / w)) / unit);
      worst_y = std::fmax(worst_y, static_cast<double>(std::fabs(y[j] - L)) /
                                       ((std::fabs(e[j]) + std::fabs(y[j])) * ULP2(52) + 1e-300));
    }
  }
  std::printf("four-wide pow: at most %.3f of its bound, y at most %.3f of its own\n", worst,
              worst_y);
  EXPECT_LE(worst, 1.0);
  EXPECT_LE(worst_y, 1.0);
}
#endif

// Many sigma-z curves at once are the curves one by one: every scheme and
// curve, distances from 0 to 100 km (and beyond the domain), under every
// evaluation, the same stored floats.
TEST(SigmazMany, TheCurvesOneByOne) {
  std::mt19937 g(777);
  std::uniform_real_distribution<float> lg(-2, 5.2f);
  for (const Evaluation ev : {Evaluation::FAST, Evaluation::EXTENDED, Evaluation::CHECKED})
    for (int32_t KS = 0; KS <= 8; ++KS)
      for (int round = 0; round < 300; ++round) {
        int32_t KC[SIGMAZ_MANY];
        float X[SIGMAZ_MANY], S[SIGMAZ_MANY];
        const int n = 1 + round % SIGMAZ_MANY;
        for (int i = 0; i < n; ++i) {
          KC[i] = static_cast<int32_t>(g() % 9);
          X[i] = round % 17 == 0 ? -1.0f : (round % 13 == 0 ? 0.0f : std::pow(10.0f, lg(g)));
        }
        Tally t;
        sigmaz_plain_many(KS, KC, X, S, n, ev, t);
        for (int i = 0; i < n; ++i) {
          const float one = sigmaz_plain(KS, KC[i], X[i], ev);
          ASSERT_TRUE(std::memcmp(&one, &S[i], sizeof one) == 0)
              << "scheme " << KS << " curve " << KC[i] << " X " << X[i];
        }
        EXPECT_EQ(t.differ, 0);
      }
}

}  // namespace
}  // namespace zeb
