// The area-source contribution of one sector, integrated along the arcs that
// CALQ has just built: trapezoid rule in the radius, a Gaussian vertical
// profile with ground reflection until sigma-z reaches 0.8 of the mixing
// height, a uniformly mixed profile from there on, first-order decay over
// the travel time.
#include <cmath>

#include "area/area.h"
#include "dispersion/dispersion.h"

namespace zeb {

namespace {

using LD = long double;

constexpr float HALF = 0.5f;
constexpr float ONE = 1.0f;
constexpr float ZFAC = 0.1f;  // emission height to the 10 m reference height
constexpr float ZMIN = 0.1f;  // the wind is taken at 1 m at least
constexpr float NORISE = 0.0f;

// Wind speed at the arc's emission height and the decay divisor of both
// pollutants for arc k (0 when the decay time is 0).
float WIND(const Deck& D, Receptor& R, int L, int m, int k) {
  float ZR = static_cast<float>(LD(ZFAC) * D.FAC * R.QARC(k, 3));
  if (ZR < ZMIN) ZR = ZMIN;
  const float UEFF = static_cast<float>(LD(D.U(m)) * std::pow(LD(ZR), LD(D.UE(L))));
  for (int p = 1; p <= 2; ++p) {
    const float T = static_cast<float>(LD(UEFF) * D.TAU(p));
    R.DECAY(p) = T == 0 ? 0.0f : static_cast<float>(std::exp(LD(R.RARC(k)) / T));
  }
  return UEFF;
}

// Radial weight of arc k: one interval at the two ends, two inside.
float WEIGHT(int k, int NARC, float DRP, float DRN) {
  if (k == 1 || k == NARC) return DRP;
  return static_cast<float>(LD(DRP) + DRN);
}

void ADD(const Receptor& R, int k, float GQ, float W, float ACC[2]) {
  for (int p = 1; p <= 2; ++p) {
    if (R.DECAY(p) != 0)
      ACC[p - 1] = static_cast<float>(LD(ACC[p - 1]) + LD(GQ) * R.QARC(k, p) * W / R.DECAY(p));
  }
}

}  // namespace

void AREA(const Deck& D, Receptor& R) {
  const int32_t IDIR = R.IDIR;
  const int32_t NARC = R.NARC;
  float WF = D.YD;
  for (int L = 1; L <= 6; ++L) {
    if (L == 5) WF = D.YN;
    const int32_t KC = D.ICA(L);
    for (int m = 1; m <= 6; ++m) {
      if (!(D.FREQ(L, m, IDIR) > 0)) continue;
      float ACC[2] = {0, 0};
      float DRP = 0;
      float DRN = static_cast<float>(LD(R.RARC(2)) - R.RARC(1));

      // Gaussian arcs, until the plume fills the mixed layer.
      int32_t KMIX = 0;  // the switch arc, 0 when there is none
      for (int k = 1; k <= NARC; ++k) {
        DRP = DRN;
        DRN = static_cast<float>(LD(R.RARC(k + 1)) - R.RARC(k));
        const float UEFF = WIND(D, R, L, m, k);
        const float X = static_cast<float>(LD(D.XVA(L)) + R.RARC(k));
        float SZ = 0;
        SIGMAZ(D.KLOW, D.NPDH, KC, X, NORISE, SZ);
        if (SZ <= 0) continue;
        if (SZ >= D.HL8(L)) {
          KMIX = k;
          break;
        }
        const float HE = static_cast<float>(LD(D.HFAC(m)) * R.QARC(k, 3));
        const LD SZ2 = LD(SZ) * SZ;
        const LD UP = LD(HE) + D.RCEPTZ;
        const LD DN = LD(HE) - D.RCEPTZ;
        const float GQ = static_cast<float>(
            LD(Deck::SQ2PI) * HALF *
            (std::exp(-(LD(HALF) * (UP * UP) / SZ2)) + std::exp(-(LD(HALF) * (DN * DN) / SZ2))) /
            (LD(UEFF) * SZ));
        ADD(R, k, GQ, WEIGHT(k, NARC, DRP, DRN), ACC);
      }

      // Uniformly mixed arcs.  The interval update is made once more at the
      // switch arc, so its interval to the previous arc is replaced by the
      // interval to the next one.
      if (KMIX > 0) {
        for (int k2 = KMIX; k2 <= NARC; ++k2) {
          DRP = DRN;
          DRN = static_cast<float>(LD(R.RARC(k2 + 1)) - R.RARC(k2));
          const float UEFF = WIND(D, R, L, m, k2);
          const float GQ = static_cast<float>(ONE / (LD(UEFF) * D.HL(L)));
          ADD(R, k2, GQ, WEIGHT(k2, NARC, DRP, DRN), ACC);
        }
      }

      const float FF = static_cast<float>(LD(Deck::UGFAC) * WF * D.FREQ(L, m, IDIR));
      for (int p = 1; p <= 2; ++p) {
        const float V = static_cast<float>(LD(FF) * ACC[p - 1]);
        R.ROSEA(IDIR, p) = static_cast<float>(LD(R.ROSEA(IDIR, p)) + V);
        R.STABA(p, L) = static_cast<float>(LD(R.STABA(p, L)) + V);
        R.CONA(p) = static_cast<float>(LD(R.CONA(p)) + V);
      }
    }
  }
}

}  // namespace zeb
