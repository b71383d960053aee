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
//
// Under the fast evaluation (dispersion/fastpath.h) the wind, the decay
// divisors and the Gaussian terms are taken from double precision wherever
// their error bounds settle the stored floats, and an arc without emission
// of either pollutant is left out where it provably adds exactly nothing.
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

// Per stability class: the wind-profile power ZR**UE(L) of each arc's
// emission height and sigma-z of each arc up to the switch arc.  Under the
// extended evaluation the power is kept in extended precision, as inside the
// wind formula; under the fast one in double precision, the extended power
// being worked out only for an arc whose wind the double power cannot settle.
struct ClassArcs {
  float ZR[NARCS + 1];      // the arc's height over the 10 m reference, at least 0.1
  LD ZPOW[NARCS + 1];       // ZR**UE in extended precision, where ZSET says so
  bool ZSET[NARCS + 1];     // ZPOW is worked out
  double ZPOWD[NARCS + 1];  // ZR**UE in double precision (fast evaluation)
  float SZ[NARCS + 1];      // sigma-z (m), up to the switch arc
  int32_t KMIX;             // the arc where sigma-z first reaches HL8, 0 when none does
};

bool same(float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); }

// Sigma-z of stability class L at the arc radius RARC.
float arc_sigmaz(const Deck& D, int L, float RARC, Evaluation ev = Evaluation::EXTENDED,
                 Tally* t = nullptr) {
  const float X = static_cast<float>(LD(D.XVA(L)) + RARC);
  return sigmaz_buoyant(D.NPDH, sigmaz_plain(D.KLOW, D.ICA(L), X, ev, t), NORISE);
}

// The table of class L holds sigma-z for exactly this deck's inputs.
bool sigmaz_tabulated(const Deck& D, const AreaTab& T, int L) {
  return T.ready(L) && T.KS(L) == D.KLOW && T.NB(L) == D.NPDH && T.KC(L) == D.ICA(L) &&
         same(T.XVA(L), D.XVA(L));
}

// Sigma-z at the radius of an arc: from the table when the radius is that of
// a tabulated arc index, else computed.
float sigmaz_at_arc(const Deck& D, const AreaTab& T, int L, bool tabled, float RARC, Evaluation ev,
                    Tally* t) {
  if (tabled) {
    const int32_t K = nearest_arc_index(D, RARC);
    if (K >= 1 && K <= NSZTAB && same(T.RADIUS(K), RARC)) return T.SZ(K, L);
  }
  return arc_sigmaz(D, L, RARC, ev, t);
}

