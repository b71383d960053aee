// Fixed-column input: template, record bytes, the values stored.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "tests/records/record_test_util.h"

namespace zeb::rec::test {
namespace {

struct Case {
  const char* fmt;
  std::string input;
  std::vector<V> expected;  // their kinds are also the kinds of the items
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.fmt << " on \"" << c.input << "\""; }

class Reads : public ::testing::TestWithParam<Case> {};

TEST_P(Reads, Values) {
  const Case& c = GetParam();
  std::vector<V> vals;
  for (const V& e : c.expected) {
    V v = e;
    v.i = -999;
    v.f = -999.0f;
    v.t = A4("????");
    vals.push_back(v);
  }
  Reader r(c.input);
  ASSERT_TRUE(r.read(c.fmt, vals));
  EXPECT_EQ(vals, c.expected) << c.fmt << " on \"" << c.input << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    Described, Reads,
    ::testing::Values(
        Case{"(I5)", "  1 2\r\n", {12}}, Case{"(I5)", "   6 \r\n", {6}},
        Case{"(I5)", " 6 6 \r\n", {66}}, Case{"(I5)", "     \r\n", {0}},
        Case{"(F6.2)", "   125\r\n", {1.25f}},
        Case{"(F6.0,F9.0)", "   125      125\r\n", {125.0f, 125.0f}},
        Case{"(10F8.0)                   ANY TEXT AFTER THE TEMPLATE  (((",
             "     1.5     2.5\r\n",
             {1.5f, 2.5f}},
        Case{"(I1,3X,2A4)", "3   NAMEONE \r\n", {3, "NAME", "ONE "}},
        Case{"(4A4,5I5,4F9.0)",
             "SOURCE NAME 0001    1    2    3    4    5      1.5     -2.5      3E2     4.25\r\n",
             {"SOUR", "CE N", "AME ", "0001", 1, 2, 3, 4, 5, 1.5f, -2.5f, 300.0f, 4.25f}},
        // a record shorter than the template reads its missing fields as zero
        Case{"(4A4,5I5,4F9.0)",
             "SHORT\r\n",
             {"SHOR", "T   ", "    ", "    ", 0, 0, 0, 0, 0, 0.0f, 0.0f, 0.0f, 0.0f}},
        Case{"(20A4)", "TITLE\r\n", {"TITL", "E   ", "    "}}));

INSTANTIATE_TEST_SUITE_P(
    Numbers, Reads,
    ::testing::Values(
        Case{"(I3,I3,I3,I4)",
             " -5"
             " +7"
             "   "
             " -12"
             "\r\n",
             {-5, 7, 0, -12}},
        Case{"(I11,I11)",
             "-2147483648 2147483647\r\n",
             {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}},
        Case{"(F6.2,F6.2,F6.2,F6.2)",
             "  1.5 "
             "1.5E2 "
             "  15-1"
             "  -.5 "
             "\r\n",
             {1.5f, 150.0f, 0.015f, -0.5f}},
        Case{"(F8.3,F8.3,F8.3,F8.3)",
             "  1.25d1"
             " 1.25D-1"
             " 1.25e+1"
             " 125E 1 "
             "\r\n",
             {12.5f, 0.125f, 12.5f, 1.25f}},
        Case{"(F5.2,F5.2,E8.3,D8.3,G8.3)",
             "12345 1 2 12345     1250  1.25E0\r\n",
             {123.45f, 0.12f, 12.345f, 1.25f, 1.25f}},
        Case{"(F4.1,F4.1)", " 1. +.5 \r\n", {1.0f, 0.5f}},
        // kP divides by 10^k only when the field has no exponent
        Case{"(2P,F6.0,F8.0,-1P,F6.0)", "   125  1.25E2   1.5\r\n", {1.25f, 125.0f, 15.0f}},
        Case{"(BZ,I5,F6.2,BN,I5)", "  1 2  1 2   1 2\r\n", {102, 10.2f, 12}},
        Case{"(BZ,I4,F8.0)",
             "  1 "
             "  1.0E1 "
             "\r\n",
             {10, 1.0E10f}},
        // correctly rounded: the nearest float
        Case{"(F12.0,F12.0,F12.0)",
             "         0.1"
             "    16777217"
             "3.4028235E38"
             "\r\n",
             {0.1f, 16777216.0f, std::numeric_limits<float>::max()}},
        Case{"(F12.0,F20.0)",
             "     1.0E-50"
             "             1.4E-45"
             "\r\n",
             {0.0f, V::real_bits(1)}},
        Case{"(G4.0,G4.0,G4.0,L3,L4,L2,Z4,Z8,Z8)",
             "  12 1.5ABCD .T.fal T  ff3F8000007fffffff\r\n",
             {12, 1.5f, "ABCD", 1, 0, 1, 255, 1.0f, std::numeric_limits<int32_t>::max()}}));

INSTANTIATE_TEST_SUITE_P(
    TextAndPositions, Reads,
    ::testing::Values(Case{"(A6,A2,A,A1)", "ABCDEFGHIJKLMN\r\n", {"CDEF", "GH  ", "IJKL", "M   "}},
                      Case{"(T6,I2,TL4,I2,TR1,I1,3X,I1)", "1234567890123\r\n", {67, 45, 7, 1}},
                      Case{"(I2,T20,I2,T1,I1)", "12\r\n", {12, 0, 1}},
                      Case{"(I2/I2,2/I2)", "1\r\n2\r\n3\r\n4\r\n5\r\n", {1, 2, 4}},
                      Case{
                          "(I2)", "1\r\n2\r\n3\r\n", {1, 2, 3}},  // reversion reads the next record
                      Case{"(I1,(I2))", "1 2\r\n 3\r\n 4\r\n", {1, 2, 3, 4}},
                      Case{"(I2,'AB',I2)", "1 XX2 \r\n", {1, 2}},  // text passes over its columns
                      Case{"(I3,F4.1)", "\t12\t1.5\r\n", {12, 1.5f}},  // a tab counts as a blank
                      Case{"(I2,I2)", "1 2\n", {1, 2}},  // a lone LF ends a record too
                      Case{"(I2)", "5", {5}},            // a last record without its end
                      Case{"(A4,A4)", "A\rB\r\r\n", {"A\rB\r", "    "}}));  // only CR LF is an end

TEST(Reads, EveryStatementStartsWithANewRecord) {
  Reader r("1 2 3\r\n4 5\r\n\r\n6\r\n");
  std::vector<V> a{0, 0}, b{0}, c{0}, d{0};
  ASSERT_TRUE(r.read("(2I2)", a));
  ASSERT_TRUE(r.read("(I2)", b));
  ASSERT_TRUE(r.read("(I2)", c));  // an empty record: blanks
  ASSERT_TRUE(r.read("(I2)", d));
  EXPECT_EQ(a, (std::vector<V>{1, 2}));
  EXPECT_EQ(b, (std::vector<V>{4}));
  EXPECT_EQ(c, (std::vector<V>{0}));
  EXPECT_EQ(d, (std::vector<V>{6}));
}

TEST(Reads, EndBranchAtTheEndOfInput) {
  {
    Reader r("1\r\n");
    std::vector<V> v{0};
    EXPECT_TRUE(r.read("(I2)", v, true));
    EXPECT_FALSE(r.read("(I2)", v, true));
    EXPECT_FALSE(r.read("(I2)", v, true));  // stays at the end
    EXPECT_EQ(v[0].i, 1);
  }
  {
    Reader r("");
    std::vector<V> v{0};
    EXPECT_FALSE(r.read("(I2)", v, true));
  }
  {  // control-Z at the start of a record ends the input, whatever follows
    Reader r(
        "7\r\n\x1A"
        "8\r\n9\r\n");
    std::vector<V> v{0};
    EXPECT_TRUE(r.read("(I2)", v, true));
    EXPECT_FALSE(r.read("(I2)", v, true));
    EXPECT_EQ(v[0].i, 7);
  }
  {  // the end met on a later record of the statement: items read keep their values
    Reader r("1\r\n");
    std::vector<V> v{0, 0};
    EXPECT_FALSE(r.read("(I2/I2)", v, true));
    EXPECT_EQ(v, (std::vector<V>{1, 0}));
  }
}

// A field of blanks still reads 0; a tab is a blank in numeric fields and
// between free-format values, and itself in text read with A editing.
TEST(Reads, BlankFieldsAndTabs) {
  Reader r("     |     |\r\n\t12\t3.5\tA\tB\tCD\r\n 1\t2.5,\t'X\tY'\r\n");
  std::vector<V> blank{7, 7.0f};
  ASSERT_TRUE(r.read("(I5,1X,F5.1)", blank));
  EXPECT_EQ(blank, (std::vector<V>{0, 0.0f}));
  std::vector<V> v{0, 0.0f, "", ""};
  ASSERT_TRUE(r.read("(I3,F4.1,A3,A4)", v));
  EXPECT_EQ(v, (std::vector<V>{12, 3.5f, "\tA\t ", "B\tCD"}));
  std::vector<V> f{0, 0.0f, ""};
  ASSERT_TRUE(r.free(f));
  EXPECT_EQ(f, (std::vector<V>{1, 2.5f, "X\tY "}));
}

// Fields wider than the conversion's own room keep every digit.
TEST(Reads, WideRealFields) {
  const std::string digits = std::string(299, '0') + "25";
  Reader r(std::string(298, ' ') + "7.5\r\n" + digits + "\r\n");
  std::vector<V> a{0.0f};
  ASSERT_TRUE(r.read("(F301.0)", a));
  EXPECT_EQ(a[0].f, 7.5f);
  std::vector<V> b{0.0f};
  ASSERT_TRUE(r.read("(F301.1)", b));
  EXPECT_EQ(b[0].f, 2.5f);
}

// A real field is read as its digits correctly rounded, as the C
// library's strtof rounds them: the midpoint of two neighbouring floats
// written out exactly, cut short, and one unit above; values of the decks'
// F fields; short digit strings, whose value float arithmetic rounds
// alone; long digit strings; values below the float range.
TEST(Reads, ARealFieldIsItsDigitsCorrectlyRounded) {
  std::vector<std::string> fields;
  uint64_t state = 11;
  auto next = [&state] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return state >> 33;
  };
  char buf[96];
  for (int i = 0; i < 20000; ++i) {
    const auto u = static_cast<uint32_t>(next() % 0x7f7fffffu);
    float x = 0;
    std::memcpy(&x, &u, sizeof x);
    const double mid = (static_cast<double>(x) + std::nextafter(x, INFINITY)) / 2;
    std::snprintf(buf, sizeof buf, "%.60e", mid);
    const std::string m = buf;
    fields.push_back(m);
    const size_t e = m.find('e');
    const std::string cut = m.substr(0, 10 + next() % 16);
    fields.push_back(cut + m.substr(e));
    std::string up = cut;
    int k = static_cast<int>(up.size()) - 1;
    for (; k >= 0 && (up[k] == '9' || up[k] == '.'); --k)
      if (up[k] == '9') up[k] = '0';
    if (k >= 0) ++up[k];
    fields.push_back((next() % 2 ? "-" : "+") + up + m.substr(e));
    std::snprintf(buf, sizeof buf, "%.*f", static_cast<int>(next() % 8),
                  static_cast<double>(next() % 100000000) / 1e4);
    fields.push_back(buf);
    std::string digits;
    for (int j = static_cast<int>(next() % 40); j >= 0; --j)
      digits += static_cast<char>('0' + next() % 10);
    // Short digit strings, with trailing zeros and a point anywhere, about
    // the largest integer a float holds exactly and the powers of ten it
    // holds exactly.
    std::string shortish =
        std::to_string(next() % 2 ? next() % 1000000000 : 16777200 + next() % 40);
    shortish += std::string(next() % 4, '0');
    shortish.insert(next() % (shortish.size() + 1), ".");
    fields.push_back(shortish);
    fields.push_back(shortish + "E" + std::to_string(static_cast<int>(next() % 31) - 15));
    const int below = 38 - static_cast<int>(digits.size());  // the exponents in range
    fields.push_back(digits + "E" + std::to_string(below - static_cast<int>(next() % 90)));
  }
  std::string input;
  std::vector<V> values, expected;
  for (const std::string& f : fields) {
    input += std::string(70 - f.size(), ' ') + f + "\r\n";
    values.emplace_back(-999.0f);
    expected.emplace_back(std::strtof(f.c_str(), nullptr));
  }
  Reader r(input);
  ASSERT_TRUE(r.read("(F70.0)", values));
  EXPECT_EQ(values, expected);
}

TEST(Reads, ArrayItemsAndTheDeckTemplateOfALaterRead) {
  Reader r("(2F5.1,I3,A4)            columns past the template\r\n  1.5  2.5  7NAME\r\n");
  A4 fmt[16];
  READ(r.io, kIn, "(16A4)", fmt);
  float xy[2] = {0, 0};
  int32_t n = 0;
  A4 name;
  READ(r.io, kIn, text_of(fmt), xy, n, name);
  EXPECT_EQ(xy[0], 1.5f);
  EXPECT_EQ(xy[1], 2.5f);
  EXPECT_EQ(n, 7);
  EXPECT_EQ(name, A4("NAME"));
}

}  // namespace
}  // namespace zeb::rec::test

namespace zeb::rec::test {
namespace {

// A held-back error: the read throws its diagnostic instead of ending the
// process, and the unit reads on afterwards.
TEST(Reads, HeldErrorThrowsItsDiagnostic) {
  Reader r("12\r\n1X\r\n34\r\n");
  std::vector<V> v{0};
  ASSERT_TRUE(r.read("(I2)", v));
  {
    Hold hold(r.io);
    r.io.doing("reading a receptor record");
    try {
      r.read("(I2)", v);
      FAIL() << "no error";
    } catch (const Failure& f) {
      EXPECT_NE(f.diagnostic.find("reading a receptor record"), std::string::npos) << f.diagnostic;
      EXPECT_NE(f.diagnostic.find("record 2"), std::string::npos) << f.diagnostic;
    }
    r.io.doing(nullptr);
  }
  ASSERT_TRUE(r.read("(I2)", v));
  EXPECT_EQ(v[0].i, 34);
}

}  // namespace
}  // namespace zeb::rec::test
