#include "area/area.h"

namespace zeb {

void CALQ(const Deck&, Receptor& R) { R.NARC = 0; }

}  // namespace zeb
