// settles() four at a time.
#include "dispersion/settle_many.h"

#include "dispersion/fastpath.h"
#include "dispersion/vexp.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define ZEB_SETTLE_X86 1
#endif

namespace zeb {

void settle_many_scalar(const double* V, const double* REL, float* OUT, uint8_t* OK, int32_t n) {
  for (int32_t i = 0; i < n; ++i) OK[i] = settles(V[i], REL[i], OUT[i]);
}

#ifdef ZEB_SETTLE_X86

namespace {

__attribute__((target("avx2,fma"))) inline int settle4(__m256d v, __m256d rel, float* out) {
  const __m256d ABS = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
  const __m256d a = _mm256_and_pd(v, ABS);
  const __m256d m = _mm256_mul_pd(a, _mm256_add_pd(rel, _mm256_set1_pd(ULP2(50))));
  const __m128 lo = _mm256_cvtpd_ps(_mm256_sub_pd(v, m));
  const __m128 hi = _mm256_cvtpd_ps(_mm256_add_pd(v, m));
  const __m256d range = _mm256_and_pd(_mm256_cmp_pd(a, _mm256_set1_pd(DTINY), _CMP_GE_OQ),
                                      _mm256_cmp_pd(a, _mm256_set1_pd(0x1p1000), _CMP_LE_OQ));
  _mm_storeu_ps(out, _mm256_cvtpd_ps(v));
  return _mm_movemask_ps(_mm_cmpeq_ps(lo, hi)) & _mm256_movemask_pd(range);
}

}  // namespace

__attribute__((target("avx2,fma"))) void settle_many_vector(const double* V, const double* REL,
                                                            float* OUT, uint8_t* OK, int32_t n) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const int ok = settle4(_mm256_loadu_pd(V + i), _mm256_loadu_pd(REL + i), OUT + i);
    for (int l = 0; l < 4; ++l) OK[i + l] = ok >> l & 1;
  }
  settle_many_scalar(V + i, REL + i, OUT + i, OK + i, n - i);
}

#else

void settle_many_vector(const double* V, const double* REL, float* OUT, uint8_t* OK, int32_t n) {
  settle_many_scalar(V, REL, OUT, OK, n);
}

#endif

void settle_many(const double* V, const double* REL, float* OUT, uint8_t* OK, int32_t n) {
  if (exp_many_is_vector())
    settle_many_vector(V, REL, OUT, OK, n);
  else
    settle_many_scalar(V, REL, OUT, OK, n);
}

}  // namespace zeb
