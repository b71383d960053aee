// The area-source contribution of one sector, integrated along the arcs that
// CALQ has just built: trapezoid rule in the radius, a Gaussian vertical
// profile with ground reflection until sigma-z reaches 0.8 of the mixing
// height, a uniformly mixed profile from there on, first-order decay over
// the travel time.
//
// What depends on the stability class and the arc but not on the wind speed
// (the wind-profile power of the emission height, sigma-z and with it the
// switch arc) is worked out once per stability class that has any frequency
// in the sector, and shared by its wind-speed classes; the values are the
// same as if each class pair computed them again.
#include <bit>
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

// Per stability class: ZR**UE(L) of each arc (kept in extended precision,
// as inside the wind formula) and sigma-z of each arc up to the switch arc.
struct ClassArcs {
  LD ZPOW[NARCS + 1];
  float SZ[NARCS + 1];
  int32_t KMIX;  // the arc where sigma-z first reaches HL8, 0 when none does
};

bool ANYFRQ(const Deck& D, int L, int IDIR) {
  for (int m = 1; m <= 6; ++m)
    if (D.FREQ(L, m, IDIR) > 0) return true;
  return false;
}

bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Sigma-z of stability class L at the arc radius RARC.
float ARCSZ(const Deck& D, int L, float RARC) {
  const float X = static_cast<float>(LD(D.XVA(L)) + RARC);
  float SZ = 0;
  SIGMAZ(D.KLOW, D.NPDH, D.ICA(L), X, NORISE, SZ);
  return SZ;
}

// The table of class L holds sigma-z for exactly this deck's inputs.
bool TABLED(const Deck& D, const AreaTab& T, int L) {
  return T.ready(L) && T.KS(L) == D.KLOW && T.NB(L) == D.NPDH && T.KC(L) == D.ICA(L) &&
         same(T.XVA(L), D.XVA(L));
}

// Sigma-z at the radius of an arc: from the table when the radius is that of
// a tabulated arc index, else computed.
float LOOKSZ(const Deck& D, const AreaTab& T, int L, bool tabled, float RARC) {
  if (tabled) {
    const int32_t K = INT(LD(RARC) / D.DELR + HALF) + 1;
    if (K >= 1 && K <= NSZTAB && same(T.RADIUS(K), RARC)) return T.SZ(K, L);
  }
  return ARCSZ(D, L, RARC);
}

// ZR**UE, the wind-profile power of an arc's emission height, remembered per
// thread: the same heights recur on arc after arc, sector after sector and
// receptor after receptor.  The table is keyed by both operands, so a value
// found is exactly the power that would be computed.
LD ZPOWER(float ZR, float UE) {
  struct Entry {
    uint32_t zr = 0, ue = 0;
    bool set = false;
    LD value = 0;
  };
  constexpr uint32_t SLOTS = 2048;
  thread_local Entry table[SLOTS];
  const uint32_t zr = std::bit_cast<uint32_t>(ZR), ue = std::bit_cast<uint32_t>(UE);
  Entry& e = table[((zr ^ (ue * 0x9E3779B9u)) * 0x85EBCA6Bu) >> 21];
  if (!(e.set && e.zr == zr && e.ue == ue)) {
    e.value = std::pow(LD(ZR), LD(UE));
    e.zr = zr;
    e.ue = ue;
    e.set = true;
  }
  return e.value;
}

// Wind-profile powers and sigma-z of stability class L.  SIGMAZ is not
// called beyond the switch arc.
void CLSARC(const Deck& D, const AreaTab& T, const Receptor& R, int L, ClassArcs& C) {
  for (int k = 1; k <= R.NARC; ++k) {
    float ZR = static_cast<float>(LD(ZFAC) * D.FAC * R.QARC(k, 3));
    if (ZR < ZMIN) ZR = ZMIN;
    C.ZPOW[k] = ZPOWER(ZR, D.UE(L));
  }
  C.KMIX = 0;
  const bool tabled = TABLED(D, T, L);
  for (int k = 1; k <= R.NARC; ++k) {
    const float SZ = LOOKSZ(D, T, L, tabled, R.RARC(k));
    C.SZ[k] = SZ;
    if (SZ > 0 && SZ >= D.HL8(L)) {
      C.KMIX = k;
      break;
    }
  }
}

