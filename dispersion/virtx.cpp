// Virtual distance: the distance at which a curve reaches a given sigma-z,
// found by doubling the trial distance from 1 m and then refining with steps
// that shrink by four after every overshoot.  The result is the first point of
// the final grid (0.25 m or 0.125 m) whose sigma-z exceeds the target.
#include "dispersion/dispersion.h"

namespace zeb {

namespace {

constexpr float XMAX = 100000.0f;  // result when the curve cannot reach the target
constexpr float CAP3 = 50.0f;      // cap of scheme 3, curves 5 to 7
constexpr float DXMIN = 0.4f;      // the refinement stops below this step

}  // namespace

void VIRTX(int32_t KS, int32_t NB, int32_t KC, float DH, float SZ0, float& XV) {
  if (KS == 3 && KC >= 5 && KC <= 7 && SZ0 >= CAP3) {
    XV = XMAX;
    return;
  }
  float X = 1.0f;
  float SZ;
  SIGMAZ(KS, NB, KC, X, DH, SZ);
  while (!(SZ > SZ0) && !(X > XMAX)) {
    X = X * 2.0f;
    SIGMAZ(KS, NB, KC, X, DH, SZ);
  }
  if (X == 1.0f) {
    XV = 1.0f;
    return;
  }
  if (!(SZ > SZ0)) {
    XV = XMAX;
    return;
  }
  X = X / 2.0f;
  float DX = X / 4.0f;
  for (;;) {
    SIGMAZ(KS, NB, KC, X, DH, SZ);
    if (!(SZ > SZ0)) {
      X = X + DX;
    } else if (DX >= DXMIN) {
      X = X - DX;
      DX = DX / 4.0f;
    } else {
      XV = X;
      return;
    }
  }
}

}  // namespace zeb
