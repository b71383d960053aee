// The deck reader: the order of work from the title card to the end of the
// source inventory.
#include "deck/deck.h"

namespace zeb {

void CLINT(rec::Runtime& io, Deck& D, Paging& P, int32_t& IERR) {
  IERR = 0;
  CardVals C;

  // Cards 1 to 6 with checks 1 to 5: every error of this group is reported.
  CARDS(io, D, C, IERR);
  if (IERR == 1) return;

  GRID0(D);
  SECTRS(D);

  // Checks 6 and 7 end the reading at once.
  if (!GRIDCD(io, D, C)) {
    IERR = 1;
    return;
  }
  if (!CLASCD(io, D)) {
    IERR = 1;
    return;
  }
  METREC(io, D);

  Vec<float, 6> SUMF;
  JFFRD(io, D, SUMF);

  if (D.NDEF > 0)
    DFAULT(C.NSO2, D.CALA, D.CALB, D.NP50, D.NPDH, D.NSTDW, D.NGRAD, D.KLOW, D.ICA, D.KHIGH,
           D.ICP, D.SZA, D.GB, D.UE);

  UMEANS(D, SUMF);
  DERIVE(D);

  if (C.NPRINT >= 0) ECHO(io, D, C.NPRINT);

  INVENT(io, D, P, C);
  IERR = 0;
}

}  // namespace zeb
