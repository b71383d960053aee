// Input conversions: the characters of one fixed field into a value.
// Leading blanks never count; other blanks are ignored (BN) or read as
// zeros (BZ).
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <cmath>

#include "records/convert.h"
#include "records/limits.h"

namespace zeb::rec {

namespace {

// The digits that a float holds exactly (2^24), and the powers of ten that a
// float holds exactly (5^10 < 2^24).
constexpr uint64_t FAST_DIGITS = uint64_t{1} << 24;
constexpr int FAST_POWER = 10;
constexpr float POWERS_OF_TEN[FAST_POWER + 1] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};

bool fail_at(InputError& err, Bad bad, int32_t at) {
  err.bad = bad;
  err.at = at;
  return false;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool get_I(const char* f, const DataEdit& ed, int32_t& v, InputError& err) {
  const int32_t w = ed.w;
  const bool bz = ed.bz;
  int32_t i = 0;
  while (i < w && f[i] == ' ') ++i;
  bool neg = false, sign = false;
  if (i < w && (f[i] == '+' || f[i] == '-')) {
    neg = f[i] == '-';
    sign = true;
    ++i;
  }
  int64_t a = 0;
  int32_t digits = 0;  // digits, and blanks read as zeros (BZ)
  for (; i < w; ++i) {
    const char c = f[i];
    if (c == ' ') {
      if (bz) {
        a *= 10;
        ++digits;
      }
    } else if (is_digit(c)) {
      a = a * 10 + (c - '0');
      ++digits;
    } else {
      return fail_at(err, c == '+' || c == '-' ? Bad::Sign : c == '.' ? Bad::Point : Bad::Char, i);
    }
    if (a > 2147483648LL) return fail_at(err, Bad::Range, 0);
  }
  if (sign && digits == 0) return fail_at(err, Bad::NoDigits, 0);  // a sign alone
  if (!neg && a > 2147483647LL) return fail_at(err, Bad::Range, 0);
  v = static_cast<int32_t>(neg ? -a : a);
  return true;
}

bool get_F(const char* f, const DataEdit& ed, float& v, InputError& err) {
  const int32_t w = ed.w, d = ed.d, k = ed.k;
  const bool bz = ed.bz;
  int32_t i = 0;
  while (i < w && f[i] == ' ') ++i;
  // Room for the digits of the field and an exponent: on the stack for the
  // usual widths, on the heap for wider fields (a record may be RECMAX wide).
  char small[256];
  std::string wide;
  char* t = small;
  if (w + 64 > static_cast<int32_t>(sizeof small)) {
    wide.resize(static_cast<size_t>(w) + 64);
    t = wide.data();
  }
  int32_t n = 0;
  if (i < w && (f[i] == '+' || f[i] == '-')) {
    t[n++] = f[i];
    ++i;
  }
  const bool neg = n > 0 && t[0] == '-';
  int32_t digits = 0, point = -1;  // point: digits before the decimal point
  // The digits as an integer without its trailing zeros (counted apart),
  // while it stays within FAST_DIGITS.
  uint64_t sig = 0;
  int32_t zeros = 0;
  bool wide_sig = false;
  for (; i < w; ++i) {
    const char c = f[i];
    if (is_digit(c) || (c == ' ' && bz)) {
      t[n++] = c == ' ' ? '0' : c;
      ++digits;
      const int dv = c == ' ' ? 0 : c - '0';
      if (dv == 0) {
        ++zeros;
      } else if (!wide_sig) {
        for (; zeros >= 0 && sig <= FAST_DIGITS; --zeros) sig *= 10;
        sig += static_cast<uint64_t>(dv);
        wide_sig = zeros >= 0 || sig > FAST_DIGITS;
        zeros = 0;
      }
    } else if (c == ' ') {
      continue;
    } else if (c == '.') {
      if (point >= 0) return fail_at(err, Bad::Point, i);
      point = digits;
    } else if (c == 'E' || c == 'D' || c == 'e' || c == 'd' || c == '+' || c == '-') {
      break;
    } else {
      return fail_at(err, Bad::Char, i);
    }
  }
  // The exponent: a letter and an optionally signed integer, or a signed
  // integer alone.
  bool has_exp = false;
  int64_t ex = 0;
  int32_t exp_at = 0, exp_digits = 0;  // where the exponent begins; its digits
  if (i < w) {
    has_exp = true;
    exp_at = i;
    if (f[i] != '+' && f[i] != '-') ++i;  // the letter
    while (i < w && f[i] == ' ') ++i;
    bool eneg = false;
    if (i < w && (f[i] == '+' || f[i] == '-')) {
      eneg = f[i] == '-';
      ++i;
    }
    for (; i < w; ++i) {
      const char c = f[i];
      if (is_digit(c) || (c == ' ' && bz)) {
        if (ex < 100000000) ex = ex * 10 + (c == ' ' ? 0 : c - '0');
        ++exp_digits;
      } else if (c == ' ') {
        continue;
      } else {
        return fail_at(err,
                       c == '+' || c == '-' ? Bad::Sign
                       : c == '.'           ? Bad::Point
                                            : Bad::Char,
                       i);
      }
    }
    if (eneg) ex = -ex;
  }
  if (digits == 0) {
    // A sign, a point or an exponent with no digits before it.
    if (n > 0 || point >= 0 || has_exp) return fail_at(err, Bad::NoDigits, 0);
    v = 0.0f;  // a blank field reads as zero
    return true;
  }
  if (has_exp && exp_digits == 0) return fail_at(err, Bad::Exponent, exp_at);
  // Without a point the last d digits are the fraction; a scale factor
  // divides by 10^k only when there is no exponent.
  int64_t scale = ex - (point >= 0 ? digits - point : d) - (has_exp ? 0 : k);
#if FLT_EVAL_METHOD == 0
  // Digits that are a float exactly, times or over a power of ten that is a
  // float exactly: one rounding of float arithmetic gives the value
  // correctly rounded, the one strtof gives.
  if (!wide_sig) {
    const int64_t p = scale + (sig == 0 ? 0 : zeros);
    if (p >= -FAST_POWER && p <= FAST_POWER) {
      const auto a = static_cast<float>(sig);
      const float x = p >= 0 ? a * POWERS_OF_TEN[p] : a / POWERS_OF_TEN[-p];
      v = neg ? -x : x;
      return true;
    }
  }
#endif
  t[n++] = 'e';
  n = static_cast<int32_t>(std::to_chars(t + n, t + n + 24, scale).ptr - t);
  t[n] = '\0';
  // The value correctly rounded, as strtof gives it; a value beyond the
  // float range either way is left to strtof itself (an overflow fails, an
  // underflow reads as strtof reads it).
  const char* from = t[0] == '+' ? t + 1 : t;
  float x = 0;
  if (std::from_chars(from, t + n, x).ec != std::errc{}) {
    errno = 0;
    x = std::strtof(t, nullptr);
  }
  if (std::isinf(x)) return fail_at(err, Bad::Range, 0);
  v = x;
  return true;
}

bool get_L(const char* f, const DataEdit& ed, int32_t& v, InputError& err) {
  const int32_t w = ed.w;
  int32_t i = 0;
  while (i < w && f[i] == ' ') ++i;
  if (i < w && f[i] == '.') ++i;
  if (i >= w) {
    v = 0;
    return true;
  }
  const char c = f[i];
  if (c == 'T' || c == 't') {
    v = 1;
  } else if (c == 'F' || c == 'f') {
    v = 0;
  } else {
    return fail_at(err, Bad::Char, i);
  }
  return true;
}

void get_A(const char* f, const DataEdit& ed, char* text4) {
  const int32_t w = ed.w;
  if (w >= 4) {
    std::memcpy(text4, f + (w - 4), 4);
  } else {
    std::memcpy(text4, f, static_cast<size_t>(w));
    std::memset(text4 + w, ' ', static_cast<size_t>(4 - w));
  }
}

bool get_Z(const char* f, const DataEdit& ed, uint32_t& v, InputError& err) {
  const int32_t w = ed.w;
  const bool bz = ed.bz;
  int32_t i = 0;
  while (i < w && f[i] == ' ') ++i;
  uint64_t a = 0;
  for (; i < w; ++i) {
    const char c = f[i];
    int h;
    if (is_digit(c))
      h = c - '0';
    else if (c >= 'A' && c <= 'F')
      h = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      h = c - 'a' + 10;
    else if (c == ' ') {
      if (!bz) continue;
      h = 0;
    } else {
      return fail_at(err, Bad::Char, i);
    }
    a = a * 16 + static_cast<uint64_t>(h);
    if (a > 0xFFFFFFFFull) return fail_at(err, Bad::Range, 0);
  }
  v = static_cast<uint32_t>(a);
  return true;
}

}  // namespace zeb::rec
