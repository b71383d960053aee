// A small hand-built run for the point-source model: sector geometry,
// meteorology and stacks filled the way the deck reader fills them, a
// receptor at the grid origin, and the point-source formulas written out in
// double precision for the expected values.
#pragma once

#include <cmath>
#include <cstring>
#include <memory>

#include "tests/support/computing.h"
#include "deck/params.h"
#include "point/point.h"

namespace zeb::test {

constexpr float RADF = 57.2958f;
constexpr float GF = 9.80616f;

struct PointRun {
  std::unique_ptr<Deck> D = std::make_unique<Deck>();
  Computing R;

  PointRun() {
    Deck& d = *D;
    sectors(16);
    d.RAT = 1;  // one grid unit is one metre unless a test says otherwise
    d.CV = 1;
    d.KHIGH = 1;
    for (int i = 1; i <= 6; ++i) d.ICP(i) = 4;
    d.TOA = 293.0f;
    const float u[6] = {1.5f, 2.5f, 4.3f, 6.8f, 9.5f, 12.5f};
    const float ue[6] = {0.07f, 0.07f, 0.10f, 0.15f, 0.35f, 0.55f};
    const float hl[6] = {1500, 1200, 1000, 900, 10000, 10000};
    for (int i = 1; i <= 6; ++i) {
      d.U(i) = u[i - 1];
      d.UE(i) = ue[i - 1];
      set_lid(i, hl[i - 1]);
    }
    d.YD = 1;
    d.YN = 1;
    half_life(1, 999999.0f);
    half_life(2, 999999.0f);
    R.IDIR = 1;
  }

  void sectors(int n) {
    Deck& d = *D;
    d.N1636 = n;
    d.DTH = n == 16 ? 22.5f : 10.0f;
    d.TANHS = std::tan((long double)d.DTH / RADF / 2);
    for (int k = 1; k <= n; ++k) {
      d.ANG(k) = (long double)(k - 1) * d.DTH;
      const float a = (long double)d.ANG(k) / RADF;
      d.SINA(k) = std::sin((long double)a);
      d.COSA(k) = std::cos((long double)a);
    }
  }

  void set_lid(int i, float hl) {
    D->HL(i) = hl;
    D->HL8(i) = 0.8L * hl;
  }

  void half_life(int l, float gb) {
    D->GB(l) = gb;
    D->TAU(l) = (long double)gb * 3600.0f / 0.693f;
  }

  // A stack at grid position (px, py); ts in kelvin.  Returns its number.
  int stack(float px, float py, float hs, float ds, float vs, float ts, float q1, float q2,
            float prc = 0) {
    Deck& d = *D;
    const int k = ++d.NPS;
    const float c1 = (long double)d.N1636 / 6.28318f;
    const float c2 = (long double)c1 * Deck::SQ2PI;
    d.PX(k) = px;
    d.PY(k) = py;
    d.QPG(k, 1) = (long double)c2 * q1;
    d.QPG(k, 2) = (long double)c2 * q2;
    d.QPM(k, 1) = (long double)q1 * c1;
    d.QPM(k, 2) = (long double)q2 * c1;
    d.HS(k) = hs < 1 ? 1.0f : hs;
    d.PRC(k) = prc;
    if (ds <= 0) ds = 0.01f;
    d.VS(k) = vs;
    d.TS(k) = ts;
    d.DS(k) = ds;
    d.FRS(k) = (long double)vs * vs * d.TOA / ((long double)GF * ds * ((long double)ts - d.TOA));
    d.BFX(k) = (long double)GF * vs * ds * ds * ((long double)ts - d.TOA) / (4.0L * ts);
    return k;
  }

  // A stack whose plume does not rise: no exit speed, gas at air temperature.
  int cold_stack(float px, float py, float hs, float q1, float q2) {
    return stack(px, py, hs, 1.0f, 0.0f, D->TOA, q1, q2);
  }

  // Runs POINT as it computes everything itself, and again with the reuse
  // table prepared: the accumulators must agree to the bit.
  void point() {
    Computing T = R;
    POINT(*D, R, R);
    auto table = std::make_unique<PointTab>();
    prepare_point_table(*D, *table);
    POINT(*D, PointTables{*table, Evaluation::FAST, nullptr}, T, T);
    EXPECT_EQ(0, std::memcmp(&R.CONP, &T.CONP, sizeof R.CONP)) << "reuse table changed CONP";
    EXPECT_EQ(0, std::memcmp(&R.STABP, &T.STABP, sizeof R.STABP));
    EXPECT_EQ(0, std::memcmp(&R.ROSEP, &T.ROSEP, sizeof R.ROSEP));
  }
  void run() { point(); }
  void run_all_sectors() {
    for (int k = 1; k <= D->N1636; ++k) {
      R.IDIR = k;
      point();
    }
  }
};

// Expected values, double precision.

// The model stores the profile factor, the wind speed at stack height, the
// decay divisor, sigma-z and the plume height as floats; the expected values
// round at the same points and nowhere else.

// Wind speed at stack height: the profile factor (0.1 hs)**UE times U.
inline float wind(const Deck& d, int i, int m, double hs) {
  const float pf = std::pow(double(0.1f) * hs, double(d.UE(i)));
  return double(pf) * d.U(m);
}

// Scheme 1 (Briggs rural), every curve: a x / (1 + b x)**c.
inline double sigma_s1(int kc, double x) {
  const double a[7] = {0.2f, 0.12f, 0.08f, 0.06f, 0.06f, 0.03f, 0.016f};
  const double b[7] = {0, 0, 0.0002f, 0.0015f, 0.0015f, 0.0003f, 0.0003f};
  const double c[7] = {1, 1, 0.5, 0.5, 0.5, 1, 1};
  return a[kc - 1] * x / std::pow(1 + b[kc - 1] * x, c[kc - 1]);
}

// Decay divisor; gb in hours.
inline float decay(double x, double u, double gb) { return std::exp(0.693 * x / (3600 * gb * u)); }

// 10**6 w f 0.797885 Q / (theta X u sz) 1/2 [...] / decay, sigma-z and the
// plume height as the model stores them.
inline double gaussian(double w, double f, double q, int n, double x, double u, float szf, float hf,
                       double z, double gb) {
  const double sz = szf, h = hf;
  const double theta = 6.28318 / n;
  return 1e6 * w * f * 0.797885 * q / (theta * x * u * sz) * 0.5 *
         (std::exp(-(h - z) * (h - z) / (2 * sz * sz)) +
          std::exp(-(h + z) * (h + z) / (2 * sz * sz))) /
         decay(x, u, gb);
}

// 10**6 w f Q / (theta X u HL) / decay.
inline double uniform(double w, double f, double q, int n, double x, double u, double hl,
                      double gb) {
  const double theta = 6.28318 / n;
  return 1e6 * w * f * q / (theta * x * u * hl) / decay(x, u, gb);
}

// |got - want| in units of the float spacing at want.
inline double ulps(float got, double want) {
  if (want == 0) return got == 0 ? 0 : INFINITY;
  const double spacing = std::nextafter(float(want), INFINITY) - float(want);
  return std::fabs(got - want) / spacing;
}

}  // namespace zeb::test
