// settles() four at a time.
#include "dispersion/settle_many.h"

#include "dispersion/fastpath.h"
#include "dispersion/vexp.h"

#include "dispersion/vexp4.h"
#ifdef ZEB_VEXP4
#define ZEB_SETTLE_X86 1
#endif

namespace zeb {

void settle_many_scalar(const double* V, const double* REL, float* OUT, uint8_t* OK, int32_t n) {
  for (int32_t i = 0; i < n; ++i) OK[i] = settles(V[i], REL[i], OUT[i]);
}

#ifdef ZEB_SETTLE_X86

namespace {

__attribute__((target("avx2,fma"))) inline int settle4(__m256d v, __m256d rel, float* out) {
  __m128 f;
  const int ok = vec4::settle4(v, rel, f);
  _mm_storeu_ps(out, f);
  return ok;
}

}  // namespace

__attribute__((target("avx2,fma"))) void settle_many_vector(const double* V, const double* REL,
                                                            float* OUT, uint8_t* OK, int32_t n) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    // The loads here and the store in settle4 are unaligned, so the caller's arrays need no
    // 32-byte alignment.
    const int ok = settle4(_mm256_loadu_pd(V + i), _mm256_loadu_pd(REL + i), OUT + i);
    // Bit l of the mask belongs to lane l: ok = 5 (binary 0101) stores 1, 0, 1, 0.
    for (int l = 0; l < 4; ++l) OK[i + l] = ok >> l & 1;
  }
  // The last 0 to 3 values go one at a time: n = 10 leaves i = 8 and a count of 2.
  settle_many_scalar(V + i, REL + i, OUT + i, OK + i, n - i);
}

#else

void settle_many_vector(const double* V, const double* REL, float* OUT, uint8_t* OK, int32_t n) {
  settle_many_scalar(V, REL, OUT, OK, n);
}

#endif

void settle_many(const double* V, const double* REL, float* OUT, uint8_t* OK, int32_t n) {
  // Ask before the call: in an x86 build the vector path would hit illegal instructions on a
  // processor without AVX2 and FMA.
  if (exp_many_is_vector())
    settle_many_vector(V, REL, OUT, OK, n);
  else
    settle_many_scalar(V, REL, OUT, OK, n);
}

}  // namespace zeb
