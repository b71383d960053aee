// Point-source concentration at the receptor for one direction sector: every
// stack upwind of the receptor and inside the sector drawn from it adds a
// sector-averaged plume for each stability and wind-speed class with a
// non-zero frequency, Gaussian in the vertical with ground reflection, or
// uniform once the plume fills the mixed layer.
//
// Loop order, and so the order of every sum: source, stability class, wind
// speed class, pollutant.  Under the fast evaluation (dispersion/fastpath.h)
// the decay divisors, the sigma-z powers and the Gaussian terms are taken
// from double precision wherever their error bounds settle the stored
// floats.
#include <cmath>

#include "dispersion/dispersion.h"
#include "point/point.h"

namespace zeb {

namespace {

using LD = long double;

constexpr float HLOW = 50.0f;    // stacks below this start with a sigma-z
constexpr float SZ0MAX = 30.0f;  // the largest initial sigma-z
constexpr float HREF = 0.1f;     // 1 / the 10 m reference height of the wind
constexpr float PRC0 = 1.4f;     // rise from the coefficient: (1.4 - 0.1 K') PRC / US
constexpr float PRC1 = 0.1f;
constexpr float CGRAD = 1.6f;  // gradual rise, the two-thirds law
constexpr float THIRD = 0.333333f;
constexpr float TWOTHD = 0.666667f;
constexpr float HALF = 0.5f;
constexpr float GAUMAX = 60.0f;  // beyond this the Gaussian term is negligible

// Initial sigma-z of a stack (m): stacks below 50 m start with some vertical
// spread when the initial dispersion option is on.
float initial_sigmaz(const Deck& D, int32_t J) {
  float SZ0 = 0;
  if (D.HS(J) < HLOW && D.NP50 > 0) {
    SZ0 = LD(HLOW) - D.HS(J);
    if (SZ0 > SZ0MAX) SZ0 = SZ0MAX;
  }
  return SZ0;
}

// The power law of the wind speed from 10 m to the stack height.
float wind_profile(const Deck& D, int32_t J, int32_t I) {
  return std::pow(LD(HREF) * D.HS(J), LD(D.UE(I)));
}

// Virtual distance of stack J in class I (0 without an initial sigma-z).
float stack_virtual_distance(const Deck& D, int32_t J, int32_t I,
                             Evaluation ev = Evaluation::EXTENDED, Tally* t = nullptr) {
  const float SZ0 = initial_sigmaz(D, J);
  float XV = 0;
  if (SZ0 > 0) XV = virtual_distance(D.KHIGH, D.NPDH, D.ICP(I), 0.0f, SZ0, ev, t);
  return XV;
}

// Wind at stack height, final rise, downwash and effective height of stack J
// in stability class I and wind-speed class M, before any gradual rise.
Rise stack_rise(const Deck& D, int32_t J, int32_t I, int32_t M, float PF,
                Evaluation ev = Evaluation::EXTENDED, Tally* t = nullptr) {
  const int32_t KP = D.ICP(I);
  Rise r;
  r.US = LD(PF) * D.U(M);
  r.HH = D.HS(J);
  if (D.PRC(J) > 0) {
    // The source's own rise coefficient: no rise formulas.
    const int32_t KPR = KP <= 4 ? KP : KP - 1;
    r.DH = (LD(PRC0) - LD(PRC1) * KPR) * D.PRC(J) / r.US;
  } else {
    const RiseInputs in{.VS = D.VS(J),
                        .TS = D.TS(J),
                        .DS = D.DS(J),
                        .BFX = D.BFX(J),
                        .TOA = D.TOA,
                        .US = r.US,
                        .KP = KP};
    PLRISE(in, r.XF, r.DH, ev, t);
  }
  STDW(D.NSTDW, D.VS(J), D.DS(J), D.FRS(J), r.US, r.HH, r.DH);
  r.HE = LD(r.HH) + r.DH;
  return r;
}

// The weights of sector K, as POINT uses them.
SectorWeights sector_weights(const Deck& D, int32_t K) {
  SectorWeights S;
  float WDN = D.YD;
  for (int32_t I = 1; I <= 6; ++I) {
    if (I == 5) WDN = D.YN;
    S.ANY[I] = any_frequency(D, I, K);
    for (int32_t M = 1; M <= 6; ++M) S.WFS[I][M] = LD(D.UGFAC) * WDN * D.FREQ(I, M, K);
  }
  return S;
}

}  // namespace

void prepare_point_sectors(const Deck& D, PointTab& T) {
  for (int32_t K = 1; K <= D.N1636; ++K) T.SW(K) = sector_weights(D, K);
}

void prepare_stack(const Deck& D, PointTab& T, int32_t J, Evaluation ev, EvalCounts* counts) {
  Tally tally;
  T.BFX3(J) = std::pow(LD(D.BFX(J)), LD(THIRD));
  for (int32_t I = 1; I <= 6; ++I) {
    T.PF(J, I) = wind_profile(D, J, I);
    T.XV(J, I) = stack_virtual_distance(D, J, I, ev, &tally);
    for (int32_t M = 1; M <= 6; ++M) T.RS(J, I, M) = stack_rise(D, J, I, M, T.PF(J, I), ev, &tally);
  }
  if (counts) counts->add(tally);
}

void prepare_point_table(const Deck& D, PointTab& T) {
  prepare_point_sectors(D, T);
  for (int32_t J = 1; J <= D.NPS; ++J) prepare_stack(D, T, J);
  T.ready = true;
}

float above_lid_share(const Deck& D, int32_t J) {
  // Sums in the order POINT walks the classes: stability, wind speed, and
  // the sectors within each, the sector sums added last.
  LD above = 0, all = 0;
  for (int32_t I = 1; I <= 6; ++I) {
    const float PF = wind_profile(D, J, I);
    const bool lidded = D.ICP(I) <= 5;
    for (int32_t M = 1; M <= 6; ++M) {
      LD F = 0;
      for (int32_t K = 1; K <= D.N1636; ++K)
        if (D.FREQ(I, M, K) > 0) F += D.FREQ(I, M, K);
      if (F <= 0) continue;
      all += F;
      if (lidded && stack_rise(D, J, I, M, PF).HE > D.HL(I)) above += F;
    }
  }
  return all > 0 ? static_cast<float>(above / all) : 0.0f;
}

void POINT(const Deck& D, const PointTables& TABS, Receptor& R, Scratch& W, Stacks S) {
  const int32_t K = W.IDIR;
  const Evaluation ev = TABS.EVAL;
  Tally tally;
  const float SA = D.SINA(K);
  const float CA = D.COSA(K);
  const PointTab& T = TABS.PT;

  // What is the same for every stack of the sector and every receptor: the
  // weighted frequency of each class pair, and the classes that have any.
  SectorWeights own;
  if (!T.ready) own = sector_weights(D, K);
  const SectorWeights& SW = T.ready ? T.SW(K) : own;
  const auto& ANY = SW.ANY;
  const auto& WFS = SW.WFS;

  const int32_t J1 = S.first < 1 ? 1 : S.first;
  const int32_t J2 = S.last > D.NPS ? D.NPS : S.last;
  for (int32_t J = J1; J <= J2; ++J) {
    // Along-wind and crosswind distances (m); only stacks upwind of the
    // receptor with the receptor inside the sector drawn from them count.
    // One float operation each (dispersion/fastpath.h).
    const float dx = D.PX(J) - R.XR;
    const float dy = D.PY(J) - R.YR;
    const float X = (LD(dx) * SA + LD(dy) * CA) * D.RAT * D.CV;
    if (X <= 0) continue;
    const float Y = std::fabs(LD(dx) * CA - LD(dy) * SA) * D.RAT * D.CV;
    if (Y > LD(X) * D.TANHS) continue;

    // With the table and the fast evaluation, the sigma-z power law at XE
    // (below) of every class with frequency in the sector, the powers four
    // at a time; else each class's when first needed.
    float SZP[7];
    const bool many = T.ready && ev != Evaluation::EXTENDED;
    if (many) {
      int32_t KC[SIGMAZ_MANY];
      float XEI[SIGMAZ_MANY], SZI[SIGMAZ_MANY];
      int n = 0;
      for (int32_t I = 1; I <= 6; ++I) {
        if (!ANY[I]) continue;
        KC[n] = D.ICP(I);
        XEI[n++] = X + T.XV(J, I);  // one float operation, as XE below
      }
      sigmaz_plain_many(D.KHIGH, KC, XEI, SZI, n, ev, tally);
      n = 0;
      for (int32_t I = 1; I <= 6; ++I)
        if (ANY[I]) SZP[I] = SZI[n++];
    }

    for (int32_t I = 1; I <= 6; ++I) {
      // A class without frequency in this sector adds nothing: skip it
      // before the virtual-distance search.
      if (!ANY[I]) continue;
      const int32_t KP = D.ICP(I);
      const float PF = T.ready ? T.PF(J, I) : wind_profile(D, J, I);
      const float XV = T.ready ? T.XV(J, I) : stack_virtual_distance(D, J, I, ev, &tally);
      const float XE = X + XV;  // one float operation
      // What does not depend on the wind-speed class, once for the stack
      // and class, when first needed: the sigma-z power law at XE (before
      // the buoyancy term, which the rise of each wind-speed class enters)
      // and XE**0.666667 of the gradual rise.
      bool SZSET = false, XESET = false;
      float SZPLAIN = 0;
      LD XE23 = 0;

      for (int32_t M = 1; M <= 6; ++M) {
        const float F = D.FREQ(I, M, K);
        if (F <= 0) continue;
        const Rise r = T.ready ? T.RS(J, I, M) : stack_rise(D, J, I, M, PF, ev, &tally);
        const float US = r.US;

        // Decay divisor; 0 marks a pollutant without half-life (no share).
        float TPREV = 0;
        for (int32_t L = 1; L <= 2; ++L) {
          const float TT = US * D.TAU(L);  // one float operation (dispersion/fastpath.h)
          if (L == 2 && TT == TPREV)       // both pollutants decay alike
            W.DECAY(2) = W.DECAY(1);
          else
            W.DECAY(L) = TT != 0 ? decay_divisor(ev, tally, X, TT) : 0.0f;
          TPREV = TT;
        }

        float DH = r.DH;
        float HE = r.HE;
        // Gradual rise, only with the rise formulas.
        if (D.PRC(J) <= 0 && XE < r.XF && (D.NPDH > 0 || D.NGRAD > 0)) {
          const LD BFX3 = T.ready ? T.BFX3(J) : std::pow(LD(D.BFX(J)), LD(THIRD));
          if (!XESET) {
            XE23 = std::pow(LD(XE), LD(TWOTHD));
            XESET = true;
          }
          const float DHG = LD(CGRAD) * BFX3 * XE23 / US;
          if (DHG < DH) DH = DHG;
          if (D.NGRAD > 0) HE = LD(r.HH) + DH;
        }

        // Mixing lid: a neutral or unstable plume above it adds nothing.
        if (KP <= 5 && HE > D.HL(I)) continue;

        if (!SZSET) {
          SZPLAIN = many ? SZP[I] : sigmaz_plain(D.KHIGH, KP, XE, ev, &tally);
          SZSET = true;
        }
        const float SZ = sigmaz_buoyant(D.NPDH, SZPLAIN, DH, ev, tally);

        float C[2];
        if (KP <= 5 && SZ >= D.HL8(I)) {
          for (int32_t L = 1; L <= 2; ++L) C[L - 1] = LD(D.QPM(J, L)) / (LD(X) * US * D.HL(I));
        } else {
          const LD SZ2 = LD(SZ) * SZ;
          if (LD(HALF) * HE * HE / SZ2 > GAUMAX) continue;
          // Fast path: as the Gaussian term of the area model, each
          // exponential argument is off by at most 4 roundings (2**-51 in
          // double, 2**-62 extended) and moves its exponential by |A| times
          // as much; the routines add 2**-51 and 2**-60, the sum, two
          // products and the quotient four roundings more: less than
          // (1.1 |A| + 2.3) * 2**-51 for the larger |A|, taken as
          // (|A| + 3) * 2**-49.
          double BRD = 0, AMAX = 0;
          bool fast = false;
          if (ev != Evaluation::EXTENDED) {
            const Reflection A = reflection_args(HE, D.RCEPTZ, SZ);
            if (A.usable) {
              const double EA = std::exp(A.A1);
              BRD = EA + (A.same ? EA : std::exp(A.A2));
              AMAX = A.largest;
              fast = true;
            }
          }
          // The extended bracket, worked out once for both pollutants.
          bool BRSET = false;
          LD BR = 0;
          for (int32_t L = 1; L <= 2; ++L) {
            C[L - 1] = evaluate(
                ev, tally,
                [&](double& v, double& rel) {
                  v = double(D.QPG(J, L)) / (double(X) * US * SZ) * 0.5 * BRD;
                  rel = (AMAX + 3) * ULP2(49);
                  return fast;
                },
                [&] {
                  if (!BRSET) {
                    const LD A = LD(HE) - D.RCEPTZ;
                    const LD B = LD(HE) + D.RCEPTZ;
                    // At ground level (RCEPTZ = 0) the two terms are one and
                    // the same.
                    const LD EA = std::exp(-LD(HALF) * (A * A) / SZ2);
                    BR = EA + (B == A ? EA : std::exp(-LD(HALF) * (B * B) / SZ2));
                    BRSET = true;
                  }
                  return static_cast<float>(LD(D.QPG(J, L)) / (LD(X) * US * SZ) * HALF * BR);
                });
          }
        }

        const float WF = WFS[I][M];
        for (int32_t L = 1; L <= 2; ++L) {
          if (W.DECAY(L) == 0) continue;
          const float d = LD(WF) * C[L - 1] / W.DECAY(L);
          // One float operation each (dispersion/fastpath.h).
          R.ROSEP(K, L) = R.ROSEP(K, L) + d;
          R.STABP(L, I) = R.STABP(L, I) + d;
          R.CONP(L) = R.CONP(L) + d;
        }
      }
    }
  }
  if (TABS.COUNTS) TABS.COUNTS->add(tally);
}

}  // namespace zeb
