// The cards of a deck as the deck reader reads them: every input statement
// of the reader (and of the receptor loop) named by what it reads, each of
// its items by the name of the value it sets.
//
//   io.trace_reads([&](const rec::TracedRead& t) { cards.push_back(deck_cards::card_of(t)); });
//   ... read the deck ...
//   deck_cards::number_receptors(cards);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "records/notation.h"
#include "records/records.h"

namespace zeb::deck_cards {

// What a card is.
enum class What : uint8_t {
  Title,             // card 1
  Pollutants,        // card 2
  Options,           // card 3
  TechnicalOptions,  // record 4
  AreaSchemes,       // record 5
  PointSchemes,      // record 6
  FirstGrid,         // card 7
  SecondGrid,        // card 8
  ProfileExponents,  // record 9
  WindSpeeds,        // record 10
  MixingHeights,     // record 11
  FrequencyFormat,
  FrequencyRecord,
  SourceFormat,
  SourceRecord,
  EndRecord,  // the source record with Q1 + Q2 of 0 or less that ends the inventory
  ReceptorFormat,
  ReceptorRecord,
  Other,  // an input statement this table does not know
};

// "title", "options", "frequency record", "end record", ...
const char* name_of(What w);

// One item stored by the statement.
struct Field {
  int32_t item = 0;  // the item's place in the statement, from 1
  rec::Kind kind = rec::Kind::Int;
  int64_t record = 0;  // record number on the unit, from 1
  int32_t column = 0;  // first column, from 1
  int32_t width = 0;   // columns of the field (free format: of the value's text)
  rec::notation::Value value;
};

struct Card {
  What what = What::Other;
  int32_t unit = 0;
  std::vector<int64_t> records;  // record numbers consumed, from 1
  std::string doing;             // what the program was doing
  std::string fmt;               // the template, empty for free format
  bool free_format = false;
  int32_t number = 0;     // a frequency, source or receptor record's number, from 1
  int32_t stability = 0;  // a frequency record's stability class and sector
  int32_t sector = 0;
  // The statement's items: the name of the value each sets ("NSO2", "ICA",
  // "x", "speeds", "TITLE", "template"), its index from 1 in an array of
  // the card (0 for a scalar) and its value after the statement (an item
  // the statement did not store keeps 0: the reader's values before it).
  std::vector<std::string_view> names;  // the reader's own names, never freed
  std::vector<int32_t> indexes;
  std::vector<rec::notation::Value> values;
  std::vector<Field> fields;  // the items stored, in the order read
};

// The card of one completed input statement.
Card card_of(const rec::TracedRead& t);
// Numbers the receptor records of a deck's cards 1, 2, ... in order.
void number_receptors(std::vector<Card>& cards);

}  // namespace zeb::deck_cards
