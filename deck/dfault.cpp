#include "deck/deck.h"

namespace zeb {

void DFAULT(int32_t, Vec<float, 2>&, Vec<float, 2>&, int32_t&, int32_t&, int32_t&, int32_t&,
            int32_t&, Vec<int32_t, 6>&, int32_t&, Vec<int32_t, 6>&, Vec<float, 6>&,
            Vec<float, 2>&, Vec<float, 6>&) {}

}  // namespace zeb
