// The shortest decimal of a value, by std::to_chars: the shortest text that
// reads back exactly, and its fewest significant digits.
#include "records/shortest.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace zeb::rec {

namespace {

template <class T>
std::string shortest_of(T v) {
  if (std::isnan(v)) return "nan";  // whatever its sign bit
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

}  // namespace

std::string shortest(float v) { return shortest_of(v); }
std::string shortest_double(double v) { return shortest_of(v); }

ShortestDigits shortest_digits(float v) {
  ShortestDigits d;
  d.neg = std::signbit(v);
  if (v == 0) return d;
  // The exponent form carries the fewest digits; the plain form of a large
  // whole number may carry more (2**30 is "1073741824" there, 1.0737418e9
  // here).
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
  const std::string s(buf, r.ptr);  // "1.2345e+02"
  const size_t e = s.find('e');
  for (size_t i = 0; i < e; ++i)
    if (s[i] != '.') d.digits += s[i];
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  d.exp = std::atoi(s.c_str() + e + 1) + 1;
  return d;
}

}  // namespace zeb::rec
