// The direction loop of one receptor.
#include "driver/driver.h"

#include "area/area.h"
#include "point/point.h"

namespace zeb {

void DIRECT(const Deck& D, const Tables& T, Receptor& R) {
  Scratch W;
  for (W.IDIR = 1; W.IDIR <= D.N1636; ++W.IDIR) {
    if (D.NAS >= 1) area_contribution(D, T, R, W);
    if (D.NPS > 0) POINT(D, T, R, W);
  }
}

}  // namespace zeb
