// The record notation offered on its own, outside any run: one statement's
// records written from values, values read from records, and where each
// item of a statement lies.  Each goes through the same interpreter as the
// program's own statements (the same template parser, walk, conversions
// and diagnostics), on a runtime of its own whose units are in memory.
//
//   std::string r = notation::write("(I5,F8.2)", {Value::of(12), Value::of(1.5f)});
//   std::vector<Value> v = notation::read("(I5,F8.2)", "   12    1.50", kinds);
//   std::vector<Placed> p = notation::layout("(2F10.0/I5)", kinds);
//
// A template or record that the program would stop on raises
// notation::Problem with the diagnostic the program writes (without the
// leading "zeb2: run-time error N (...) while ...").
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

namespace zeb::rec::notation {

// One item of a statement: an integer, a single-precision real or a
// 4-character text.
struct Value {
  Kind kind = Kind::Int;
  int32_t i = 0;
  float f = 0.0f;
  A4 t{};
  static Value of(int32_t v) {
    Value x;
    x.kind = Kind::Int;
    x.i = v;
    return x;
  }
  static Value of(float v) {
    Value x;
    x.kind = Kind::Real;
    x.f = v;
    return x;
  }
  static Value of(A4 v) {
    Value x;
    x.kind = Kind::Text;
    x.t = v;
    return x;
  }
};

// Where one item of a statement lies and how it is edited there.
struct Placed {
  int32_t item = 0;        // the item's place in the statement, from 1
  Kind kind = Kind::Int;   // the item's kind
  char letter = 'I';       // the data descriptor: I F E D G L A Z
  std::string descriptor;  // as written without its repeat count ("F10.2", "A4")
  int32_t width = 0;
  int32_t decimals = 0;     // d of Fw.d, Ew.d, Dw.d, Gw.d
  int32_t exponent = 0;     // e of Ew.dEe, Gw.dEe (0 when not given)
  int32_t minimum = -1;     // m of Iw.m, Zw.m (-1 when not given)
  int32_t scale = 0;        // kP in force
  bool blank_zero = false;  // BZ in force
  bool plus = false;        // SP in force
  int32_t record = 1;       // the statement's record it lies in, from 1
  int32_t column = 1;       // first column, from 1
};

// A template, record or value the program would stop on; what() is the
// diagnostic's detail ("column 3 of the template: ...", "unreadable input
// ... on unit 1, record 1, column 7: ...").
struct Problem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The records of one WRITE statement, each without its line end, joined by
// "\n" (a template with "/" or reversion writes several).
std::string write(std::string_view fmt, std::span<const Value> values);
// The values one READ statement stores from `records` (records separated
// by "\n"; CR LF ends a record too), items of the given kinds.  Blanks
// stand where a record is shorter than a field.
std::vector<Value> read(std::string_view fmt, std::string_view records,
                        std::span<const Kind> kinds);
// Where each item of a statement with items of these kinds lies, walking
// the template as the statement does (repeat counts, groups, reversion,
// "/", ":", positioning, scale factor, sign and blank modes); `records`,
// where given, is set to the number of records the statement reads.
std::vector<Placed> layout(std::string_view fmt, std::span<const Kind> kinds,
                           int32_t* records = nullptr);
// The kinds of the items that one pass over the template's data
// descriptors takes, without reversion: I, L and Z an integer, F, E, D and
// G a real, A a text.
std::vector<Kind> kinds_of(std::string_view fmt);

}  // namespace zeb::rec::notation

namespace zeb::rec {
// The walk behind notation::layout, on a runtime's own template cache.
// Returns the number of records the statement reads.
int32_t layout_stmt(Runtime& io, std::string_view fmt, std::span<const Item> items,
                    std::vector<notation::Placed>& out);
}  // namespace zeb::rec
