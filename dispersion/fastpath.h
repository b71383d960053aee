// The exact fast evaluation of a formula whose result is stored as a float.
//
// The engine's arithmetic carries every formula in extended precision and
// rounds it to a float when it is stored.  Most of the cost is in the
// extended exponential and power routines.  The fast path computes the same
// formula in double precision with the double routines; the double result v
// differs from the extended result w by a relative amount that can be
// bounded from the formula (the rounding of each double operation, the
// error of the double routine, the error of the extended routine and the
// rounding of the extended operations).  When every real within that bound
// of v rounds to one and the same float, w rounds to it too (rounding to
// nearest is monotone), and that float is the stored value; otherwise the
// formula is computed exactly as written, in extended precision.
//
// The bounds of the routines, taken with a margin: glibc's double exp and
// pow are within 2 ulps (2**-51 relative; they are documented well under 1
// ulp), its extended expl and powl within 8 ulps (2**-60).  Each call site
// states the bound of its own formula; every site uses at least twice the
// bound it derives.  The CHECKED evaluation computes both and counts every
// settled float that differs from the extended one, which the tests require
// to be none.  The four-wide exponential (dispersion/vexp.h) is measured
// within 1 ulp, so within the same 2 ulps.
//
// One operation needs no bound at all: a sum, difference, product or
// quotient of two floats (or of a float and an integer below 2**24) carried
// in extended precision and rounded to float is the float operation itself,
// since 64 bits are more than twice 24 plus 2 (double rounding through so
// wide a format is innocuous, subnormals and overflow included).  The models
// write such steps as float operations.
#pragma once

#include <cmath>
#include <cstdint>

