// The shortest decimal of a value: the text every writer of values that are
// read back uses, and its digits, against the C library's own reading
// (strtof) and printing (printf's correctly rounded digits).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include "records/shortest.h"

namespace zeb::rec {
namespace {

uint32_t bits(float v) {
  uint32_t b;
  std::memcpy(&b, &v, 4);
  return b;
}

float of_digits(const ShortestDigits& d) {
  const std::string t =
      (d.neg ? "-0." : "0.") + (d.digits.empty() ? "0" : d.digits) + "e" + std::to_string(d.exp);
  return std::strtof(t.c_str(), nullptr);
}

TEST(Shortest, TextAndDigitsOfKnownValues) {
  const struct {
    float v;
    const char* text;
    const char* digits;
    int32_t exp;
  } cases[] = {
      {0.1f, "0.1", "1", 0},
      {1.0f, "1", "1", 1},
      {-2.5f, "-2.5", "25", 1},
      {0.0f, "0", "", 0},
      {-0.0f, "-0", "", 0},
      {357.35f, "357.35", "35735", 3},
      {0.001f, "0.001", "1", -2},
      {1.5e-7f, "1.5e-07", "15", -6},
      {16000.0f, "16000", "16", 5},
      {16777216.0f, "16777216", "16777216", 8},
      // A large whole number: the plain text is as short as the fewest
      // digits padded with zeros, and so writes the number's own digits.
      {1073741824.0f, "1073741824", "10737418", 10},
      {123456792.0f, "123456792", "12345679", 9},
      {1e10f, "1e+10", "1", 11},
      {3.4028235e38f, "3.4028235e+38", "34028235", 39},
      {1.0e-45f, "1e-45", "1", -44},
      {1.17549435e-38f, "1.1754944e-38", "11754944", -37},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shortest(c.v), c.text) << c.text;
    const ShortestDigits d = shortest_digits(c.v);
    EXPECT_EQ(d.neg, std::signbit(c.v)) << c.text;
    EXPECT_EQ(d.digits, c.digits) << c.text;
    EXPECT_EQ(d.exp, c.exp) << c.text;
    EXPECT_EQ(bits(of_digits(d)), bits(c.v)) << c.text;
  }
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(shortest(inf), "inf");
  EXPECT_EQ(shortest(-inf), "-inf");
  EXPECT_EQ(shortest(std::numeric_limits<float>::quiet_NaN()), "nan");
  EXPECT_EQ(shortest(-std::numeric_limits<float>::quiet_NaN()), "nan");
  EXPECT_EQ(shortest_double(0.1), "0.1");
  EXPECT_EQ(shortest_double(double(0.1f)), "0.10000000149011612");
  EXPECT_EQ(shortest_double(-1e300), "-1e+300");
  EXPECT_EQ(shortest_double(-std::numeric_limits<double>::quiet_NaN()), "nan");
}

// For any float, the digits are printf's correctly rounded digits at the
// fewest significant digits that strtof reads back as the value, and the
// text reads back as the value with those digits (a plain whole number may
// carry the number's own digits instead of the zeros).
TEST(Shortest, AnyFloatAgainstTheCLibrary) {
  std::mt19937 g(11);
  std::uniform_int_distribution<uint32_t> any;
  for (int i = 0; i < 200000; ++i) {
    const uint32_t b = any(g);
    float v;
    std::memcpy(&v, &b, 4);
    // At a power of two the gap below is half the gap above: the nearest
    // decimal of a length may miss where another one of that length reads
    // back; the table above has such values.
    if (!std::isfinite(v) || (b & 0x7FFFFFu) == 0) continue;
    const ShortestDigits d = shortest_digits(v);
    ASSERT_EQ(bits(of_digits(d)), b) << shortest(v);
    std::string want;
    int want_exp = 0;
    for (int p = 1; p <= 9; ++p) {
      char e[64];
      std::snprintf(e, sizeof e, "%.*e", p - 1, static_cast<double>(v));
      if (bits(std::strtof(e, nullptr)) != b) continue;
      const char* m = e[0] == '-' ? e + 1 : e;
      want = m[0];
      if (p > 1) want.append(m + 2, static_cast<size_t>(p - 1));
      while (want.size() > 1 && want.back() == '0') want.pop_back();
      want_exp = std::atoi(std::strchr(m, 'e') + 1) + 1;
      break;
    }
    ASSERT_EQ(d.digits, want) << shortest(v);
    ASSERT_EQ(d.exp, want_exp) << shortest(v);
    const std::string s = shortest(v);
    ASSERT_EQ(bits(std::strtof(s.c_str(), nullptr)), b) << s;
    std::string text_digits;
    for (char c : s.substr(0, s.find('e')))
      if (c >= '0' && c <= '9') text_digits += c;
    text_digits.erase(0, std::min(text_digits.find_first_not_of('0'), text_digits.size()));
    while (!text_digits.empty() && text_digits.back() == '0') text_digits.pop_back();
    if (s.find_first_of(".e") != std::string::npos)
      ASSERT_EQ(text_digits, d.digits) << s;
    else  // a whole number written out: as many digits as its magnitude
      ASSERT_EQ(s.size(), static_cast<size_t>(d.exp + (d.neg ? 1 : 0))) << s;
  }
}

}  // namespace
}  // namespace zeb::rec
