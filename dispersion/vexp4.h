// The four-wide steps of the fast evaluations, for code compiled for AVX2
// and FMA (functions with the target attribute): the exponential of four
// doubles (exp_many of dispersion/vexp.h) and the settle test of four
// (settle_many of dispersion/settle_many.h), inline so that a model's own
// four-wide loop keeps its values in registers.
//
// The exponential: e**x = 2**n e**r with n the integer nearest x / ln 2 and
// r = x - n ln 2 in [-0.3466, 0.3466].  The reduction takes ln 2 in two
// parts with fused multiply-adds, so that r is off by two roundings of a
// value below 0.35 (0.35 ulp of e**r); e**r is its Taylor polynomial of
// degree 13 (the remainder is below 2**-57 relative) in Horner's scheme with
// fused multiply-adds, the last step 1 + r p(r) rounded once; 2**n is put
// into the exponent bits, which is exact for |n| <= 1010.  The measured
// error is in tests/dispersion/vexp_test.cpp.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "dispersion/fastpath.h"

#define ZEB_VEXP4 1

namespace zeb::vec4 {

// 1/k! for k = 0 .. 13, each rounded to double.
constexpr double INVFACT[14] = {1.0,
                                1.0,
                                0.5,
                                1.0 / 6,
                                1.0 / 24,
                                1.0 / 120,
                                1.0 / 720,
                                1.0 / 5040,
                                1.0 / 40320,
                                1.0 / 362880,
                                1.0 / 3628800,
                                1.0 / 39916800,
                                1.0 / 479001600,
                                1.0 / 6227020800.0};

// Four exponentials.  Arguments beyond the range are clamped: their results
// are not used.
__attribute__((target("avx2,fma"))) inline __m256d exp4(__m256d x) {
  const __m256d LOG2E = _mm256_set1_pd(0x1.71547652b82fep0);
  const __m256d LN2HI = _mm256_set1_pd(0x1.62e42fefa39efp-1);
  const __m256d LN2LO = _mm256_set1_pd(0x1.abc9e3b39803fp-56);
  const __m256d LIM = _mm256_set1_pd(708.0);
  x = _mm256_max_pd(_mm256_min_pd(x, LIM), _mm256_sub_pd(_mm256_setzero_pd(), LIM));
  const __m256d k =
      _mm256_round_pd(_mm256_mul_pd(x, LOG2E), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m256d r = _mm256_fnmadd_pd(k, LN2HI, x);
  r = _mm256_fnmadd_pd(k, LN2LO, r);
  __m256d p = _mm256_set1_pd(INVFACT[13]);
#pragma GCC unroll 13
  for (int j = 12; j >= 0; --j) p = _mm256_fmadd_pd(p, r, _mm256_set1_pd(INVFACT[j]));
  // 2**k from its exponent bits: k + 1023 in bits 52 to 62.
  const __m128i k32 = _mm256_cvtpd_epi32(k);
  const __m256i e =
      _mm256_slli_epi64(_mm256_add_epi64(_mm256_cvtepi32_epi64(k32), _mm256_set1_epi64x(1023)), 52);
  return _mm256_mul_pd(p, _mm256_castsi256_pd(e));
}

// The natural logarithm of four positive normal doubles (other lanes give
// some value the caller must not use): b = 2**k m with m in [sqrt(1/2),
// sqrt(2)), f = m - 1 exact, s = f / (2 + f) off by two roundings, and
// log m = 2 atanh(s) = 2s + s z P(z) with z = s**2 <= 0.0295 and P the
// series 2/3 + 2/5 z + ... + 2/23 z**10 (the remainder is below 2**-60 of
// log m) in Horner's scheme; log b = k ln 2 + log m, ln 2 in two parts with
// fused multiply-adds.  In all |log4(b) - log b| <= 2**-52 + |log b| 2**-53
// (s carries 2**-52 of |log m| <= 0.35, the sums a rounding each).
__attribute__((target("avx2,fma"))) inline __m256d log4(__m256d b) {
  const __m256d LN2HI = _mm256_set1_pd(0x1.62e42fefa39efp-1);
  const __m256d LN2LO = _mm256_set1_pd(0x1.abc9e3b39803fp-56);
  const __m256i bits = _mm256_castpd_si256(b);
  __m256i k = _mm256_sub_epi64(_mm256_srli_epi64(bits, 52), _mm256_set1_epi64x(1023));
  __m256d m = _mm256_castsi256_pd(
      _mm256_or_si256(_mm256_and_si256(bits, _mm256_set1_epi64x(0x000FFFFFFFFFFFFFLL)),
                      _mm256_set1_epi64x(0x3FF0000000000000LL)));
  const __m256d big = _mm256_cmp_pd(m, _mm256_set1_pd(0x1.6a09e667f3bcdp0), _CMP_GT_OQ);
  m = _mm256_blendv_pd(m, _mm256_mul_pd(m, _mm256_set1_pd(0.5)), big);
  k = _mm256_sub_epi64(k, _mm256_castpd_si256(big));  // a big lane is -1 as an integer
  // k as a double: |k| < 2**51, added to 1.5 * 2**52 in the bits and taken off as a double.
  const __m256d MAGIC = _mm256_set1_pd(0x1.8p52);
  const __m256d kd =
      _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(k, _mm256_castpd_si256(MAGIC))), MAGIC);
  const __m256d f = _mm256_sub_pd(m, _mm256_set1_pd(1.0));
  const __m256d s = _mm256_div_pd(f, _mm256_add_pd(_mm256_set1_pd(2.0), f));
  const __m256d z = _mm256_mul_pd(s, s);
  __m256d p = _mm256_set1_pd(2.0 / 23);
#pragma GCC unroll 10
  for (int j = 10; j >= 1; --j) p = _mm256_fmadd_pd(p, z, _mm256_set1_pd(2.0 / (2 * j + 1)));
  const __m256d two_s = _mm256_add_pd(s, s);
  const __m256d logm = _mm256_fmadd_pd(_mm256_mul_pd(s, z), p, two_s);
  return _mm256_fmadd_pd(kd, LN2HI, _mm256_fmadd_pd(kd, LN2LO, logm));
}

