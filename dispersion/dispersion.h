// Vertical dispersion: sigma-z of seven dispersion schemes with seven curves
// each, and the virtual distance that reproduces an initial sigma-z.
// Neither routine reads shared state.
#pragma once

#include <cstdint>

#include "dispersion/fastpath.h"

namespace zeb {

// Sigma-z (m) at downwind distance X (m) for scheme KS (1..7) and curve KC
// (1..7; above 7 served as 7).  NB > 0 adds the buoyancy term from the rise DH.
void SIGMAZ(int32_t KS, int32_t NB, int32_t KC, float X, float DH, float& SZ);

// SIGMAZ in two steps: the scheme's curve with its caps (evaluated as `ev`
// says, counted in `t`), then the buoyancy term of the rise DH when NB > 0.
// sigmaz_buoyant(NB, sigmaz_plain(KS, KC, X), DH) is SIGMAZ's result.
float sigmaz_plain(int32_t KS, int32_t KC, float X, Evaluation ev = Evaluation::EXTENDED,
                   Tally* t = nullptr);
float sigmaz_buoyant(int32_t NB, float S, float DH);
// sigmaz_plain of up to SIGMAZ_MANY curves KC[i] at distances X[i], scheme
// KS, into S[i]: the same stored floats, the fast evaluation taking the
// powers four at a time where the processor has AVX2 and FMA.
constexpr int SIGMAZ_MANY = 8;
void sigmaz_plain_many(int32_t KS, const int32_t* KC, const float* X, float* S, int n,
                       Evaluation ev, Tally& t);
// The buoyancy term evaluated as `ev` says, counted in `t`.
float sigmaz_buoyant(int32_t NB, float S, float DH, Evaluation ev, Tally& t);

// Virtual distance XV (m) at which curve KC of scheme KS reaches sigma-z SZ0.
void VIRTX(int32_t KS, int32_t NB, int32_t KC, float DH, float SZ0, float& XV);
// The same search with its sigma-z evaluated as `ev` says (counted in `t`);
// returns XV.
float virtual_distance(int32_t KS, int32_t NB, int32_t KC, float DH, float SZ0, Evaluation ev,
                       Tally* t);

}  // namespace zeb
