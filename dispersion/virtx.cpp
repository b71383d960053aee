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

float virtual_distance(int32_t KS, int32_t NB, int32_t KC, float DH, float SZ0, Evaluation ev,
                       Tally* t) {
  if (KS == 3 && KC >= 5 && KC <= 7 && SZ0 >= CAP3) return XMAX;
  // Sigma-z at the trial distance X, exactly as SIGMAZ gives it.
  auto sigma = [&](float X) { return sigmaz_buoyant(NB, sigmaz_plain(KS, KC, X, ev, t), DH); };
  float X = 1.0f;
  float SZ = sigma(X);
  while (!(SZ > SZ0) && !(X > XMAX)) {
    X = X * 2.0f;
    SZ = sigma(X);
  }
  if (X == 1.0f) return 1.0f;
  if (!(SZ > SZ0)) return XMAX;
  X = X / 2.0f;
  float DX = X / 4.0f;
  for (;;) {
    SZ = sigma(X);
    if (!(SZ > SZ0)) {
      X = X + DX;
    } else if (DX >= DXMIN) {
      X = X - DX;
      DX = DX / 4.0f;
    } else {
      return X;
    }
  }
}

void VIRTX(int32_t KS, int32_t NB, int32_t KC, float DH, float SZ0, float& XV) {
  XV = virtual_distance(KS, NB, KC, DH, SZ0, Evaluation::EXTENDED, nullptr);
}

}  // namespace zeb
