// The deck writer: every field it writes reads back, through the record
// layer, as exactly the value written; a value no text of its field carries
// is refused with the reason; standard templates hold their rows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "deck/writer.h"

namespace zeb::deck_writer {
namespace {

using rec::notation::read;

// Draws a whole 32-bit pattern, so both signs and every exponent can come up, subnormals included.
// Patterns that are infinity or NaN are drawn again, since real_texts refuses infinity.
float random_float(std::mt19937& g) {
  for (;;) {
    const uint32_t bits = static_cast<uint32_t>(g());
    float x;
    // Copying the bytes keeps the bit pattern; a cast from bits would convert the number instead.
    std::memcpy(&x, &bits, 4);
    if (std::isfinite(x)) return x;
  }
}

// Ends the last line with a newline too, so an empty last record still counts as a line.
std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

TEST(DeckWriter, WhatIsWrittenReadsBackExactly) {
  std::mt19937 g(11);
  // Between them these cover scale factors, BZ, a tab and more fields than the two values:
  // (3F12.0/F12.0) has four.
  const char* templates[] = {"(12F6.0)",    "(F14.0,F10.3)", "(1PE14.0,F12.0)", "(-2P,F16.0,F9.0)",
                             "(BZ,2F12.0)", "(G13.0,F20.0)", "(3F12.0/F12.0)",  "(F8.0,T20,F9.0)"};
  int written = 0, refused = 0;
  for (const char* t : templates) {
    for (int n = 0; n < 2000; ++n) {
      // Every third card takes any finite float. The others take a whole number from -1000000 to
      // 999999 times a power of two from 2**-30 to 2**9, which a float holds exactly because the
      // whole number is below 2**24.
      const float a = n % 3 == 0 ? random_float(g)
                                 : static_cast<float>(std::ldexp((g() % 2000000) - 1000000.0,
                                                                 static_cast<int>(g() % 40) - 30));
      const float b = random_float(g);
      const std::vector<Value> v{Value::of(a), Value::of(b)};
      std::vector<std::string> lines;
      try {
        lines = write_card(t, v);
      } catch (const CardProblem& e) {
        // A refusal is a valid outcome here, as a random float may need more columns than its
        // field has. Only that reason is accepted; any other message fails the test.
        ++refused;
        EXPECT_NE(std::string(e.what()).find("does not fit in"), std::string::npos) << e.what();
        continue;
      }
      ++written;
      const std::vector<Value> back =
          read(t, joined(lines), std::vector<rec::Kind>{rec::Kind::Real, rec::Kind::Real});
      // Comparing bytes tells -0.0 from 0.0, which == on floats would not.
      EXPECT_EQ(std::memcmp(&back[0].f, &a, 4), 0) << t << " " << lines[0];
      EXPECT_EQ(std::memcmp(&back[1].f, &b, 4), 0) << t << " " << lines[0];
    }
  }
  // Of the 16000 cards tried, enough must be written and enough refused; otherwise the loop could
  // pass without having checked one of the two outcomes.
  EXPECT_GT(written, 1000);
  EXPECT_GT(refused, 10);
}

TEST(DeckWriter, FieldTextsAndRefusals) {
  const struct {
    const char* fmt;
    std::vector<Value> values;
    std::vector<std::string> lines;  // empty: refused with `why`
    // Matched as a part of the message, so a row may give just its telling words.
    const char* why;
  } cases[] = {
      {"(F6.0)",
       {Value::of(350.125f)},
       {},
       "v: 350.125 does not fit in F6.0 (6 columns), it needs 7"},
      {"(F6.0)", {Value::of(999999.0f)}, {"999999"}, ""},  // the implied decimals
      {"(F6.2)", {Value::of(1234.0f)}, {" 1234."}, ""},
      {"(F9.0)", {Value::of(1.5e-7f)}, {".00000015"}, ""},
      {"(F7.0)", {Value::of(1.5e-7f)}, {" 1.5E-7"}, ""},
      {"(1PE12.0)", {Value::of(2.5f)}, {"         25."}, ""},
      {"(I5)", {Value::of(123456)}, {}, "v: 123456 does not fit in I5 (5 columns)"},
      {"(I3,L2)", {Value::of(1), Value::of(2)}, {}, "w: L2 holds only 1 (T) or 0 (F)"},
      {"(I3,Z9)", {Value::of(-1), Value::of(255)}, {" -1       FF"}, ""},
      {"(2F5.0,T3,F5.0)",
       {Value::of(1.0f), Value::of(2.0f), Value::of(3.0f)},
       {},
       "the template reads column"},
      {"(F5.0,/)", {Value::of(1.0f)}, {"   1.", ""}, ""},
      {"(F6.0,I3)", {Value::of(-0.0f), Value::of(0)}, {"   -0.  0"}, ""},
      // Aw reads the rightmost four columns of a wide field, the first w
      // of a narrow one.
      {"(A10,I2)", {Value::of(A4("AB C")), Value::of(7)}, {"      AB C 7"}, ""},
      {"(G8.2)", {Value::of(A4("PS2\t"))}, {"    PS2\t"}, ""},
      {"(A2,I2)", {Value::of(A4("AB  ")), Value::of(7)}, {"AB 7"}, ""},
      {"(A2)", {Value::of(A4("ABC "))}, {}, "v: \"ABC \" does not fit in A2"},
      {"(Z9)", {Value::of(A4("ABCD"))}, {}, "v: a text is not written under Z9"},
      {"(A4)",
       {Value::of(A4("\x1a"
                     "ABC"))},
       {},
       "v: a control-Z in column 1 would end the deck"},
      {"(1X,A4)",
       {Value::of(A4("\x1a"
                     "ABC"))},
       {" \x1a"
        "ABC"},
       ""},
  };
  // Names go to values by position: in the (I3,L2) row the second value is refused, so its message
  // starts with "w:".
  const std::vector<std::string> names{"v", "w", "x"};
  for (const auto& c : cases) {
    try {
      const std::vector<std::string> lines = write_card(c.fmt, c.values, names);
      // Also catches a card that should have been refused: its lines are compared with an empty
      // list.
      EXPECT_EQ(lines, c.lines) << c.fmt;
    } catch (const CardProblem& e) {
      // Fails a row that should have been written. The search below cannot do that, because the
      // empty `why` of such a row is found in any message.
      EXPECT_TRUE(c.lines.empty()) << c.fmt << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
    }
  }
}

TEST(DeckWriter, TextsOfReals) {
  // Six spellings of one value. Fortran input lets an exponent stand without its letter, so "1.-1"
  // is 1 x 10**-1 and ".1+0" is .1 x 10**0.
  EXPECT_EQ(real_texts(0.1f),
            (std::vector<std::string>{"0.1", ".1", "1.E-1", ".1E0", "1.-1", ".1+0"}));
  // The text is scaled up beforehand: 1234 x 10**2 = 123400, which the read divides by 100 to give
  // 1234 again.
  EXPECT_EQ(real_texts(1234.0f, 2)[0], "123400.");  // 2P divides a field without an exponent
  EXPECT_EQ(free_real_text(1.5e-7f), "1.5E-7");
  EXPECT_EQ(free_real_text(350.125f), "350.125");
  // JSON needs a digit on both sides of the point, so these forms differ from the field texts,
  // where "1." and ".1" are allowed.
  EXPECT_EQ(json_number(0.0f), "0.0");
  EXPECT_EQ(json_number(-0.0f), "-0.0");
  EXPECT_EQ(json_number(100.0f), "100.0");
  EXPECT_EQ(json_number(2e10f), "2.0E10");
  EXPECT_EQ(json_number(1.5e-7f), "1.5E-7");
  EXPECT_EQ(json_number(0.0001f), "0.0001");
  EXPECT_THROW(real_texts(INFINITY), CardProblem);
}

TEST(DeckWriter, FreeRecordsAndStandardTemplates) {
  std::vector<Value> v;
  // Each value takes 9 columns and a blank between: eight make 8 x 9 + 7 = 79, a ninth would pass
  // 80, so twelve values need two records.
  for (int i = 0; i < 12; ++i) v.push_back(Value::of(1234567.5f));
  const std::vector<std::string> lines = free_card(v);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_LE(lines[0].size(), 80u);
  EXPECT_EQ(lines[0].substr(0, 20), "1234567.5 1234567.5 ");
  const std::vector<rec::Kind> kinds{rec::Kind::Real, rec::Kind::Real, rec::Kind::Int};
  const std::vector<std::vector<Value>> rows{
      {Value::of(352.03125f), Value::of(1.0f), Value::of(7)},
      {Value::of(1.0f), Value::of(-1.5e-7f), Value::of(-123456)}};
  const std::vector<int32_t> minimum{8, 8, 5};
  // Each width here is one more than the longest text of its column: 352.03125 has 9 characters
  // and gives F10.0, -1.5E-7 has 7 and gives F8.0, -123456 has 7 and gives I8. The minimum widths
  // are met as well.
  const std::string t = standard_template(kinds, rows, minimum);
  EXPECT_EQ(t, "(F10.0,F8.0,I8)");
  for (const auto& r : rows) {
    const std::vector<Value> back = read(t, joined(write_card(t, r)), kinds);
    EXPECT_EQ(back[0].f, r[0].f);
    EXPECT_EQ(back[1].f, r[1].f);
    EXPECT_EQ(back[2].i, r[2].i);
  }
  // Fields past column 80 go on to a further record.
  const std::vector<rec::Kind> ten(10, rec::Kind::Real);
  // With no rows the minimum widths stand alone: eight fields of 10 fill the 80 columns and the
  // other two follow the slash.
  EXPECT_EQ(standard_template(ten, {}, std::vector<int32_t>(10, 10)), "(8F10.0/2F10.0)");
}

// Many rows under one template: the records write_card gives row by row
// (repeated values, zeros and a kP among them), a row that does not fit
// reported by its index and the rest written on, or the first alone.
TEST(DeckWriter, RowsOfABlockAreTheCardsOfEachRow) {
  // Each row makes two records. In Fortran a scale factor stays in force for later fields, so 1P
  // applies to F6.0 as well.
  const std::string fmt = "(2F8.2,1PE12.4/F6.0)";
  const std::vector<Kind> kinds(4, Kind::Real);
  std::vector<std::vector<Value>> rows;
  for (const float a : {0.0f, 1.5f, -0.0f, 0.1f, 1.5f, 0.0f})
    rows.push_back({Value::of(a), Value::of(a * 3), Value::of(0.0f), Value::of(a + 100)});
  // The first value is too wide for the eight columns of F8.2, which makes row 2 the one bad row
  // among good ones.
  rows.insert(rows.begin() + 2,
              {Value::of(123456789.0f), Value::of(0.0f), Value::of(0.0f), Value::of(0.0f)});
  std::vector<std::string> want;
  for (size_t r = 0; r < rows.size(); ++r) {
    // write_card would throw on this row and end the test; write_rows is expected to leave its
    // records out.
    if (r == 2) continue;
    for (const std::string& l : write_card(fmt, rows[r])) want.push_back(l);
  }
  std::vector<RowProblem> problems;
  EXPECT_EQ(write_rows(fmt, kinds, rows, problems), want);
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].row, 2u);
  EXPECT_THROW(write_card(fmt, rows[2]), CardProblem);

  // The bad row now stands at 2 and at 7, so a full run reports two problems and a run that stops
  // at the first reports one.
  rows.push_back(rows[2]);
  problems.clear();
  write_rows(fmt, kinds, rows, problems);
  EXPECT_EQ(problems.size(), 2u);
  problems.clear();
  write_rows(fmt, kinds, rows, problems, true);
  EXPECT_EQ(problems.size(), 1u);
}

}  // namespace
}  // namespace zeb::deck_writer
