// The ray points of one arc, four at a time.
#include <cstdint>

#include "area/ray.h"
#include "dispersion/vexp.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Defined only on x86 targets. Elsewhere the AVX2 routines are not compiled, and both entry points
// fall through to scalar_rays.
#define ZEB_RAY_X86 1
#endif

namespace zeb {

namespace {

void scalar_rays(Evaluation ev, Tally& t, float P, float RG, const long double* C, const double* c,
                 int n, float* OUT) {
  for (int j = 0; j < n; ++j) OUT[j] = ray_coordinate(ev, t, P, RG, C[j], c[j]);
}

#ifdef ZEB_RAY_X86
// settles_within over four lanes: the lanes whose interval rounds to one
// non-zero float, as a bit mask, and the floats of every lane.
__attribute__((target("avx2,fma"))) int four_rays(float P, float RG, const double* c, float* OUT) {
  // Masking off the sign bit takes the absolute value in each lane.
  const __m256d ABS = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFLL));
  const __m256d p = _mm256_mul_pd(_mm256_set1_pd(double(RG)), _mm256_loadu_pd(c));
  const __m256d v = _mm256_add_pd(_mm256_set1_pd(double(P)), p);
  const __m256d av = _mm256_and_pd(v, ABS);
  // The same bound as in ray_coordinate, 2**-51 (|p| + |v|), so the rays settled here get the
  // value the scalar path gives.
  const __m256d err =
      _mm256_mul_pd(_mm256_add_pd(_mm256_and_pd(p, ABS), av), _mm256_set1_pd(ULP2(51)));
  // The margin is slightly wider than err: the extra 2**-50 shares keep rounding in m, v - m and v
  // + m from shrinking the interval.
  const __m256d m = _mm256_add_pd(_mm256_mul_pd(err, _mm256_set1_pd(1 + ULP2(50))),
                                  _mm256_mul_pd(av, _mm256_set1_pd(ULP2(50))));
  // Rounding to float is monotone, so when both ends give the same float, everything between them
  // does too.
  const __m128 lo = _mm256_cvtpd_ps(_mm256_sub_pd(v, m));
  const __m128 hi = _mm256_cvtpd_ps(_mm256_add_pd(v, m));
  const __m256d big = _mm256_set1_pd(0x1p1000);
  // The ordered comparisons are false for NaN, so a NaN lane is refused along with a huge one.
  const __m256d inrange =
      _mm256_and_pd(_mm256_cmp_pd(av, big, _CMP_LE_OQ), _mm256_cmp_pd(err, big, _CMP_LE_OQ));
  // Zero is refused because +0 and -0 compare equal, which would leave the sign undecided.
  const __m128 agree = _mm_and_ps(_mm_cmpeq_ps(lo, hi), _mm_cmpneq_ps(lo, _mm_setzero_ps()));
  // All four lanes are stored, settled or not; the caller must overwrite those whose bit is clear.
  _mm_storeu_ps(OUT, _mm256_cvtpd_ps(v));
  return _mm_movemask_ps(agree) & _mm256_movemask_pd(inrange);
}

__attribute__((target("avx2,fma"))) void vector_rays(Tally& t, float P, float RG,
                                                     const long double* C, const double* c, int n,
                                                     float* OUT) {
  int j = 0;
  for (; j + 4 <= n; j += 4) {
    const int ok = four_rays(P, RG, c + j, OUT + j);
    if (ok == 15) {  // the usual case: all four settled
      t.settled += 4;
      continue;
    }
    for (int l = 0; l < 4; ++l) {
      // Bit l stands for lane l: ok = 11 (binary 1011) leaves only lane 2 to ray_coordinate, which
      // does its own counting in t.
      if (ok >> l & 1)
        ++t.settled;
      else
        OUT[j + l] = ray_coordinate(Evaluation::FAST, t, P, RG, C[j + l], c[j + l]);
    }
  }
  if (j < n) {
    // The last rays, in four lanes padded with a cosine of 0.
    double cc[4] = {0, 0, 0, 0};
    // OUT need only hold n floats here, so the four lanes go to a local buffer and just the n - j
    // real ones are copied and counted.
    float out[4];
    for (int l = 0; l < n - j; ++l) cc[l] = c[j + l];
    const int ok = four_rays(P, RG, cc, out);
    for (int l = 0; l < n - j; ++l) {
      if (ok >> l & 1) {
        ++t.settled;
        OUT[j + l] = out[l];
      } else {
        OUT[j + l] = ray_coordinate(Evaluation::FAST, t, P, RG, C[j + l], c[j + l]);
      }
    }
  }
}

// Both coordinates, from padded arrays.
__attribute__((target("avx2,fma"))) void vector_points(Tally& t, float PX, float PY, float RG,
                                                       const long double* C, const long double* S,
                                                       const double* c, const double* s, int n,
                                                       float* XS, float* YS) {
  static constexpr int POP4[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};
  int64_t settled = 0;
  for (int j = 0; j < n; j += 4) {
    // The mask of real rays in this block: n = 6 at j = 4 gives (1 << 2) - 1 = 3, so padding lanes
    // are neither counted nor recomputed.
    const int lanes = n - j >= 4 ? 15 : (1 << (n - j)) - 1;
    const int okx = four_rays(PX, RG, c + j, XS + j) & lanes;
    const int oky = four_rays(PY, RG, s + j, YS + j) & lanes;
    // POP4 gives the number of set bits in a four-bit mask, here the settled lanes of each
    // coordinate.
    settled += POP4[okx] + POP4[oky];
    if ((okx & oky) != lanes)
      for (int l = 0; l < 4; ++l) {
        if ((lanes & ~okx) >> l & 1)
          XS[j + l] = ray_coordinate(Evaluation::FAST, t, PX, RG, C[j + l], c[j + l]);
        if ((lanes & ~oky) >> l & 1)
          YS[j + l] = ray_coordinate(Evaluation::FAST, t, PY, RG, S[j + l], s[j + l]);
      }
  }
  t.settled += settled;
}
#endif

}  // namespace

void ray_points(Evaluation ev, Tally& t, float PX, float PY, float RG, const long double* C,
                const long double* S, const double* c, const double* s, int n, float* XS, float* YS,
                bool wide) {
#ifdef ZEB_RAY_X86
  // This path reads and writes whole blocks of four, so it relies on the padding that ray_points
  // asks of its arrays; exp_many_is_vector keeps AVX2 code off processors without it.
  if (ev == Evaluation::FAST && wide && exp_many_is_vector()) {
    vector_points(t, PX, PY, RG, C, S, c, s, n, XS, YS);
    return;
  }
#endif
  scalar_rays(ev, t, PX, RG, C, c, n, XS);
  scalar_rays(ev, t, PY, RG, S, s, n, YS);
}

void ray_coordinates(Evaluation ev, Tally& t, float P, float RG, const long double* C,
                     const double* c, int n, float* OUT) {
#ifdef ZEB_RAY_X86
  // Unlike ray_points, no padding is needed: vector_rays handles the tail through local arrays.
  if (ev == Evaluation::FAST && exp_many_is_vector()) {
    vector_rays(t, P, RG, C, c, n, OUT);
    return;
  }
#endif
  scalar_rays(ev, t, P, RG, C, c, n, OUT);
}

}  // namespace zeb
