// The deck reader: the order of work from the title card to the end of the
// source inventory.
#include "deck/deck.h"

namespace zeb {

void CLINT(rec::Runtime& io, Deck& D, Paging& P, int32_t& IERR) {
  IERR = 0;
  CardVals C;

  // Cards 1 to 6 with checks 1 to 5: every error of this group is reported.
  read_control_cards(io, D, C, IERR);
  if (IERR == 1) return;

  clear_emission_grid(D);
  sector_directions(D);

  // Checks 6 and 7 end the reading at once.
  if (!read_grid_card(io, D, C)) {
    IERR = 1;
    return;
  }
  if (!read_class_card(io, D)) {
    IERR = 1;
    return;
  }
  read_meteorology(io, D);

  Vec<float, 6> SUMF;
  read_frequencies(io, D, SUMF);

  if (D.NDEF > 0) use_defaults(D, DFAULT(C.NSO2));

  mean_wind_speeds(D, SUMF);
  derive_values(D);

  if (C.NPRINT >= 0) echo_report(io, D, C.NPRINT);

  read_inventory(io, D, P, C);
  IERR = 0;
}

}  // namespace zeb
