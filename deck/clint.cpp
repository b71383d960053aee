#include "deck/deck.h"

namespace zeb {

void CLINT(Deck&, Paging&, int32_t& IERR) { IERR = 0; }

}  // namespace zeb
