// Vertical dispersion: sigma-z of seven dispersion schemes with seven curves
// each, and the virtual distance that reproduces an initial sigma-z.
// Neither routine reads shared state.
#pragma once

#include <cstdint>

namespace zeb {

// Sigma-z (m) at downwind distance X (m) for scheme KS (1..7) and curve KC
// (1..7; above 7 served as 7).  NB > 0 adds the buoyancy term from the rise DH.
void SIGMAZ(int32_t KS, int32_t NB, int32_t KC, float X, float DH, float& SZ);

// Virtual distance XV (m) at which curve KC of scheme KS reaches sigma-z SZ0.
void VIRTX(int32_t KS, int32_t NB, int32_t KC, float DH, float SZ0, float& XV);

}  // namespace zeb
