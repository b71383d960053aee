#include "point/point.h"

namespace zeb {

void PLRISE(float, float, float, float, float, float, int32_t, float& XF, float& DH) {
  XF = 0;
  DH = 0;
}

}  // namespace zeb
