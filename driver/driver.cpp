// The program entry, the deck and the direction loop of one receptor.
#include "driver/driver.h"

#include <algorithm>
#include <memory>

#include "area/area.h"
#include "deck/deck.h"
#include "driver/crew.h"
#include "point/point.h"

namespace zeb {

void DIRECT(const Deck& D, Receptor& R, float HALFW) {
  Region G;
  for (R.IDIR = 1; R.IDIR <= D.N1636; ++R.IDIR) {
    if (D.NAS >= 1) {
      if (R.IDIR == 1) REGION(D, R, G);
      if (G.IFLAG == 1 || SECTOR(D, R, G, HALFW)) {
        R.IARC1 = R.MINARC;
        CALQ(D, R);
        AREA(D, R);
      }
    }
    if (D.NPS > 0) POINT(D, R);
  }
}

void PREPARE(Deck& D) {
  // The stability classes and the stacks are prepared side by side.
  PREPA(D);
  Crew crew(std::min(usable_cpus(), 6 + D.NPS));
  crew.run(6 + D.NPS, [&D](int i) {
    if (i < 6)
      PREPL(D, i + 1);
    else
      PREPJ(D, i - 5);
  });
  D.PT.ready = true;
}

bool DECKRD(rec::Runtime& io, Deck& D, Paging& P) {
  int32_t IERR = 0;
  CLINT(io, D, P, IERR);
  if (IERR != 0) return false;
  PREPARE(D);
  return true;
}

void RFMTRD(rec::Runtime& io, const Deck& D, A4 (&RFMT)[16]) {
  io.doing("reading the receptor format card");
  READ(io, D.IREAD, "(16A4)", RFMT);
}

void MAIN(rec::Runtime& io) {
  // The run parameters: one record for the whole run (the receptors being
  // computed are in the batch slots of the receptor loop).
  auto owned = std::make_unique<Deck>();
  Deck& D = *owned;
  Paging P;
  WRITE(io, 6, "(21X,'ZEB2              (DATED 89142)',/)");
  if (!DECKRD(io, D, P)) {
    WRITE(io, D.IPRNT, "('0*** EXECUTION TERMINATED.')");
    STOP(io);
  }
  A4 RFMT[16];
  RFMTRD(io, D, RFMT);
  Report report(io, P);
  if (std::optional<rec::Failure> failure = RECEPTORS(io, D, text_of(RFMT), report))
    io.die_with(*failure);
  STOP(io);
}

}  // namespace zeb
