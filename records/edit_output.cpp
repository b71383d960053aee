// Output conversions: one value into the characters of one field.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "records/convert.h"
#include "records/decimal.h"

namespace zeb::rec {

// Lays out one value as text that fills its field exactly, right-justified, or fills the field
// with asterisks when the text is too wide. Real values pass through decimal_of and round_sig, so
// the field width is judged on the rounded digits and not on the binary value. put_G builds
// nothing itself: it picks between put_F and put_E from the rounded exponent and hands them an
// adjusted copy of the edit. Integers and hexadecimal values collect their digits lowest first and
// copy them out backwards.
void put_stars(char* f, int32_t w) { std::memset(f, '*', static_cast<size_t>(w)); }

namespace {

// Right-justifies the n characters of s in the field.
void right(char* f, int32_t w, const char* s, int32_t n) {
  if (n > w) {
    put_stars(f, w);
    return;
  }
  std::memset(f, ' ', static_cast<size_t>(w - n));
  std::memcpy(f + (w - n), s, static_cast<size_t>(n));
}

// Infinity and NaN, as far as the field allows.
void put_special(char* f, int32_t w, float x, bool plus) {
  // A NaN is written without a sign, even when a plus sign is in force.
  if (std::isnan(x)) {
    right(f, w, "NaN", 3);
    return;
  }
  const bool neg = std::signbit(x);
  const char* sign = neg ? "-" : plus ? "+" : "";
  const int32_t sl = neg || plus ? 1 : 0;
  char b[16];
  // The long word needs 8 columns plus the sign: minus infinity takes 9, so a field of 8 gets
  // "-Inf" after four blanks.
  if (w >= 8 + sl) {
    std::memcpy(b, sign, static_cast<size_t>(sl));
    std::memcpy(b + sl, "Infinity", 8);
    right(f, w, b, 8 + sl);
  } else if (w >= 3 + sl) {
    std::memcpy(b, sign, static_cast<size_t>(sl));
    std::memcpy(b + sl, "Inf", 3);
    right(f, w, b, 3 + sl);
  } else {
    put_stars(f, w);
  }
}

// The sign character of a value, 0 for none.
char sign_of(bool neg, bool plus) { return neg ? '-' : plus ? '+' : 0; }

}  // namespace

void put_I(char* f, const DataEdit& ed, int32_t v) {
  const int32_t w = ed.w, m = ed.m;
  const bool plus = ed.plus;
  // The magnitude is taken in unsigned arithmetic because negating -2147483648 as an int32_t would
  // overflow; here it gives 2147483648.
  uint32_t a = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  char rev[12];
  int32_t nd = 0;
  do {
    rev[nd++] = static_cast<char>('0' + a % 10);
    a /= 10;
  } while (a != 0);
  if (m == 0 && v == 0) nd = 0;  // Iw.0 writes a zero as blanks
  const int32_t digits = m > nd ? m : nd;
  // A zero written as blanks gets no sign either. Otherwise -7 under I6.3 has nd = 1 and digits =
  // 3, and comes out as "  -007".
  const char s = digits == 0 ? 0 : sign_of(v < 0, plus);
  if (digits + (s != 0) > w) {
    put_stars(f, w);
    return;
  }
  std::memset(f, ' ', static_cast<size_t>(w));
  char* q = f + (w - digits - (s != 0));
  if (s != 0) *q++ = s;
  for (int32_t i = 0; i < digits - nd; ++i) *q++ = '0';
  for (int32_t i = nd - 1; i >= 0; --i) *q++ = rev[i];
}

void put_F(char* f, const DataEdit& ed, float x) {
  const int32_t w = ed.w, d = ed.d, k = ed.k;
  const bool plus = ed.plus;
  if (!std::isfinite(x)) {
    put_special(f, w, x, plus);
    return;
  }
  Decimal v = decimal_of(x);
  if (!v.zero) v.exp += k;  // kP: the value times 10^k
  // The last place kept is d digits after the point, so the count of significant digits moves with
  // the exponent: 2.5 with d = 1 has exp 1 and keeps 2 digits. For a small value the count can be
  // zero or negative, which round_sig accepts.
  const Rounded r = round_sig(v, static_cast<int64_t>(v.exp) + d);
  // The minus sign is dropped when the rounded value is zero, so -0.01 with d = 1 prints as 0.0.
  const char s = sign_of(v.neg && !r.zero, plus);
  const int64_t ip = r.zero || r.exp < 0 ? 0 : r.exp;  // digits before the point
  int64_t len = (s != 0) + ip + 1 + d;
  // The zero before the point is optional and gives way first: 0.5 is "0.5" in three columns and
  // ".5" in two.
  const bool lead0 = ip == 0 && len + 1 <= w;
  if (lead0) ++len;
  if (len > w) {
    put_stars(f, w);
    return;
  }
  std::memset(f, ' ', static_cast<size_t>(w - len));
  char* q = f + (w - len);
  if (s != 0) *q++ = s;
  if (lead0) *q++ = '0';
  for (int64_t p = ip - 1; p >= 0; --p) *q++ = r.digit(r.exp - 1 - p);
  *q++ = '.';
  // For a value below 0.1 the first indexes are negative, and digit() answers them with '0'. With
  // exp -1, j = 1 asks for digit -1 and j = 2 for digit 0.
  for (int64_t j = 1; j <= d; ++j) *q++ = r.digit(r.exp - 1 + j);
}

bool put_E(char* f, const DataEdit& ed, float x) {
  const int32_t w = ed.w, d = ed.d, e = ed.e, k = ed.k;
  const bool plus = ed.plus;
  const char letter = ed.letter;
  // These bounds leave at least one significant digit. With d = 3, k may run from -2, which keeps
  // one digit, to 4, which puts all four before the point.
  if (k <= -d || k >= d + 2) return false;
  if (!std::isfinite(x)) {
    put_special(f, w, x, plus);
    return true;
  }
  const Decimal v = decimal_of(x);
  const int32_t n = k <= 0 ? d + k : d + 1;  // significant digits
  const Rounded r = round_sig(v, n);
  // Moving the point k places is paid for in the exponent: 1234 has exp 4, so with k = 1 and d = 3
  // it becomes 1.234E+03.
  const int32_t ex = r.zero ? 0 : r.exp - k;
  const char s = sign_of(v.neg && !r.zero, plus);
  // The exponent part.
  char eb[24];
  int32_t el = 0;
  const int32_t a = ex < 0 ? -ex : ex;
  if (e == 0) {
    if (a <= 99) {
      eb[el++] = letter;
      eb[el++] = ex < 0 ? '-' : '+';
      eb[el++] = static_cast<char>('0' + a / 10);
      eb[el++] = static_cast<char>('0' + a % 10);
    } else if (a <= 999) {
      // A three-digit exponent takes the letter's column, so this form is also four characters
      // wide.
      eb[el++] = ex < 0 ? '-' : '+';
      eb[el++] = static_cast<char>('0' + a / 100);
      eb[el++] = static_cast<char>('0' + a / 10 % 10);
      eb[el++] = static_cast<char>('0' + a % 10);
    } else {
      put_stars(f, w);
      return true;
    }
  }
  int64_t elen = e == 0 ? el : int64_t{e} + 2;
  if (e > 0) {
    int64_t lim = 1;
    // The loop stops as soon as lim exceeds the exponent, so a large e cannot overflow it. For an
    // exponent of 12, e = 1 ends at 10 and gives asterisks, while e = 2 ends at 100 and fits.
    for (int32_t i = 0; i < e && lim <= a; ++i) lim *= 10;
    if (a >= lim) {
      put_stars(f, w);
      return true;
    }
  }
  const int64_t mant = k <= 0 ? int64_t{1} + d : int64_t{k} + 1 + (d - k + 1);
  int64_t len = (s != 0) + mant + elen;
  const bool lead0 = k <= 0 && len + 1 <= w;
  if (lead0) ++len;
  if (len > w) {
    put_stars(f, w);
    return true;
  }
  std::memset(f, ' ', static_cast<size_t>(w - len));
  char* q = f + (w - len);
  if (s != 0) *q++ = s;
  if (k <= 0) {
    if (lead0) *q++ = '0';
    *q++ = '.';
    // These zeros and the n = d + k digits together make d places, so 1234 with k = -1 and d = 3
    // gives .012 and an exponent of 5.
    for (int32_t i = 0; i < -k; ++i) *q++ = '0';
    for (int32_t j = 0; j < n; ++j) *q++ = r.digit(j);
  } else {
    for (int32_t j = 0; j < k; ++j) *q++ = r.digit(j);
    *q++ = '.';
    for (int32_t j = k; j < n; ++j) *q++ = r.digit(j);
  }
  if (e == 0) {
    std::memcpy(q, eb, static_cast<size_t>(el));
  } else {
    *q++ = letter;
    *q++ = ex < 0 ? '-' : '+';
    int32_t t = a;
    for (int32_t i = e - 1; i >= 0; --i) {
      q[i] = static_cast<char>('0' + t % 10);
      t /= 10;
    }
  }
  return true;
}

bool put_G(char* f, const DataEdit& ed, float x) {
  const int32_t w = ed.w, d = ed.d, e = ed.e;
  const bool plus = ed.plus;
  if (!std::isfinite(x)) {
    put_special(f, w, x, plus);
    return true;
  }
  const int32_t nb = e == 0 ? 4 : e + 2;  // trailing blanks of the fixed form
  const Decimal v = decimal_of(x);
  int32_t frac = -1;  // digits after the point of the fixed form, -1: exponent form
  if (v.zero) {
    if (d > 0) frac = d - 1;
  } else if (d > 0) {
    // The choice uses the rounded exponent, because rounding can carry into a new digit: 999.6
    // with d = 3 becomes 0.100 x 10^4 and so takes the exponent form. 12.5 has exponent 2 and is
    // written with one digit after the point.
    const Rounded r = round_sig(v, d);
    if (r.exp >= 0 && r.exp <= d) frac = d - r.exp;
  }
  if (frac < 0) {  // the exponent form, always with the letter E
    DataEdit ex = ed;
    ex.letter = 'E';
    return put_E(f, ex, x);
  }
  if (w - nb < 1) {
    put_stars(f, w);
    return true;
  }
  DataEdit fx = ed;  // the fixed form, without the scale factor
  fx.w = w - nb;
  fx.d = frac;
  fx.k = 0;
  put_F(f, fx, x);
  // Of put_F's results for a finite value, only an overfull field starts with an asterisk. Without
  // this test the asterisks would be followed by blanks.
  if (f[0] == '*') {  // the value does not fit: the whole field shows it
    put_stars(f, w);
    return true;
  }
  std::memset(f + (w - nb), ' ', static_cast<size_t>(nb));
  return true;
}

void put_L(char* f, const DataEdit& ed, bool v) {
  const int32_t w = ed.w;
  // The width must be at least 1 here; the template parser rejects a width of zero.
  std::memset(f, ' ', static_cast<size_t>(w - 1));
  f[w - 1] = v ? 'T' : 'F';
}

void put_A(char* f, const DataEdit& ed, const char* text4) {
  const int32_t w = ed.w;
  if (w >= 4) {
    std::memset(f, ' ', static_cast<size_t>(w - 4));
    std::memcpy(f + (w - 4), text4, 4);
  } else {
    // A narrow field keeps the leftmost characters, so "ABCD" under A2 gives "AB".
    std::memcpy(f, text4, static_cast<size_t>(w));
  }
}

void put_Z(char* f, const DataEdit& ed, uint32_t bits) {
  const int32_t w = ed.w, m = ed.m;
  static constexpr char hex[] = "0123456789ABCDEF";
  char rev[8];
  int32_t nd = 0;
  do {
    rev[nd++] = hex[bits & 15u];
    bits >>= 4;
  } while (bits != 0);
  // The shifts have already reduced bits to zero, so a zero value is recognised by its single
  // digit '0'.
  if (m == 0 && nd == 1 && rev[0] == '0') nd = 0;
  const int32_t digits = m > nd ? m : nd;
  if (digits > w) {
    put_stars(f, w);
    return;
  }
  std::memset(f, ' ', static_cast<size_t>(w - digits));
  char* q = f + (w - digits);
  for (int32_t i = 0; i < digits - nd; ++i) *q++ = '0';
  for (int32_t i = nd - 1; i >= 0; --i) *q++ = rev[i];
}

}  // namespace zeb::rec
