// The four-wide exponential: e**x = 2**n e**r with n the integer nearest
// x / ln 2 and r = x - n ln 2 in [-0.3466, 0.3466].  The reduction takes
// ln 2 in two parts with fused multiply-adds, so that r is off by two
// roundings of a value below 0.35 (0.35 ulp of e**r); e**r is its Taylor
// polynomial of degree 13 (the remainder is below 2**-57 relative) in
// Horner's scheme with fused multiply-adds, the last step 1 + r p(r)
// rounded once; 2**n is put into the exponent bits, which is exact for
// |n| <= 1010.  The measured error is in tests/dispersion/vexp_test.cpp.
#include "dispersion/vexp.h"

#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZEB_VEXP_X86 1
#endif

namespace zeb {

void exp_many_scalar(const double* in, double* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = std::exp(in[i]);
}

#ifdef ZEB_VEXP_X86

namespace {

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

}  // namespace

__attribute__((target("avx2,fma"))) void exp_many_vector(const double* in, double* out, int32_t n) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) _mm256_storeu_pd(out + i, exp4(_mm256_loadu_pd(in + i)));
  if (i < n) {
    double a[4] = {0, 0, 0, 0}, b[4];
    for (int32_t j = i; j < n; ++j) a[j - i] = in[j];
    _mm256_storeu_pd(b, exp4(_mm256_loadu_pd(a)));
    for (int32_t j = i; j < n; ++j) out[j] = b[j - i];
  }
}

// The processor's features as the runtime found them when the program
// started (a read of what it set then, nothing kept here).
bool exp_many_is_vector() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

#else

void exp_many_vector(const double* in, double* out, int32_t n) { exp_many_scalar(in, out, n); }
bool exp_many_is_vector() { return false; }

#endif

void exp_many(const double* in, double* out, int32_t n) {
  if (exp_many_is_vector())
    exp_many_vector(in, out, n);
  else
    exp_many_scalar(in, out, n);
}

}  // namespace zeb
