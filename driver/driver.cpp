#include "driver/driver.h"

namespace zeb {

void MAIN() { STOP(); }

}  // namespace zeb
