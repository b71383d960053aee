#include "driver/driver.h"

#include "deck/deck.h"

namespace zeb {

namespace {
Deck D;
Paging P;
Receptor R;
}  // namespace

void MAIN() {
  WRITE(6, "(21X,'ZEB2              (DATED 89142)',/)");
  int32_t IERR = 0;
  CLINT(D, P, IERR);
  if (IERR != 0) {
    WRITE(D.IPRNT, "('0*** EXECUTION TERMINATED.')");
    STOP();
  }
  STOP();
}

}  // namespace zeb