// b**e of four lanes as e**(e log b), and y = e log b in `y`, for b a
// positive normal double and |y| <= EXPARG (other lanes give some value the
// caller must not use).  With log4's error and the rounding of the product,
// y is off by at most (|e| + |y|) 2**-52, which moves the power by as much
// relative; exp4 adds the 2 ulps every bound takes for the double
// exponential (2**-51; it is measured within 1): in all the power is within
// (|e| + |y| + 2) 2**-52 of b**e, relative (measured in
// tests/dispersion/vexp_test.cpp).
__attribute__((target("avx2,fma"))) inline __m256d pow4(__m256d b, __m256d e, __m256d& y) {
  y = _mm256_mul_pd(e, log4(b));
  return exp4(y);
}

// |v| of four doubles.
__attribute__((target("avx2,fma"))) inline __m256d abs4(__m256d v) {
  return _mm256_and_pd(v, _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL)));
}

// settles() of four lanes: the floats of v in `out` (every lane), and as a
// bit mask the lanes whose whole interval within relative distance rel
// rounds to that float (a NaN bound settles nothing).
__attribute__((target("avx2,fma"))) inline int settle4(__m256d v, __m256d rel, __m128& out) {
  const __m256d a = abs4(v);
  const __m256d m = _mm256_mul_pd(a, _mm256_add_pd(rel, _mm256_set1_pd(ULP2(50))));
  const __m128 lo = _mm256_cvtpd_ps(_mm256_sub_pd(v, m));
  const __m128 hi = _mm256_cvtpd_ps(_mm256_add_pd(v, m));
  const __m256d range = _mm256_and_pd(_mm256_cmp_pd(a, _mm256_set1_pd(DTINY), _CMP_GE_OQ),
                                      _mm256_cmp_pd(a, _mm256_set1_pd(0x1p1000), _CMP_LE_OQ));
  out = _mm256_cvtpd_ps(v);
  return _mm_movemask_ps(_mm_cmpeq_ps(lo, hi)) & _mm256_movemask_pd(range);
}

}  // namespace zeb::vec4

#endif