// Wind speed at the arc's emission height, and the decay divisor of both
// pollutants for arc k (0 when the decay time is 0).
float WIND(const Deck& D, Receptor& R, const ClassArcs& C, int m, int k) {
  const float UEFF = static_cast<float>(LD(D.U(m)) * C.ZPOW[k]);
  float TPREV = 0;
  for (int p = 1; p <= 2; ++p) {
    const float T = static_cast<float>(LD(UEFF) * D.TAU(p));
    if (p == 2 && T == TPREV)  // both pollutants decay alike: the same divisor
      R.DECAY(2) = R.DECAY(1);
    else
      R.DECAY(p) = T == 0 ? 0.0f : static_cast<float>(std::exp(LD(R.RARC(k)) / T));
    TPREV = T;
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

// The radial integral of stability class L and wind-speed class m, ACC(p).
void RADIAL(const Deck& D, Receptor& R, int L, int m, const ClassArcs& C, float ACC[2]) {
  const int32_t NARC = R.NARC;
  ACC[0] = ACC[1] = 0;
  float DRP = 0;
  float DRN = static_cast<float>(LD(R.RARC(2)) - R.RARC(1));

  // Gaussian arcs, until the plume fills the mixed layer.
  for (int k = 1; k <= NARC; ++k) {
    DRP = DRN;
    DRN = static_cast<float>(LD(R.RARC(k + 1)) - R.RARC(k));
    if (k == C.KMIX) break;
    const float SZ = C.SZ[k];
    if (SZ <= 0) continue;
    const float UEFF = WIND(D, R, C, m, k);
    const float HE = static_cast<float>(LD(D.HFAC(m)) * R.QARC(k, 3));
    const LD SZ2 = LD(SZ) * SZ;
    const LD UP = LD(HE) + D.RCEPTZ;
    const LD DN = LD(HE) - D.RCEPTZ;
    // At ground level (RCEPTZ = 0) the two terms are one and the same.
    const LD EUP = std::exp(-(LD(HALF) * (UP * UP) / SZ2));
    const LD EDN = DN == UP ? EUP : std::exp(-(LD(HALF) * (DN * DN) / SZ2));
    const float GQ = static_cast<float>(LD(Deck::SQ2PI) * HALF * (EUP + EDN) / (LD(UEFF) * SZ));
    ADD(R, k, GQ, WEIGHT(k, NARC, DRP, DRN), ACC);
  }
  if (C.KMIX == 0) return;

  // Uniformly mixed arcs.  The interval update is made once more at the
  // switch arc, so its interval to the previous arc is replaced by the
  // interval to the next one.
  for (int k2 = C.KMIX; k2 <= NARC; ++k2) {
    DRP = DRN;
    DRN = static_cast<float>(LD(R.RARC(k2 + 1)) - R.RARC(k2));
    const float UEFF = WIND(D, R, C, m, k2);
    const float GQ = static_cast<float>(ONE / (LD(UEFF) * D.HL(L)));
    ADD(R, k2, GQ, WEIGHT(k2, NARC, DRP, DRN), ACC);
  }
}

}  // namespace

void prepare_area_radii(const Deck& D, AreaTab& T) {
  for (int32_t K = 1; K <= NSZTAB; ++K) T.RADIUS(K) = static_cast<float>((LD(K) - 1) * D.DELR);
  for (int32_t n = 1; n <= D.N1636; ++n)
    for (int32_t j = 1; j <= D.NSUB; ++j) {
      T.COSR(n, j) = std::cos(LD(D.SUBANG(n, j)));
      T.SINR(n, j) = std::sin(LD(D.SUBANG(n, j)));
    }
  T.rays = true;
}

void prepare_area_sigmaz(const Deck& D, AreaTab& T, int L) {
  T.KS(L) = D.KLOW;
  T.NB(L) = D.NPDH;
  T.KC(L) = D.ICA(L);
  T.XVA(L) = D.XVA(L);
  for (int32_t K = 1; K <= NSZTAB; ++K) T.SZ(K, L) = ARCSZ(D, L, T.RADIUS(K));
  T.ready(L) = true;
}

void AREA(const Deck& D, const Tables& T, Receptor& R) {
  const int32_t IDIR = R.IDIR;
  ClassArcs C;
  float WF = D.YD;
  for (int L = 1; L <= 6; ++L) {
    if (L == 5) WF = D.YN;
    if (!ANYFRQ(D, L, IDIR)) continue;
    CLSARC(D, T.AT, R, L, C);
    for (int m = 1; m <= 6; ++m) {
      if (!(D.FREQ(L, m, IDIR) > 0)) continue;
      float ACC[2];
      RADIAL(D, R, L, m, C, ACC);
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
