#include "dispersion/dispersion.h"

namespace zeb {

void SIGMAZ(int32_t, int32_t, int32_t, float, float, float& SZ) { SZ = 0; }

}  // namespace zeb
