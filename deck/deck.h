// The deck reader: reads, checks and echoes the input deck from the title card
// to the end of the source inventory and fills the deck-derived run
// parameters.
#pragma once

#include <cstdint>

#include "deck/params.h"

namespace zeb {

// IERR is 0 for a valid deck, 1 when a check failed (its messages printed).
void CLINT(Deck& D, Paging& P, int32_t& IERR);

// Replaces the technical options and per-class parameters by the defaults.
void DFAULT(int32_t NSO2, Vec<float, 2>& CALA, Vec<float, 2>& CALB, int32_t& NP50,
            int32_t& NPDH, int32_t& NSTDW, int32_t& NGRAD, int32_t& KLOW, Vec<int32_t, 6>& ICA,
            int32_t& KHIGH, Vec<int32_t, 6>& ICP, Vec<float, 6>& SZA, Vec<float, 2>& GB,
            Vec<float, 6>& UE);

}  // namespace zeb
