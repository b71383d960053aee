// Differential tests against the gfortran run-time library: a generated
// table of values and fields is written and read by our interpreter and by
// a small Fortran program compiled here, and compared field by field.
//
// The only accepted differences: gfortran rounds a tie to even where we go
// toward zero (a tie as seen after our first step, 18 significant digits),
// and it prints a minus sign on a value that prints as zero where we do
// not.  One more is gfortran's: it makes the range test of G editing in the
// precision of the item, so a float equal to a range limit (0.95f under
// G8.1) is printed in the larger range although it lies below the limit.
// Where outputs differ, the test checks that the case is one of these and
// that our field is what our rule gives.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "tests/records/record_test_util.h"
#include "tests/support/test_support.h"

namespace zeb::rec::test {
namespace {

using zeb::test::fresh_dir;
using zeb::test::read_file;
using zeb::test::run_command;
using zeb::test::RunResult;
using zeb::test::write_file;

const char* kProgram = R"(program diffio
  implicit none
  character(len=256) :: cases, results, tag, fmt, line
  character(len=300) :: out
  integer :: ios, ival, n, i
  real :: x
  integer :: iv(16)
  real :: rv(16)
  call get_command_argument(1, cases)
  call get_command_argument(2, results)
  open(10, file=trim(cases), status='old', action='read')
  open(11, file=trim(results), status='replace', action='write')
  do
    read(10, '(A)', iostat=ios) tag
    if (ios /= 0) exit
    read(10, '(A)') fmt
    select case (tag(1:2))
    case ('WI')
      read(tag(4:), *) ival
      write(out, fmt) ival
      write(11, '(A)') trim(out)
    case ('WR')
      read(tag(4:), *) ival
      x = transfer(ival, x)
      write(out, fmt) x
      write(11, '(A)') trim(out)
    case ('RI')
      read(10, '(A)') line
      read(line, fmt) ival
      write(11, '(I0)') ival
    case ('RR')
      read(10, '(A)') line
      read(line, fmt) x
      write(11, '(I0)') transfer(x, ival)
    case ('LI')
      read(tag(4:), *) n
      iv = -7
      read(fmt, *) iv(1:n)
      write(11, '(16(I0,1X))') iv(1:n)
    case ('LR')
      read(tag(4:), *) n
      rv = -7.0
      read(fmt, *) rv(1:n)
      write(11, '(16(I0,1X))') (transfer(rv(i), ival), i = 1, n)
    end select
  end do
end program
)";

// Builds the Fortran program once; empty when gfortran is not there.
std::string fortran_program() {
  static std::string exe = [] {
    RunResult which = run_command({"/bin/sh", "-c", "command -v gfortran"}, "");
    if (which.status != 0) return std::string();
    // One directory per process: ctest runs the tests side by side.
    const std::string dir = fresh_dir("records_gfortran_" + std::to_string(getpid()));
    write_file(dir + "/diffio.f90", kProgram);
    RunResult cc = run_command({"/bin/sh", "-c", "gfortran -O0 -o diffio diffio.f90"}, "", dir);
    if (cc.status != 0) {
      ADD_FAILURE() << "gfortran could not build the reference program:\n" << cc.err;
      return std::string();
    }
    return dir + "/diffio";
  }();
  return exe;
}

#define REQUIRE_GFORTRAN()                                                    \
  do {                                                                        \
    if (fortran_program().empty()) {                                          \
      if (std::getenv("CI") != nullptr) FAIL() << "gfortran is needed on CI"; \
      GTEST_SKIP() << "gfortran is not installed";                            \
    }                                                                         \
  } while (0)

// Runs the reference program on the case lines; one result line per case.
std::vector<std::string> reference(const std::string& cases, const std::string& name) {
  const std::string dir = fresh_dir("records_gfortran_" + name + "_" + std::to_string(getpid()));
  write_file(dir + "/cases.txt", cases);
  RunResult r = run_command({fortran_program(), dir + "/cases.txt", dir + "/results.txt"}, "", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  std::vector<std::string> lines;
  std::istringstream in(read_file(dir + "/results.txt"));
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

int32_t bits_of(float x) {
  int32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}

// ------------------------------------------------------------------ output

// The exact decimal digits of |x| (a float has at most 112 significant
// digits) and e such that |x| = 0.d1d2... x 10^e.
struct Exact {
  std::string dig;
  int e = 0;
};
Exact exact(float x) {
  char buf[256];
  std::snprintf(buf, sizeof buf, "%.150e", std::fabs(static_cast<double>(x)));
  Exact r;
  r.dig = std::string(1, buf[0]) + std::string(buf + 2, 150);
  r.e = std::atoi(std::strchr(buf, 'e') + 1) + 1;
  return r;
}

// Is |x|, turned into 18 significant digits as our rule first does, half-way
// between two values of n significant digits?  (An exact tie always is; a
// value within 1e-18 of a tie becomes one.)
bool tie_at(float x, int n) {
  if (x == 0.0f || n < 0 || n >= 18 || !std::isfinite(x)) return false;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17e", std::fabs(static_cast<double>(x)));
  const std::string dig = std::string(1, buf[0]) + std::string(buf + 2, 17);
  if (dig[static_cast<size_t>(n)] != '5') return false;
  return dig.find_first_not_of('0', static_cast<size_t>(n) + 1) == std::string::npos;
}

// The number a field shows ("0.1234E+05", "-.50", "1.5+100"), NaN when none.
long double shown_value(std::string f) {
  f.erase(std::remove(f.begin(), f.end(), ' '), f.end());
  f.erase(std::remove(f.begin(), f.end(), '|'), f.end());
  if (f.empty() || f.find('*') != std::string::npos) return NAN;
  for (char& c : f)
    if (c == 'D') c = 'E';
  // an exponent without its letter: "1.5+100"
  const size_t s = f.find_first_of("+-", 1);
  if (s != std::string::npos && f[s - 1] != 'E') f.insert(s, "E");
  char* end = nullptr;
  const long double v = std::strtold(f.c_str(), &end);
  return *end == '\0' ? v : NAN;
}

struct Desc {
  std::string text;  // as it stands in the template, e.g. "1PE12.6"
  char code;         // F, E, G, I, D, Z
  int d = 0, k = 0;
};

// Significant digits a real descriptor keeps of x (F: counted from the
// first digit of x).
std::vector<int> kept_digits(const Desc& ds, float x) {
  const int e = exact(x).e;
  switch (ds.code) {
    case 'F': return {e + ds.k + ds.d};
    case 'E':
    case 'D': return {ds.k <= 0 ? ds.d + ds.k : ds.d + 1};
    case 'G': return {ds.d, ds.k <= 0 ? ds.d + ds.k : ds.d + 1};
  }
  return {};
}

// Why ours may differ from gfortran's field: "" when it may not.
std::string accepted_difference(const Desc& ds, float x, const std::string& ours,
                                const std::string& theirs) {
  const long double o = std::fabs(shown_value(ours)), t = std::fabs(shown_value(theirs));
  const bool stars = theirs.find('*') != std::string::npos;
  // A value that prints as zero: gfortran writes its minus sign (or, with no
  // room for it, asterisks); we write none.
  if (std::signbit(x) && o == 0 && ours.find('-') == std::string::npos &&
      (t == 0 ? theirs.find('-') != std::string::npos : stars))
    return "signed zero";
  // A tie: ours lies half a unit below |x| (toward zero); gfortran's half a
  // unit above, or its rounding up did not fit, or (G) it chose the
  // exponent form because its rounding up left the fixed range.
  const int e = exact(x).e;
  const long double scale = ds.code == 'F' ? std::pow(10.0L, ds.k) : 1.0L;
  const long double ax = std::fabs(static_cast<long double>(x)) * scale;
  for (int n : kept_digits(ds, x)) {
    if (!tie_at(x, n)) continue;
    const long double half = 0.5L * std::pow(10.0L, e - n) * scale;
    // (a tie made by the 18-digit step lies within half a unit of the 18th
    // digit from the true one)
    const long double tol = half * 1e-6L + 0.6L * std::pow(10.0L, e - 18) * scale;
    const auto near = [&](long double a, long double b) { return std::fabs(a - b) <= tol; };
    if (!near(ax - o, half)) continue;
    if (stars || near(t - ax, half) || (ds.code == 'G' && t >= ax - half * 1e-6L)) return "tie";
  }
  // gfortran makes the range test of G in the precision of the item: a
  // float that equals a range limit (0.95f under G8.1) takes the larger
  // range.  Ours must then be |x| correctly rounded to d digits.
  if (ds.code == 'G' && ds.k == 0) {
    for (int s = -1; s <= ds.d; ++s) {
      const double limit = s < 0 ? 0.1 - 0.5 * std::pow(10.0, -ds.d - 1)
                                 : std::pow(10.0, s) - 0.5 * std::pow(10.0, s - ds.d);
      if (static_cast<float>(limit) != std::fabs(x)) continue;
      char buf[64];
      std::snprintf(buf, sizeof buf, "%.*e", ds.d - 1, std::fabs(static_cast<double>(x)));
      if (std::fabs(o - std::strtold(buf, nullptr)) <= 1e-6L * o) return "gfortran G limit";
    }
  }
  return "";
}

std::vector<float> real_values() {
  std::vector<float> v = {0.0f,
                          -0.0f,
                          1.0f,
                          -1.0f,
                          0.5f,
                          0.125f,
                          0.375f,
                          2.5f,
                          1.5f,
                          0.25f,
                          -0.125f,
                          12345.0f,
                          1234.5f,
                          9999.5f,
                          99.5f,
                          0.95f,
                          9.5f,
                          0.05f,
                          0.0625f,
                          -0.004f,
                          -0.0049f,
                          0.004f,
                          9.995f,
                          99.995f,
                          0.9999995f,
                          30.0f,
                          1.0E-4f,
                          123456.0f,
                          3.4028235E38f,
                          1.0E38f,
                          1.0E-38f,
                          1.17549435E-38f,
                          1.0E-45f,
                          1.0E-40f,
                          16777216.0f,
                          16777217.0f,
                          std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
  // exact ties of one to twelve fraction bits, and their neighbours
  for (int k = 1; k <= 12; ++k)
    for (int m : {1, 3, 5, 7, 11, 13, 25, 99, 101, 1001}) {
      const float t = static_cast<float>(m) / static_cast<float>(1 << k);
      for (float s : {t, -t, t * 10.0f, t * 1000.0f})
        for (float u : {s, std::nextafter(s, 0.0f), std::nextafter(s, 2.0f * s)}) v.push_back(u);
    }
  // powers of ten and their neighbours
  for (int p = -12; p <= 12; ++p) {
    const float t = static_cast<float>(std::pow(10.0, p));
    v.push_back(t);
    v.push_back(std::nextafter(t, 0.0f));
    v.push_back(std::nextafter(t, 1.0E30f));
    v.push_back(-t);
  }
  // decimal-looking values near rounding boundaries, and random bit patterns
  std::mt19937 rng(20240611u);
  for (int i = 0; i < 250; ++i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s%u.%u5e%d", rng() % 3 == 0 ? "-" : "",
                  static_cast<unsigned>(rng() % 1000), static_cast<unsigned>(rng() % 1000),
                  static_cast<int>(rng() % 21) - 10);
    v.push_back(std::strtof(buf, nullptr));
  }
  for (int i = 0; i < 250; ++i) {
    uint32_t b = static_cast<uint32_t>(rng());
    float x;
    std::memcpy(&x, &b, 4);
    if (std::isnan(x)) continue;
    v.push_back(x);
  }
  return v;
}

std::vector<Desc> real_descriptors() {
  std::vector<Desc> ds;
  auto add = [&](const std::string& t, char code, int d, int k = 0) {
    ds.push_back({t, code, d, k});
  };
  for (const auto& [w, d] : std::vector<std::pair<int, int>>{
           {2, 0},  {2, 1},  {3, 0},   {3, 1},  {3, 2},  {4, 1},  {5, 1},  {5, 2},  {6, 0},
           {6, 1},  {6, 2},  {7, 1},   {7, 2},  {8, 2},  {8, 6},  {9, 0},  {10, 2}, {10, 4},
           {11, 2}, {12, 6}, {14, 12}, {15, 8}, {16, 0}, {19, 3}, {19, 10}})
    add("F" + std::to_string(w) + "." + std::to_string(d), 'F', d);
  add("2PF10.3", 'F', 3, 2);
  add("-1PF10.3", 'F', 3, -1);
  for (const auto& [t, d, k] : std::vector<std::tuple<std::string, int, int>>{{"E8.1", 1, 0},
                                                                              {"E9.2", 2, 0},
                                                                              {"E10.3", 3, 0},
                                                                              {"E12.4", 4, 0},
                                                                              {"E12.6", 6, 0},
                                                                              {"E15.8", 8, 0},
                                                                              {"E24.17", 17, 0},
                                                                              {"1PE12.6", 6, 1},
                                                                              {"1PE10.3", 3, 1},
                                                                              {"2PE12.4", 4, 2},
                                                                              {"3PE14.5", 5, 3},
                                                                              {"-1PE12.4", 4, -1},
                                                                              {"-2PE12.5", 5, -2},
                                                                              {"E12.4E3", 4, 0},
                                                                              {"E10.3E1", 3, 0},
                                                                              {"1PE20.16", 16, 1}})
    add(t, 'E', d, k);
  add("D12.4", 'D', 4);
  add("1PD14.6", 'D', 6, 1);
  for (const auto& [t, d, k] : std::vector<std::tuple<std::string, int, int>>{{"G8.1", 1, 0},
                                                                              {"G10.3", 3, 0},
                                                                              {"G12.4", 4, 0},
                                                                              {"G12.6", 6, 0},
                                                                              {"G14.7", 7, 0},
                                                                              {"G15.8", 8, 0},
                                                                              {"G10.2", 2, 0},
                                                                              {"G6.1", 1, 0},
                                                                              {"G9.2E1", 2, 0},
                                                                              {"G13.5E3", 5, 0},
                                                                              {"1PG12.4", 4, 1},
                                                                              {"G20.12", 12, 0}})
    add(t, 'G', d, k);
  add("SP,F8.2", 'F', 2);
  add("SP,1PE12.4", 'E', 4, 1);
  add("SP,G12.4", 'G', 4);
  return ds;
}

TEST(AgainstGfortran, Output) {
  REQUIRE_GFORTRAN();
  struct Case {
    Desc d;
    V v;
    std::string fmt;
  };
  std::vector<Case> cases;
  std::string lines;
  for (const float x : real_values())
    for (const Desc& d : real_descriptors()) {
      cases.push_back({d, V(x), "('|'," + d.text + ",'|')"});
      lines += "WR " + std::to_string(bits_of(x)) + "\n" + cases.back().fmt + "\n";
    }
  std::vector<int32_t> ints = {0,
                               1,
                               -1,
                               9,
                               -9,
                               10,
                               -10,
                               99,
                               -99,
                               100,
                               12345,
                               -12345,
                               999999,
                               std::numeric_limits<int32_t>::max(),
                               std::numeric_limits<int32_t>::min()};
  std::mt19937 rng(7u);
  for (int i = 0; i < 120; ++i) {
    const int32_t b = static_cast<int32_t>(rng());
    ints.push_back(b >> (rng() % 31));
  }
  for (const int32_t n : ints)
    for (const char* d : {"I1", "I2", "I4", "I5", "I6", "I8", "I10", "I11", "I12", "I5.3", "I8.6",
                          "I3.0", "SP,I6", "G10.3", "Z8", "Z4", "Z9.7"}) {
      cases.push_back({{d, 'I'}, V(static_cast<int>(n)), std::string("('|',") + d + ",'|')"});
      lines += "WI " + std::to_string(n) + "\n" + cases.back().fmt + "\n";
    }
  const std::vector<std::string> theirs = reference(lines, "output");
  ASSERT_EQ(theirs.size(), cases.size());
  int same = 0, ties = 0, zeros = 0, limits = 0, bad = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::string ours = write_bytes(c.fmt, {c.v});
    ASSERT_GE(ours.size(), 2u);
    ours.resize(ours.size() - 2);  // CR LF
    if (ours == theirs[i]) {
      ++same;
      continue;
    }
    const std::string why =
        c.v.kind == Kind::Real ? accepted_difference(c.d, c.v.f, ours, theirs[i]) : "";
    if (why == "tie") {
      ++ties;
    } else if (why == "signed zero") {
      ++zeros;
    } else if (why == "gfortran G limit") {
      ++limits;
    } else if (++bad <= 25) {
      ADD_FAILURE() << c.fmt << " of " << show(c.v) << ": ours \"" << ours << "\", gfortran \""
                    << theirs[i] << "\"";
    }
  }
  EXPECT_EQ(bad, 0);
  // Both kinds of difference do occur in the table, so both are checked.
  EXPECT_GT(ties, 0);
  EXPECT_GT(zeros, 0);
  std::printf("output: %d fields, %d the same, %d ties, %d signed zeros, %d G range limits\n",
              static_cast<int>(cases.size()), same, ties, zeros, limits);
}

// ------------------------------------------------------------------- input

std::string digits(std::mt19937& rng, int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += static_cast<char>('0' + rng() % 10);
  return s;
}

// Sprinkles blanks into a field's text (they are ignored).
std::string with_blanks(std::mt19937& rng, std::string s) {
  if (rng() % 3 == 0 && s.size() > 1) s.insert(1 + rng() % (s.size() - 1), " ");
  return s;
}

TEST(AgainstGfortran, FixedFieldInput) {
  REQUIRE_GFORTRAN();
  struct Case {
    bool is_int;
    std::string fmt, data;
  };
  std::vector<Case> cases;
  std::mt19937 rng(99u);
  for (int i = 0; i < 1500; ++i) {
    const std::string sign = rng() % 3 == 0 ? "-" : rng() % 4 == 0 ? "+" : "";
    const std::string body = with_blanks(rng, sign + digits(rng, 1 + static_cast<int>(rng() % 9)));
    const size_t w = body.size() + rng() % 4;
    const std::string pad(w - body.size(), ' ');
    const bool skip = rng() % 5 == 0;  // columns passed over by 3X first
    cases.push_back({true, std::string(skip ? "(3X,I" : "(I") + std::to_string(w) + ")",
                     std::string(skip ? "xyz" : "") + (rng() % 4 == 0 ? body + pad : pad + body)});
  }
  for (int i = 0; i < 4000; ++i) {
    std::string s = rng() % 3 == 0 ? "-" : rng() % 5 == 0 ? "+" : "";
    const int before = static_cast<int>(rng() % 6), after = static_cast<int>(rng() % 6);
    const bool point = rng() % 2 == 0;
    std::string mant = digits(rng, before) + (point ? "." : "") + digits(rng, after);
    if (mant.find_first_of("0123456789") == std::string::npos) mant += digits(rng, 1);
    s = with_blanks(rng, s + mant);
    switch (rng() % 4) {
      case 0: break;
      case 1:
        s +=
            std::string(1, "EeDd"[rng() % 4]) + (rng() % 2 ? "-" : "") + std::to_string(rng() % 26);
        break;
      case 2:
        s += std::string(1, "EeDd"[rng() % 4]) + (rng() % 2 ? "-" : "+") + digits(rng, 1);
        break;
      default: s += std::string(rng() % 2 ? "-" : "+") + std::to_string(rng() % 26); break;
    }
    const int w = static_cast<int>(s.size() + rng() % 4);
    const int d = static_cast<int>(rng() % 6);
    std::string pre;
    switch (rng() % 8) {
      case 0: pre = "2P,"; break;
      case 1: pre = "-1P,"; break;
      case 2: pre = "BZ,"; break;
      default: break;
    }
    const char letter = "FFFEDG"[rng() % 6];
    cases.push_back({false, "(" + pre + letter + std::to_string(w) + "." + std::to_string(d) + ")",
                     std::string(static_cast<size_t>(w) - s.size(), ' ') + s});
  }
  std::string lines;
  for (const Case& c : cases)
    lines += std::string(c.is_int ? "RI" : "RR") + "\n" + c.fmt + "\n" + c.data + "\n";
  const std::vector<std::string> theirs = reference(lines, "input");
  ASSERT_EQ(theirs.size(), cases.size());
  int bad = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::vector<V> v{c.is_int ? V(0) : V(0.0f)};
    Reader r(c.data + "\r\n");
    r.read(c.fmt, v);
    const int32_t ours = c.is_int ? v[0].i : bits_of(v[0].f);
    if (std::to_string(ours) != theirs[i] && ++bad <= 25)
      ADD_FAILURE() << c.fmt << " on \"" << c.data << "\": ours " << show(v[0]) << " (" << ours
                    << "), gfortran " << theirs[i];
  }
  EXPECT_EQ(bad, 0);
}

TEST(AgainstGfortran, FreeFormatInput) {
  REQUIRE_GFORTRAN();
  struct Case {
    bool is_int;
    int n;
    std::string data;
  };
  std::vector<Case> cases;
  std::mt19937 rng(5u);
  const char* reals[] = {"1.5", "-2.",     ".5",     "1e3",   "1.5E-2",
                         "3",   "+4.25d1", "-0.125", "7.E+1", "1234567.89"};
  for (int i = 0; i < 2000; ++i) {
    const bool is_int = rng() % 2 == 0;
    const int n = 1 + static_cast<int>(rng() % 8);
    // One token per value: "c", "r*c", "r*", or "" for an empty value.
    std::vector<std::string> tokens;
    for (int left = n; left > 0;) {
      const std::string value = is_int ? std::to_string(static_cast<int32_t>(rng()) >> (rng() % 31))
                                       : std::string(reals[rng() % 10]);
      const int r = 1 + static_cast<int>(rng() % static_cast<unsigned>(left));
      switch (rng() % 6) {
        case 0:
          tokens.push_back(std::to_string(r) + "*" + value);
          left -= r;
          break;
        case 1:
          tokens.push_back(std::to_string(r) + "*");
          left -= r;
          break;
        case 2:
          tokens.push_back("");
          --left;
          break;
        default:
          tokens.push_back(value);
          --left;
          break;
      }
      if (left > 0 && rng() % 12 == 0) {
        tokens.push_back("/");
        break;
      }
    }
    // Blanks or a comma between values; next to an empty value, a comma.
    static const char* seps[] = {" ", ",", " , ", "   ", ", "};
    std::string s = rng() % 3 == 0 ? "  " : "";
    for (size_t k = 0; k < tokens.size(); ++k) {
      if (k > 0) {
        const bool empty = tokens[k - 1].empty() || tokens[k].empty();
        s += empty ? (rng() % 2 ? "," : " , ") : tokens[k] == "/" ? " " : seps[rng() % 5];
      }
      s += tokens[k];
    }
    if (tokens.back().empty()) s += ",";  // an empty last value is closed by its comma
    if (rng() % 3 == 0) s += " 99 trailing";
    cases.push_back({is_int, n, s});
  }
  std::string lines;
  for (const Case& c : cases)
    lines += std::string(c.is_int ? "LI " : "LR ") + std::to_string(c.n) + "\n" + c.data + "\n";
  const std::vector<std::string> theirs = reference(lines, "free");
  ASSERT_EQ(theirs.size(), cases.size());
  int bad = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    std::vector<V> v(static_cast<size_t>(c.n), c.is_int ? V(-7) : V(-7.0f));
    Reader r(c.data + "\r\n");
    r.free(v);
    std::string ours;
    for (const V& x : v)
      ours += (ours.empty() ? "" : " ") + std::to_string(c.is_int ? x.i : bits_of(x.f));
    if (ours != theirs[i] && ++bad <= 25)
      ADD_FAILURE() << "\"" << c.data << "\" into " << c.n << (c.is_int ? " integers" : " reals")
                    << ": ours " << ours << ", gfortran " << theirs[i];
  }
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace zeb::rec::test
