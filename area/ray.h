// A coordinate of a ray point of the area integral: the receptor coordinate
// P plus the ray's reach RG times the ray's cosine (or sine) C, carried in
// extended precision and stored as a float.
#pragma once

#include <cmath>

#include "dispersion/fastpath.h"

namespace zeb {

// float(P + RG C), C the extended cosine or sine and c = double(C).  Fast
// path, in double: c is off C by 2**-53 relative, the product and the sum
// are rounded once each (2**-53), the extended ones by 2**-64 each.  With p
// the double product and v the double sum, the extended sum lies within
//   (2**-52 + 2**-64 + 2**-106) |RG C| + (2**-53 + 2**-64) |P + p| + 2**-64 |p - RG C|
// of v, and |RG C| <= |p| (1 + 2**-51), |P + p| <= |v| (1 + 2**-52): less
// than 1.01 (2**-52 |p| + 2**-53 |v|), taken as 2**-51 (|p| + |v|), an
// absolute bound that holds however far the two terms cancel.
// float(P + RG C) as written, in extended precision (out of line: rarely
// taken).
[[gnu::noinline]] inline float ray_exact(float P, float RG, long double C) {
  return static_cast<float>(static_cast<long double>(P) + static_cast<long double>(RG) * C);
}

inline float ray_coordinate(Evaluation ev, Tally& t, float P, float RG, long double C, double c) {
  return evaluate_within(
      ev, t,
      [&](double& v, double& err) {
        const double p = double(RG) * c;
        v = double(P) + p;
        err = (std::fabs(p) + std::fabs(v)) * ULP2(51);
        return true;
      },
      [&] { return ray_exact(P, RG, C); });
}

// The coordinates of n rays of one arc, OUT[j] = ray_coordinate(ev, t, P,
// RG, C[j], c[j]), with the same values and counts.  Under the fast
// evaluation four rays at a time where the processor has AVX2: the same
// double operations, the same bound and the same test, lane by lane; a
// lane the bound does not settle is left to ray_coordinate.
void ray_coordinates(Evaluation ev, Tally& t, float P, float RG, const long double* C,
                     const double* c, int n, float* OUT);

// Both coordinates of the n ray points of one arc, XS[j] = ray_coordinate(ev,
// t, PX, RG, C[j], c[j]) and YS[j] the same of PY, S[j] and s[j], with the
// same values and counts.  c and s have room for n rounded up to a multiple
// of four, and hold 0 beyond n; so have XS and YS (what is written beyond n
// means nothing).  Under the fast evaluation with `wide` four rays at a
// time where the processor has AVX2, without copies for the last ones.
void ray_points(Evaluation ev, Tally& t, float PX, float PY, float RG, const long double* C,
                const long double* S, const double* c, const double* s, int n, float* XS, float* YS,
                bool wide = true);

}  // namespace zeb
