// The four-wide exponential (dispersion/vexp4.h says how it works), and
// the library's exp one at a time.
#include "dispersion/vexp.h"

#include <cmath>

#include "dispersion/vexp4.h"
#ifdef ZEB_VEXP4
#define ZEB_VEXP_X86 1
#endif

namespace zeb {

void exp_many_scalar(const double* in, double* out, int32_t n) {
  for (int32_t i = 0; i < n; ++i) out[i] = std::exp(in[i]);
}

#ifdef ZEB_VEXP_X86

using vec4::exp4;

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
