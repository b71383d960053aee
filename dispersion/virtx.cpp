#include "dispersion/dispersion.h"

namespace zeb {

void VIRTX(int32_t, int32_t, int32_t, float, float, float& XV) { XV = 0; }

}  // namespace zeb
