// The deck reader's statements named by what they read: each card's kind,
// its record numbers, the names of its items, the items a free-format
// record leaves as they were, and the record that ends the inventory.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "deck/cards.h"
#include "records/records.h"

namespace zeb::deck_cards {
namespace {

// Items count from 1, so item n of a record belongs to names[n - 1] of its card. The record number
// 7 agrees with the one read_while puts in the trace.
rec::TracedItem real_item(int32_t item, float v, int32_t column = 1) {
  rec::TracedItem t;
  t.kind = rec::Kind::Real;
  t.item = item;
  t.f = v;
  t.record = 7;
  t.column = column;
  t.width = 8;
  return t;
}

// Record, column and width keep their defaults, because the free-format test looks only at the
// item number and the value.
rec::TracedItem int_item(int32_t item, int32_t v) {
  rec::TracedItem t;
  t.kind = rec::Kind::Int;
  t.item = item;
  t.i = v;
  return t;
}

// Makes the trace of one read and has card_of turn it into a Card. The wording of `doing` leads to
// the kind, the numbers and the item names, and for a source record the item values decide as
// well. An empty fmt gives a free-format card, a filled one a formatted card.
Card read_while(const char* doing, std::vector<rec::TracedItem> items, const char* fmt = "") {
  rec::TracedRead t;
  t.unit = 5;
  t.records = {7};
  t.doing = doing;
  t.fmt = fmt;
  t.items = std::move(items);
  return card_of(t);
}

// Each row pairs a statement's wording with the kind, the first item's name and the number of
// items it must give.
TEST(Cards, EachStatementIsNamedByWhatItReads) {
  const struct {
    const char* doing;
    What what;
    const char* first_item;
    size_t items;
  } cases[] = {
      {"reading the title card (card 1)", What::Title, "TITLE", 20},
      {"reading the pollutant card (card 2: NSO2 in column 1, names in columns 5-12)",
       What::Pollutants, "NSO2", 3},
      {"reading the options card (card 3)", What::Options, "LBL1", 13},
      {"reading the options record (record 4: N1636 NP50 NPDH NSTDW NGRAD FAC RCEPTZ NTEMP "
       "NDEF)",
       What::TechnicalOptions, "N1636", 9},
      {"reading the area-scheme record (record 5: KLOW, ICA(1) to ICA(6))", What::AreaSchemes,
       "KLOW", 7},
      {"reading the point-scheme record (record 6: KHIGH, ICP(1) to ICP(6))", What::PointSchemes,
       "KHIGH", 7},
      {"reading the first grid card (card 7: DELR RAT CV XG YG TOA TXX, 6 columns each)",
       What::FirstGrid, "DELR", 7},
      {"reading the second grid card (card 8: ...)", What::SecondGrid, "DINT", 11},
      {"reading the profile-exponent record (record 9: UE(1) to UE(6))", What::ProfileExponents,
       "UE", 6},
      {"reading the wind-speed record (record 10: U(1) to U(6))", What::WindSpeeds, "U", 6},
      {"reading the mixing-height record (record 11: HL(1) to HL(6))", What::MixingHeights, "HL",
       6},
      {"reading the frequency format card (columns 1-64)", What::FrequencyFormat, "template", 16},
      {"reading the source format card (columns 1-64)", What::SourceFormat, "template", 16},
      {"reading the receptor format card", What::ReceptorFormat, "template", 16},
      {"reading a receptor record", What::ReceptorRecord, "x", 5},
      {"printing the echo", What::Other, "", 0},
  };
  // The reads store no items, so the names and their count can come only from the statement. A
  // card thus lists its full set of items even when a record filled none of them.
  for (const auto& c : cases) {
    const Card card = read_while(c.doing, {});
    EXPECT_EQ(card.what, c.what) << c.doing;
    EXPECT_EQ(card.names.size(), c.items) << c.doing;
    // The echo row has no names, and names[0] on an empty vector would be undefined.
    if (c.items > 0) {
      EXPECT_EQ(card.names[0], c.first_item) << c.doing;
    }
    EXPECT_EQ(card.doing, c.doing);
    EXPECT_EQ(card.records, std::vector<int64_t>{7});
  }
  const Card options = read_while("reading the options card (card 3)", {});
  // Names count from 0 and repeat for the elements of an array, while indexes holds the subscript
  // counted from 1, or 0 for a scalar. LBL1(2) is therefore entry 1 with index 2.
  EXPECT_EQ(options.names[4], "NRUN");
  EXPECT_EQ(options.indexes[1], 2);  // LBL1(2)
  EXPECT_EQ(options.indexes[4], 0);  // a scalar
  EXPECT_EQ(std::string(name_of(What::TechnicalOptions)), "technical options");
}

TEST(Cards, RecordsAreNumberedAndTheEndRecordIsKnown) {
  const Card f = read_while(
      "reading frequency record 40 (stability class 3, sector 8) with the frequency format card",
      {real_item(1, 0.25f)}, "(6F8.4)");
  // Number, class and sector are all taken from the wording. They agree with 16 sectors to a
  // class: (3 - 1) * 16 + 8 = 40.
  EXPECT_EQ(f.what, What::FrequencyRecord);
  EXPECT_EQ(f.number, 40);
  EXPECT_EQ(f.stability, 3);
  EXPECT_EQ(f.sector, 8);
  EXPECT_EQ(f.fmt, "(6F8.4)");
  EXPECT_FALSE(f.free_format);

  std::vector<rec::TracedItem> emitting;
  // Ten fields of eight columns, the i-th starting at 8 i - 7. Only item 4, q1, is above zero, and
  // its field starts at 8 * 4 - 7 = 25, the column checked below.
  for (int i = 1; i <= 10; ++i) emitting.push_back(real_item(i, i == 4 ? 1.0f : 0.0f, 8 * i - 7));
  const Card s =
      read_while("reading source record 12 with the source format card", emitting, "(10F8.0)");
  EXPECT_EQ(s.what, What::SourceRecord);
  EXPECT_EQ(s.number, 12);
  EXPECT_EQ(s.names[3], "q1");
  EXPECT_EQ(s.fields.size(), 10u);
  EXPECT_EQ(s.fields[3].column, 25);
  // Q1 + Q2 of 0 or less ends the inventory; so do emissions that cancel.
  std::vector<rec::TracedItem> off = emitting;
  // Entry 3 is item 4, q1. With it at zero the two emissions sum to 0, and the same wording now
  // gives an end record.
  off[3].f = 0.0f;
  EXPECT_EQ(read_while("reading source record 13 with the source format card", off).what,
            What::EndRecord);
  // Here q1 is positive but q2 is its opposite, 2 - 2 = 0, so a test of q1 alone would miss this
  // end record.
  off[3].f = 2.0f;
  off[4].f = -2.0f;
  EXPECT_EQ(read_while("reading source record 13 with the source format card", off).what,
            What::EndRecord);
  // A blank end record stores zeros: no item is left out.
  EXPECT_EQ(read_while("reading source record 13 with the source format card", {}).what,
            What::EndRecord);

  std::vector<Card> cards{read_while("reading a receptor record", {}),
                          read_while("reading the receptor format card", {}),
                          read_while("reading a receptor record", {})};
  // The order becomes receptor, receptor, format card, receptor.
  cards.insert(cards.begin() + 1, read_while("reading a receptor record", {}));
  // Only receptor records are counted. The format card between them keeps number 0 and does not
  // break the count, so the last receptor is 3 and not 4.
  number_receptors(cards);
  EXPECT_EQ(cards[0].number, 1);
  EXPECT_EQ(cards[1].number, 2);
  EXPECT_EQ(cards[2].number, 0);
  EXPECT_EQ(cards[3].number, 3);
}

TEST(Cards, AFreeFormatRecordKeepsWhatItDoesNotStore) {
  // "5*,3" style input stores item 6 only: items 1-5 keep the reader's 0.
  const Card c = read_while("reading the area-scheme record (record 5: KLOW, ICA(1) to ICA(6))",
                            {int_item(6, 3)});
  EXPECT_TRUE(c.free_format);
  ASSERT_EQ(c.values.size(), 7u);
  // values has a place for each of the seven items, stored or not, and entry 5 is item 6.
  for (int i = 0; i < 7; ++i) EXPECT_EQ(c.values[i].i, i == 5 ? 3 : 0) << i;
  EXPECT_EQ(c.names[5], "ICA");
  // KLOW takes the first place, so item 6 is ICA(5).
  EXPECT_EQ(c.indexes[5], 5);
  // Unlike values, fields holds just the items the record stored.
  ASSERT_EQ(c.fields.size(), 1u);
  EXPECT_EQ(c.fields[0].item, 6);
}

}  // namespace
}  // namespace zeb::deck_cards
