// The arrays of the program, 1-based as the formulas index them, the
// conversion of a real to an integer, and the limits of the system.
//
// Arrays are 1-based through operator(), laid out with the first index
// varying fastest.  Every entry without a fixed value starts at zero.
#pragma once

#include <cstdint>

namespace zeb {

// INT of a real value: truncation toward zero, as the x87 conversion does it
// (a value outside the int32_t range, or NaN, gives INT32_MIN), so that no
// deck can make a conversion undefined.
//
// On x87 a plain conversion switches the control word to truncation and back
// around its store, which stalls the pipeline (and more in some processes
// than in others).  So there the value is stored rounded in the current mode,
// which leaves the control word alone and is within 1 of v, and the result
// is stepped toward zero when it lies beyond v: the same integer, exactly.
inline int32_t INT(long double v) {
  if (!(v > -2147483649.0L && v < 2147483648.0L)) return INT32_MIN;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  long long n;
  __asm__("fistpll %0" : "=m"(n) : "t"(v) : "st");
  const long double t = static_cast<long double>(n);
  if (v >= 0) {
    if (t > v) --n;
  } else if (t < v) {
    ++n;
  }
  return static_cast<int32_t>(n);
#else
  return static_cast<int32_t>(v);
#endif
}

// 1-based fixed-size arrays.
template <class T, int N>
struct Vec {
  T v[N]{};
  T& operator()(int i) { return v[i - 1]; }
  const T& operator()(int i) const { return v[i - 1]; }
  T* data() { return v; }
  const T* data() const { return v; }
  static constexpr int size() { return N; }
};

template <class T, int N1, int N2>
struct Mat {
  T v[N2][N1]{};
  T& operator()(int i, int j) { return v[j - 1][i - 1]; }
  const T& operator()(int i, int j) const { return v[j - 1][i - 1]; }
};

template <class T, int N1, int N2, int N3>
struct Cube {
  T v[N3][N2][N1]{};
  T& operator()(int i, int j, int k) { return v[k - 1][j - 1][i - 1]; }
  const T& operator()(int i, int j, int k) const { return v[k - 1][j - 1][i - 1]; }
};

// Limits of the system.
constexpr int MAXSEC = 36;  // direction sectors
constexpr int MAXSUB = 21;  // subsector boundaries per sector
constexpr int MAXGRD = 50;  // emission grid columns and rows
constexpr int MAXPS = 200;  // point sources

}  // namespace zeb
