// The program entry, the deck and the direction loop of one receptor.
#include "driver/driver.h"

#include <algorithm>

#include "area/area.h"
#include "deck/deck.h"
#include "driver/crew.h"
#include "point/point.h"

namespace zeb {

void DIRECT(const Deck& D, const Tables& T, Receptor& R) {
  Scratch W;
  for (W.IDIR = 1; W.IDIR <= D.N1636; ++W.IDIR) {
    if (D.NAS >= 1) area_contribution(D, T, R, W);
    if (D.NPS > 0) POINT(D, T, R, W);
  }
}

void PREPARE(const Deck& D, Tables& T) {
  // The stability classes and the stacks are prepared side by side.
  prepare_area_radii(D, T.AT);
  Crew crew(std::min(usable_cpus(), 6 + D.NPS));
  crew.run(6 + D.NPS, [&D, &T](int i) {
    if (i < 6)
      prepare_area_sigmaz(D, T.AT, i + 1, T.EVAL, T.COUNTS);
    else
      prepare_stack(D, T.PT, i - 5, T.EVAL, T.COUNTS);
  });
  T.PT.ready = true;
}

bool DECKRD(Deck& D, Paging& P) {
  int32_t IERR = 0;
  CLINT(D, P, IERR);
  return IERR == 0;
}

void RFMTRD(const Deck& D, A4 (&RFMT)[16]) {
  rec::doing("reading the receptor format card");
  READ(D.IREAD, "(16A4)", RFMT);
}

namespace {

// The run parameters: one record for the whole run (the receptors being
// computed are in the batch slots of the receptor loop).
Deck D;
Paging P;

}  // namespace

void MAIN() {
  // A fresh run record, so that MAIN can also be run more than once in one
  // process (the whole-program tests do).
  D = Deck{};
  P = Paging{};
  WRITE(6, "(21X,'ZEB2              (DATED 89142)',/)");
  if (!DECKRD(D, P)) {
    WRITE(D.IPRNT, "('0*** EXECUTION TERMINATED.')");
    STOP();
  }
  A4 RFMT[16];
  RFMTRD(D, RFMT);
  Report report(P);
  if (std::optional<rec::Failure> failure = RECEPTORS(D, text_of(RFMT), report))
    rec::die_with(*failure);
  STOP();
}

}  // namespace zeb
