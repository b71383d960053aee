// The shortest decimal of a value: the fewest significant digits that read
// back as the same value.  Every writer of values that are to be read back
// (the deck writer's fields, the exporter's tables) writes them with these.
#pragma once

#include <cstdint>
#include <string>

namespace zeb::rec {

// The shortest decimal that reads back as v, in the shorter of the plain
// and the exponent form ("357.35", "1e-07", "16777216", "-0"); "nan" for a
// NaN whatever its sign bit, "inf" and "-inf".
std::string shortest(float v);
// The same for a double.
std::string shortest_double(double v);

// The shortest decimal of v as digits: v = sign x 0.DIGITS x 10^exp, the
// fewest significant digits that read back as v, without trailing zeros
// ("" for a zero).  They are those of shortest(v) but where its plain form
// of a large whole number is as short as the fewest digits padded with
// zeros, and so writes the number's own digits (2**30: "1073741824", here
// 0.10737418 x 10^10).  v must be finite.
struct ShortestDigits {
  bool neg = false;
  std::string digits;
  int32_t exp = 0;
};
ShortestDigits shortest_digits(float v);

}  // namespace zeb::rec
