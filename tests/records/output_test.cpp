// Output statements: template, items, the exact bytes of the records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "tests/records/record_test_util.h"

namespace zeb::rec::test {
namespace {

struct Case {
  const char* fmt;
  // The kind of each item follows its literal: an integer, a float or a text.
  std::vector<V> items;
  std::string expected;  // records, each ended by CR LF
};

// GoogleTest finds this by the argument's type, so it has to stay in the namespace of Case. It
// shows the template in place of the raw bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.fmt; }

class Writes : public ::testing::TestWithParam<Case> {};

TEST_P(Writes, Bytes) {
  const Case& c = GetParam();
  // Without the third argument of write_bytes the first character of a record is plain data, and
  // CR LF follows each record.
  EXPECT_EQ(write_bytes(c.fmt, c.items), c.expected) << c.fmt;
}

// In the Fixed table the width picks the form: F8.2 has room for Infinity, -Infinity would need
// nine columns and becomes -Inf, and F2.2 is too narrow for even Inf and fills with asterisks.
const float kInf = std::numeric_limits<float>::infinity();

// The worked values of the system description come first.
INSTANTIATE_TEST_SUITE_P(
    Described, Writes,
    ::testing::Values(
        Case{"(F5.2)", {0.125f}, " 0.12\r\n"},  // exact tie goes toward zero
        Case{"(F6.2)", {-0.004f}, "  0.00\r\n"}, Case{"(F6.2)", {0.5f}, "  0.50\r\n"},
        Case{"(F6.1)", {123456.0f}, "******\r\n"}, Case{"(1PE12.6)", {30.0f}, "3.000000E+01\r\n"},
        Case{"(1PE12.6)", {1.0E-4f}, "1.000000E-04\r\n"},
        Case{"(1PE12.6)", {0.0f}, "0.000000E+00\r\n"},
        Case{"(1PE12.6)", {-30.0f}, "************\r\n"},
        Case{"(2I5)", {1, 22, 333}, "    1   22\r\n  333\r\n"},
        Case{"('0*** EXECUTION TERMINATED.')", {}, "0*** EXECUTION TERMINATED.\r\n"},
        Case{"(1X,39X,'CONCENTRATIONS (MICROGRAMS/CU. METER)',//)",
             {},
             std::string(40, ' ') + "CONCENTRATIONS (MICROGRAMS/CU. METER)\r\n\r\n\r\n"},
        Case{"(41('*'))", {}, std::string(41, '*') + "\r\n"},
        Case{"(5(A4,5X,A4,7X))", {"AB", "CDEF", "G", "H"}, "AB       CDEF       G        H   \r\n"},
        Case{"(1X,I5,' A')", {}, "\r\n"},  // 1X alone transmits nothing
        Case{"(16A4)", {"(10F", "8.0)"}, "(10F8.0)\r\n"},
        Case{"(12F6.0)", {1.0f, -2.0f, 0.0f}, "    1.   -2.    0.\r\n"}));

// In Iw.m, m is the least number of digits: -7 under I5.3 is -007 behind one blank, zero under
// I3.0 is all blanks, and I3.4 cannot fit its four digits. Z writes the 32-bit pattern, so -1 is
// FFFFFFFF, and 256 is 100 in hexadecimal, too wide for Z2.
INSTANTIATE_TEST_SUITE_P(
    Integers, Writes,
    ::testing::Values(
        Case{"(I1,I2,I4)", {7, -5, 1234}, "7-51234\r\n"},
        Case{"(I2,I3,I1)", {123, -99, -1}, "**-99*\r\n"},
        Case{"(I11)", {std::numeric_limits<int32_t>::min()}, "-2147483648\r\n"},
        Case{"(I10)", {std::numeric_limits<int32_t>::min()}, "**********\r\n"},
        Case{"(I5.3,I5.3,I3.0,I3.0)", {7, -7, 0, 5}, "  007 -007     5\r\n"},
        Case{"(I3.4)", {1}, "***\r\n"},
        Case{"(SP,I4,I4,SS,I4,SP,I3,S,I3)", {5, -5, 5, 0, 0}, "  +5  -5   5 +0  0\r\n"},
        Case{"(L3,L1)", {1, 0}, "  TF\r\n"},
        Case{"(Z8,Z3,Z8,Z4.3,Z2)", {255, 4095, -1, 10, 256}, "      FFFFFFFFFFFFF 00A**\r\n"},
        Case{"(G6.2,G3.1)", {42, -7}, "    42 -7\r\n"}));

INSTANTIATE_TEST_SUITE_P(
    Fixed, Writes,
    ::testing::Values(
        Case{"(F4.2,F3.2,F4.2,F5.2,F3.2)",
             {0.5f, 0.5f, -0.5f, -0.5f, -0.5f},
             "0.50.50-.50-0.50***\r\n"},
        Case{"(F6.0,F6.0,F2.0,F1.0)", {12.0f, 0.0f, 0.4f, 0.0f}, "   12.    0.0..\r\n"},
        Case{"(F8.6,F11.2,F10.2)",
             {0.123456789f, -1234567.0f, 99999.995f},  // 99999.9921875
             "0.123457-1234567.00  99999.99\r\n"},
        // digits of 0.1f beyond the float: 0.100000001490116...
        Case{"(F12.10,F20.17)", {0.1f, 0.1f}, "0.1000000015 0.10000000149011612\r\n"},
        // ties toward zero, and a value just above a tie rounds up
        Case{"(F4.1,F4.1,F5.1,F5.2,F5.2)",
             {0.25f, -0.25f, 2.5f, 1.375f, 1.376f},
             " 0.2-0.2  2.5 1.37 1.38\r\n"},
        Case{"(F4.0,F4.0,F4.0)", {0.5f, 1.5f, 2.5f}, "  0.  1.  2.\r\n"},
        Case{"(F6.2,F6.2,F5.1)", {-0.0050001f, -0.005f, -0.05f}, " -0.01  0.00 -0.1\r\n"},
        Case{"(F6.2,F6.2)", {9.995f, 9.996f}, "  9.99 10.00\r\n"},
        Case{"(F8.2)", {1.0E20f}, "********\r\n"},
        Case{"(2P,F8.2,-1P,F8.3,F8.3)", {1.5f, 1.5f, -2.0f}, "  150.00   0.150  -0.200\r\n"},
        Case{"(SP,F6.2,F6.2,SS,F6.2)", {1.5f, -0.001f, 1.5f}, " +1.50 +0.00  1.50\r\n"},
        Case{"(F8.2,F8.2,F5.2,F8.2,F4.2,F2.2)",
             {kInf, -kInf, kInf, std::nanf(""), -kInf, kInf},
             "Infinity    -Inf  Inf     NaN-Inf**\r\n"}));

// The scale factor moves the point and the exponent makes up for it: 1.5 is 150.00E-02 under 3P,
// with two decimals left of the four, and 0.0015E+03 under -2P. A three-digit exponent drops the
// letter E when no exponent width is given, but with E1 an exponent of 13 overflows the field.
INSTANTIATE_TEST_SUITE_P(
    Exponent, Writes,
    ::testing::Values(
        Case{"(E12.4,E12.4,E10.4,E9.4)",
             {12345.0f, 0.15f, -1.5f, -1.5f},
             "  0.1234E+05  0.1500E+00-.1500E+01*********\r\n"},
        Case{
            "(E12.4,D12.4,E12.4)", {0.0f, 1.5f, -0.0f}, "  0.0000E+00  0.1500D+01  0.0000E+00\r\n"},
        Case{"(-2PE12.4,3PE12.4)", {1.5f, 1.5f}, "  0.0015E+03  150.00E-02\r\n"},
        Case{"(E12.4E3,E12.4E1,E8.2E1)",
             {1.5f, 1.5f, 1.5E12f},
             " 0.1500E+001   0.1500E+1********\r\n"},
        Case{"(1PE12.6,0PE12.6)", {1.0E-45f, 3.4028235E38f}, "1.401298E-450.340282E+39\r\n"},
        // 1.0E-45 is the smallest denormal: exponent -44 - 60 needs three digits
        Case{"(60PE70.60)",
             {1.0E-45f},
             "    140129846432481707" + std::string(42, '0') + ".0-104\r\n"},
        Case{"(SP,1PE13.6)", {30.0f}, "+3.000000E+01\r\n"},
        Case{"(E12.5)", {0.9999995f}, " 0.10000E+01\r\n"}));

// The form is chosen after rounding: 9999.6 to four digits becomes 10000, which is out of range
// for the fixed form, so the exponent form is used. The fixed form keeps the exponent's columns
// blank, four of them, or five with E3. That leaves G5.2 a single column for 1.5. The scale factor
// acts only in the exponent form.
INSTANTIATE_TEST_SUITE_P(
    General, Writes,
    ::testing::Values(Case{"(G12.4)", {1.5f}, "   1.500    \r\n"},
                      Case{"(G12.4)", {0.05f}, "  0.5000E-01\r\n"},
                      Case{"(G12.4)", {1234.5f}, "   1234.    \r\n"},  // tie toward zero
                      Case{"(G12.4)", {12345.0f}, "  0.1234E+05\r\n"},
                      Case{"(G12.4)", {9999.6f}, "  0.1000E+05\r\n"},
                      Case{"(G12.4)", {0.0f}, "   0.000    \r\n"},
                      Case{"(G12.4E3)", {0.5f}, " 0.5000     \r\n"},
                      Case{"(2P,G12.4,G12.4)", {1.5f, 1.5E6f}, "   1.500      15.000E+05\r\n"},
                      Case{"(G5.2)", {1.5f}, "*****\r\n"},  // the fixed form does not fit
                      Case{"(G10.3)", {"ABCD"}, "      ABCD\r\n"}));

// Moving the column does not lengthen a record; only text written further on does, with blanks
// filling the gap. TL stops at column 1: after ABC, TL2 puts Z over B, and TL9 then puts Q over A.
// A6 sets four characters to the right, and A2 keeps the first two.
INSTANTIATE_TEST_SUITE_P(
    TextAndPositions, Writes,
    ::testing::Values(
        Case{"(A4,'|',A6,'|',A2,'|',A)", {"AB", "ABCD", "ABCD", "XY"}, "AB  |  ABCD|AB|XY  \r\n"},
        Case{"('IT''S',2HAB,3H'',1H )", {}, "IT'SAB'', \r\n"}, Case{"(5X)", {}, "\r\n"},
        Case{"('AB',5X)", {}, "AB\r\n"}, Case{"(T5,'AB',T2,'X')", {}, " X  AB\r\n"},
        Case{"('ABC',TL2,'Z',TL9,'Q')", {}, "QZC\r\n"},
        Case{"('AB',TR3,'C',10X)", {}, "AB   C\r\n"},
        Case{"(10X,'A',T3,'B')", {}, "  B       A\r\n"}, Case{"(I3,:,' X')", {1}, "  1\r\n"},
        Case{"(I3,' X')", {1}, "  1 X\r\n"},
        Case{"(I3,' X',I3,' Y')", {1}, "  1 X\r\n"},  // stops at the data descriptor
        Case{"(' A',/,' B',2/,' C')", {}, " A\r\n B\r\n\r\n C\r\n"}, Case{"()", {}, "\r\n"},
        Case{" ( i 3 , f 6 . 2 )", {5, 1.5f}, "  5  1.50\r\n"},
        Case{"(i3, 1pe10.3, a4, sp, i3)", {5, 1.5f, "ab", 1}, "  5 1.500E+00ab   +1\r\n"}));

// Items left over at the end of the template start a new record at the last group inside the outer
// parentheses, with its repeat count: "(I2,2(I3))" writes 4 and 5 with two I3 fields and no I2.
// Without such a group the whole template is used again. "(2(I1,2(I2)))" has fields for all six
// items and never reverts.
INSTANTIATE_TEST_SUITE_P(
    Reversion, Writes,
    ::testing::Values(Case{"(1X,I2,(I3))", {1, 2, 3, 4}, "  1  2\r\n  3\r\n  4\r\n"},
                      Case{"(I2,2(I3))", {1, 2, 3, 4, 5}, " 1  2  3\r\n  4  5\r\n"},
                      Case{"(2(I1,2(I2)))", {1, 2, 3, 4, 5, 6}, "1 2 34 5 6\r\n"},
                      Case{"(I1,2(I1,'-'),'|',(I1,'+'))", {1, 2, 3, 4, 5}, "12-3-|4+\r\n5+\r\n"},
                      // scale factor and sign mode stay in force across reversion
                      Case{"(SP,1PE10.3)", {1.5f, 2.5f}, "+1.500E+00\r\n+2.500E+00\r\n"},
                      Case{"(' H',I2)", {1, 2}, " H 1\r\n H 2\r\n"},
                      Case{"(3I2)", {1, 2, 3}, " 1 2 3\r\n"},
                      // a template ends at its closing parenthesis: the rest is not read
                      Case{"(I2,'X')  garbage ((", {1}, " 1X\r\n"}));

// The digits a real is written with come from its 18 significant digits,
// the C library's "%.17e" of the value, which 1PE25.17 writes whole: every
// binary exponent with its smallest, largest and middle significands, the
// subnormals, the powers of ten and their neighbours, and pseudo-random bit
// patterns, of either sign.
TEST(Writes, TheEighteenDigitsOfEveryKindOfRealAreTheCLibrarys) {
  std::vector<uint32_t> bits;
  // Exponent 255 is left out because it holds the infinities and NaNs. Exponent 0 with these
  // nonzero significands gives subnormals.
  for (uint32_t e = 0; e < 255; ++e)
    for (uint32_t m : {1u, 2u, 0x2aaaaau, 0x400000u, 0x400001u, 0x7fffffu})
      bits.push_back(e << 23 | m);
  for (int p = -45; p <= 38; ++p) {
    const float x = std::strtof(("1e" + std::to_string(p)).c_str(), nullptr);
    uint32_t u = 0;
    std::memcpy(&u, &x, sizeof u);
    // 1e-45 rounds to the smallest subnormal, bits 1, so its lower neighbour is zero; the loop
    // below drops it.
    for (uint32_t v : {u - 1, u, u + 1}) bits.push_back(v);
  }
  uint64_t state = 7;
  for (int i = 0; i < 100000; ++i) {
    // Wraps modulo 2^64 from a fixed seed, so each run tests the same values. The upper half is
    // taken because the low bits of such a generator repeat after short periods.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const auto u = static_cast<uint32_t>(state >> 32) & 0x7fffffffu;
    // With the sign bit masked off, patterns from 0x7f800000 up are infinity or NaN.
    if (u < 0x7f800000u) bits.push_back(u);
  }
  std::vector<V> values;
  std::vector<std::string> expected;
  for (uint32_t u : bits) {
    for (uint32_t sign : {0u, 0x80000000u}) {
      float x = 0;
      const uint32_t b = u | sign;
      std::memcpy(&x, &b, sizeof x);
      if (!std::isfinite(x) || x == 0) continue;  // a zero is written as zero, of no sign
      char want[64];
      // The conversion to double is exact, so the library prints the digits of the float itself.
      std::snprintf(want, sizeof want, "%25.17E", static_cast<double>(x));
      values.emplace_back(x);
      expected.push_back(std::string(want) + "\r\n");
    }
  }
  // The template has one field, so reversion gives each value its own record within a single
  // statement.
  const std::string got = write_bytes("(1PE25.17)", values);
  // 25 columns and CR LF make 27 bytes. The loop cuts records at that stride, so a wrong total
  // stops the test here.
  ASSERT_EQ(got.size(), 27 * expected.size());
  int differ = 0;
  for (size_t i = 0; i < expected.size(); ++i) {
    const std::string record = got.substr(27 * i, 27);
    // The count rises only for records that differ. The first ten are shown, and the check after
    // the loop covers the rest.
    if (record != expected[i] && ++differ <= 10)
      ADD_FAILURE() << record << " against " << expected[i];
  }
  EXPECT_EQ(differ, 0);
}

TEST(Writes, ArrayItemsStandForTheirElements) {
  Runtime io;
  io.keep_outputs_in_memory();
  const float xs[3] = {1.0f, 2.0f, 3.0f};
  const int32_t n = 4;
  const A4 names[2] = {"AB", "CD"};
  // The arrays spread out in order, so the statement has six items: three reals, one integer and
  // two texts.
  WRITE(io, kOut, "(3F4.0,I2,2A4)", xs, n, names);
  io.flush_all();
  EXPECT_EQ(io.output(kOut), "  1.  2.  3. 4AB  CD  \r\n");
}

// The first character is taken off the record and becomes the movement in front of it: blank is
// one new line, 0 is two, 1 is a new page, and + returns to the start of the same line. Another
// character, such as X, is dropped and acts as a blank.
TEST(Writes, UnitSixCarriageControl) {
  const struct {
    const char* fmt;
    std::string bytes;
  } cases[] = {
      {"('0*** EXECUTION TERMINATED.')", "\r\n\r\n*** EXECUTION TERMINATED."},
      {"(' FIRST')", "\r\nFIRST"},
      {"('1PAGE')", "\f\rPAGE"},
      {"('+OVER')", "\rOVER"},
      {"('XTEXT')", "\r\nTEXT"},
      {"('1')", "\f\r"},
      {"()", "\r\n"},
      {"(1X,39X,'C',//)", "\r\n" + std::string(39, ' ') + "C\r\n\r\n"},
  };
  // The last argument turns carriage control on.
  for (const auto& c : cases) EXPECT_EQ(write_bytes(c.fmt, {}, true), c.bytes) << c.fmt;
}

TEST(Writes, RecordsOfManyStatementsFollowEachOther) {
  Runtime io;
  io.keep_outputs_in_memory();
  const float x = 2.5f;
  for (int32_t i = 1; i <= 3; ++i) WRITE(io, kPrint, "(1X,I3,F6.1)", i, x);
  io.flush_all();
  // On this unit the line end comes before each record, so none follows the last.
  EXPECT_EQ(io.output(kPrint), "\r\n  1   2.5\r\n  2   2.5\r\n  3   2.5");
}

TEST(Writes, LongRecordsAndManyRecordsPassThroughTheBuffer) {
  Runtime io;
  io.keep_outputs_in_memory();
  std::vector<float> xs(5000);
  for (size_t i = 0; i < xs.size(); ++i) xs[i] = static_cast<float>(i);
  WRITE(io, kOut, "(5000F10.1)", std::span<const float>(xs));
  for (int i = 0; i < 20000; ++i) WRITE(io, kOut, "('ABC')");
  io.flush_all();
  const std::string& sink = io.output(kOut);
  // 5000 fields of ten columns and CR LF make 50002 bytes, and each ABC record adds five.
  ASSERT_EQ(sink.size(), 50002u + 20000u * 5u);
  EXPECT_EQ(sink.substr(0, 20), "       0.0       1.0");
  // The window starts at the last field of the long record and runs through the first short one,
  // 10 + 2 + 5 bytes, so bytes lost or doubled where the two statements meet would show.
  EXPECT_EQ(sink.substr(49990, 17), "    4999.0\r\nABC\r\n");
}

}  // namespace
}  // namespace zeb::rec::test
