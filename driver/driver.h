// Run control and reports: the program entry, the receptor loop, the
// concentration table, the detail pages and every punch record.
#pragma once

#include "deck/params.h"

namespace zeb {

// The whole run: banner, deck, receptors to the end of input.  Never returns.
[[noreturn]] void MAIN();

}  // namespace zeb
