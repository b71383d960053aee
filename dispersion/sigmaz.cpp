// Sigma-z of the seven dispersion schemes, seven curves each.
//
// Each formula is carried in extended precision and rounded to a float when
// the value is stored; the caps compare the stored value.  One power
// evaluation per call, plus one square root with the buoyancy term.
#include <cmath>

#include "dispersion/dispersion.h"
#include "dispersion/vexp.h"
#include "dispersion/vexp4.h"

namespace zeb {

namespace {

using LD = long double;

constexpr int32_t NCURVE = 7;    // curve ceiling: curves above 7 are served as 7
constexpr float CAP3 = 50.0f;    // cap of scheme 3, curves 5 to 7
constexpr float XB61 = 5000.0f;  // scheme 6: lower bound of range 1 (m)
constexpr float XB62 = 500.0f;   // scheme 6: lower bound of range 2 (m)
constexpr float XKM = 1000.0f;   // metres per kilometre
constexpr float CAP7 = 5000.0f;  // cap of scheme 7
constexpr float BID = 12.25f;    // buoyancy term divisor, 3.5 squared

// Schemes 1 to 5, indexed [scheme][curve].  Schemes 1 and 2:
// AZ*X/(1+BZ*X)**CZ; schemes 3 to 5: AZ*X**BZ.
constexpr float AZ[5][7] = {
    {0.2f, 0.12f, 0.08f, 0.06f, 0.06f, 0.03f, 0.016f},
    {0.24f, 0.24f, 0.2f, 0.14f, 0.14f, 0.08f, 0.08f},
    {0.4f, 0.4f, 0.33f, 0.22f, 0.22f, 0.06f, 0.06f},
    {0.017f, 0.072f, 0.076f, 0.14f, 0.14f, 0.217f, 0.262f},
    {0.079f, 0.079f, 0.131f, 0.91f, 0.91f, 1.93f, 1.93f},
};
constexpr float BZ[5][7] = {
    {0.0f, 0.0f, 0.0002f, 0.0015f, 0.0015f, 0.0003f, 0.0003f},
    {0.001f, 0.001f, 0.0f, 0.0003f, 0.0003f, 0.0015f, 0.0015f},
    {0.91f, 0.91f, 0.86f, 0.78f, 0.78f, 0.71f, 0.71f},
    {1.38f, 1.021f, 0.879f, 0.727f, 0.727f, 0.61f, 0.5f},
    {1.2f, 1.2f, 1.046f, 0.702f, 0.702f, 0.465f, 0.465f},
};
constexpr float CZ[5][7] = {
    {1.0f, 1.0f, 0.5f, 0.5f, 0.5f, 1.0f, 1.0f},
    {-0.5f, -0.5f, 1.0f, 0.5f, 0.5f, 0.5f, 0.5f},
    {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0},
};

// Scheme 6, indexed [curve][column]: columns 0..2 the coefficients of ranges
// 1..3 (x >= 5000 m, 500 m <= x < 5000 m, x < 500 m), columns 3..5 their
// exponents.
constexpr float PZ[7][6] = {
    {0.0002539f, 0.0002539f, 0.0383f, 2.0886f, 2.0886f, 1.2812f},
    {0.04936f, 0.04936f, 0.1393f, 1.1137f, 1.1137f, 0.9467f},
    {0.1154f, 0.1014f, 0.112f, 0.9109f, 0.926f, 0.91f},
    {0.7368f, 0.2591f, 0.0856f, 0.5642f, 0.6869f, 0.865f},
    {0.7368f, 0.2591f, 0.0856f, 0.5642f, 0.6869f, 0.865f},
    {1.2969f, 0.2527f, 0.0818f, 0.4421f, 0.6341f, 0.8155f},
    {1.5763f, 0.2017f, 0.0545f, 0.3606f, 0.602f, 0.8124f},
};

// Scheme 7, indexed [curve][range]: lower bounds of the ranges (km), in
// decreasing order, then coefficient and exponent of each range (x in km).
// Unused entries are 0; a curve with fewer ranges ends its bounds with 0.
constexpr float XBK[7][9] = {
    {0.5f, 0.4f, 0.3f, 0.25f, 0.2f, 0.15f, 0.1f, 0.0f, 0.0f},
    {0.4f, 0.2f, 0.0f, 0, 0, 0, 0, 0, 0},
    {0.0f, 0, 0, 0, 0, 0, 0, 0, 0},
    {0.0f, 0, 0, 0, 0, 0, 0, 0, 0},
    {30.0f, 10.0f, 3.0f, 1.0f, 0.3f, 0.0f, 0, 0, 0},
    {40.0f, 20.0f, 10.0f, 4.0f, 2.0f, 1.0f, 0.3f, 0.1f, 0.0f},
    {60.0f, 30.0f, 15.0f, 7.0f, 3.0f, 2.0f, 1.0f, 0.7f, 0.2f},
};
constexpr float APG[7][10] = {
    {453.85f, 346.75f, 258.89f, 217.41f, 179.52f, 170.22f, 158.08f, 122.8f, 0, 0},
    {109.3f, 98.483f, 90.673f, 0, 0, 0, 0, 0, 0, 0},
    {61.141f, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {33.504f, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {44.053f, 36.65f, 33.504f, 32.093f, 32.093f, 34.459f, 0, 0, 0, 0},
    {47.618f, 35.42f, 26.97f, 24.703f, 22.534f, 21.628f, 21.628f, 23.331f, 24.26f, 0},
    {34.219f, 27.074f, 22.651f, 17.836f, 16.187f, 14.823f, 13.953f, 13.953f, 14.457f, 15.209f},
};
constexpr float BPG[7][10] = {
    {2.1166f, 1.7283f, 1.4094f, 1.2644f, 1.1262f, 1.0932f, 1.0542f, 0.9447f, 0, 0},
    {1.0971f, 0.98332f, 0.93198f, 0, 0, 0, 0, 0, 0, 0},
    {0.91465f, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0.8098f, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0.51179f, 0.56589f, 0.60486f, 0.64403f, 0.81066f, 0.86974f, 0, 0, 0, 0},
    {0.29592f, 0.37615f, 0.46713f, 0.50527f, 0.57154f, 0.63077f, 0.7566f, 0.81956f, 0.8366f, 0},
    {0.21716f, 0.27436f, 0.32681f, 0.41507f, 0.4649f, 0.54503f, 0.63227f, 0.68465f, 0.78407f,
     0.81558f},
};

}  // namespace

namespace {

// One curve at one distance before its power: S = COEF * B**E (schemes 3
// to 7), or A X / (1 + BB X)**CC (schemes 1 and 2, A, BB and CC in COEF, B
// and E), then capped at CAP when CAP > 0.
struct Plain {
  bool none = true;    // outside the domain of the curves (no caller produces it): 0
  bool ratio = false;  // schemes 1 and 2
  float COEF = 0, B = 0, E = 0, X = 0, CAP = 0;
  // The power is taken: not for a ratio whose exponent is exactly 1 (powl(B, 1)
  // returns B itself).
  bool powered() const { return !none && !(ratio && E == 1.0f); }
  // The power's base in double precision (the ratio's base rounded once).
  double base() const { return ratio ? 1.0 + double(B) * X : double(B); }
};

Plain plain_terms(int32_t KS, int32_t KC, float X) {
  Plain p;
  const int32_t K = KC > NCURVE ? NCURVE : KC;
  if (KS < 1 || KS > 7 || K < 1 || X < 0) return p;
  p.none = false;
  p.X = X;
  const int c = K - 1;
  switch (KS) {
    case 1:
    case 2: {
      const int s = KS - 1;
      p.ratio = true;
      p.COEF = AZ[s][c];
      p.B = BZ[s][c];
      p.E = CZ[s][c];
      break;
    }
    case 3:
      p.COEF = AZ[2][c];
      p.B = X;
      p.E = BZ[2][c];
      if (K > 4) p.CAP = CAP3;
      break;
    case 4:
    case 5: {
      const int s = KS - 1;
      p.COEF = AZ[s][c];
      p.B = X;
      p.E = BZ[s][c];
      break;
    }
    case 6: {
      const int r = X >= XB61 ? 0 : (X >= XB62 ? 1 : 2);
      p.COEF = PZ[c][r];
      p.B = X;
      p.E = PZ[c][r + 3];
      break;
    }
    case 7: {
      const float XK = LD(X) / XKM;
      int i = 0;
      while (i < 9 && !(XK >= XBK[c][i])) ++i;
      p.COEF = APG[c][i];
      p.B = XK;
      p.E = BPG[c][i];
      p.CAP = CAP7;
      break;
    }
  }
  return p;
}

// The stored sigma-z of p.  Fast path: with P null the double power is the
// library's; else P is the power of p.base() to p.E worked out elsewhere,
// within PREL of it, relative.
//
// The power laws COEF * B**E, schemes 3 to 7: B is a float, so the double
// power is off by the double routine's 2**-51 and the product by 2**-53;
// the extended power and product by 2**-60 and 2**-64: in all less than
// 1.3 * 2**-51, taken as 2**-49.  With P, the product's 2**-53 and the
// extended 2**-60 are added to PREL.
//
// The ratios A*X / (1 + BZ*X)**CZ, schemes 1 and 2: the base is rounded
// once (2**-53 in double, 2**-64 extended), which moves the power by at
// most |CZ| times as much (|CZ| <= 1); with the power and the division,
// less than 1.6 * 2**-51, taken as 2**-49.  With P, the base's 2**-53, the
// product's and the division's 2**-52 and the extended 2**-60 are added to
// PREL.
float plain_value(const Plain& p, Evaluation ev, Tally& t, const double* P, double PREL) {
  if (p.none) return 0;
  const float X = p.X;
  float S = 0;
  if (p.ratio) {
    const float A = p.COEF, BB = p.B, CC = p.E;
    S = evaluate(
        ev, t,
        [&](double& v, double& rel) {
          if (P) {
            v = double(A) * X / *P;
            rel = PREL + 2 * ULP2(52);
          } else {
            const double base = p.base();
            v = double(A) * X / (CC == 1.0f ? base : std::pow(base, double(CC)));
            rel = ULP2(49);
          }
          return true;
        },
        [&] {
          const LD base = 1.0L + LD(BB) * X;
          return static_cast<float>(LD(A) * X / (CC == 1.0f ? base : std::pow(base, LD(CC))));
        });
  } else {
    S = evaluate(
        ev, t,
        [&](double& v, double& rel) {
          if (P) {
            v = double(p.COEF) * *P;
            rel = PREL + ULP2(52);
          } else {
            v = double(p.COEF) * std::pow(double(p.B), double(p.E));
            rel = ULP2(49);
          }
          return true;
        },
        [&] { return static_cast<float>(LD(p.COEF) * std::pow(LD(p.B), LD(p.E))); });
  }
  if (p.CAP > 0 && S > p.CAP) S = p.CAP;
  return S;
}

// The powers of the lanes of p that take one, four at a time: P[i] and its
// bound PREL[i] (pow4 of dispersion/vexp4.h, within (|E| + |y| + 2) 2**-52
// of the power, taken four times over), and four[i] true, where the base is
// a positive normal double and |y| = |E log base| <= EXPARG; the other
// lanes are left to the library's pow.
#ifdef ZEB_VEXP4
__attribute__((target("avx2,fma"))) void powers_four(const Plain* p, int n, double* P, double* PREL,
                                                     bool* four) {
  int lane[SIGMAZ_MANY];
  int m = 0;
  for (int i = 0; i < n; ++i) {
    if (!p[i].powered()) continue;
    const double b = p[i].base();
    if (std::isnormal(b) && b > 0) lane[m++] = i;
  }
  for (int g = 0; g < m; g += 4) {
    alignas(32) double b[4] = {1, 1, 1, 1}, e[4] = {1, 1, 1, 1}, v[4], y[4];
    for (int j = 0; j < 4 && g + j < m; ++j) {
      b[j] = p[lane[g + j]].base();
      e[j] = p[lane[g + j]].E;
    }
    __m256d yy;
    _mm256_store_pd(v, vec4::pow4(_mm256_load_pd(b), _mm256_load_pd(e), yy));
    _mm256_store_pd(y, yy);
    for (int j = 0; j < 4 && g + j < m; ++j) {
      const int i = lane[g + j];
      if (!(std::fabs(y[j]) <= EXPARG)) continue;
      P[i] = v[j];
      PREL[i] = (std::fabs(e[j]) + std::fabs(y[j]) + 2) * ULP2(50);
      four[i] = true;
    }
  }
}
#else
void powers_four(const Plain*, int, double*, double*, bool*) {}
#endif

}  // namespace

float sigmaz_plain(int32_t KS, int32_t KC, float X, Evaluation ev, Tally* tally) {
  Tally none;
  return plain_value(plain_terms(KS, KC, X), ev, tally ? *tally : none, nullptr, 0);
}

void sigmaz_plain_many(int32_t KS, const int32_t* KC, const float* X, float* S, int n,
                       Evaluation ev, Tally& t) {
  Plain p[SIGMAZ_MANY];
  for (int i = 0; i < n; ++i) p[i] = plain_terms(KS, KC[i], X[i]);
  double P[SIGMAZ_MANY] = {}, PREL[SIGMAZ_MANY] = {};
  bool four[SIGMAZ_MANY] = {};
  if (ev != Evaluation::EXTENDED && exp_many_is_vector()) powers_four(p, n, P, PREL, four);
  for (int i = 0; i < n; ++i) S[i] = plain_value(p[i], ev, t, four[i] ? &P[i] : nullptr, PREL[i]);
}

float sigmaz_buoyant(int32_t NB, float S, float DH) {
  if (NB > 0) return std::sqrt(LD(S) * S + LD(DH) * DH / BID);
  return S;
}

// Fast path: S**2 and DH**2 are exact in double as in extended (products of
// two floats); the quotient by 12.25 and the sum of the two terms, neither
// negative, are rounded once each (2**-53 in double, 2**-64 extended):
// within 2**-52 relative.  The square root halves that and adds its own
// rounding: within 2**-52 in double and 2**-63 in extended, less than
// 1.01 * 2**-52 apart, taken as 2**-50.  A NaN, an infinity or a zero
// settles nothing and is worked out as written.
float sigmaz_buoyant(int32_t NB, float S, float DH, Evaluation ev, Tally& t) {
  if (NB <= 0) return S;
  return evaluate(
      ev, t,
      [&](double& v, double& rel) {
        v = std::sqrt(double(S) * S + double(DH) * DH / BID);
        rel = ULP2(50);
        return true;
      },
      [&] { return sigmaz_buoyant(NB, S, DH); });
}

void SIGMAZ(int32_t KS, int32_t NB, int32_t KC, float X, float DH, float& SZ) {
  SZ = sigmaz_buoyant(NB, sigmaz_plain(KS, KC, X), DH);
}

}  // namespace zeb
