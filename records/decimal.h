// The decimal digits of a real value, and their rounding to a given number
// of significant digits: 18 significant digits first, then an exact tie goes
// toward zero.
#pragma once

#include <cstdint>

namespace zeb::rec {

// value = 0.dig[0]dig[1]...dig[17] x 10^exp
struct Decimal {
  char dig[18];
  int32_t exp = 0;
  bool neg = false;
  bool zero = true;
};
Decimal decimal_of(float x);

// The value rounded to n significant digits (n may be 0 or negative: the
// rounding place lies above the first digit).
struct Rounded {
  char dig[18];
  int32_t nd = 0;  // digits held; those beyond are zeros
  int32_t exp = 0;
  bool zero = true;
  char digit(int64_t j) const { return j >= 0 && j < nd ? dig[j] : '0'; }
};
Rounded round_sig(const Decimal& v, int64_t n);

}  // namespace zeb::rec
