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
#include <memory>
#include <new>

#include "area/area.h"
#include "dispersion/dispersion.h"
#include "dispersion/settle_many.h"
#include "dispersion/vexp.h"
#include "dispersion/vexp4.h"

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

// ZR**UE, the wind-profile power of an arc's emission height, remembered per
// thread: the same heights recur on arc after arc, sector after sector and
// receptor after receptor.  The table is keyed by both operands, so a value
// found is exactly the power that would be computed: in extended precision
// (powl), or in double precision (pow) for the fast evaluation.
struct PowerEntry {
  uint32_t zr = 0, ue = 0;
  bool used = false;  // the key is set
  bool set = false, dset = false;
  LD value = 0;
  double dvalue = 0;
};

constexpr uint32_t POWER_SLOTS = 2048;

// This thread's table, looked up once per AREA call: in the Python
// module's position-independent code every access to a thread's own
// variable is a call into the dynamic loader.  Each thread makes its table
// on its first call: a table in the thread's own storage would be cleared
// by the thread that starts it, the run's thread, once for every worker of
// the crew before any of them computes.  Without memory for it the powers
// are computed each time (null), the same values.
PowerEntry* power_table() {
  thread_local std::unique_ptr<PowerEntry[]> table;
  if (!table) table.reset(new (std::nothrow) PowerEntry[POWER_SLOTS]);
  return table.get();
}

// The entry of ZR and UE, emptied first if it held another key.
PowerEntry& profile_power(PowerEntry* table, float ZR, float UE) {
  const uint32_t zr = std::bit_cast<uint32_t>(ZR), ue = std::bit_cast<uint32_t>(UE);
  PowerEntry& e = table[((zr ^ (ue * 0x9E3779B9u)) * 0x85EBCA6Bu) >> 21];
  if (!(e.used && e.zr == zr && e.ue == ue)) {
    e.zr = zr;
    e.ue = ue;
    e.used = true;
    e.set = e.dset = false;
  }
  return e;
}

LD profile_power_extended(PowerEntry* table, float ZR, float UE) {
  if (table == nullptr) return std::pow(LD(ZR), LD(UE));
  PowerEntry& e = profile_power(table, ZR, UE);
  if (!e.set) {
    e.value = std::pow(LD(ZR), LD(UE));
    e.set = true;
  }
  return e.value;
}

double profile_power_double(PowerEntry* table, float ZR, float UE) {
  if (table == nullptr) return std::pow(double(ZR), double(UE));
  PowerEntry& e = profile_power(table, ZR, UE);
  if (!e.dset) {
    e.dvalue = std::pow(double(ZR), double(UE));
    e.dset = true;
  }
  return e.dvalue;
}

// The state of one AREA call: the deck, how its formulas are evaluated and
// the counts of the fast evaluation.
struct Model {
  const Deck& D;       // the run parameters
  Evaluation ev;       // how the stored floats are evaluated
  Tally& t;            // counts of the fast evaluation
  PowerEntry* powers;  // this thread's wind-profile powers (null: none)
  bool wide;           // four at a time (AVX2 and FMA), else one at a time
  bool pairs;          // both pollutants' sums side by side (SSE2), else one by one
};

// What the arcs of a sector give every stability class alike: the height
// over the 10 m reference of each arc, and the index of the tabulated
// radius it has (0 for none).
struct SectorArcs {
  float ZR[NARCS + 1];    // the arc's height over the 10 m reference, at least 0.1
  int32_t KT[NARCS + 1];  // the arc index whose tabulated radius is the arc's, or 0
};

void sector_arcs(const Model& M, const AreaTab& T, const Scratch& W, SectorArcs& S) {
  const Deck& D = M.D;
  bool tables = false;
  for (int L = 1; L <= 6; ++L) tables = tables || T.ready(L);
  for (int k = 1; k <= W.NARC; ++k) {
    // Fast path: ZFAC FAC is exact in double as in extended (two floats),
    // the product with the height rounded once in either (2**-53, 2**-64):
    // within 2**-52 relative, taken as 2**-51.
    const float Q3 = W.QARC(k, 3);
    float ZR = evaluate(
        M.ev, M.t,
        [&](double& v, double& rel) {
          v = double(ZFAC) * D.FAC * Q3;
          rel = ULP2(51);
          return true;
        },
        [&] { return static_cast<float>(LD(ZFAC) * D.FAC * Q3); });
    if (ZR < ZMIN) ZR = ZMIN;
    S.ZR[k] = ZR;
    S.KT[k] = 0;
    if (tables) {
      const float RARC = W.RARC(k);
      const int32_t K = nearest_arc_index(D, RARC);
      if (K >= 1 && K <= NSZTAB && same(T.RADIUS(K), RARC)) S.KT[k] = K;
    }
  }
}

// Wind-profile powers and sigma-z of stability class L.  SIGMAZ is not
// called beyond the switch arc.
void class_arcs(const Model& M, const AreaTab& T, const Scratch& W, const SectorArcs& S, int L,
                ClassArcs& C) {
  const Deck& D = M.D;
  for (int k = 1; k <= W.NARC; ++k) {
    const float ZR = S.ZR[k];
    C.ZR[k] = ZR;
    if (M.ev == Evaluation::EXTENDED) {
      C.ZPOW[k] = profile_power_extended(M.powers, ZR, D.UE(L));
      C.ZSET[k] = true;
    } else {
      C.ZPOWD[k] = profile_power_double(M.powers, ZR, D.UE(L));
      C.ZSET[k] = false;
    }
  }
  C.KMIX = 0;
  const bool tabled = sigmaz_tabulated(D, T, L);
  for (int k = 1; k <= W.NARC; ++k) {
    // Sigma-z at the radius of an arc: from the table when the radius is
    // that of a tabulated arc index, else computed.
    const float SZ =
        tabled && S.KT[k] != 0 ? T.SZ(S.KT[k], L) : arc_sigmaz(D, L, W.RARC(k), M.ev, &M.t);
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
          C.ZPOW[k] = profile_power_extended(M.powers, C.ZR[k], M.D.UE(L));
          C.ZSET[k] = true;
        }
        return static_cast<float>(LD(M.D.U(m)) * C.ZPOW[k]);
      });
}

// The Gaussian term of an arc as written, in extended precision (out of
// line, as every extended fallback here: it is rarely taken, and inlined it
// would crowd the fast path's registers).
[[gnu::noinline]] float gaussian_exact(const Model& M, float HE, float SZ, float UEFF) {
  const float Z = M.D.RCEPTZ;
  const LD SZ2 = LD(SZ) * SZ;
  const LD UP = LD(HE) + Z;
  const LD DN = LD(HE) - Z;
  // At ground level (RCEPTZ = 0) the two terms are one and the same.
  const LD EUP = std::exp(-(LD(HALF) * (UP * UP) / SZ2));
  const LD EDN = DN == UP ? EUP : std::exp(-(LD(HALF) * (DN * DN) / SZ2));
  return static_cast<float>(LD(Deck::SQ2PI) * HALF * (EUP + EDN) / (LD(UEFF) * SZ));
}

