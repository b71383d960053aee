// The record notation outside a run: the layout of a statement's items is
// where a READ of the same statement takes them, writing and reading go
// through the statements' own interpreter, and what a statement stops on is
// refused with its reason.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "records/notation.h"
#include "records/records.h"

namespace zeb::rec::notation {
namespace {

// Where a traced READ of blank records takes each item.
struct Taken {
  int64_t record;
  int32_t column, width;
  bool operator==(const Taken&) const = default;
};

// Runs a real read over empty records and notes where the trace reports each item. Blank fields
// convert to every kind, so one blank input serves all the templates. The caller passes the record
// count that layout gave.
std::vector<Taken> taken_by_read(std::string_view fmt, const std::vector<Kind>& kinds,
                                 int32_t records) {
  Runtime io(Policy::Throw);
  io.keep_outputs_in_memory(false);
  std::string blank;
  for (int32_t r = 0; r < records; ++r) blank += "\n";
  io.input(1, blank);
  std::vector<Taken> out;
  // The trace is set before the read it is to follow, and out grows in item order, which is the
  // order layout returns its places in.
  io.trace_reads([&](const TracedRead& t) {
    for (const TracedItem& it : t.items) out.push_back({it.record, it.column, it.width});
  });
  // Sized in full before the items are built from its elements, so no growth moves them in
  // between.
  std::vector<Value> v(kinds.size());
  std::vector<Item> items;
  for (size_t i = 0; i < kinds.size(); ++i) {
    v[i].kind = kinds[i];
    items.push_back(kinds[i] == Kind::Int    ? in_item(v[i].i)
                    : kinds[i] == Kind::Real ? in_item(v[i].f)
                                             : in_item(v[i].t));
  }
  read_stmt(io, 1, fmt, items, false);
  return out;
}

TEST(Notation, LayoutIsWhereAReadTakesEachItem) {
  const Kind I = Kind::Int, R = Kind::Real, T = Kind::Text;
  const struct {
    const char* fmt;
    std::vector<Kind> kinds;
  } cases[] = {
      {"(I5,F8.2)", {I, R}},
      {"(2F10.0,3I5)", {R, R, I, I, I}},
      {"(3F12.0/3F12.0)", {R, R, R, R, R, R}},
      {"(F11.0)", {R, R, R}},
      {"(I2,(F5.1,1X))", {I, R, R, R}},
      {"(2F10.0,T25,F7.0,TL3,3X,7F8.0)", {R, R, R, R, R, R, R, R, R, R}},
      {"(5F8.0/5F8.0,:,'TEXT')", {R, R, R, R, R, R, R, R, R, R}},
      {"(2F10.0,3I5,/)", {R, R, I, I, I}},
      {"(1X,4HABCD,A4,G9.2,'it''s',Z8)", {T, R, I}},
      {"(T30,I2,TL10,I2,TR3,I2)", {I, I, I}},
      {"(2(2(I2,1X)/))", {I, I, I, I, I}},
  };
  for (const auto& c : cases) {
    // Filled in by layout, then used twice: as the length of the blank input and to work out an
    // input that is one record short.
    int32_t records = 0;
    const std::vector<Placed> placed = layout(c.fmt, c.kinds, &records);
    ASSERT_EQ(placed.size(), c.kinds.size()) << c.fmt;
    std::vector<Taken> want = taken_by_read(c.fmt, c.kinds, records);
    std::vector<Taken> got;
    for (const Placed& p : placed) got.push_back({p.record, p.column, p.width});
    EXPECT_EQ(got, want) << c.fmt;
    // The read takes exactly that many records: one fewer ends its input.
    if (records > 1) {
      // With "(F11.0)" and three reals, reversion needs three records, so two line ends leave the
      // third item without input and the read must throw.
      EXPECT_THROW(read(c.fmt, std::string(records - 1, '\n'), c.kinds), Problem);
    }
  }
}

// Modes apply from where they stand onward: SP comes before every item, BZ only after the E item,
// and -1P replaces 2P from the F item on. The descriptor text leaves the scale factor out, as it
// has a member of its own.
TEST(Notation, LayoutNamesTheDescriptorAndTheModesInForce) {
  const std::vector<Kind> kinds{Kind::Real, Kind::Real, Kind::Int, Kind::Text};
  const std::vector<Placed> p = layout("(SP,2PE12.4E3,BZ,-1PF8.3,I6.3,A2)", kinds);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0].descriptor, "E12.4E3");
  EXPECT_EQ(p[0].exponent, 3);
  EXPECT_EQ(p[0].scale, 2);
  EXPECT_TRUE(p[0].plus);
  EXPECT_FALSE(p[0].blank_zero);
  EXPECT_EQ(p[1].descriptor, "F8.3");
  EXPECT_EQ(p[1].scale, -1);
  EXPECT_TRUE(p[1].blank_zero);
  EXPECT_EQ(p[2].descriptor, "I6.3");
  EXPECT_EQ(p[2].minimum, 3);
  EXPECT_EQ(p[3].letter, 'A');
  EXPECT_EQ(p[3].width, 2);
  // Columns count from 1 and the mode settings take none: 26 columns are used by the first three
  // fields, so the text starts in 27.
  EXPECT_EQ(p[3].column, 12 + 8 + 6 + 1);
}

