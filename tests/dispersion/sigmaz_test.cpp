// Dispersion curves: worked values, and every scheme and curve around its
// range bounds against double-precision values computed independently from
// the coefficient tables (sigmaz_reference.py).
#include <gtest/gtest.h>

#include <cmath>

#include "dispersion/dispersion.h"

namespace zeb {
namespace {

float sigmaz(int32_t ks, int32_t kc, float x, int32_t nb = 0, float dh = 0) {
  float sz = -1;
  SIGMAZ(ks, nb, kc, x, dh, sz);
  return sz;
}

// |got - want| in units of the float spacing at want.
double ulps(float got, double want) {
  const double spacing = std::nextafter(float(want), INFINITY) - float(want);
  return std::fabs(got - want) / spacing;
}

struct Ref {
  int32_t ks, kc;
  float x;
  double sz;
};

const Ref kReference[] = {
#include "tests/dispersion/sigmaz_table.inc"
};

TEST(Sigmaz, EverySchemeAndCurveAgainstIndependentValues) {
  for (const Ref& r : kReference) {
    const float got = sigmaz(r.ks, r.kc, r.x);
    EXPECT_LE(ulps(got, r.sz), 1.0) << "scheme " << r.ks << " curve " << r.kc << " x " << r.x
                                    << ": " << got << " want " << r.sz;
  }
}

TEST(Sigmaz, WorkedValues) {
  struct Case {
    int32_t ks, kc;
    float x;
    double want, tol;
  } cases[] = {
      {1, 3, 1000.0f, 73.03, 0.005},    // 0.08*1000/1.2**0.5
      {3, 5, 1050.0f, 49.998, 0.0005},  // just below the cap
      {3, 5, 1051.0f, 50.0, 0.0},       // capped
      {3, 6, 100000.0f, 50.0, 0.0},
      {3, 4, 5000.0f, 168.9, 0.05},                        // curve 4 is not capped
      {6, 4, 500.0f, 18.51, 0.005},                        // on the bound: range 2
      {6, 4, std::nextafter(500.0f, 0.0f), 18.50, 0.005},  // range 3
      {6, 4, 5000.0f, 90.01, 0.005},                       // range 1
      {7, 1, 500.0f, 104.65, 0.005},                       // 0.5 km: range 1
      {7, 1, 5000.0f, 5000.0, 0.0},                        // 13688 m before the cap
  };
  for (const Case& c : cases)
    EXPECT_NEAR(sigmaz(c.ks, c.kc, c.x), c.want, c.tol)
        << "scheme " << c.ks << " curve " << c.kc << " x " << c.x;
}

TEST(Sigmaz, ZeroDistanceGivesZeroEverywhere) {
  for (int32_t ks = 1; ks <= 7; ++ks)
    for (int32_t kc = 1; kc <= 7; ++kc) EXPECT_EQ(sigmaz(ks, kc, 0.0f), 0.0f) << ks << kc;
}

TEST(Sigmaz, CurvesAboveSevenAreCurveSeven) {
  for (int32_t ks = 1; ks <= 7; ++ks)
    for (float x : {0.5f, 150.0f, 1234.5f, 80000.0f}) {
      EXPECT_EQ(sigmaz(ks, 8, x), sigmaz(ks, 7, x));
      EXPECT_EQ(sigmaz(ks, 9, x), sigmaz(ks, 7, x));
    }
}

TEST(Sigmaz, Scheme7Curve4IsOnePowerLaw) {
  for (float x : {1.0f, 200.0f, 1000.0f, 30000.0f})
    EXPECT_LE(ulps(sigmaz(7, 4, x), 33.504 * std::pow(x / 1000.0, 0.8098)), 2.0) << x;
}

TEST(Sigmaz, BuoyancyTerm) {
  const float plain = sigmaz(1, 4, 2000.0f);
  EXPECT_EQ(sigmaz(1, 4, 2000.0f, 1, 0.0f), plain);   // no rise: plain value
  EXPECT_EQ(sigmaz(1, 4, 2000.0f, 0, 35.0f), plain);  // switch off: DH unused
  EXPECT_EQ(sigmaz(1, 4, 2000.0f, -1, 35.0f), plain);
  EXPECT_LE(
      ulps(sigmaz(1, 4, 2000.0f, 1, 35.0f), std::sqrt(double(plain) * plain + 35.0 * 35.0 / 12.25)),
      1.0);
  // Added after the cap: sqrt(50**2 + 35**2/12.25) = sqrt(2600).
  EXPECT_LE(ulps(sigmaz(3, 5, 90000.0f, 1, 35.0f), std::sqrt(2600.0)), 1.0);
  EXPECT_LE(ulps(sigmaz(7, 1, 5000.0f, 1, 70.0f), std::sqrt(25000000.0 + 400.0)), 1.0);
}

}  // namespace
}  // namespace zeb
