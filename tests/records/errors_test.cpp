// Run-time errors in one statement: one diagnostic naming what was being
// done, the unit, record, column and offending text; exit status 255.
#include <gtest/gtest.h>

#include <string>

#include "tests/records/record_test_util.h"

namespace zeb::rec::test {
namespace {

// A regular expression matching the text literally.
std::string lit(std::string_view s) {
  // EXPECT_EXIT searches the child's error output with a regular expression, so characters such as
  // the point and the parentheses get a backslash: "F8.d" becomes "F8\.d". Without it "(F8.d)"
  // would be taken as a group and its parentheses would not be matched.
  std::string r;
  for (char c : s) {
    if (std::string_view("\\^$.|?*+()[]{}").find(c) != std::string_view::npos) r += '\\';
    r += c;
  }
  return r;
}

// Runs f in a child process that must end with status 255 and a diagnostic
// matching the regular expression.
template <class F>
void dies(F f, const std::string& regex) {
  // The match is a search, so a fragment of the diagnostic is enough unless the caller anchors it
  // with ^ and $. If f returns normally, the child does not exit with 255 and the test fails.
  EXPECT_EXIT(f(), ::testing::ExitedWithCode(255), regex);
}

void free_fails(const std::string& input, std::vector<V> items, const std::string& what) {
  dies(
      [&] {
        // The Reader is built inside the statement, so it exists only in the child, and nothing
        // the read does to it or to the items reaches the parent.
        Reader r(input);
        r.free(items);
      },
      lit(what));
}

// Calls EXPECT_EXIT itself instead of going through dies, so that the template can be streamed
// into the failure message; in a table of cases this tells which one failed.
void write_fails(const char* fmt, std::vector<V> items, const std::string& what) {
  EXPECT_EXIT(write_bytes(fmt, items), ::testing::ExitedWithCode(255), lit(what)) << fmt;
}

void read_fails(const char* fmt, const std::string& input, std::vector<V> items,
                const std::string& what) {
  EXPECT_EXIT(
      {
        Reader r(input);
        r.read(fmt, items);
      },
      ::testing::ExitedWithCode(255), lit(what))
      << fmt;
}

// Columns count from 1 and include the opening parenthesis, so the Q of "(I5,Q)" is column 5.
TEST(RecordErrorsDeathTest, BadTemplates) {
  const struct {
    const char* fmt;
    const char* what;
  } cases[] = {
      {"I5", "error 1 (invalid record template)"},
      {"I5)", "column 1 of the template: a template must begin with \"(\""},
      {"(I5,Q)", "column 5 of the template: \"Q\" is not an edit descriptor"},
      {"(I5", "the template ends before its closing \")\""},
      {"(2(I5)", "the template ends before its closing \")\""},
      {"(F8)", "F8 needs a point and digits (F8.d)"},
      {"(I)", "I needs a width"},
      {"(E10.)", "digits after the point"},
      {"(F0.2)", "the width of F must be at least 1"},
      {"(X)", "X needs a count"},
      {"(T)", "T, TL and TR need a position"},
      {"(0I5)", "a repeat count must be at least 1"},
      {"(2:)", "a number cannot stand before :"},
      {"(BX)", "B must be BN or BZ"},
      {"(P,F5.1)", "P needs a scale factor"},
      {"(-F5.1)", "a sign must be followed by a scale factor"},
      {"('ABC)", "the quoted text has no closing apostrophe"},
      {"(\"ABC\")", "only the apostrophe delimits text"},
      {"(5HAB)", "5H needs 5 characters"},
      {"(0HAB)", "H needs a count"},
  };
  // The item list is empty: a bad template must be refused even when there is nothing to write.
  for (const auto& c : cases) write_fails(c.fmt, {}, c.what);
}

// Each limit must end the statement with a diagnostic, whether it is passed by one large count, by
// a sum such as 60000 + 10000, or by a repeat, where 60000 times 'AB' makes 120000 characters.
TEST(RecordErrorsDeathTest, TemplatesBeyondTheLimits) {
  std::string deep(33, '(');
  deep += "I1" + std::string(33, ')');
  write_fails(deep.c_str(), {1}, "groups are nested more than 32 deep");
  // The deepest nesting allowed, 32, must still work; together with the 33 above it fixes the
  // boundary on both sides.
  std::string ok(32, '(');
  ok += "I1" + std::string(32, ')');
  EXPECT_EQ(write_bytes(ok, {1}), "1\r\n");
  write_fails("(70000X)", {}, "error 2 (template or record beyond the record layer's limits)");
  write_fails("(60000X,10000X)", {}, "the record would be longer than 65536 characters");
  // T65536 alone stays within the limit: A lands in column 65536 and B would need column 65537.
  write_fails("(T65536,'AB')", {}, "the record would be longer than 65536 characters");
  write_fails("(60000('AB'))", {}, "the record would be longer than 65536 characters");
  // S writes no characters and / starts a new record, so the length limit cannot stop these two
  // templates. The limit on steps has to, and the count must survive large products: 60000 * 60000
  // is 3.6e9, more than 32 bits unsigned can nearly always spare and beyond int32_t.
  write_fails("(1000(1000(1000(S))))", {}, "repeats more than 1000000 edit steps");
  write_fails("(60000(60000(/)))", {}, "repeats more than 1000000 edit steps");
}

TEST(RecordErrorsDeathTest, ItemsWithoutADataDescriptor) {
  write_fails("('X')", {1}, "error 3 (items left but no data descriptor to take them)");
  // I2 takes item 1. For item 2 the template is resumed at its last group, ('X'), which can take
  // no item, so going round it would never end.
  write_fails("(I2,('X'))", {1, 2}, "item 2 and those after it have no data descriptor");
}

TEST(RecordErrorsDeathTest, ItemsTheDescriptorCannotEdit) {
  write_fails("(I5)", {1.5f}, "item 1 is a real value, which cannot be written with I5");
  write_fails("(I2,F5.1)", {1, 2}, "item 2 is an integer, which cannot be written with F5.1");
  write_fails("(A4)", {3}, "cannot be written with A4");
  write_fails("(E12.4)", {"TEXT"}, "item 1 is a 4-character text");
  write_fails("(L2)", {1.0f}, "cannot be written with L2");
  // When reading, the value already in the item only serves to give its kind; the integer 1 is
  // what makes F5.0 unsuitable here.
  read_fails("(F5.0)", "    1\r\n", {1}, "item 1 is an integer, which cannot be read with F5.0");
  read_fails("(2I5)", "    1\r\n", {1, 1.0f},
             "item 2 is a real value, which cannot be read with I5");
}

TEST(RecordErrorsDeathTest, ScaleFactorThatDoesNotSuitE) {
  // With d = 3 digits, E editing accepts scale factors from -2 to 4 (above -d and below d + 2), so
  // 5 and -3 are the first refused on either side.
  write_fails("(5PE12.3)", {1.0f}, "scale factor 5P does not suit E12.3");
  write_fails("(-3PE12.3)", {1.0f}, "scale factor -3P does not suit E12.3");
}

TEST(RecordErrorsDeathTest, UnreadableFields) {
  // One case spells out the diagnostic from the unit to the template; those below check only the
  // part that differs.
  read_fails("(I5)", "  1X3\r\n", {0},
             "READ on unit 92, record 1, column 4: the character \"X\", which cannot stand in the "
             "I5 field \"  1X3\" (columns 1-5); template \"(I5)\"");
  // Columns are those of the record, not of the field: I3 takes columns 1-3, and the point is the
  // third character of the field that starts at column 4.
  read_fails("(I3,I5)", "  1 1.5\r\n", {0, 0}, "column 6: a decimal point in the I5 field");
  read_fails("(I5)", " +-1 \r\n", {0}, "column 3: a second sign \"-\" in the I5 field");
  read_fails("(F6.2)", "1.2.3 \r\n", {0.0f}, "column 4: a second decimal point in the F6.2 field");
  read_fails("(F6.2)", "   .  \r\n", {0.0f}, "no digits in the F6.2 field");
  read_fails("(F6.2)", "  E5  \r\n", {0.0f}, "no digits in the F6.2 field");
  read_fails("(F6.2)", "1.5E+-\r\n", {0.0f}, "a second sign");
  // 2147483648 is one more than the largest int32_t. Likewise 1.0E39 exceeds the largest float,
  // about 3.4E38, and hexadecimal 100000000 is 2^32, one more than 32 bits hold.
  read_fails("(I12)", " 2147483648\r\n", {0}, "a value out of range in the I12 field");
  read_fails("(F8.0)", "  1.0E39\r\n", {0.0f}, "a value out of range in the F8.0 field");
  read_fails("(L3)", "  X\r\n", {0}, "the character \"X\", which cannot stand in the L3 field");
  read_fails("(Z9)", "100000000\r\n", {0}, "out of range in the Z9 field");
  read_fails("(I2/I2)", "1\r\n\x01\x02\r\n", {0, 0}, "record 2, column 1");
  // Unprintable bytes must appear as escapes in the quoted field, so that the diagnostic stays
  // readable.
  read_fails("(I2)", "\x01\x02\r\n", {0}, "field \"\\x01\\x02\"");
}

// A number is an optional sign and digits, an optional point and an
// optional exponent (a letter and an optionally signed integer, or a signed
// integer): anything less is unreadable, in every numeric field and in a
// free-format value, and the diagnostic names the column.
TEST(RecordErrorsDeathTest, NumbersNeedDigits) {
  // Without any digits the column is the first of the field, even where a sign stands further
  // right, as in "    -". With a bare exponent it is that of the letter or sign that opens it:
  // column 5 in " 1.5E".
  const struct {
    const char* fmt;
    const char* input;
    V item;
    const char* what;
  } cases[] = {
      {"(I5)", "    -", 0, "column 1: no digits in the I5 field \"    -\""},
      {"(I5)", "  +  ", 0, "column 1: no digits in the I5 field"},
      {"(F5.0)", "    -", 0.0f, "column 1: no digits in the F5.0 field"},
      {"(F5.0)", "  +  ", 0.0f, "column 1: no digits in the F5.0 field"},
      {"(F5.0)", "    .", 0.0f, "no digits in the F5.0 field"},
      {"(E5.0)", "   -.", 0.0f, "no digits in the E5.0 field"},
      {"(F5.0)", " 1.5E", 0.0f, "column 5: an exponent without digits at \"E\" in the F5.0 field"},
      {"(D6.0)", " 1.5E+", 0.0f, "column 5: an exponent without digits at \"E\" in the D6.0 field"},
      {"(G5.0)", " 1.5+", 0.0f, "column 5: an exponent without digits at \"+\""},
      {"(F5.0)", " 1.5d", 0.0f, "column 5: an exponent without digits at \"d\""},
      {"(F5.0)", "   E5", 0.0f, "column 1: no digits in the F5.0 field"},
  };
  for (const auto& c : cases) read_fails(c.fmt, std::string(c.input) + "\r\n", {c.item}, c.what);
  const struct {
    const char* input;
    V item;
    const char* what;
  } values[] = {
      {"1 -\r\n", 0, "column 3: the value \"-\" cannot be read into item 2, an integer"},
      {"1 +\r\n", 0.0f, "column 3: the value \"+\" cannot be read into item 2, a real value"},
      {"1 -.\r\n", 0.0f, "the value \"-.\" cannot be read into item 2"},
      {"1 1.5E\r\n", 0.0f, "column 6: the value \"1.5E\" cannot be read into item 2"},
      {"1 1.5E+\r\n", 0.0f, "the value \"1.5E+\" cannot be read into item 2"},
      {"1 1.5+\r\n", 0.0f, "the value \"1.5+\" cannot be read"},
      {"1 1.5d\r\n", 0.0f, "the value \"1.5d\" cannot be read"},
      {"1 E5\r\n", 0.0f, "the value \"E5\" cannot be read"},
  };
  // The leading 1 fills item 1, so the bad value is always meant for item 2 and starts at column
  // 3. For "1.5E" the column is 6, that of the E.
  for (const auto& c : values) free_fails(c.input, {0, c.item}, c.what);
}

TEST(RecordErrorsDeathTest, EndOfInputWithoutAnEndBranch) {
  // The first case has no record at all; in the second, the / asks for a record after the only one
  // there is.
  read_fails("(I2)", "", {0}, "error 6 (end of input)");
  read_fails("(I2/I2)", "1\r\n", {0, 0},
             "the input ended after record 1 of FORT92 while the statement needed another record");
  free_fails("1 2\r\n", {0, 0, 0}, "while 2 values had been read and more were needed");
}

// For "2.5" and "2*1.5" the column is that of the point, where the text stops being an integer,
// and not the start of the value.
TEST(RecordErrorsDeathTest, UnusableFreeFormatValues) {
  const struct {
    const char* input;
    std::vector<V> items;
    const char* what;
  } cases[] = {
      {"1 2.5\r\n",
       {0, 0},
       "column 4: the value \"2.5\" cannot be read into item 2, an integer: not an integer"},
      {"1 ABC\r\n", {0.0f, 0.0f}, "the value \"ABC\" cannot be read into item 2, a real value"},
      {"x*3\r\n", {0}, "a repeat count must be digits before *"},
      {"0*3\r\n", {0}, "a repeat count must be at least 1"},
      {"2*1.5\r\n", {0, 0}, "column 4: the value \"1.5\" cannot be read into item 1"},
      {"3000000000\r\n", {0}, "out of range"},
  };
  // Each input is run twice because lit matches one unbroken piece of text, and the column stands
  // between the common beginning and the part special to the case.
  for (const auto& c : cases) {
    free_fails(c.input, c.items, "free-format READ on unit 92, record 1, ");
    free_fails(c.input, c.items, c.what);
  }
}

TEST(RecordErrorsDeathTest, WhatTheProgramWasDoingIsNamed) {
  // These expressions are written by hand rather than with lit, since they need the anchors:
  // nothing may come before "zeb2:" in the error output.
  dies(
      [] {
        Reader r("  1X3\r\n");
        r.io.doing("reading the options card");
        std::vector<V> v{0};
        r.read("(I5)", v);
      },
      "^zeb2: run-time error 5 \\(unreadable input\\) while reading the options card: READ on "
      "unit 92, record 1, column 4: .*\n$");
  // A failure raised through fail with only a text carries no error number or category, but still
  // names the activity set by doing.
  dies(
      [] {
        Runtime io;
        io.doing("checking the grid");
        io.fail("the grid is too small");
      },
      "^zeb2: run-time error while checking the grid: the grid is too small\n$");
}

TEST(RecordErrorsDeathTest, UnitNumbersOutsideTheRange) {
  // 256 and -1 are the nearest numbers outside the range. Both statements can share this object
  // because each runs in its own child.
  Runtime io;
  EXPECT_EXIT(
      WRITE(io, 256, "('X')"), ::testing::ExitedWithCode(255),
      lit("error 8 (unit number out of range): WRITE on unit 256: unit 256 is outside 0..255"));
  int32_t n = 0;
  EXPECT_EXIT(READ(io, -1, "(I5)", n), ::testing::ExitedWithCode(255),
              lit("unit -1 is outside 0..255"));
}

}  // namespace
}  // namespace zeb::rec::test
