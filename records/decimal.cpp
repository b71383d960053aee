// The 18 significant digits of a real value and their rounding.
#include "records/decimal.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zeb::rec {

Decimal decimal_of(float x) {
  Decimal v;
  v.neg = std::signbit(x);
  if (x == 0.0f) {
    std::memset(v.dig, '0', sizeof v.dig);
    return v;
  }
  v.zero = false;
  // A float is exactly a double, whose digits are rounded correctly (an
  // exact tie to the even digit) by std::to_chars as by printf's "%.17e",
  // and in the same text: d.ddddddddddddddddde+XX.
  char buf[40];
  const double a = std::fabs(static_cast<double>(x));
  if (std::isfinite(a)) {
    *std::to_chars(buf, buf + sizeof buf - 1, a, std::chars_format::scientific, 17).ptr = '\0';
  } else {
    std::snprintf(buf, sizeof buf, "%.17e", a);
  }
  v.dig[0] = buf[0];
  std::memcpy(v.dig + 1, buf + 2, 17);
  v.exp = std::atoi(buf + 20) + 1;
  return v;
}

Rounded round_sig(const Decimal& v, int64_t n) {
  Rounded r;
  r.exp = v.exp;
  if (v.zero || n < 0) return r;
  if (n >= 18) {
    std::memcpy(r.dig, v.dig, 18);
    r.nd = 18;
    r.zero = false;
    return r;
  }
  const int k = static_cast<int>(n);
  // The digits after the rounding place, against exactly half a unit.
  bool up = v.dig[k] > '5';
  if (v.dig[k] == '5') {
    for (int i = k + 1; i < 18 && !up; ++i) up = v.dig[i] != '0';
  }
  std::memcpy(r.dig, v.dig, static_cast<size_t>(k));
  r.nd = k;
  if (up) {
    int i = k - 1;
    while (i >= 0 && r.dig[i] == '9') r.dig[i--] = '0';
    if (i >= 0) {
      ++r.dig[i];
    } else {  // 99..9 became 100..0, or the unit above the first digit
      r.dig[0] = '1';
      for (int j = 1; j < k; ++j) r.dig[j] = '0';
      r.nd = k > 0 ? k : 1;
      ++r.exp;
    }
  }
  r.zero = true;
  for (int i = 0; i < r.nd; ++i)
    if (r.dig[i] != '0') r.zero = false;
  return r;
}

}  // namespace zeb::rec
