// The area integral of one sector against a double-precision evaluation of
// the sum over arcs, written out from the model's formula:
//
//   V = UGFAC WF FREQ  sum_k  W_k QARC(k,p) G_k exp(-r_k / (u_k TAU(p)))
//
// G_k Gaussian with ground reflection, (1/sqrt(2 pi)) [exp(-(h+z)^2/2s^2) +
// exp(-(h-z)^2/2s^2)] / (u s), until sigma-z first reaches 0.8 HL, and
// 1/(u HL) from that arc on; sigma-z of scheme 1 curve 1 is 0.2 x.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <random>
#include <vector>

#include "tests/support/computing.h"
#include "area/area.h"
#include "dispersion/dispersion.h"
#include "tests/area/fixture.h"

namespace zeb::test {
namespace {

struct Arc {
  double r, q1, q2, h;
};

// How the weight of the arc where the plume becomes uniformly mixed is
// taken: as the text has it (the interval to the previous arc replaced by
// the interval to the next one) or as a plain trapezoid.
enum class Switch { Text, Plain };

// sigma-z of stability class L at distance X; scheme 1 curve 1 by hand,
// other schemes from SIGMAZ itself.
double sigma(const Deck& D, int L, double X) {
  if (D.KLOW == 1 && D.ICA(L) == 1) return 0.2 * X;
  float SZ = 0;
  SIGMAZ(D.KLOW, D.NPDH, D.ICA(L), static_cast<float>(X), 0.0f, SZ);
  return SZ;
}

// V of pollutant p, stability class L, wind-speed class m, sector N for the
// arcs a (radii a[k].r, the last entry only giving the first radius left
// out).
double reference(const Deck& D, const std::vector<Arc>& a, int N, int L, int m, int p,
                 Switch how = Switch::Text) {
  const int n = static_cast<int>(a.size()) - 1;
  const double FAC = D.FAC, z = D.RCEPTZ, HL = D.HL(L), U = D.U(m);
  const double hfac = FAC + (1 - FAC) * 5 / U;
  const double tau = p == 1 ? D.GB(1) * 3600 / 0.693 : D.GB(2) * 3600 / 0.693;
  bool mixed = false;
  double sum = 0;
  for (int k = 0; k < n; ++k) {
    const double q = p == 1 ? a[k].q1 : a[k].q2;
    const double u = U * std::pow(std::max(0.1 * FAC * a[k].h, 0.1), double(D.UE(L)));
    bool first_mixed = false;
    double G;
    if (!mixed) {
      const double s = sigma(D, L, D.XVA(L) + a[k].r);
      if (s <= 0) continue;
      if (s >= 0.8 * HL) mixed = first_mixed = true;
    }
    if (mixed) {
      G = 1 / (u * HL);
    } else {
      const double s = sigma(D, L, D.XVA(L) + a[k].r), he = hfac * a[k].h;
      G = (std::exp(-(he + z) * (he + z) / (2 * s * s)) +
           std::exp(-(he - z) * (he - z) / (2 * s * s))) /
          (std::sqrt(2 * M_PI) * u * s);
    }
    // W_k QARC is the trapezoid weight times the full density, QARC being
    // half the density: one interval at the two ends, two half intervals
    // inside.
    double W;
    if (first_mixed && how == Switch::Text)
      W = (k == 0 || k == n - 1 ? 1 : 2) * (a[k + 1].r - a[k].r);
    else if (k == 0)
      W = a[1].r - a[0].r;
    else if (k == n - 1)
      W = a[k].r - a[k - 1].r;
    else
      W = a[k + 1].r - a[k - 1].r;
    const double decay = tau * u == 0 ? 0 : std::exp(-a[k].r / (u * tau));
    sum += W * q * G * decay;
  }
  const double WF = L <= 4 ? D.YD : D.YN;
  return 1e6 * WF * D.FREQ(L, m, N) * sum;
}

// Hands the arcs to the receptor as CALQ would leave them.
void set_arcs(Computing& R, const std::vector<Arc>& a) {
  R.NARC = static_cast<int>(a.size()) - 1;
  for (int k = 1; k <= R.NARC + 1; ++k) {
    R.RARC(k) = static_cast<float>(a[k - 1].r);
    R.QARC(k, 1) = static_cast<float>(a[k - 1].q1);
    R.QARC(k, 2) = static_cast<float>(a[k - 1].q2);
    R.QARC(k, 3) = static_cast<float>(a[k - 1].h);
  }
}

// Arcs at radii r0, r0 + dr, ... (n arcs and the radius after them), all
// with the same emission and height.
std::vector<Arc> even_arcs(double r0, double dr, int n, double q1, double q2, double h) {
  std::vector<Arc> a;
  for (int k = 0; k <= n; ++k) a.push_back({r0 + k * dr, q1, q2, h});
  return a;
}

void expect_rel(double got, double want, double tol, const char* what) {
  EXPECT_NEAR(got, want, tol * std::fabs(want)) << what;
}

// Everything one class pair adds: the same V in the sector's rose, the
// class's stability entry and the total, and nothing elsewhere.
void expect_only(const Computing& R, int N, int L, double V1, double V2, double tol) {
  const double V[2] = {V1, V2};
  for (int p = 1; p <= 2; ++p) {
    SCOPED_TRACE(testing::Message() << "pollutant " << p);
    expect_rel(R.CONA(p), V[p - 1], tol, "CONA");
    expect_rel(R.STABA(p, L), V[p - 1], tol, "STABA");
    expect_rel(R.ROSEA(N, p), V[p - 1], tol, "ROSEA");
    for (int K = 1; K <= 6; ++K) {
      if (K != L) {
        EXPECT_EQ(R.STABA(p, K), 0.0f) << K;
      }
    }
    for (int K = 1; K <= 36; ++K) {
      if (K != N) {
        EXPECT_EQ(R.ROSEA(K, p), 0.0f) << K;
      }
    }
  }
}

// A uniform emission density all around an inside receptor: CALQ builds the
// arcs, AREA integrates them, and the result must match the sum over the
// radii of the distance bands.
struct UniformCase {
  float FAC, RCEPTZ;
  int L, m;
  float XVA, HL, GB;
  const char* what;
};

TEST(Area, UniformEmissionMatchesTheSumOverArcs) {
  const UniformCase cases[] = {
      {1.0f, 1.5f, 4, 3, 0.0f, 1000.0f, 999999.0f, "mixed from 4 km, arc 1 without sigma-z"},
      {0.0f, 0.0f, 6, 2, 150.0f, 600.0f, 2.0f, "wind at 1 m, ground receptor, decay"},
      {0.5f, 10.0f, 2, 5, 0.0f, 5000.0f, 999999.0f, "Gaussian to the last arc"},
      {1.0f, 0.0f, 5, 1, 40.0f, 900.0f, 0.5f, "night class, strong decay"},
  };
  const double q1 = 3e-7, q2 = 1.1e-7, h = 12;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto D = make_deck(16, 4.0f, 100.0f);
    set_meteorology(*D, c.FAC, c.GB, 999999.0f);
    D->RCEPTZ = c.RCEPTZ;
    D->XVA(c.L) = c.XVA;
    D->HL(c.L) = c.HL;
    D->HL8(c.L) = 0.8f * c.HL;
    D->YN = 0.75f;
    const int N = 5;
    D->FREQ(c.L, c.m, N) = 0.0375f;
    for (int J = 1; J <= 50; ++J)
      for (int I = 1; I <= 50; ++I) {
        D->QA(I, J, 1) = static_cast<float>(q1);
        D->QA(I, J, 2) = static_cast<float>(q2);
        D->HA(I, J) = static_cast<float>(h);
      }
    set_bounds(*D, 50, 50);

    // Radii: 100 m steps below 2500 m, 200 m below 5000 m, 400 m beyond,
    // up to 15 km (MAXARC 150).
    std::vector<Arc> a;
    for (double r = 0;; r += r < 2500 ? 100 : r < 5000 ? 200 : 400) {
      a.push_back({r, q1, q2, h});
      if (r > 15000) break;
    }
    Computing R;
    R.IDIR = N;
    R.XR = 25.3f;
    R.YR = 24.6f;
    R.IARC1 = 1;
    R.MAXARC = 150;
    CALQ(*D, R, R);
    ASSERT_EQ(R.NARC, static_cast<int>(a.size()) - 1);
    AREA(*D, R, R);
    const double V1 = reference(*D, a, N, c.L, c.m, 1), V2 = reference(*D, a, N, c.L, c.m, 2);
    ASSERT_GT(V1, 0);
    expect_only(R, N, c.L, V1, V2, 1e-5);
  }
}

// The arc where sigma-z first reaches 0.8 HL and all farther arcs use the
// uniformly mixed form; the switch arc's weight takes the interval to the
// next arc in place of the interval to the previous one, which shows where
// the radial step changes at that arc.
struct SwitchCase {
  std::vector<double> r;  // radii, the last one the first left out
  float XVA, HL;
  bool differs;  // the text's weight differs from a plain trapezoid
  const char* what;
};

TEST(Area, SwitchToUniformMixing) {
  std::vector<double> to3100, to2500;
  for (double r = 0; r <= 2500; r += 100) to3100.push_back(r), to2500.push_back(r);
  to3100.insert(to3100.end(), {2700, 2900, 3100, 3300});
  to2500.push_back(2700);
  const SwitchCase cases[] = {
      // sigma-z 480 m at 2400 m, 500 m at 2500 m: HL8 = 490 switches at 2500 m,
      // where the step grows from 100 to 200 m.
      {to3100, 0.0f, 612.5f, true, "interior switch arc at a step change: 2 x 200, not 100 + 200"},
      {to2500, 0.0f, 612.5f, true,
       "switch at the last arc: the interval to the first arc left out"},
      {to3100, 5000.0f, 1000.0f, false, "mixed from the first arc"},
      {to3100, 0.0f, 2000.0f, false, "never mixed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto D = make_deck(16, 4.0f, 100.0f);
    set_meteorology(*D, 0.6f, 999999.0f, 30.0f);
    D->RCEPTZ = 2.0f;
    const int L = 3, m = 4, N = 11;
    D->XVA(L) = c.XVA;
    D->HL(L) = c.HL;
    D->HL8(L) = 0.8f * c.HL;
    D->FREQ(L, m, N) = 0.02f;
    std::vector<Arc> a;
    for (double r : c.r) a.push_back({r, 2e-7, 1e-7, 15});
    Computing R;
    R.IDIR = N;
    set_arcs(R, a);
    AREA(*D, R, R);
    const double V1 = reference(*D, a, N, L, m, 1), V2 = reference(*D, a, N, L, m, 2);
    expect_only(R, N, L, V1, V2, 1e-5);
    const double plain = reference(*D, a, N, L, m, 1, Switch::Plain);
    if (c.differs)
      EXPECT_GT(std::fabs(V1 - plain), 1e-3 * V1);
    else
      EXPECT_EQ(V1, plain);
  }
}

TEST(Area, NoSigmaZAfterTheSwitch) {
  // Scheme 7, curve 6 steps down a little at 10 km: sigma-z at 9999.9 m is
  // above 0.8 HL, at 10000.1 m below it.  Once mixed, the arc at 10000.1 m
  // stays mixed; taking the Gaussian form there again would change the
  // result.
  auto D = make_deck(16, 4.0f, 100.0f);
  set_meteorology(*D, 1.0f, 999999.0f, 999999.0f);
  const int L = 6, m = 2, N = 3;
  D->KLOW = 7;
  D->ICA(L) = 6;
  D->HL(L) = 98.838f;
  D->HL8(L) = 0.8f * D->HL(L);
  D->FREQ(L, m, N) = 0.1f;
  const std::vector<Arc> a = {{9000, 1e-7, 1e-7, 40},
                              {9999.9, 1e-7, 1e-7, 40},
                              {10000.1, 1e-7, 1e-7, 40},
                              {10400, 1e-7, 1e-7, 40},
                              {10800, 0, 0, 0}};
  float S1 = 0, S2 = 0, S3 = 0, S4 = 0;
  SIGMAZ(7, 0, 6, 9000.0f, 0.0f, S1);
  SIGMAZ(7, 0, 6, 9999.9f, 0.0f, S2);
  SIGMAZ(7, 0, 6, 10000.1f, 0.0f, S3);
  SIGMAZ(7, 0, 6, 10400.0f, 0.0f, S4);
  ASSERT_LT(S1, D->HL8(L));
  ASSERT_GE(S2, D->HL8(L));
  ASSERT_LT(S3, D->HL8(L));
  ASSERT_GE(S4, D->HL8(L));
  Computing R;
  R.IDIR = N;
  set_arcs(R, a);
  AREA(*D, R, R);

  // By hand: arc 1 Gaussian (weight 999.9), arcs 2, 3 and 4 mixed (2 x 0.2,
  // 0.2 + 399.9 and 399.9); the wind at 4 m, the emission at 40 m.
  const double u = D->U(m) * std::pow(4.0, double(D->UE(L))), he = 40, HL = D->HL(L);
  const double g1 = 2 * std::exp(-he * he / (2.0 * S1 * S1)) / (std::sqrt(2 * M_PI) * u * S1);
  const double tau = 999999.0 * 3600 / 0.693;
  auto dec = [&](double r) { return std::exp(-r / (u * tau)); };
  const double sum = 999.9 * g1 * dec(9000) +
                     (0.4 * dec(9999.9) + 400.1 * dec(10000.1) + 399.9 * dec(10400)) / (u * HL);
  const double V = 1e6 * D->YN * 0.1 * 1e-7 * sum;
  expect_only(R, N, L, V, V, 1e-5);
  const double gauss3 = 2 * std::exp(-he * he / (2.0 * S3 * S3)) / (std::sqrt(2 * M_PI) * u * S3);
  ASSERT_GT(std::fabs(gauss3 - 1 / (u * HL)) * 400.1, 1e-3 * sum);
}

TEST(Area, GroundLevelReceptorAndSingleArc) {
  auto D = make_deck(16, 4.0f, 100.0f);
  set_meteorology(*D, 1.0f, 999999.0f, 999999.0f);
  D->RCEPTZ = 0;
  const int L = 1, m = 1, N = 16;
  D->FREQ(L, m, N) = 0.25f;
  const double u = D->U(m) * std::pow(2.0, double(D->UE(L)));  // wind at 20 m
  const double tau = 999999.0 * 3600 / 0.693, he = 20;
  // RCEPTZ = 0: both images coincide, G = sqrt(2/pi) exp(-h^2/2s^2)/(u s).
  auto G = [&](double r) {
    const double s = 0.2 * r;
    return std::sqrt(2 / M_PI) * std::exp(-he * he / (2 * s * s)) / (u * s) *
           std::exp(-r / (u * tau));
  };
  {
    SCOPED_TRACE("three arcs, weights 500, 1000, 500");
    const auto a = even_arcs(500, 500, 3, 4e-7, 0, 20);
    Computing R;
    R.IDIR = N;
    set_arcs(R, a);
    AREA(*D, R, R);
    const double V = 1e6 * 0.25 * 4e-7 * (500 * G(500) + 1000 * G(1000) + 500 * G(1500));
    expect_only(R, N, L, V, 0, 1e-5);
  }
  {
    SCOPED_TRACE("a single arc weighs the interval to the first arc left out");
    const auto a = std::vector<Arc>{{1000, 4e-7, 0, 20}, {1300, 0, 0, 0}};
    Computing R;
    R.IDIR = N;
    set_arcs(R, a);
    AREA(*D, R, R);
    expect_only(R, N, L, 1e6 * 0.25 * 4e-7 * 300 * G(1000), 0, 1e-5);
  }
}

TEST(Area, ZeroHalfLifeGivesNothingForThatPollutantOnly) {
  auto D = make_deck(36, 4.0f, 100.0f);
  set_meteorology(*D, 0.3f, 0.0f, 5.0f);
  EXPECT_EQ(D->TAU(1), 0.0f);
  const int N = 20;
  D->FREQ(2, 2, N) = 0.03f;
  D->FREQ(5, 4, N) = 0.05f;
  const auto a = even_arcs(0, 200, 30, 2e-7, 3e-7, 8);
  Computing R;
  R.IDIR = N;
  set_arcs(R, a);
  AREA(*D, R, R);
  EXPECT_EQ(R.CONA(1), 0.0f);
  EXPECT_EQ(R.ROSEA(N, 1), 0.0f);
  for (int L = 1; L <= 6; ++L) EXPECT_EQ(R.STABA(1, L), 0.0f);
  const double V22 = reference(*D, a, N, 2, 2, 2), V54 = reference(*D, a, N, 5, 4, 2);
  expect_rel(R.STABA(2, 2), V22, 1e-5, "STABA class 2");
  expect_rel(R.STABA(2, 5), V54, 1e-5, "STABA class 5");
  expect_rel(R.CONA(2), V22 + V54, 1e-5, "CONA");
}

TEST(Area, DayAndNightWeightsAddOntoTheAccumulators) {
  auto D = make_deck(16, 4.0f, 100.0f);
  set_meteorology(*D, 0.8f, 999999.0f, 40.0f);
  D->YD = 0.6f;
  D->YN = 1.7f;
  const int N = 7;
  // Classes 4 and 5 alike but for their weight.
  D->UE(5) = D->UE(4);
  D->HL(5) = D->HL(4);
  D->HL8(5) = D->HL8(4);
  D->FREQ(4, 2, N) = 0.04f;
  D->FREQ(5, 2, N) = 0.04f;
  D->FREQ(6, 3, N) = 0.01f;
  const auto a = even_arcs(0, 100, 40, 2e-7, 5e-8, 10);
  Computing R;
  R.IDIR = N;
  set_arcs(R, a);
  // Whatever the accumulators hold is added to, in this sector only.
  for (int p = 1; p <= 2; ++p) {
    R.CONA(p) = 3.0f;
    for (int L = 1; L <= 6; ++L) R.STABA(p, L) = 2.0f;
    for (int K = 1; K <= 16; ++K) R.ROSEA(K, p) = 5.0f;
  }
  AREA(*D, R, R);
  for (int p = 1; p <= 2; ++p) {
    SCOPED_TRACE(testing::Message() << "pollutant " << p);
    const double V4 = reference(*D, a, N, 4, 2, p), V5 = reference(*D, a, N, 5, 2, p),
                 V6 = reference(*D, a, N, 6, 3, p);
    EXPECT_NEAR(V5 / V4, double(1.7f) / double(0.6f), 1e-12);
    expect_rel(R.STABA(p, 4) - 2.0, V4, 1e-4, "STABA day");
    expect_rel(R.STABA(p, 5) - 2.0, V5, 1e-4, "STABA night");
    expect_rel(R.STABA(p, 6) - 2.0, V6, 1e-4, "STABA night 6");
    EXPECT_EQ(R.STABA(p, 1), 2.0f);
    expect_rel(R.CONA(p) - 3.0, V4 + V5 + V6, 1e-4, "CONA");
    expect_rel(R.ROSEA(N, p) - 5.0, V4 + V5 + V6, 1e-4, "ROSEA");
    EXPECT_EQ(R.ROSEA(N + 1, p), 5.0f);
  }
}

TEST(Area, ClassPairsWithoutFrequencyAddNothing) {
  // Zero and negative frequencies are skipped before any arc work: class 6
  // has no mixing height, which would make every mixed arc infinite, and
  // only zero frequencies.
  auto D = make_deck(16, 4.0f, 100.0f);
  set_meteorology(*D, 1.0f, 999999.0f, 999999.0f);
  const int N = 2;
  D->HL(6) = 0;
  D->HL8(6) = 0;
  D->FREQ(1, 1, N) = 0.07f;
  D->FREQ(2, 4, N) = -0.3f;
  D->FREQ(3, 3, N + 1) = 0.5f;  // another sector
  const auto a = even_arcs(0, 100, 40, 2e-7, 5e-8, 10);
  Computing R;
  R.IDIR = N;
  set_arcs(R, a);
  AREA(*D, R, R);
  expect_only(R, N, 1, reference(*D, a, N, 1, 1, 1), reference(*D, a, N, 1, 1, 2), 1e-5);
}

// The accumulators of sector N, starting at -0, under the fast and the
// checked evaluation, four arcs at a time (where the processor can) and
// one at a time: the bits of the extended one, and no difference counted.
// Returns the values the fast evaluation left to the extended one.
int64_t expect_as_extended(const Deck& D, const std::vector<Arc>& a, int N) {
  auto bits = [](float f) { return std::bit_cast<uint32_t>(f); };
  constexpr int NEV = 5;
  Computing R[NEV];
  EvalCounts counts[NEV];
  const Evaluation ev[NEV] = {Evaluation::EXTENDED, Evaluation::FAST, Evaluation::CHECKED,
                              Evaluation::FAST, Evaluation::CHECKED};
  const bool wide[NEV] = {true, true, true, false, false};
  for (int e = 0; e < NEV; ++e) {
    R[e].IDIR = N;
    set_arcs(R[e], a);
    for (int p = 1; p <= 2; ++p) {
      R[e].CONA(p) = -0.0f;
      for (int L = 1; L <= 6; ++L) R[e].STABA(p, L) = -0.0f;
      R[e].ROSEA(N, p) = -0.0f;
    }
    AreaTables T{no_area_tables().AT, ev[e], &counts[e]};
    T.WIDE = wide[e];
    AREA(D, T, R[e], R[e]);
  }
  for (int e = 1; e < NEV; ++e)
    for (int p = 1; p <= 2; ++p) {
      SCOPED_TRACE(testing::Message() << "evaluation " << e << ", pollutant " << p);
      EXPECT_EQ(bits(R[e].CONA(p)), bits(R[0].CONA(p)));
      EXPECT_EQ(bits(R[e].ROSEA(N, p)), bits(R[0].ROSEA(N, p)));
      for (int L = 1; L <= 6; ++L) EXPECT_EQ(bits(R[e].STABA(p, L)), bits(R[0].STABA(p, L)));
    }
  EXPECT_EQ(counts[2].differ.load(), 0);
  EXPECT_EQ(counts[4].differ.load(), 0);
  // Both ways settle and fall back alike.
  EXPECT_EQ(counts[1].settled.load(), counts[3].settled.load());
  EXPECT_EQ(counts[1].fallback.load(), counts[3].fallback.load());
  EXPECT_EQ(counts[2].settled.load(), counts[4].settled.load());
  return counts[1].fallback.load();
}

// Arcs without emission between, before and after emitting ones: the fast
// evaluation leaves them out before working out their terms, and must give
// the bits of the extended evaluation all the same.  A tiny negative
// emission high above the receptor makes the integral -0 (the term rounds
// to -0), after which an
// empty arc does add something: -0 + 0 is +0.  The accumulators start at -0
// so that the sign of the integral shows.  A wind speed of 0 or a mixing
// height of 0 makes the empty arcs' terms NaN: those are integrated too.
struct EmptyArcCase {
  std::vector<Arc> a;  // radii, the last one the first left out
  float U1, HL;        // wind speed of class 1, mixing height of classes 1 and 2
  const char* what;
};

TEST(Area, EmptyArcsAsUnderTheExtendedEvaluation) {
  const float tiny = -1e-45f;
  const EmptyArcCase cases[] = {
      {{{0, 0, 0, 1},
        {100, 2e-7, 1e-7, 9},
        {200, 0, 0, 1},
        {300, 3e-7, 0, 4},
        {400, 0, 0, 1},
        {500, 0, 0, 1}},
       1.5f,
       900.0f,
       "empty arcs first, between and last"},
      {{{0, 0, 0, 1}, {100, 0, 0, 1}, {200, 0, 0, 1}, {300, 0, 0, 1}},
       1.5f,
       900.0f,
       "every arc empty"},
      {{{0, 0, 0, 1},
        {100, tiny, tiny, 200},
        {200, 0, 0, 1},
        {300, 0, 0, 1},
        {400, 2e-7, 0, 5},
        {500, 0, 0, 1},
        {600, 0, 0, 1}},
       1.5f,
       900.0f,
       "an integral of -0 before empty arcs"},
      {{{0, 0, 0, 1}, {100, tiny, tiny, 200}, {200, 0, 0, 1}, {300, 0, 0, 1}},
       1.5f,
       900.0f,
       "an integral of -0 before the last, empty arcs"},
      {{{0, 0, 0, 1}, {100, 2e-7, 1e-7, 9}, {200, 0, 0, 1}, {300, 3e-7, 0, 4}, {400, 0, 0, 1}},
       0.0f,
       900.0f,
       "a wind speed of 0"},
      {{{0, 0, 0, 1}, {100, 2e-7, 1e-7, 9}, {200, 0, 0, 1}, {300, 3e-7, 0, 4}, {400, 0, 0, 1}},
       1.5f,
       0.0f,
       "a mixing height of 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto D = make_deck(16, 4.0f, 100.0f);
    set_meteorology(*D, 0.5f, 2.0f, 999999.0f);
    D->RCEPTZ = 1.5f;
    D->U(1) = c.U1;
    D->HFAC(1) = c.U1 == 0 ? INFINITY : D->FAC + (1 - D->FAC) * 5 / c.U1;
    for (int L = 1; L <= 2; ++L) {
      D->HL(L) = c.HL;
      D->HL8(L) = 0.8f * c.HL;
    }
    D->FREQ(1, 1, 3) = 0.05f;
    D->FREQ(2, 3, 3) = 0.02f;
    expect_as_extended(*D, c.a, 3);
  }
}

// Arcs of every kind in one sector, every class pair frequent: counts that
// leave one to three entries in the last group of four, the switch to
// uniform mixing inside a group, arcs without emission (of one pollutant or
// both) among the others, a receptor at ground level and above it, both
// pollutants decaying alike, one not decaying and one with a half-life of 0.
struct MixedArcCase {
  int n;           // arcs
  float RCEPTZ;    // receptor height
  float GB1, GB2;  // half-lives (hours)
  float HL;        // mixing height of every class
  double empty;    // share of arcs without emission
  const char* what;
};

TEST(Area, ArcsOfEveryKindAsUnderTheExtendedEvaluation) {
  const MixedArcCase cases[] = {
      {1, 0.0f, 2.0f, 999999.0f, 900.0f, 0.0, "a single arc"},
      {2, 1.5f, 2.0f, 999999.0f, 900.0f, 0.5, "two arcs"},
      {3, 1.5f, 2.0f, 2.0f, 300.0f, 0.3, "three arcs, alike decay"},
      {5, 0.0f, 0.0f, 4.0f, 300.0f, 0.3, "five arcs, no decay time for the first"},
      {7, 1.5f, 4.0f, 0.0f, 200.0f, 0.3, "seven arcs, no decay time for the second"},
      {13, 1.5f, 4.0f, 999999.0f, 250.0f, 0.3, "thirteen arcs, the switch inside a group"},
      {40, 0.0f, 4.0f, 999999.0f, 300.0f, 0.4, "forty arcs at ground level"},
      {41, 3.0f, 0.5f, 4.0f, 1000.0f, 0.2, "forty-one arcs, short half-lives"},
      {99, 1.5f, 4.0f, 999999.0f, 600.0f, 0.36, "the arc limit"},
  };
  std::mt19937 g(20261226);
  std::uniform_real_distribution<double> unit(0, 1);
  int64_t fallbacks = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto D = make_deck(16, 4.0f, 100.0f);
    set_meteorology(*D, 0.5f, c.GB1, c.GB2);
    D->RCEPTZ = c.RCEPTZ;
    for (int L = 1; L <= 6; ++L) {
      D->HL(L) = c.HL;
      D->HL8(L) = 0.8f * c.HL;
      D->ICA(L) = L;
      D->XVA(L) = L == 3 ? 40.0f : 0.0f;
      for (int m = 1; m <= 6; ++m) D->FREQ(L, m, 5) = float(0.001 + 0.01 * unit(g));
    }
    D->KLOW = 2;
    std::vector<Arc> a;
    for (int k = 0; k <= c.n; ++k) {
      const double r = k < 25 ? 100.0 * k : 2500.0 + 200.0 * (k - 25);
      const double x = unit(g);
      double q1 = 1e-7 * (0.5 + unit(g)), q2 = 4e-8 * (0.5 + unit(g));
      if (x < c.empty)
        q1 = q2 = 0;
      else if (x < c.empty + 0.05)
        q1 = 0;
      else if (x < c.empty + 0.1)
        q2 = 0;
      a.push_back({r, q1, q2, 1.0 + 60.0 * unit(g)});
    }
    fallbacks += expect_as_extended(*D, a, 5);
  }
  // Some values lie near enough to a rounding boundary to be left to the
  // extended evaluation: both ways take that road too.
  EXPECT_GT(fallbacks, 0);
}

// Long half-lives: decay exponents R / (u TAU) all below 2**-27 leave every
// decay divisor 1 without its exponential being worked out; just above, or
// with arcs above, the exponentials decide.  Half-lives in hours, the
// wind 1.5 m/s at 1 m (FAC 0), arcs out to 3 km.
TEST(Area, LongHalfLivesAsUnderTheExtendedEvaluation) {
  // R / (u TAU) = 3000 / (1.5 * 0.1**UE * GB 3600 / 0.693) near 2**-27 for
  // GB near 6E7 hours (the nearest arcs lower); a half-life of 3E38 hours makes TAU infinite.
  const float GB[] = {1.0e6f, 1.0e7f, 5.0e7f, 6.0e7f, 6.1e7f, 6.5e7f, 8.0e7f, 1.0e9f, 3.0e38f};
  for (float gb : GB) {
    SCOPED_TRACE(testing::Message() << "half-life " << gb);
    auto D = make_deck(16, 4.0f, 100.0f);
    set_meteorology(*D, 0.0f, gb, 1.0f);
    D->U(1) = 1.5f;
    D->HFAC(1) = 5 / 1.5f;
    D->FREQ(1, 1, 2) = 0.05f;
    D->FREQ(6, 4, 2) = 0.03f;
    expect_as_extended(*D, even_arcs(0, 100, 30, 2e-7, 3e-7, 8), 2);
  }
}

}  // namespace
}  // namespace zeb::test
