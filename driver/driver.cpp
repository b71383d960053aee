// The direction loop of one receptor.
#include "driver/driver.h"

#include "area/area.h"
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

}  // namespace zeb