// ZR**UE, the wind-profile power of an arc's emission height, remembered per
// thread: the same heights recur on arc after arc, sector after sector and
// receptor after receptor.  The table is keyed by both operands, so a value
// found is exactly the power that would be computed.
LD profile_power(float ZR, float UE) {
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

// The state of one AREA call: the deck, how its formulas are evaluated and
// the counts of the fast evaluation.
struct Model {
  const Deck& D;  // the run parameters
  Evaluation ev;  // how the stored floats are evaluated
  Tally& t;       // counts of the fast evaluation
};

// Wind-profile powers and sigma-z of stability class L.  SIGMAZ is not
// called beyond the switch arc.
void class_arcs(const Model& M, const AreaTab& T, const Scratch& W, int L, ClassArcs& C) {
  const Deck& D = M.D;
  for (int k = 1; k <= W.NARC; ++k) {
    float ZR = static_cast<float>(LD(ZFAC) * D.FAC * W.QARC(k, 3));
    if (ZR < ZMIN) ZR = ZMIN;
    C.ZR[k] = ZR;
    if (M.ev == Evaluation::EXTENDED) {
      C.ZPOW[k] = profile_power(ZR, D.UE(L));
      C.ZSET[k] = true;
    } else {
      C.ZPOWD[k] = std::pow(double(ZR), double(D.UE(L)));
      C.ZSET[k] = false;
    }
  }
  C.KMIX = 0;
  const bool tabled = sigmaz_tabulated(D, T, L);
  for (int k = 1; k <= W.NARC; ++k) {
    const float SZ = sigmaz_at_arc(D, T, L, tabled, W.RARC(k), M.ev, &M.t);
    C.SZ[k] = SZ;
    if (SZ > 0 && SZ >= D.HL8(L)) {
      C.KMIX = k;
      break;
    }
  }
}

// Wind speed at the arc's emission height, U(m) * ZR**UE(L).  Fast path:
// the double power is off by the double routine's 2**-51 and the product
// by 2**-53; the extended power and product by 2**-60 and 2**-64: less than
// 1.3 * 2**-51 in all, taken as 2**-49.
float wind_at_arc(const Model& M, int L, ClassArcs& C, int m, int k) {
  return evaluate(
      M.ev, M.t,
      [&](double& v, double& rel) {
        v = double(M.D.U(m)) * C.ZPOWD[k];
        rel = ULP2(49);
        return true;
      },
      [&] {
        if (!C.ZSET[k]) {
          C.ZPOW[k] = profile_power(C.ZR[k], M.D.UE(L));
          C.ZSET[k] = true;
        }
        return static_cast<float>(LD(M.D.U(m)) * C.ZPOW[k]);
      });
}

// The decay divisor of both pollutants for arc k under the wind UEFF (0
// when the decay time is 0).
void decay_divisors(const Model& M, Scratch& W, int k, float UEFF) {
  const Deck& D = M.D;
  float TPREV = 0;
  for (int p = 1; p <= 2; ++p) {
    const float T = static_cast<float>(LD(UEFF) * D.TAU(p));
    if (p == 2 && T == TPREV)  // both pollutants decay alike: the same divisor
      W.DECAY(2) = W.DECAY(1);
    else
      W.DECAY(p) = T == 0 ? 0.0f : decay_divisor(M.ev, M.t, W.RARC(k), T);
    TPREV = T;
  }
}

// The Gaussian term of an arc, SQ2PI/2 (e**A1 + e**A2) / (UEFF SZ) with
// A1, A2 = -(HE +- RCEPTZ)**2 / (2 SZ**2).  Fast path: each argument is off
// by at most 4 roundings (2**-51 relative in double, 2**-62 extended), which
// moves its exponential by |A| times as much; the routines add 2**-51 and
// 2**-60, the sum, product and quotient three roundings more: in all less
// than (1.1 |A| + 1.8) * 2**-51 for the larger |A|, taken as
// (|A| + 2) * 2**-49.
float gaussian_term(const Model& M, float HE, float SZ, float UEFF) {
  const float Z = M.D.RCEPTZ;
  return evaluate(
      M.ev, M.t,
      [&](double& v, double& rel) {
        const double SZ2 = double(SZ) * SZ;
        const double UP = double(HE) + Z, DN = double(HE) - Z;
        const double A1 = -(0.5 * (UP * UP) / SZ2);
        const double A2 = -(0.5 * (DN * DN) / SZ2);
        if (!(A1 >= -EXPARG && A2 >= -EXPARG)) return false;
        const double E1 = std::exp(A1);
        const double E2 = DN == UP ? E1 : std::exp(A2);
        v = double(Deck::SQ2PI) * 0.5 * (E1 + E2) / (double(UEFF) * SZ);
        rel = (std::fmax(-A1, -A2) + 2) * ULP2(49);
        return true;
      },
      [&] {
        const LD SZ2 = LD(SZ) * SZ;
        const LD UP = LD(HE) + Z;
        const LD DN = LD(HE) - Z;
        // At ground level (RCEPTZ = 0) the two terms are one and the same.
        const LD EUP = std::exp(-(LD(HALF) * (UP * UP) / SZ2));
        const LD EDN = DN == UP ? EUP : std::exp(-(LD(HALF) * (DN * DN) / SZ2));
        return static_cast<float>(LD(Deck::SQ2PI) * HALF * (EUP + EDN) / (LD(UEFF) * SZ));
      });
}

// Radial weight of arc k: one interval at the two ends, two inside.
float radial_weight(int k, int NARC, float DRP, float DRN) {
  if (k == 1 || k == NARC) return DRP;
  return static_cast<float>(LD(DRP) + DRN);
}

void add_arc(const Scratch& W, int k, float GQ, float WT, float ACC[2]) {
  for (int p = 1; p <= 2; ++p) {
    if (W.DECAY(p) != 0)
      ACC[p - 1] = static_cast<float>(LD(ACC[p - 1]) + LD(GQ) * W.QARC(k, p) * WT / W.DECAY(p));
  }
}

// An arc without emission of either pollutant adds exactly nothing when
// every factor of its terms is finite: the term GQ * 0 * W / DECAY is then a
// zero, and a zero added to the integral leaves it as it was unless the
// integral is -0.  Finite means here: the wind UEFF finite with |UEFF| times
// the Gaussian's SZ (or the mixing height) above 1E-37, so that GQ is finite
// (the exponentials lie in [0, 1] when HE, RCEPTZ and SZ are finite), the
// radius and the weight finite and no decay time NaN, so that no decay
// divisor is NaN.  A deck with a zero wind speed or mixing height fails the
// test and is integrated as written, NaNs and all.
bool adds_nothing(const Deck& D, const Scratch& W, int k, float UEFF, float SPREAD, float HE,
                  float WT, const float ACC[2]) {
  if (!(W.QARC(k, 1) == 0 && W.QARC(k, 2) == 0)) return false;
  for (int p = 0; p < 2; ++p)
    if (ACC[p] == 0 && std::signbit(ACC[p])) return false;
  return std::isfinite(UEFF) && std::isfinite(SPREAD) && std::fabs(double(UEFF) * SPREAD) > 1E-37 &&
         std::isfinite(HE) && std::isfinite(D.RCEPTZ) && std::isfinite(W.RARC(k)) &&
         std::isfinite(WT) && !std::isnan(D.TAU(1)) && !std::isnan(D.TAU(2));
}

// What to do with arc k: integrate it; leave it out (the fast evaluation);
// or, under the checked evaluation, integrate it and count it when it did
// change the integral after all.
enum class ArcUse : int32_t { INTEGRATE, LEAVE_OUT, INTEGRATE_AND_CHECK };
ArcUse use_of_arc(const Model& M, const Scratch& W, int k, float UEFF, float SPREAD, float HE,
                  float WT, const float ACC[2]) {
  if (M.ev == Evaluation::EXTENDED || !adds_nothing(M.D, W, k, UEFF, SPREAD, HE, WT, ACC))
    return ArcUse::INTEGRATE;
  return M.ev == Evaluation::FAST ? ArcUse::LEAVE_OUT : ArcUse::INTEGRATE_AND_CHECK;
}

// Integrates arc k with the term GQ (worked out by `gq` once the decay
// divisors are set), checking the integral's bits when asked to.
template <class GQ>
void integrate_arc(const Model& M, Scratch& W, int k, float UEFF, float WT, ArcUse use, GQ&& gq,
                   float ACC[2]) {
  const float ACC0[2] = {ACC[0], ACC[1]};
  decay_divisors(M, W, k, UEFF);
  add_arc(W, k, gq(), WT, ACC);
  if (use == ArcUse::INTEGRATE_AND_CHECK && !(same(ACC0[0], ACC[0]) && same(ACC0[1], ACC[1])))
    ++M.t.differ;
}

// The radial integral of stability class L and wind-speed class m, ACC(p).
void radial_integral(const Model& M, Scratch& W, int L, int m, ClassArcs& C, float ACC[2]) {
  const Deck& D = M.D;
  const int32_t NARC = W.NARC;
  ACC[0] = ACC[1] = 0;
  float DRP = 0;
  float DRN = static_cast<float>(LD(W.RARC(2)) - W.RARC(1));

  // Gaussian arcs, until the plume fills the mixed layer.
  for (int k = 1; k <= NARC; ++k) {
    DRP = DRN;
    DRN = static_cast<float>(LD(W.RARC(k + 1)) - W.RARC(k));
    if (k == C.KMIX) break;
    const float SZ = C.SZ[k];
    if (SZ <= 0) continue;
    const float HE = static_cast<float>(LD(D.HFAC(m)) * W.QARC(k, 3));
    const float WT = radial_weight(k, NARC, DRP, DRN);
    const float UEFF = wind_at_arc(M, L, C, m, k);
    const ArcUse use = use_of_arc(M, W, k, UEFF, SZ, HE, WT, ACC);
    if (use == ArcUse::LEAVE_OUT) continue;
    integrate_arc(
        M, W, k, UEFF, WT, use, [&] { return gaussian_term(M, HE, SZ, UEFF); }, ACC);
  }
  if (C.KMIX == 0) return;

  // Uniformly mixed arcs.  The interval update is made once more at the
  // switch arc, so its interval to the previous arc is replaced by the
  // interval to the next one.
  for (int k2 = C.KMIX; k2 <= NARC; ++k2) {
    DRP = DRN;
    DRN = static_cast<float>(LD(W.RARC(k2 + 1)) - W.RARC(k2));
    const float WT = radial_weight(k2, NARC, DRP, DRN);
    const float UEFF = wind_at_arc(M, L, C, m, k2);
    const ArcUse use = use_of_arc(M, W, k2, UEFF, D.HL(L), 0.0f, WT, ACC);
    if (use == ArcUse::LEAVE_OUT) continue;
    integrate_arc(
        M, W, k2, UEFF, WT, use, [&] { return static_cast<float>(ONE / (LD(UEFF) * D.HL(L))); },
        ACC);
  }
}

}  // namespace

