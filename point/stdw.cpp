#include "point/point.h"

namespace zeb {

void STDW(int32_t, float, float, float, float, float&, float&) {}

}  // namespace zeb
