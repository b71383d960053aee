// The program zeb2: the run protocol on a runtime with zeb2's printed
// report and punch records as its one Reporter.
#pragma once

#include "records/records.h"

namespace zeb {

// The whole run of zeb2 on a runtime: banner, deck, receptors to the end of
// input, the program end.  Never returns (see rec::Policy).
[[noreturn]] void MAIN(rec::Runtime& io);

}  // namespace zeb
