// settles() of dispersion/fastpath.h over many values at once: four at a
// time with AVX2 where the processor has it (the same double operations and
// the same test, lane by lane), one at a time elsewhere.
#pragma once

#include <cstdint>

namespace zeb {

// OK[i] = settles(V[i], REL[i], OUT[i]) for i < n (OUT[i] is written either
// way and means something only where OK[i] is 1).
void settle_many(const double* V, const double* REL, float* OUT, uint8_t* OK, int32_t n);

// The two paths by name, for the tests.
void settle_many_scalar(const double* V, const double* REL, float* OUT, uint8_t* OK, int32_t n);
void settle_many_vector(const double* V, const double* REL, float* OUT, uint8_t* OK,
                        int32_t n);  // AVX2 + FMA only

}  // namespace zeb
