// Stack-tip downwash: a wind strong against the exit speed lowers the stack
// height (option positive) or cuts the jet part of the rise (option negative).
#include "point/point.h"

namespace zeb {

namespace {

using LD = long double;

constexpr float RLIM = 1.5f;   // speed-ratio threshold
constexpr float DFAC = 2.0f;   // diameter factor
constexpr float FRLIM = 3.0f;  // Froude threshold
constexpr float JFAC = 3.0f;   // jet factor

}  // namespace

void STDW(int32_t NSTDW, float VS, float DS, float FRS, float US, float& HH, float& DH) {
  if (NSTDW == 0) return;

  if (NSTDW > 0) {
    const float R = LD(VS) / US;
    if (R < RLIM) {
      HH = LD(HH) + LD(DFAC) * DS * (LD(R) - RLIM);
      if (HH < 0) HH = 0;
    }
    return;
  }

  // A gas at air temperature has no finite Froude number (infinite, or
  // undefined when the exit speed is 0 as well): it takes the jet branch.
  // Without exit speed the factor is 0, the limit of 3 (VS - US) / VS.
  float F = 1.0f;
  if (!(FRS < FRLIM)) {
    F = VS == 0 ? 0.0f : float(LD(JFAC) * (LD(VS) - US) / VS);
    if (F > 1.0f)
      F = 1.0f;
    else if (!(F >= 0.0f))
      F = 0.0f;
  }
  DH = LD(DH) * F;
}

}  // namespace zeb