// The term of a uniformly mixed arc as written.
[[gnu::noinline]] float mixed_exact(float UEFF, float HL) {
  return static_cast<float>(ONE / (LD(UEFF) * HL));
}

// The Gaussian term of an arc, SQ2PI/2 (e**A1 + e**A2) / (UEFF SZ) with
// A1, A2 = -(HE +- RCEPTZ)**2 / (2 SZ**2), the double exponentials E1, E2
// of the double arguments given (reflection_args).  Fast path: each argument
// is off by at most 4 roundings (2**-51 relative in double, 2**-62
// extended), which moves its exponential by |A| times as much; the routines
// add 2**-51 and 2**-60, the sum, product and quotient three roundings
// more: in all less than (1.1 |A| + 1.8) * 2**-51 for the larger |A|, taken
// as (|A| + 2) * 2**-49.
float gaussian_term(const Model& M, float HE, float SZ, float UEFF, const Reflection& A, double E1,
                    double E2) {
  return evaluate(
      M.ev, M.t,
      [&](double& v, double& rel) {
        if (!A.usable) return false;
        v = double(Deck::SQ2PI) * 0.5 * (E1 + (A.same ? E1 : E2)) / (double(UEFF) * SZ);
        rel = (A.largest + 2) * ULP2(49);
        return true;
      },
      [&] { return gaussian_exact(M, HE, SZ, UEFF); });
}

// The term of a uniformly mixed arc, 1 / (UEFF HL).  Fast path: the product
// of two floats is exact in double as in extended, the quotient rounded once
// (2**-53, 2**-64): within 2**-52 relative, taken as 2**-51.
float mixed_term(const Model& M, float UEFF, float HL) {
  return evaluate(
      M.ev, M.t,
      [&](double& v, double& rel) {
        v = 1.0 / (double(UEFF) * HL);
        rel = ULP2(51);
        return true;
      },
      [&] { return mixed_exact(UEFF, HL); });
}

// ACC + GQ Q WT / DECAY as written.
[[gnu::noinline]] float sum_exact(float ACC, float GQ, float Q, float WT, float DEC) {
  return static_cast<float>(LD(ACC) + LD(GQ) * Q * WT / DEC);
}

// The arcs the fast evaluation leaves out before any of their terms is
// worked out (empty_arc), in the order of the arcs: what each needs to be
// integrated after all, and how many integrated arcs come before it.
struct LeftOut {
  int32_t n = 0;
  int32_t BEFORE[NARCS];
  int32_t K[NARCS];
  bool GAUSS[NARCS];
  float R[NARCS], HE[NARCS], SPREAD[NARCS], WT[NARCS], UEFF[NARCS + 3];
  float Q3[NARCS];       // the arc's emission height (m)
  double ZP[NARCS + 3];  // the wind-profile power of that height (fast evaluation)
};

