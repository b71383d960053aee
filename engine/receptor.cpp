// The receptor loop's own steps.
#include "engine/receptor.h"

namespace zeb {

namespace {
constexpr float HALF = 0.5f;
}

// Built once, on the first call, and shared by every later caller, hence const.
const Tables& no_tables() {
  static const Tables none = [] {
    Tables t;
    t.EVAL = Evaluation::EXTENDED;
    return t;
  }();
  return none;
}

void PLACE(const Deck& D, const Rcpt& C, Receptor& R) {
  // The half puts the grid origin at 0.5: with RAT 2, an XREC of XG + 3 gives 1.5 + 0.5 = 2. The
  // sum is carried in long double and rounded to float once.
  R.XR = static_cast<float>((static_cast<long double>(C.XREC) - D.XG) / D.RAT + HALF);
  R.YR = static_cast<float>((static_cast<long double>(C.YREC) - D.YG) / D.RAT + HALF);
}

void DIRECT(const Deck& D, const Tables& T, Receptor& R) {
  Scratch W;
  const AreaTables AT = T;
  const PointTables PT = T;
  for (W.IDIR = 1; W.IDIR <= D.N1636; ++W.IDIR) {
    if (D.NAS >= 1) area_contribution(D, AT, R, W);
    if (D.NPS > 0) POINT(D, PT, R, W);
  }
}

void RECEPT(const Deck& D, const Tables& T, Slot& S) {
  Receptor& R = S.R;
  // The models add to these sector by sector and a slot may still hold an earlier receptor, so
  // they are cleared before DIRECT, the roses only over the N1636 sectors in use.
  for (int p = 1; p <= 2; ++p) {
    for (int s = 1; s <= 6; ++s) R.STABP(p, s) = R.STABA(p, s) = 0;
    R.CONA(p) = R.CONP(p) = 0;
    for (int k = 1; k <= D.N1636; ++k) R.ROSEA(k, p) = R.ROSEP(k, p) = 0;
  }
  R.IWARN = 0;
  PLACE(D, S.C, R);
  DIRECT(D, T, R);
}

void STACK_SHARES(const Deck& D, const Tables& T, Slot& S) {
  S.SHARE.assign(static_cast<size_t>(D.NPS), Vec<float, 2>{});
  if (D.NPS < 1) return;
  // One stack at a time on accumulators of its own: its sum over the
  // sectors is the one its terms make in the receptor's own loop.
  Receptor one;
  one.XR = S.R.XR;
  one.YR = S.R.YR;
  Scratch W;
  const PointTables PT = T;
  for (int32_t J = 1; J <= D.NPS; ++J) {
    // Cleared for each stack, or stack 2's share would still contain stack 1's.
    for (int p = 1; p <= 2; ++p) {
      for (int s = 1; s <= 6; ++s) one.STABP(p, s) = 0;
      one.CONP(p) = 0;
      for (int k = 1; k <= D.N1636; ++k) one.ROSEP(k, p) = 0;
    }
    for (W.IDIR = 1; W.IDIR <= D.N1636; ++W.IDIR) POINT(D, PT, one, W, Stacks{J, J});
    S.SHARE[static_cast<size_t>(J - 1)] = one.CONP;
  }
}

void TOTALS(const Deck& D, const Receptor& R, Vec<float, 2>& CT, Vec<float, 2>& CC) {
  for (int p = 1; p <= 2; ++p) {
    CT(p) = R.CONP(p) + R.CONA(p);
    // Starts from the total already rounded to float in CT: a CT of 10 with CALB 2 and CALA 5
    // gives 25.
    CC(p) = static_cast<float>(static_cast<long double>(CT(p)) * D.CALB(p) + D.CALA(p));
  }
}

}  // namespace zeb