namespace zeb {

// How the models evaluate the formulas whose results are stored as floats
// (the decay divisors, the winds at the emission heights, the Gaussian
// terms, the sigma-z powers).
enum class Evaluation : int32_t {
  EXTENDED,  // every formula in extended precision, as written
  FAST,      // in double precision first, and in extended precision only
             // where the double result lies too near a float rounding
             // boundary to settle the stored value
  CHECKED,   // both, every settled result compared with the extended one
};

// Counts of one model call, added to the run's counts when asked for.
struct Tally {
  int64_t settled = 0;   // stored values the double result settled
  int64_t fallback = 0;  // values left to the extended evaluation
  int64_t differ = 0;    // CHECKED: settled values unlike the extended ones
};

// Relative bound of 2**-k.
constexpr double ULP2(int k) {
  double r = 1;
  for (int i = 0; i < k; ++i) r /= 2;
  return r;
}

// Smallest magnitude the double results are trusted with: far above the
// double subnormals, where relative bounds no longer hold.
constexpr double DTINY = 0x1p-1000;

// The largest exponential argument taken in double precision: e**700 and
// e**-700 are normal doubles with room to spare.
constexpr double EXPARG = 700.0;

// True when every real within relative distance `rel` of v rounds to the
// same float; that float is then in `out`.  False for NaN, infinities and
// values too small for a relative bound.  The two ends are themselves
// computed in double: 2**-50 more covers their rounding.
//
// The tests are combined without branching (they are computed on NaNs and
// infinities too, harmlessly); `out` is written either way and means
// something only when the result is true.
inline bool settles(double v, double rel, float& out) {
  const double a = std::fabs(v);
  const double m = a * (rel + ULP2(50));
  const float lo = static_cast<float>(v - m);
  const float hi = static_cast<float>(v + m);
  out = static_cast<float>(v);  // between lo and hi, so the same float
  return (a >= DTINY) & (a <= 0x1p1000) & (lo == hi);
}

// True when every real within absolute distance `err` of v rounds to the
// same float, which is then in `out`: for a sum whose terms may cancel,
// where a bound relative to the result says nothing.  The two ends are
// computed in double; err (1 + 2**-50) + |v| 2**-50 covers their rounding.
// False for NaN and infinities, and for a zero float, whose sign the exact
// arithmetic decides, unless err is 0: the caller then states that v is
// the exact value, sign and all.  As in settles(), without branching.
inline bool settles_within(double v, double err, float& out) {
  const double a = std::fabs(v);
  const double m = err * (1 + ULP2(50)) + a * ULP2(50);
  const float lo = static_cast<float>(v - m);
  const float hi = static_cast<float>(v + m);
  out = static_cast<float>(v);  // between lo and hi, so the same float
  return (a <= 0x1p1000) & (err >= 0) & (err <= 0x1p1000) & (lo == hi) & ((lo != 0) | (err == 0));
}

// The stored float of one formula, settled by `settle(v, bound, f)` from the
// double result v and its bound: the double result where it settles, the
// extended evaluation `exact` where not, both under the checked
// evaluation (the extended result kept, a difference counted).
template <class Settle, class Fast, class Exact>
inline float evaluate_settled(Evaluation ev, Tally& t, Settle&& settle, Fast&& fast,
                              Exact&& exact) {
  if (ev == Evaluation::EXTENDED) return exact();
  double v = 0, bound = 0;
  float f;
  if (fast(v, bound) && settle(v, bound, f)) {
    ++t.settled;
    if (ev == Evaluation::CHECKED) {
      const float w = exact();
      if (!(w == f && std::signbit(w) == std::signbit(f))) ++t.differ;
      return w;
    }
    return f;
  }
  ++t.fallback;
  return exact();
}

// evaluate() with an absolute bound: `fast` gives the double result and
// the distance `err` within which the extended result lies.
template <class Fast, class Exact>
inline float evaluate_within(Evaluation ev, Tally& t, Fast&& fast, Exact&& exact) {
  return evaluate_settled(
      ev, t, [](double v, double err, float& f) { return settles_within(v, err, f); }, fast, exact);
}

// The stored float of one formula: `fast` gives the double result and its
// relative bound (false when the double evaluation does not apply), `exact`
// the extended evaluation as written.
template <class Fast, class Exact>
inline float evaluate(Evaluation ev, Tally& t, Fast&& fast, Exact&& exact) {
  return evaluate_settled(
      ev, t, [](double v, double rel, float& f) { return settles(v, rel, f); }, fast, exact);
}

// `if (w < f) f = w;` for an extended value w that is compared, not stored,
// and stored as a float only when it is the smaller: `exact` gives w as
// written, `fast` a double approximation within relative distance `rel` of
// it.  The comparison is decided by the double value when the whole
// interval lies on one side of f, and the stored value as in evaluate().
template <class Fast, class Exact>
inline void lower_to(Evaluation ev, Tally& t, Fast&& fast, Exact&& exact, float& f) {
  auto plain = [&](float& g) {
    const long double w = exact();
    if (w < g) g = static_cast<float>(w);
  };
  if (ev != Evaluation::EXTENDED) {
    double v = 0, rel = 0;
    if (fast(v, rel) && std::isfinite(f) && std::fabs(v) >= DTINY && std::fabs(v) <= 0x1p1000) {
      const double m = std::fabs(v) * (rel + ULP2(50));
      float stored = f;
      bool settled = false;
      if (v - m > f)
        settled = true;  // w is the larger: f stays
      else if (v + m < f)
        settled = settles(v, rel, stored);
      if (settled) {
        ++t.settled;
        if (ev == Evaluation::CHECKED) {
          plain(f);
          if (!(f == stored && std::signbit(f) == std::signbit(stored))) ++t.differ;
        } else {
          f = stored;
        }
        return;
      }
    }
    ++t.fallback;
  }
  plain(f);
}

// The decay divisor e**(R/T) of a travel distance R (m) for T the wind speed
// times the decay time, T not 0, as both source models take it, from
// a = double(R) / T and e, e**a in double within 2 ulps (std::exp, or
// exp_many of dispersion/vexp.h; not looked at when |a| > EXPARG).  Fast
// path: R/T is rounded once (2**-53 in double, 2**-64 extended), which
// moves e**(R/T) by |R/T| times as much; with the two routines (2**-51,
// 2**-60) the double result is within (|R/T| + 2.1) * 2**-52 of the
// extended one, taken as (|R/T| + 4) * 2**-51.
// e**(R/T) as written, in extended precision (out of line: the fast paths
// that fall back to it stay lean).
[[gnu::noinline]] inline float decay_exact(float R, float T) {
  return static_cast<float>(std::exp(static_cast<long double>(R) / T));
}

inline float decay_divisor_of(Evaluation ev, Tally& t, float R, float T, double a, double e) {
  return evaluate(
      ev, t,
      [&](double& v, double& rel) {
        if (!(std::fabs(a) <= EXPARG)) return false;
        v = e;
        rel = (std::fabs(a) + 4) * ULP2(51);
        return true;
      },
      [&] { return decay_exact(R, T); });
}

// The same with the exponential taken here.
inline float decay_divisor(Evaluation ev, Tally& t, float R, float T) {
  if (ev == Evaluation::EXTENDED)
    return static_cast<float>(std::exp(static_cast<long double>(R) / T));
  const double a = double(R) / T;
  return decay_divisor_of(ev, t, R, T, a, std::fabs(a) <= EXPARG ? std::exp(a) : 0.0);
}

// The two exponents of a Gaussian with ground reflection at height Z of a
// plume at height H with sigma-z S, -(H + Z)**2 / (2 S**2) and
// -(H - Z)**2 / (2 S**2), in double: each is off the extended one by at most
// 4 roundings (2**-51 relative in double, 2**-62 extended), as the terms of
// both source models state in their bounds.
struct Reflection {
  double A1 = 0, A2 = 0;  // the exponents of H + Z and of H - Z
  bool same = false;      // H + Z and H - Z are one value (Z = 0): one exponential
  bool usable = false;    // both exponents within EXPARG: the fast path applies
  double largest = 0;     // the larger of -A1 and -A2
};

inline Reflection reflection_args(float H, float Z, float S) {
  Reflection r;
  const double S2 = double(S) * S;
  const double UP = double(H) + Z, DN = double(H) - Z;
  r.A1 = -(0.5 * (UP * UP) / S2);
  r.A2 = -(0.5 * (DN * DN) / S2);
  r.same = DN == UP;
  r.usable = r.A1 >= -EXPARG && r.A2 >= -EXPARG;
  r.largest = std::fmax(-r.A1, -r.A2);
  return r;
}

}  // namespace zeb