TEST(Notation, WriteAndReadAreTheStatementsOwn) {
  const std::vector<Value> v{Value::of(12), Value::of(1.5f), Value::of(A4("ab"))};
  EXPECT_EQ(write("(I5,F8.2,1X,A4)", v), "   12    1.50 ab  ");
  // Only two values are passed, as a third would start the template over and bring text to I3. LF
  // stands between records, with none after the last.
  EXPECT_EQ(write("(I3/F6.1)", std::span(v).first(2)), " 12\n   1.5");
  const std::vector<Kind> kinds{Kind::Int, Kind::Real, Kind::Text};
  // The input stops two columns short of the A4 field, and the missing columns read as blanks.
  const std::vector<Value> back = read("(I5,F8.2,1X,A4)", "   12    1.50 ab", kinds);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].i, 12);
  EXPECT_EQ(back[1].f, 1.5f);
  EXPECT_EQ(back[2].t, A4("ab"));
  // CR LF ends a record as a lone LF does.
  EXPECT_EQ(read("(I3/I3)", " 12\r\n 34\r\n", std::vector<Kind>{Kind::Int, Kind::Int})[1].i, 34);
  // The repeated group counts out in full, F and A twice; L and Z fields give Int, and G gives
  // Real.
  EXPECT_EQ(kinds_of("(I3,2(F5.1,A2),L2,Z4,G9.2)"),
            (std::vector<Kind>{Kind::Int, Kind::Real, Kind::Text, Kind::Real, Kind::Text, Kind::Int,
                               Kind::Int, Kind::Real}));
}

TEST(Notation, WhatAStatementStopsOnIsRefusedWithItsReason) {
  const std::vector<Kind> real{Kind::Real};
  const struct {
    std::function<void()> call;
    // A part of the message, not the whole. Positions in it count from 1: "(I5" has three
    // characters, so its missing end is at column 4.
    const char* reason;
  } cases[] = {
      {[] { write("(I5", {}); }, "column 4 of the template: the template ends before"},
      {[&] { layout("(I5)", real); }, "item 1 is a real value, which cannot be read with I5"},
      {[&] { read("(F5.0)", "  1x ", real); }, "the character \"x\", which cannot stand in"},
      {[&] {
         // The slash asks for a second record, which this input does not have.
         read("(F5.0/F5.0)", "  1.0", std::vector<Kind>{Kind::Real, Kind::Real});
       },
       "the input ended"},
      {[] { write("(5X)", std::vector<Value>{Value::of(1)}); }, "no data descriptor"},
      {[] { kinds_of("(Q5)"); }, "is not an edit descriptor"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      // Does not leave the loop, so the remaining cases still run after one that fails to throw.
      ADD_FAILURE() << "not refused: " << c.reason;
    } catch (const Problem& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace zeb::rec::notation
