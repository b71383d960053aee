// Each input statement of the deck reader named by what the reader says it
// is doing there.
#include "deck/cards.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string_view>

namespace zeb::deck_cards {

namespace {

using rec::Kind;

// Matched by prefix, so an entry may stop before the card number or the record number that follows
// in the reader's text. If the reader's wording changes, the entry must change with it, or the
// card becomes What::Other.
struct Known {
  const char* doing;  // the start of what the reader says it is doing
  What what;
};

// The deck reader's own texts (deck/controls.cpp, jff.cpp, inventory.cpp
// and the receptor loop of the run).
constexpr Known KNOWN[] = {
    {"reading the title card", What::Title},
    {"reading the pollutant card", What::Pollutants},
    {"reading the options card", What::Options},
    {"reading the options record", What::TechnicalOptions},
    {"reading the area-scheme record", What::AreaSchemes},
    {"reading the point-scheme record", What::PointSchemes},
    {"reading the first grid card", What::FirstGrid},
    {"reading the second grid card", What::SecondGrid},
    {"reading the profile-exponent record", What::ProfileExponents},
    {"reading the wind-speed record", What::WindSpeeds},
    {"reading the mixing-height record", What::MixingHeights},
    {"reading the frequency format card", What::FrequencyFormat},
    {"reading frequency record", What::FrequencyRecord},
    {"reading the source format card", What::SourceFormat},
    {"reading source record", What::SourceRecord},
    {"reading the receptor format card", What::ReceptorFormat},
    {"reading a receptor record", What::ReceptorRecord},
};

// An array counts as `count` consecutive values, so the order and counts in a table fix the
// position of each value in the statement. They must follow the reader's own argument list.
struct Item {
  const char* name;
  int32_t count;  // values of the array (1: a scalar)
  Kind kind;
};

// The items of each card, in statement order.
constexpr Item TITLE[] = {{"TITLE", 20, Kind::Text}};
constexpr Item POLLUTANTS[] = {{"NSO2", 1, Kind::Int}, {"POLNAM", 2, Kind::Text}};
// Thirteen values in the order of the READ for card 3: four label pieces, five integers and four
// reals.
constexpr Item OPTIONS[] = {
    {"LBL1", 2, Kind::Text},  {"LBL2", 2, Kind::Text}, {"NRUN", 1, Kind::Int},
    {"NPRINT", 1, Kind::Int}, {"IREAD", 1, Kind::Int}, {"IPRNT", 1, Kind::Int},
    {"IPNCH", 1, Kind::Int},  {"CALA", 2, Kind::Real}, {"CALB", 2, Kind::Real}};
constexpr Item TECHNICAL[] = {
    {"N1636", 1, Kind::Int},   {"NP50", 1, Kind::Int},  {"NPDH", 1, Kind::Int},
    {"NSTDW", 1, Kind::Int},   {"NGRAD", 1, Kind::Int}, {"FAC", 1, Kind::Real},
    {"RCEPTZ", 1, Kind::Real}, {"NTEMP", 1, Kind::Int}, {"NDEF", 1, Kind::Int}};
// Seven values: KLOW is item 1 and ICA(1) to ICA(6) are items 2 to 7.
constexpr Item AREA[] = {{"KLOW", 1, Kind::Int}, {"ICA", 6, Kind::Int}};
constexpr Item POINT[] = {{"KHIGH", 1, Kind::Int}, {"ICP", 6, Kind::Int}};
constexpr Item GRID1[] = {{"DELR", 1, Kind::Real}, {"RAT", 1, Kind::Real}, {"CV", 1, Kind::Real},
                          {"XG", 1, Kind::Real},   {"YG", 1, Kind::Real},  {"TOA", 1, Kind::Real},
                          {"TXX", 1, Kind::Real}};
// Eleven values: three scalars, then SZA as items 4 to 9 and GB as items 10 and 11.
constexpr Item GRID2[] = {{"DINT", 1, Kind::Real},
                          {"YD", 1, Kind::Real},
                          {"YN", 1, Kind::Real},
                          {"SZA", 6, Kind::Real},
                          {"GB", 2, Kind::Real}};
constexpr Item PROFILE[] = {{"UE", 6, Kind::Real}};
constexpr Item WIND[] = {{"U", 6, Kind::Real}};
constexpr Item MIXING[] = {{"HL", 6, Kind::Real}};
// Shared by the frequency, source and receptor format cards, whose templates are each held as 16
// text pieces.
constexpr Item FORMAT[] = {{"template", 16, Kind::Text}};
constexpr Item FREQUENCY[] = {{"speeds", 6, Kind::Real}};
// card_of relies on this layout: it expects ten values and adds q1 and q2, items 4 and 5, to
// recognise the record that ends the inventory. Moving or adding an item here means changing that
// test as well.
constexpr Item SOURCE[] = {{"x", 1, Kind::Real},           {"y", 1, Kind::Real},
                           {"width", 1, Kind::Real},       {"q1", 1, Kind::Real},
                           {"q2", 1, Kind::Real},          {"height", 1, Kind::Real},
                           {"diameter", 1, Kind::Real},    {"velocity", 1, Kind::Real},
                           {"temperature", 1, Kind::Real}, {"coefficient", 1, Kind::Real}};
constexpr Item RECEPTOR[] = {{"x", 1, Kind::Real},
                             {"y", 1, Kind::Real},
                             {"observed1", 1, Kind::Int},
                             {"observed2", 1, Kind::Int},
                             {"detail", 1, Kind::Int}};

// The spans point at the constant tables above, so they stay valid for the whole run.
std::span<const Item> items_of(What w) {
  switch (w) {
    case What::Title: return TITLE;
    case What::Pollutants: return POLLUTANTS;
    case What::Options: return OPTIONS;
    case What::TechnicalOptions: return TECHNICAL;
    case What::AreaSchemes: return AREA;
    case What::PointSchemes: return POINT;
    case What::FirstGrid: return GRID1;
    case What::SecondGrid: return GRID2;
    case What::ProfileExponents: return PROFILE;
    case What::WindSpeeds: return WIND;
    case What::MixingHeights: return MIXING;
    case What::FrequencyFormat:
    case What::SourceFormat:
    case What::ReceptorFormat: return FORMAT;
    case What::FrequencyRecord: return FREQUENCY;
    case What::SourceRecord:
    case What::EndRecord: return SOURCE;
    case What::ReceptorRecord: return RECEPTOR;
    // With no table the card gets no names, indexes or values, but card_of still lists what was
    // stored in its fields.
    case What::Other: return {};
  }
  return {};
}

// The number after `key` in `text`, 0 when there is none.
int32_t number_after(std::string_view text, std::string_view key) {
  // The first occurrence counts, and the digits must start right behind the key, so callers
  // include the trailing space in it.
  const size_t at = text.find(key);
  if (at == std::string_view::npos) return 0;
  // A key with no digit behind it also gives 0. For "sector 12" and the key "sector ", n goes 0,
  // 1, 12.
  int32_t n = 0;
  for (size_t i = at + key.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    n = n * 10 + (text[i] - '0');
  return n;
}

}  // namespace

// The names are string literals, so callers may keep the pointer and must not free it.
const char* name_of(What w) {
  switch (w) {
    case What::Title: return "title";
    case What::Pollutants: return "pollutants";
    case What::Options: return "options";
    case What::TechnicalOptions: return "technical options";
    case What::AreaSchemes: return "area schemes";
    case What::PointSchemes: return "point schemes";
    case What::FirstGrid: return "first grid card";
    case What::SecondGrid: return "second grid card";
    case What::ProfileExponents: return "profile exponents";
    case What::WindSpeeds: return "wind speeds";
    case What::MixingHeights: return "mixing heights";
    case What::FrequencyFormat: return "frequency format";
    case What::FrequencyRecord: return "frequency record";
    case What::SourceFormat: return "source format";
    case What::SourceRecord: return "source record";
    case What::EndRecord: return "end record";
    case What::ReceptorFormat: return "receptor format";
    case What::ReceptorRecord: return "receptor record";
    case What::Other: return "other";
  }
  return "other";
}

// Works in stages: the reader's description selects the kind of card, the kind selects the item
// table, the table is laid out as zero values, and the stored items are then written over them.
// The test for the end record comes last because it needs those values.
Card card_of(const rec::TracedRead& t) {
  Card c;
  c.unit = t.unit;
  c.records = t.records;
  c.doing = std::string(t.doing);
  c.fmt = std::string(t.fmt);
  // An empty template is the mark of a free-format read.
  c.free_format = t.fmt.empty();
  // The first matching prefix wins; without a match the card stays What::Other.
  for (const Known& k : KNOWN)
    if (c.doing.compare(0, std::strlen(k.doing), k.doing) == 0) {
      c.what = k.what;
      break;
    }
  // These numbers exist only in the description, so they are parsed out of it. Receptor records
  // get theirs later from number_receptors.
  if (c.what == What::FrequencyRecord) {
    c.number = number_after(c.doing, "frequency record ");
    c.stability = number_after(c.doing, "stability class ");
    c.sector = number_after(c.doing, "sector ");
  } else if (c.what == What::SourceRecord) {
    c.number = number_after(c.doing, "source record ");
  }
  const std::span<const Item> items = items_of(c.what);
  size_t n = 0;
  // Counts values, not table rows: the second grid card has five rows but 1 + 1 + 1 + 6 + 2 = 11
  // values.
  for (const Item& it : items) n += static_cast<size_t>(it.count);
  c.names.reserve(n);
  c.indexes.reserve(n);
  c.values.reserve(n);
  c.fields.reserve(t.items.size());
  // Flattens the table into three parallel vectors: entry k of names, indexes and values describes
  // item k + 1 of the statement.
  for (const Item& it : items)
    for (int32_t j = 1; j <= it.count; ++j) {
      c.names.emplace_back(it.name);
      // Index 0 marks a scalar; array elements run from 1, so KLOW gets 0 and ICA(3) gets 3.
      c.indexes.push_back(it.count > 1 ? j : 0);
      rec::notation::Value v;
      v.kind = it.kind;
      c.values.push_back(v);
    }
  // Each stored item is kept in fields in reading order, even when its position lies outside the
  // table.
  for (const rec::TracedItem& ti : t.items) {
    Field f;
    f.item = ti.item;
    f.kind = ti.kind;
    f.record = ti.record;
    f.column = ti.column;
    f.width = ti.width;
    f.value.kind = ti.kind;
    f.value.i = ti.i;
    f.value.f = ti.f;
    f.value.t = ti.t;
    // Items count from 1 and the vector from 0. The range test guards the write, and the stored
    // value replaces the placeholder along with its kind.
    if (ti.item >= 1 && static_cast<size_t>(ti.item) <= c.values.size())
      c.values[static_cast<size_t>(ti.item) - 1] = f.value;
    c.fields.push_back(f);
  }
  // The record that ends the inventory: no emissions.
  if (c.what == What::SourceRecord && c.values.size() == 10 &&
      static_cast<long double>(c.values[3].f) + c.values[4].f <= 0)
    c.what = What::EndRecord;
  // An end record keeps the number it was given as a source record. Since unstored values remain
  // 0, a source record that stores neither q1 nor q2 also ends up here as an end record.
  return c;
}

// Needs the complete list of cards in reading order. Counting restarts at 1 on each call, so
// calling it again gives the same numbers, and cards of other kinds keep theirs.
void number_receptors(std::vector<Card>& cards) {
  int32_t n = 0;
  for (Card& c : cards)
    if (c.what == What::ReceptorRecord) c.number = ++n;
}

}  // namespace zeb::deck_cards
