#include "area/area.h"

namespace zeb {

void AREA(const Deck&, Receptor&) {}

}  // namespace zeb