// The arcs of one class pair, as far as they do not depend on the integral
// so far, one entry per arc that is integrated (in the order of the arcs).
// The number of bits set in four (the baseline processor has no instruction
// for it).
constexpr int POP4[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// The arrays the four-wide terms (arc_terms4) read and write have room for
// three entries more, so that the last group of four needs no copy.
constexpr int NPAD = NARCS + 3;
struct PairArcs {
  int32_t n = 0;          // entries
  int32_t K[NARCS];       // the arc
  bool GAUSS[NARCS];      // a Gaussian arc (else uniformly mixed)
  float R[NPAD];          // the arc radius (m)
  float HE[NPAD];         // the emission height (m), 0 on a mixed arc
  float SPREAD[NPAD];     // sigma-z, or the mixing height on a mixed arc (m)
  float WT[NPAD];         // the radial weight
  float Q[2][NPAD];       // the arc's emission of each pollutant, QARC(k, p)
  float Q3[NPAD];         // the arc's emission height (m), QARC(k, 3)
  double ZP[NPAD];        // the wind-profile power of that height (fast evaluation)
  int32_t NG = 0;         // the Gaussian entries, 0 to NG - 1
  bool CLASS = false;     // the entries of the stability class are in place
  float UEFF[NPAD];       // the wind at the emission height (m/s)
  float T[2][NPAD];       // the wind times the decay time of each pollutant
  float DEC[2][NPAD];     // the decay divisors, 0 for none
  float GQ[NPAD];         // the Gaussian or mixed term
  double TERM[NPAD][2];   // the double term GQ QARC WT / DECAY of both pollutants, -0 for none
  int32_t NUSED;          // the sums with a decay divisor (not 0) of both pollutants
  Reflection A[NARCS];    // the Gaussian exponents in double
  double X[4 * NARCS];    // the exponential arguments: R/T of both pollutants, A1, A2
  double E[4 * NARCS];    // and their exponentials
  double V[NARCS];        // the double terms GQ
  double REL[3 * NARCS];  // the bounds of the decay divisors and of the terms
  float OUT[3 * NARCS];   // their floats
  uint8_t OK[3 * NARCS];  // and whether the bound settles them
  LeftOut OUT_ARCS;       // the arcs left out before their terms (fast evaluation)
};

// An arc without emission of either pollutant adds exactly nothing when
// every factor of its terms is finite: the term GQ * 0 * W / DECAY is then a
// zero, and a zero added to the integral leaves it as it was unless the
// integral is -0.  Finite means here: the wind UEFF finite with |UEFF| times
// the Gaussian's SZ (or the mixing height) above 1E-37, so that GQ is finite
// (the exponentials lie in [0, 1] when HE, RCEPTZ and SZ are finite), the
// radius and the weight finite and no decay time NaN, so that no decay
// divisor is NaN.  A deck with a zero wind speed or mixing height fails the
// test and is integrated as written, NaNs and all.
// Entry i of P is the arc; its height is 0 and its spread the mixing height
// on a mixed arc.
// The part of the test that does not depend on the integral so far: the arc
// has no emission and every factor of its terms is finite.
// What the deck itself must give: a finite receptor height and no decay
// time NaN.
bool finite_deck_factors(const Deck& D) {
  return std::isfinite(D.RCEPTZ) && !std::isnan(D.TAU(1)) && !std::isnan(D.TAU(2));
}

// And the arc, entry i of P (finite_deck_factors holding).
inline bool finite_arc_factors(const Scratch& W, const PairArcs& P, int i) {
  const int32_t k = P.K[i];
  const float UEFF = P.UEFF[i], SPREAD = P.SPREAD[i], HE = P.HE[i], WT = P.WT[i];
  // The five tests are all made, without a branch between them.
  const int finite = int(std::isfinite(UEFF)) & int(std::isfinite(SPREAD)) &
                     int(std::isfinite(HE)) & int(std::isfinite(W.RARC(k))) &
                     int(std::isfinite(WT));
  return finite != 0 && std::fabs(double(UEFF) * SPREAD) > 1E-37;
}

bool finite_factors(const Deck& D, const Scratch& W, const PairArcs& P, int i) {
  return finite_deck_factors(D) && finite_arc_factors(W, P, i);
}

inline bool empty_arc(const Deck& D, const Scratch& W, const PairArcs& P, int i) {
  const int32_t k = P.K[i];
  return W.QARC(k, 1) == 0 && W.QARC(k, 2) == 0 && finite_factors(D, W, P, i);
}

// Neither integral is -0.
bool no_negative_zero(const float ACC[2]) {
  for (int p = 0; p < 2; ++p)
    if (ACC[p] == 0 && std::signbit(ACC[p])) return false;
  return true;
}

bool adds_nothing(const Deck& D, const Scratch& W, const PairArcs& P, int i, const float ACC[2]) {
  return empty_arc(D, W, P, i) && no_negative_zero(ACC);
}

// What to do with the arc of entry i: integrate it; leave it out (the fast evaluation);
// or, under the checked evaluation, integrate it and count it when it did
// change the integral after all.
enum class ArcUse : int32_t { INTEGRATE, LEAVE_OUT, INTEGRATE_AND_CHECK };
ArcUse use_of_arc(const Model& M, const Scratch& W, const PairArcs& P, int i, const float ACC[2]) {
  if (M.ev == Evaluation::EXTENDED || !adds_nothing(M.D, W, P, i, ACC)) return ArcUse::INTEGRATE;
  return M.ev == Evaluation::FAST ? ArcUse::LEAVE_OUT : ArcUse::INTEGRATE_AND_CHECK;
}

// Arc j of the left-out ones integrated as written, in extended precision:
// the sum of the integral so far and a zero term, which changes the
// integral only where it is -0.  Every value is the one the fast
// evaluation settles, by the bounds of the formulas below.
[[gnu::noinline]] void integrate_left_out(const Model& M, Scratch& W, int L, const LeftOut& O,
                                          int j, float& ACC1, float& ACC2) {
  const Deck& D = M.D;
  const float UEFF = O.UEFF[j], R = O.R[j], WT = O.WT[j];
  const int32_t k = O.K[j];
  float DEC[2];
  for (int p = 0; p < 2; ++p) {
    const float T = UEFF * D.TAU(p + 1);  // one float operation
    DEC[p] = T == 0 ? 0.0f : decay_exact(R, T);
  }
  const float GQ =
      O.GAUSS[j] ? gaussian_exact(M, O.HE[j], O.SPREAD[j], UEFF) : mixed_exact(UEFF, D.HL(L));
  W.DECAY(1) = DEC[0];
  W.DECAY(2) = DEC[1];
  if (DEC[0] != 0) ACC1 = sum_exact(ACC1, GQ, W.QARC(k, 1), WT, DEC[0]);
  if (DEC[1] != 0) ACC2 = sum_exact(ACC2, GQ, W.QARC(k, 2), WT, DEC[1]);
  ++M.t.fallback;
}

// The decay divisors, the terms and the double terms of the sums of every
// entry of P (entries 0 to NG - 1 Gaussian) one formula at a time, every
// exponential of the fast evaluation in one batch (dispersion/vexp.h): the
// scalar path of arc_terms4.
void pair_terms(const Model& M, const Scratch& W, int L, PairArcs& P, int32_t NG) {
  const Deck& D = M.D;
  const int32_t n = P.n;
  const bool fast = M.ev != Evaluation::EXTENDED;
  P.NUSED = 0;
  for (int p = 0; p < 2; ++p)
    for (int i = 0; i < n; ++i) P.T[p][i] = P.UEFF[i] * D.TAU(p + 1);  // one float operation

  // The exponentials of A1 follow the decay exponentials, those of A2 come
  // after them; a receptor at ground level has A2 = A1 (A.same, or a NaN
  // exponent, which the fast path does not use), and the A2 entries are
  // those of A1.
  const double* E1S = P.E + 2 * n;
  const double* E2S = E1S;
  if (fast && n > 0) {
    double* X = P.X;
    for (int i = 0; i < n; ++i) X[i] = double(P.R[i]) / P.T[0][i];
    for (int i = 0; i < n; ++i) X[n + i] = double(P.R[i]) / P.T[1][i];
    const bool ground = D.RCEPTZ == 0;
    for (int i = 0; i < NG; ++i) {
      P.A[i] = reflection_args(P.HE[i], D.RCEPTZ, P.SPREAD[i]);
      X[2 * n + i] = P.A[i].A1;
      if (!ground) X[2 * n + NG + i] = P.A[i].A2;
    }
    if (!ground) E2S = E1S + NG;
    exp_many(X, P.E, 2 * n + (ground ? 1 : 2) * NG);
  }

  // Under the fast evaluation the double decay divisors and terms of every
  // arc are settled together (dispersion/settle_many.h), with the formulas
  // and bounds of decay_divisor_of, gaussian_term and mixed_term; a bound
  // that does not apply is a NaN, which settles nothing.
  const bool batch = M.ev == Evaluation::FAST && n > 0;
  if (batch) {
    for (int i = 0; i < 2 * n; ++i) {
      const double a = std::fabs(P.X[i]);
      P.REL[i] = a <= EXPARG ? (a + 4) * ULP2(51) : NAN;
    }
    for (int i = 0; i < n; ++i) {
      if (P.GAUSS[i]) {
        const Reflection& A = P.A[i];
        const double E1 = E1S[i], E2 = E2S[i];
        P.V[i] = double(Deck::SQ2PI) * 0.5 * (E1 + (A.same ? E1 : E2)) /
                 (double(P.UEFF[i]) * P.SPREAD[i]);
        P.REL[2 * n + i] = A.usable ? (A.largest + 2) * ULP2(49) : NAN;
      } else {
        P.V[i] = 1.0 / (double(P.UEFF[i]) * D.HL(L));
        P.REL[2 * n + i] = ULP2(51);
      }
    }
    settle_many(P.E, P.REL, P.OUT, P.OK, 2 * n);
    settle_many(P.V, P.REL + 2 * n, P.OUT + 2 * n, P.OK + 2 * n, n);
  }

  // The decay divisors of both pollutants (0 when the decay time is 0), the
  // arc's term and the double terms of the sums.
  for (int i = 0; i < n; ++i) {
    const int32_t k = P.K[i];
    for (int p = 0; p < 2; ++p) {
      const float T = P.T[p][i];
      float& DEC = P.DEC[p][i];
      if (p == 1 && T == P.T[0][i]) {  // both pollutants decay alike: the same divisor
        DEC = P.DEC[0][i];
      } else if (T == 0) {
        DEC = 0.0f;
      } else if (batch) {
        if (P.OK[p * n + i]) {
          DEC = P.OUT[p * n + i];
          ++M.t.settled;
        } else {
          DEC = decay_exact(P.R[i], T);
          ++M.t.fallback;
        }
      } else if (fast) {
        DEC = decay_divisor_of(M.ev, M.t, P.R[i], T, P.X[p * n + i], P.E[p * n + i]);
      } else {
        DEC = decay_divisor(M.ev, M.t, P.R[i], T);
      }
    }
    float GQ;
    if (batch && P.OK[2 * n + i]) {
      GQ = P.OUT[2 * n + i];
      ++M.t.settled;
    } else if (batch) {
      GQ = P.GAUSS[i] ? gaussian_exact(M, P.HE[i], P.SPREAD[i], P.UEFF[i])
                      : mixed_exact(P.UEFF[i], D.HL(L));
      ++M.t.fallback;
    } else {
      GQ = P.GAUSS[i] ? gaussian_term(M, P.HE[i], P.SPREAD[i], P.UEFF[i], P.A[i], E1S[i], E2S[i])
                      : mixed_term(M, P.UEFF[i], D.HL(L));
    }
    P.GQ[i] = GQ;
    if (fast)
      for (int p = 0; p < 2; ++p)
        P.TERM[i][p] =
            P.DEC[p][i] != 0 ? double(GQ) * W.QARC(k, p + 1) * P.WT[i] / P.DEC[p][i] : -0.0;
    P.NUSED += int(P.DEC[0][i] != 0) + int(P.DEC[1][i] != 0);
  }
}

#ifdef ZEB_VEXP4
// The decay divisors, the terms and the double terms of the sums of every
// entry of P (entries 0 to NG - 1 Gaussian, the rest uniformly mixed), four
// entries at a time: what radial_integral's batch works out with
// exp_many and settle_many, by the same double formulas and the same bounds,
// lane by lane, kept in registers from the wind to the terms.
//
//  - T = UEFF TAU(p): the product of two floats is exact in double, and
//    its one rounding to float is the float product itself.
//  - The decay divisor e**(R/T): R/T and its exponential as in
//    decay_divisor_of (dispersion/fastpath.h), bound (|R/T| + 4) 2**-51;
//    a divisor is 0 where T is 0, and that of pollutant 2 is that of
//    pollutant 1 where both T are the same float.
//  - The Gaussian term: the exponents as in reflection_args, the term and
//    its bound (largest |A| + 2) 2**-49 as in gaussian_term; the mixed term
//    1 / (UEFF HL) within 2**-51 as in mixed_term.
//  - The double term GQ QARC WT / DECAY from the stored floats, as the sums
//    take it (0 where the divisor is 0).
// A lane whose bound does not settle its float is worked out as written,
// in extended precision; under the checked evaluation every settled float
// is compared with the extended one as well, and the extended one kept.
__attribute__((target("avx2,fma"))) void arc_terms4(const Model& M, int L, PairArcs& P,
                                                    int32_t NG) {
  using namespace vec4;
  const Deck& D = M.D;
  const bool checked = M.ev == Evaluation::CHECKED;
  const int32_t n = P.n;
  // Harmless values in the lanes beyond the last entry: their results are
  // not used.
  for (int32_t i = n; i < n + 3; ++i) {
    P.R[i] = 0;
    P.UEFF[i] = 1;
    P.HE[i] = 0;
    P.SPREAD[i] = 1;
    P.WT[i] = 0;
    P.Q[0][i] = P.Q[1][i] = 0;
  }
  const __m256d TAU1 = _mm256_set1_pd(D.TAU(1)), TAU2 = _mm256_set1_pd(D.TAU(2));
  const __m256d Z = _mm256_set1_pd(D.RCEPTZ);
  const bool ground = D.RCEPTZ == 0;
  const __m256d SIGN = _mm256_set1_pd(-0.0);
  const __m256d HALFD = _mm256_set1_pd(0.5);
  const __m256d EXPMAX = _mm256_set1_pd(EXPARG), EXPMIN = _mm256_set1_pd(-EXPARG);
  const __m256d FOUR = _mm256_set1_pd(4.0), TWO = _mm256_set1_pd(2.0);
  const __m256d B51 = _mm256_set1_pd(ULP2(51)), B49 = _mm256_set1_pd(ULP2(49));
  const __m256d GFAC = _mm256_set1_pd(double(Deck::SQ2PI) * 0.5);
  const __m256d HLD = _mm256_set1_pd(D.HL(L));
  const __m256d ONED = _mm256_set1_pd(1.0);
  const __m128 ZEROF = _mm_setzero_ps();
  int64_t settled = 0, fallback = 0, differ = 0;
  int32_t nused = 0;
  for (int32_t i = 0; i < n; i += 4) {
    const int lanes = n - i >= 4 ? 15 : (1 << (n - i)) - 1;
    const __m128 uf = _mm_loadu_ps(P.UEFF + i);
    const __m256d u = _mm256_cvtps_pd(uf);
    const __m128 t0f = _mm256_cvtpd_ps(_mm256_mul_pd(u, TAU1));
    const __m128 t1f = _mm256_cvtpd_ps(_mm256_mul_pd(u, TAU2));
    _mm_storeu_ps(P.T[0] + i, t0f);
    _mm_storeu_ps(P.T[1] + i, t1f);
    const __m256d r = _mm256_cvtps_pd(_mm_loadu_ps(P.R + i));

    // The decay divisors.
    const __m128 zero0 = _mm_cmpeq_ps(t0f, ZEROF), zero1 = _mm_cmpeq_ps(t1f, ZEROF);
    const int alike = _mm_movemask_ps(_mm_cmpeq_ps(t1f, t0f)) & lanes;
    const int need0 = ~_mm_movemask_ps(zero0) & lanes;
    const int need1 = ~_mm_movemask_ps(zero1) & ~alike & lanes;
    const __m256d x0 = _mm256_div_pd(r, _mm256_cvtps_pd(t0f));
    const __m256d x1 = _mm256_div_pd(r, _mm256_cvtps_pd(t1f));
    const __m256d a0 = abs4(x0), a1 = abs4(x1);
    __m128 d0, d1;
    const int ok0 = settle4(exp4(x0), _mm256_mul_pd(_mm256_add_pd(a0, FOUR), B51), d0) &
                    _mm256_movemask_pd(_mm256_cmp_pd(a0, EXPMAX, _CMP_LE_OQ)) & need0;
    const int ok1 = settle4(exp4(x1), _mm256_mul_pd(_mm256_add_pd(a1, FOUR), B51), d1) &
                    _mm256_movemask_pd(_mm256_cmp_pd(a1, EXPMAX, _CMP_LE_OQ)) & need1;
    _mm_storeu_ps(P.DEC[0] + i, _mm_andnot_ps(zero0, d0));
    _mm_storeu_ps(P.DEC[1] + i, _mm_andnot_ps(zero1, d1));
    settled += POP4[ok0] + POP4[ok1];
    const int fix0 = need0 & ~ok0, fix1 = need1 & ~ok1;
    if (((fix0 | fix1) != 0) | checked) {
      for (int l = 0; l < 4; ++l)
        for (int p = 0; p < 2; ++p) {
          if (!((p == 0 ? need0 : need1) >> l & 1)) continue;
          const float w = decay_exact(P.R[i + l], P.T[p][i + l]);
          if ((p == 0 ? fix0 : fix1) >> l & 1)
            ++fallback;
          else if (!same(w, P.DEC[p][i + l]))
            ++differ;
          P.DEC[p][i + l] = w;
        }
    }
    if (alike != 0)
      for (int l = 0; l < 4; ++l)
        if (alike >> l & 1) P.DEC[1][i + l] = P.DEC[0][i + l];

    // The Gaussian or mixed terms.
    const int gauss = i >= NG ? 0 : (NG - i >= 4 ? 15 : (1 << (NG - i)) - 1);
    __m256d V, REL;
    int usable = 0;
    if (gauss != 0) {
      const __m256d H = _mm256_cvtps_pd(_mm_loadu_ps(P.HE + i));
      const __m256d S = _mm256_cvtps_pd(_mm_loadu_ps(P.SPREAD + i));
      const __m256d S2 = _mm256_mul_pd(S, S);
      const __m256d UP = _mm256_add_pd(H, Z), DN = _mm256_sub_pd(H, Z);
      const __m256d A1 =
          _mm256_xor_pd(_mm256_div_pd(_mm256_mul_pd(HALFD, _mm256_mul_pd(UP, UP)), S2), SIGN);
      const __m256d A2 =
          _mm256_xor_pd(_mm256_div_pd(_mm256_mul_pd(HALFD, _mm256_mul_pd(DN, DN)), S2), SIGN);
      const __m256d alike2 = _mm256_cmp_pd(DN, UP, _CMP_EQ_OQ);
      usable = _mm256_movemask_pd(_mm256_and_pd(_mm256_cmp_pd(A1, EXPMIN, _CMP_GE_OQ),
                                                _mm256_cmp_pd(A2, EXPMIN, _CMP_GE_OQ)));
      const __m256d largest = _mm256_max_pd(_mm256_xor_pd(A1, SIGN), _mm256_xor_pd(A2, SIGN));
      const __m256d E1 = exp4(A1);
      const __m256d E2 = ground ? E1 : _mm256_blendv_pd(exp4(A2), E1, alike2);
      V = _mm256_div_pd(_mm256_mul_pd(GFAC, _mm256_add_pd(E1, E2)), _mm256_mul_pd(u, S));
      REL = _mm256_mul_pd(_mm256_add_pd(largest, TWO), B49);
    }
    if (gauss != 15) {
      const __m256d VM = _mm256_div_pd(ONED, _mm256_mul_pd(u, HLD));
      if (gauss == 0) {
        V = VM;
        REL = B51;
      } else {
        const __m256d G = _mm256_castsi256_pd(
            _mm256_cmpgt_epi64(_mm256_set1_epi64x(NG - i), _mm256_setr_epi64x(0, 1, 2, 3)));
        V = _mm256_blendv_pd(VM, V, G);
        REL = _mm256_blendv_pd(B51, REL, G);
      }
    }
    __m128 g;
    const int okg = settle4(V, REL, g) & (usable | ~gauss) & lanes;
    _mm_storeu_ps(P.GQ + i, g);
    settled += POP4[okg];
    const int fixg = lanes & ~okg;
    if ((fixg != 0) | checked) {
      for (int l = 0; l < 4; ++l) {
        if (!(lanes >> l & 1)) continue;
        const int j = i + l;
        const float w = gauss >> l & 1 ? gaussian_exact(M, P.HE[j], P.SPREAD[j], P.UEFF[j])
                                       : mixed_exact(P.UEFF[j], D.HL(L));
        if (fixg >> l & 1)
          ++fallback;
        else if (!same(w, P.GQ[j]))
          ++differ;
        P.GQ[j] = w;
      }
    }

    // The double terms of the sums, -0 where there is no divisor (a sum of
    // -0 leaves every float as it is), the two pollutants of an entry side
    // by side.
    const __m256d gd = _mm256_cvtps_pd(_mm_loadu_ps(P.GQ + i));
    const __m256d wd = _mm256_cvtps_pd(_mm_loadu_ps(P.WT + i));
    __m256d t[2];
    int used[2];
    for (int p = 0; p < 2; ++p) {
      const __m256d dec = _mm256_cvtps_pd(_mm_loadu_ps(P.DEC[p] + i));
      const __m256d q = _mm256_cvtps_pd(_mm_loadu_ps(P.Q[p] + i));
      const __m256d v = _mm256_div_pd(_mm256_mul_pd(_mm256_mul_pd(gd, q), wd), dec);
      const __m256d nz = _mm256_cmp_pd(dec, _mm256_setzero_pd(), _CMP_NEQ_UQ);
      t[p] = _mm256_blendv_pd(_mm256_set1_pd(-0.0), v, nz);
      used[p] = _mm256_movemask_pd(nz);
    }
    const __m256d lo = _mm256_unpacklo_pd(t[0], t[1]), hi = _mm256_unpackhi_pd(t[0], t[1]);
    _mm256_storeu_pd(P.TERM[i], _mm256_permute2f128_pd(lo, hi, 0x20));
    _mm256_storeu_pd(P.TERM[i + 2], _mm256_permute2f128_pd(lo, hi, 0x31));
    nused += POP4[used[0] & lanes] + POP4[used[1] & lanes];
  }
  P.NUSED = nused;
  M.t.settled += settled;
  M.t.fallback += fallback;
  M.t.differ += differ;
}
#endif

#ifdef __SSE2__
// The sums of radial_integral under the fast evaluation, both pollutants
// side by side in the two lanes of an SSE2 register: for each entry i in
// order, ACC(p) + t with t = P.TERM[i][p], by the formula, bound and test
// of the scalar sums below (lane by lane the same double operations), a lane
// the bound does not settle taken as written.  A pollutant without a decay
// divisor has the term -0, and x + -0 is x for every float x (signed zeros
// and NaNs included, through double and back): its sum is left as it was,
// and neither counted nor ever taken as written.  The sums with a divisor,
// P.NUSED of them, count as settled unless taken as written.
template <class LeftOutBefore>
void fast_sums(const Model& M, Scratch& W, const PairArcs& P, float& ACC1, float& ACC2,
               bool& exact_sums, LeftOutBefore& left_out_before) {
  const int32_t n = P.n;
  const bool left_out = P.OUT_ARCS.n > 0;
  const __m128d ABS = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
  const __m128d B49 = _mm_set1_pd(ULP2(49));
  const __m128 ZEROF = _mm_setzero_ps();
  __m128 S = _mm_setr_ps(ACC1, ACC2, 0, 0);
  int64_t fallback = 0;
  for (int32_t i = 0; i < n; ++i) {
    if (exact_sums && left_out) {
      ACC1 = _mm_cvtss_f32(S);
      ACC2 = _mm_cvtss_f32(_mm_shuffle_ps(S, S, 1));
      left_out_before(i);
      S = _mm_setr_ps(ACC1, ACC2, 0, 0);
    }
    const __m128d t = _mm_loadu_pd(P.TERM[i]);
    const __m128d v = _mm_add_pd(_mm_cvtps_pd(S), t);
    const __m128d m = _mm_mul_pd(_mm_add_pd(_mm_and_pd(t, ABS), _mm_and_pd(v, ABS)), B49);
    const __m128 lo = _mm_cvtpd_ps(_mm_sub_pd(v, m)), hi = _mm_cvtpd_ps(_mm_add_pd(v, m));
    const int ok = _mm_movemask_ps(_mm_cmpeq_ps(lo, hi)) &
                   (_mm_movemask_ps(_mm_cmpneq_ps(lo, ZEROF)) |
                    _mm_movemask_pd(_mm_cmpeq_pd(t, _mm_setzero_pd())));
    const __m128 S0 = S;
    S = _mm_cvtpd_ps(v);
    if ((ok & 3) != 3) {
      // A lane left to the extended evaluation, or left as it was.
      float A[4], B[4];
      _mm_storeu_ps(A, S0);
      _mm_storeu_ps(B, S);
      const int32_t k = P.K[i];
      for (int p = 0; p < 2; ++p) {
        if (ok >> p & 1) continue;
        if (P.DEC[p][i] == 0) {
          B[p] = A[p];
        } else {
          B[p] = sum_exact(A[p], P.GQ[i], W.QARC(k, p + 1), P.WT[i], P.DEC[p][i]);
          exact_sums = true;
          ++fallback;
        }
      }
      S = _mm_loadu_ps(B);
    }
  }
  if (n > 0) {
    W.DECAY(1) = P.DEC[0][n - 1];
    W.DECAY(2) = P.DEC[1][n - 1];
  }
  M.t.settled += P.NUSED - fallback;
  M.t.fallback += fallback;
  ACC1 = _mm_cvtss_f32(S);
  ACC2 = _mm_cvtss_f32(_mm_shuffle_ps(S, S, 1));
}
#endif

// DR[k], the interval from arc k to the next (radial_intervals); arc 1
// counts the interval after it on both sides.  The interval update is made
// once more at the switch arc, so that its interval to the previous arc is
// replaced by the interval to the next one.  The interval of arc k into
// DRP; false for a Gaussian arc without spread, which is not integrated.
inline bool arc_interval(const ClassArcs& C, const float DR[], int k, bool gauss, float& DRP) {
  if (gauss) {
    if (C.SZ[k] <= 0) return false;
    DRP = DR[k - 1];
  } else {
    DRP = k == C.KMIX ? DR[k] : DR[k - 1];
  }
  return true;
}

// The entries of stability class L, as far as they do not depend on the
// wind-speed class: every arc integrated, in order; under the fast
// evaluation the arcs without emission (empty_arc) apart, in LeftOut,
// where their factors that do not depend on the wind-speed class are
// finite (those of every class pair then decide, pair_entries).
void class_entries(const Model& M, const Scratch& W, int L, const ClassArcs& C, const float DR[],
                   PairArcs& P) {
  const Deck& D = M.D;
  const int32_t NARC = W.NARC;
  const bool ext = M.ev == Evaluation::EXTENDED;
  const bool split = M.ev == Evaluation::FAST && finite_deck_factors(D);
  // The radial interval of each arc: arc_interval.
  const int32_t LASTG = C.KMIX == 0 ? NARC : C.KMIX - 1;  // the last Gaussian arc
  LeftOut& O = P.OUT_ARCS;
  int32_t n = 0, o = 0;
  for (int k = 1; k <= NARC; ++k) {
    const bool gauss = k <= LASTG;
    float DRP;
    if (!arc_interval(C, DR, k, gauss, DRP)) continue;
    const float R = W.RARC(k), SPREAD = gauss ? C.SZ[k] : D.HL(L);
    const float WT = (k == 1 || k == NARC) ? DRP : DRP + DR[k];  // one float operation
    const float Q1 = W.QARC(k, 1), Q2 = W.QARC(k, 2), Q3 = W.QARC(k, 3);
    const double ZP = ext ? 1.0 : C.ZPOWD[k];
    if (split && Q1 == 0 && Q2 == 0 &&
        (int(std::isfinite(SPREAD)) & int(std::isfinite(R)) & int(std::isfinite(WT))) != 0) {
      O.BEFORE[o] = n;
      O.K[o] = k;
      O.GAUSS[o] = gauss;
      O.R[o] = R;
      O.SPREAD[o] = SPREAD;
      O.WT[o] = WT;
      O.Q3[o] = Q3;
      O.ZP[o] = ZP;
      ++o;
      continue;
    }
    P.K[n] = k;
    P.GAUSS[n] = gauss;
    P.R[n] = R;
    P.SPREAD[n] = SPREAD;
    P.WT[n] = WT;
    P.Q[0][n] = Q1;
    P.Q[1][n] = Q2;
    P.Q3[n] = Q3;
    P.ZP[n] = ZP;
    ++n;
  }
  P.n = n;
  O.n = o;
  for (int i = n; i < n + 3; ++i) P.ZP[i] = 1.0;
  for (int j = o; j < o + 3; ++j) O.ZP[j] = 1.0;
  P.NG = 0;
  while (P.NG < n && P.GAUSS[P.NG]) ++P.NG;
  P.CLASS = true;
}

// The winds at the emission heights of n entries (wind_at_arc of the arcs
// K, their powers ZP), under the fast evaluation by the formula and bound
// of wind_at_arc four at a time (AVX2) or one at a time, a wind the bound
// does not settle left to wind_at_arc.
void entry_winds(const Model& M, int L, ClassArcs& C, int m, const int32_t* K, const double* ZP,
                 int32_t n, float* UEFF);

#ifdef ZEB_VEXP4
__attribute__((target("avx2,fma"))) void winds4(const Model& M, int L, ClassArcs& C, int m,
                                                const int32_t* K, const double* ZP, int32_t n,
                                                float* UEFF) {
  const __m256d UM = _mm256_set1_pd(M.D.U(m)), REL = _mm256_set1_pd(ULP2(49));
  int64_t settled = 0;
  for (int32_t i = 0; i < n; i += 4) {
    const int lanes = n - i >= 4 ? 15 : (1 << (n - i)) - 1;
    __m128 u;
    const int ok = vec4::settle4(_mm256_mul_pd(UM, _mm256_loadu_pd(ZP + i)), REL, u) & lanes;
    _mm_storeu_ps(UEFF + i, u);
    settled += POP4[ok];
    if (ok != lanes)
      for (int l = 0; l < 4; ++l)
        if ((lanes & ~ok) >> l & 1) UEFF[i + l] = wind_at_arc(M, L, C, m, K[i + l]);
  }
  M.t.settled += settled;
}
#endif

void entry_winds(const Model& M, int L, ClassArcs& C, int m, const int32_t* K, const double* ZP,
                 int32_t n, float* UEFF) {
  if (M.ev == Evaluation::FAST) {
#ifdef ZEB_VEXP4
    if (M.wide) {
      winds4(M, L, C, m, K, ZP, n, UEFF);
      return;
    }
#endif
    const double UM = M.D.U(m);
    for (int32_t i = 0; i < n; ++i) {
      if (settles(UM * ZP[i], ULP2(49), UEFF[i]))
        ++M.t.settled;
      else
        UEFF[i] = wind_at_arc(M, L, C, m, K[i]);  // falls back, and counts it
    }
    return;
  }
  for (int32_t i = 0; i < n; ++i) UEFF[i] = wind_at_arc(M, L, C, m, K[i]);
}

// The entries of class pair (L, m) from those of its class: the heights
// and the winds.  False when a left-out arc has a wind or a height that is
// not finite, or a wind so small that its term may not be: that arc must be
// integrated after all (empty_arc), and the entries worked out afresh.
bool pair_entries(const Model& M, int L, int m, ClassArcs& C, PairArcs& P) {
  const Deck& D = M.D;
  const float HF = D.HFAC(m);
  LeftOut& O = P.OUT_ARCS;
  if (O.n > 0) {
    // The left-out arcs first, counted only if they stay left out.
    Tally t;
    const Model MO{M.D, M.ev, t, M.powers, M.wide, M.pairs};
    for (int32_t j = 0; j < O.n; ++j) O.HE[j] = O.GAUSS[j] ? HF * O.Q3[j] : 0.0f;
    entry_winds(MO, L, C, m, O.K, O.ZP, O.n, O.UEFF);
    int finite = 1;
    for (int32_t j = 0; j < O.n; ++j)
      finite &= int(std::isfinite(O.UEFF[j])) & int(std::isfinite(O.HE[j])) &
                int(std::fabs(double(O.UEFF[j]) * O.SPREAD[j]) > 1E-37);
    if (finite == 0) return false;
    M.t.settled += t.settled;
    M.t.fallback += t.fallback;
    M.t.differ += t.differ;
  }
  const int32_t n = P.n, NG = P.NG;
  for (int32_t i = 0; i < NG; ++i) P.HE[i] = HF * P.Q3[i];  // one float operation
  for (int32_t i = NG; i < n; ++i) P.HE[i] = 0.0f;
  entry_winds(M, L, C, m, P.K, P.ZP, n, P.UEFF);
  return true;
}

// Entry i of `from` into place j of `to` (PairArcs or LeftOut): the arc and
// what the integral of its terms reads of it, its emission aside.
template <class To, class From>
void copy_entry(To& to, int32_t j, const From& from, int32_t i) {
  to.K[j] = from.K[i];
  to.GAUSS[j] = from.GAUSS[i];
  to.R[j] = from.R[i];
  to.HE[j] = from.HE[i];
  to.SPREAD[j] = from.SPREAD[i];
  to.WT[j] = from.WT[i];
  to.UEFF[j] = from.UEFF[i];
}

// The entries of class pair (L, m) worked out from the arcs, every one of
// them (the fast evaluation then leaves out the empty arcs): the way of a
// class pair whose left-out arcs pair_entries cannot take as they are.
void pair_entries_afresh(const Model& M, const Scratch& W, int L, int m, ClassArcs& C,
                         const float DR[], PairArcs& P) {
  const Deck& D = M.D;
  const int32_t NARC = W.NARC;
  // The radial interval of each arc: arc_interval.
  const int32_t LASTG = C.KMIX == 0 ? NARC : C.KMIX - 1;  // the last Gaussian arc

  int32_t n = 0;
  for (int k = 1; k <= NARC; ++k) {
    const bool gauss = k <= LASTG;
    float DRP;
    if (!arc_interval(C, DR, k, gauss, DRP)) continue;
    P.K[n] = k;
    P.GAUSS[n] = gauss;
    P.R[n] = W.RARC(k);
    P.HE[n] = gauss ? D.HFAC(m) * W.QARC(k, 3) : 0.0f;  // one float operation
    P.SPREAD[n] = gauss ? C.SZ[k] : D.HL(L);
    P.WT[n] = (k == 1 || k == NARC) ? DRP : DRP + DR[k];  // one float operation
    P.Q[0][n] = W.QARC(k, 1);
    P.Q[1][n] = W.QARC(k, 2);
    ++n;
  }
  P.n = n;

  // The winds at the emission heights (wind_at_arc), under the fast
  // evaluation settled together with its formula and bound.
  if (M.ev == Evaluation::FAST && n > 0) {
    const double UM = D.U(m);
    for (int i = 0; i < n; ++i) {
      P.V[i] = UM * C.ZPOWD[P.K[i]];
      P.REL[i] = ULP2(49);
    }
    settle_many(P.V, P.REL, P.OUT, P.OK, n);
    for (int i = 0; i < n; ++i) {
      if (P.OK[i]) {
        P.UEFF[i] = P.OUT[i];
        ++M.t.settled;
      } else {
        P.UEFF[i] = wind_at_arc(M, L, C, m, P.K[i]);  // falls back, and counts it
      }
    }
  } else {
    for (int i = 0; i < n; ++i) P.UEFF[i] = wind_at_arc(M, L, C, m, P.K[i]);
  }
  // Under the fast evaluation an arc that adds exactly nothing whatever the
  // integral so far, unless it is -0 (empty_arc), is taken out here, before
  // its decay and its terms are worked out; the sums below integrate it as
  // written should the integral be -0 when its turn comes.
  LeftOut& O = P.OUT_ARCS;
  O.n = 0;
  if (M.ev == Evaluation::FAST) {
    int32_t kept = 0;
    const bool finite_deck = finite_deck_factors(D);
    for (int i = 0; i < n; ++i) {
      if (finite_deck && P.Q[0][i] == 0 && P.Q[1][i] == 0 &&
          finite_arc_factors(W, P, i)) {  // empty_arc, the deck's part taken once
        const int32_t j = O.n++;
        O.BEFORE[j] = kept;
        copy_entry(O, j, P, i);
        continue;
      }
      if (kept != i) {
        copy_entry(P, kept, P, i);
        P.Q[0][kept] = P.Q[0][i];
        P.Q[1][kept] = P.Q[1][i];
      }
      ++kept;
    }
    n = kept;
    P.n = n;
  }

  P.NG = 0;
  while (P.NG < n && P.GAUSS[P.NG]) ++P.NG;
}

// The radial integral of stability class L and wind-speed class m, ACC(p):
// Gaussian arcs until the plume fills the mixed layer (the switch arc KMIX),
// uniformly mixed arcs from there on.  Everything each arc needs apart from
// the integral so far is worked out first, every exponential of the fast
// evaluation in one batch (dispersion/vexp.h), every stored float of the
// arc settled; then the arcs are added up in order, the sum of two floats
// being all that is left in the chain from arc to arc.
void radial_integral(const Model& CALL, Scratch& W, int L, int m, ClassArcs& C, const float DR[],
                     float ACC[2], PairArcs& P) {
  // The counts of this class pair apart, in registers, added at the end.
  Tally tally;
  const Model M{CALL.D, CALL.ev, tally, CALL.powers, CALL.wide, CALL.pairs};
  const bool fast = M.ev != Evaluation::EXTENDED;

  if (!P.CLASS) class_entries(M, W, L, C, DR, P);
  if (!pair_entries(M, L, m, C, P)) {
    // A left-out arc whose wind or height is not finite in this class
    // pair: the entries worked out afresh, and again for the next pair.
    pair_entries_afresh(M, W, L, m, C, DR, P);
    P.CLASS = false;
  }
  int32_t n = P.n;
  LeftOut& O = P.OUT_ARCS;
  const int32_t NG = P.NG;

#ifdef ZEB_VEXP4
  if (fast && M.wide) {
    arc_terms4(M, L, P, NG);
  } else
#endif
  {
    pair_terms(M, W, L, P, NG);
  }
  // ACC(p) + GQ QARC(k, p) WT / DECAY(p) for both pollutants with a decay
  // divisor, arc by arc.  Fast path: GQ QARC is exact in double as in extended (two
  // floats); the product with WT, the quotient and the sum are rounded once
  // each, by 2**-53 in double and 2**-64 in extended.  With t the double term
  // and v the double sum, the extended sum lies within
  //   (2**-52 + 2**-63 + 2**-105) |tau| + (2**-53 + 2**-64) |ACC + t| + 2**-64 |t - t'|
  // of v (tau the exact term, t' the extended one; |tau| <= |t| (1 + 2**-51),
  // |ACC + t| <= |v| (1 + 2**-52)): less than 1.01 (2**-52 |t| + 2**-53 |v|),
  // taken as 2**-51 (|t| + |v|), which holds however the term and the
  // integral cancel.
  float ACC1 = 0, ACC2 = 0;
  int32_t next_out = 0;  // the next left-out arc that may need integrating
  // An integral can be -0 only once a sum was taken as written: a sum the
  // double result settles is a non-zero float, or the integral itself when
  // the term is 0 (a -0 only where it was -0 already).
  bool exact_sums = false;
  // The left-out arcs just before integrated arc i (n: after the last one),
  // which see the integral as it is now: nothing to do unless it is -0.
  // Those before an earlier integrated arc saw an integral that was not.
  auto left_out_before = [&](int i) {
    while (next_out < O.n && O.BEFORE[next_out] < i) ++next_out;
    for (; next_out < O.n && O.BEFORE[next_out] == i; ++next_out) {
      const float A[2] = {ACC1, ACC2};
      if (!no_negative_zero(A)) {
        integrate_left_out(M, W, L, O, next_out, ACC1, ACC2);
        exact_sums = true;
      }
    }
  };
#ifdef __SSE2__
  if (M.ev == Evaluation::FAST && M.pairs) {
    fast_sums(M, W, P, ACC1, ACC2, exact_sums, left_out_before);
    n = 0;  // every entry integrated
  }
#endif
  for (int i = 0; i < n; ++i) {
    const int32_t k = P.K[i];
    if (exact_sums && O.n > 0) left_out_before(i);
    const float ACC0[2] = {ACC1, ACC2};
    // Under the fast evaluation every arc left that could be left out
    // already is.
    const ArcUse use = M.ev == Evaluation::FAST ? ArcUse::INTEGRATE : use_of_arc(M, W, P, i, ACC0);
    if (use == ArcUse::LEAVE_OUT) continue;
    W.DECAY(1) = P.DEC[0][i];
    W.DECAY(2) = P.DEC[1][i];
    // Both pollutants written out: a loop over the two mispredicts.
    auto add = [&](int p, float& S) __attribute__((always_inline)) {
      const float DEC = P.DEC[p][i];
      if (DEC == 0) return;
      const float Q = W.QARC(k, p + 1), GQ = P.GQ[i], WT = P.WT[i];
      const double t = P.TERM[i][p];
      const float S0 = S;
      if (M.ev == Evaluation::FAST) {
        // settles_within written out for this sum: with |v| <= |t| + |v|,
        // (|t| + |v|) 2**-49 covers the bound, its own rounding and that of
        // the two ends.  A zero term (below) is exact, and so is the sum.
        // v is finite whenever S0 and t are (|t| < 2**533): a NaN or an
        // infinity makes the ends NaN, which settles nothing.
        const double v = S0 + t;
        const double m = (std::fabs(t) + std::fabs(v)) * ULP2(49);
        const float lo = static_cast<float>(v - m), hi = static_cast<float>(v + m);
        if ((lo == hi) & ((lo != 0) | (t == 0))) {
          S = static_cast<float>(v);
          ++M.t.settled;
        } else {
          S = sum_exact(S0, GQ, Q, WT, DEC);
          exact_sums = true;
          ++M.t.fallback;
        }
        return;
      }
      S = evaluate_within(
          M.ev, M.t,
          [&](double& v, double& err) {
            v = S0 + t;
            // A zero term is exact: products and quotients of four finite
            // floats lie between 2**-575 and 2**533 in magnitude unless they
            // are 0, so t is 0 exactly where a factor is 0 or the divisor
            // infinite, in double as in extended, with the same sign; the
            // sum is then exact too, signed zeros included.
            err = t == 0 ? 0.0 : (std::fabs(t) + std::fabs(v)) * ULP2(51);
            return true;
          },
          [&] { return sum_exact(S0, GQ, Q, WT, DEC); });
    };
    add(0, ACC1);
    add(1, ACC2);
    if (use == ArcUse::INTEGRATE_AND_CHECK && !(same(ACC0[0], ACC1) && same(ACC0[1], ACC2)))
      ++M.t.differ;
  }
  if (exact_sums && O.n > 0) left_out_before(P.n);
  ACC[0] = ACC1;
  ACC[1] = ACC2;
  CALL.t.settled += tally.settled;
  CALL.t.fallback += tally.fallback;
  CALL.t.differ += tally.differ;
}

// DR[k], the interval from arc k to the next (one float operation each), the
// same for every class pair of the sector; DR[0] = DR[1].
void radial_intervals(const Scratch& W, float DR[NARCS + 1]) {
  const int32_t NARC = W.NARC;
  for (int k = 1; k <= NARC; ++k) DR[k] = W.RARC(k + 1) - W.RARC(k);
  DR[0] = NARC >= 1 ? DR[1] : 0;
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
  prepare_area_squares(D, T);
}

void prepare_area_sigmaz_part(const Deck& D, AreaTab& T, int L, int32_t first, int32_t last,
                              Evaluation ev, EvalCounts* counts) {
  Tally tally;
  for (int32_t K = first; K <= last; ++K) T.SZ(K, L) = arc_sigmaz(D, L, T.RADIUS(K), ev, &tally);
  if (counts) counts->add(tally);
}

void mark_area_sigmaz(const Deck& D, AreaTab& T, int L) {
  T.KS(L) = D.KLOW;
  T.NB(L) = D.NPDH;
  T.KC(L) = D.ICA(L);
  T.XVA(L) = D.XVA(L);
  T.ready(L) = true;
}

void prepare_area_sigmaz(const Deck& D, AreaTab& T, int L, Evaluation ev, EvalCounts* counts) {
  prepare_area_sigmaz_part(D, T, L, 1, NSZTAB, ev, counts);
  mark_area_sigmaz(D, T, L);
}

void AREA(const Deck& D, const AreaTables& T, Receptor& R, Scratch& W) {
  const int32_t IDIR = W.IDIR;
  Tally tally;
  const Model M{D, T.EVAL, tally, power_table(), T.WIDE && exp_many_is_vector(), T.WIDE};
  SectorArcs S;
  bool sector = false;  // S is worked out
  ClassArcs C;
  PairArcs P;
  float DR[NARCS + 1];
  radial_intervals(W, DR);
  float WF = D.YD;
  for (int L = 1; L <= 6; ++L) {
    if (L == 5) WF = D.YN;
    if (!any_frequency(D, L, IDIR)) continue;
    if (!sector) {
      sector_arcs(M, T.AT, W, S);
      sector = true;
    }
    class_arcs(M, T.AT, W, S, L, C);
    P.CLASS = false;
    for (int m = 1; m <= 6; ++m) {
      if (!(D.FREQ(L, m, IDIR) > 0)) continue;
      float ACC[2];
      radial_integral(M, W, L, m, C, DR, ACC, P);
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
