// The double exponential of many arguments at once: four at a time with
// AVX2 and FMA where the processor has them (decided once, when the program
// starts), one at a time with the library's exp elsewhere.
//
// The fast evaluations (dispersion/fastpath.h) take the double exponential
// within 2 ulps (2**-51 relative) and their own bounds keep a margin of two
// or more over what they derive with that figure.  The vector routine is
// measured (tests/dispersion/vexp_test.cpp: every argument class of
// [-EXPARG, EXPARG], against the extended expl) within 1 ulp, so within the
// 2 ulps every bound assumes, with the same margin.  Either path gives
// results within that bound; they need not be the same bits, which is why
// no stored float is ever taken from one without its bound settling it.
#pragma once

#include <cstdint>

namespace zeb {

// OUT[i] = e**IN[i] within 2 ulps for |IN[i]| <= 700 (dispersion/fastpath.h
// EXPARG); other arguments give some value the caller must not use.
void exp_many(const double* in, double* out, int32_t n);

// True when exp_many takes the four-wide path on this processor: it has
// AVX2 and FMA (the other four-wide paths of the models ask the same).
bool exp_many_is_vector();

// The two paths by name, for the tests.
void exp_many_scalar(const double* in, double* out, int32_t n);
void exp_many_vector(const double* in, double* out, int32_t n);  // AVX2 + FMA only

}  // namespace zeb
