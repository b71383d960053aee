#include "point/point.h"

namespace zeb {

void POINT(const Deck&, Receptor&) {}

}  // namespace zeb