void prepare_area_radii(const Deck& D, AreaTab& T) {
  for (int32_t K = 1; K <= NSZTAB; ++K) T.RADIUS(K) = arc_radius(D, K);
  for (int32_t n = 1; n <= D.N1636; ++n)
    for (int32_t j = 1; j <= D.NSUB; ++j) {
      T.COSR(n, j) = std::cos(LD(D.SUBANG(n, j)));
      T.SINR(n, j) = std::sin(LD(D.SUBANG(n, j)));
    }
  T.rays = true;
}

void prepare_area_sigmaz(const Deck& D, AreaTab& T, int L, Evaluation ev, EvalCounts* counts) {
  T.KS(L) = D.KLOW;
  T.NB(L) = D.NPDH;
  T.KC(L) = D.ICA(L);
  T.XVA(L) = D.XVA(L);
  Tally tally;
  for (int32_t K = 1; K <= NSZTAB; ++K) T.SZ(K, L) = arc_sigmaz(D, L, T.RADIUS(K), ev, &tally);
  if (counts) counts->add(tally);
  T.ready(L) = true;
}

void AREA(const Deck& D, const AreaTables& T, Receptor& R, Scratch& W) {
  const int32_t IDIR = W.IDIR;
  Tally tally;
  const Model M{D, T.EVAL, tally};
  ClassArcs C;
  float WF = D.YD;
  for (int L = 1; L <= 6; ++L) {
    if (L == 5) WF = D.YN;
    if (!any_frequency(D, L, IDIR)) continue;
    class_arcs(M, T.AT, W, L, C);
    for (int m = 1; m <= 6; ++m) {
      if (!(D.FREQ(L, m, IDIR) > 0)) continue;
      float ACC[2];
      radial_integral(M, W, L, m, C, ACC);
      const float FF = static_cast<float>(LD(Deck::UGFAC) * WF * D.FREQ(L, m, IDIR));
      for (int p = 1; p <= 2; ++p) {
        const float V = static_cast<float>(LD(FF) * ACC[p - 1]);
        R.ROSEA(IDIR, p) = static_cast<float>(LD(R.ROSEA(IDIR, p)) + V);
        R.STABA(p, L) = static_cast<float>(LD(R.STABA(p, L)) + V);
        R.CONA(p) = static_cast<float>(LD(R.CONA(p)) + V);
      }
    }
  }
  if (T.COUNTS) T.COUNTS->add(tally);
}

}  // namespace zeb
