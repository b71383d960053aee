// The deck writer: values written back into the cards of a deck so that
// the deck reader reads exactly those values again.  Each field gets the
// shortest decimal that reads back as the same single-precision value,
// with an explicit point (an exponent only where the field is too narrow
// for the plain form, or a scale factor is in force), right-justified; a
// value that no text of its field can carry is refused with the reason.
// The fields and their edits are the record layer's own (rec::notation).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "records/notation.h"
#include "records/shortest.h"

namespace zeb::deck_writer {

using rec::Kind;
using rec::notation::Value;

// A value or record that cannot be written; what() is the reason, with
// the item's name in front where one was given.
struct CardProblem : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// value = sign x 0.DIGITS x 10^exp, DIGITS the fewest that read back as x,
// without trailing zeros ("" for zero): the record layer's shortest
// decimal.  x must be finite.
using Digits = rec::ShortestDigits;
using rec::shortest_digits;

// Texts of x that an F, E, D or G input field reads back as x, in the order
// of preference: positional with a leading zero, positional, with an
// exponent ("1.5E-7", ".15E-6"), with a signed exponent and no letter.
// `scale` is the kP in force (it divides a field without an exponent).
std::vector<std::string> real_texts(float x, int32_t scale = 0);
// x as a free-format value: the positional text unless an exponent is much
// shorter.
std::string free_real_text(float x);
// x as a JSON number: positional from 1E-5 to below 1E9, else with an
// exponent ("1.5E-7", "2.0E10"); "0.0" and "-0.0" for zeros.
std::string json_number(float x);

// The text of a value in the field `at`, right-justified to its width.
std::string field_text(const Value& v, const rec::notation::Placed& at);

// The records (without line ends, trailing blanks removed) that one input
// statement under `fmt` reads back as `values`; `names` (one per value, or
// empty) name the item in a CardProblem.  A template the statement cannot
// use raises rec::notation::Problem.
std::vector<std::string> write_card(std::string_view fmt, std::span<const Value> values,
                                    std::span<const std::string> names = {});
// A row that write_rows could not write: its index and the reason (the
// item not named).
struct RowProblem {
  size_t row = 0;
  std::string what;
};
// The records of one input statement per row under one template, every
// row of the given kinds, each row's records as write_card gives them, in
// row order; a row that cannot be written goes into `problems` and the
// rest are written on (with `first_only`, the first such row ends it: all
// a caller that only asks whether the rows fit needs).
std::vector<std::string> write_rows(std::string_view fmt, std::span<const Kind> kinds,
                                    const std::vector<std::vector<Value>>& rows,
                                    std::vector<RowProblem>& problems, bool first_only = false);
// How many records one input statement under `fmt` with items of these
// kinds reads.
int32_t records_of(std::string_view fmt, std::span<const Kind> kinds);

// A free-format record: the values separated by one blank, continued on a
// further line where a line would pass column `width`.
std::vector<std::string> free_card(std::span<const Value> values, int32_t width = 80);

// A plain template ("(2F10.0,3I5)") whose fields hold every value of
// `rows`, one field per item, each at least `minimum` wide (8 where not
// given) and one column wider than its widest value; fields that would
// pass column 80 go on to a further record ("/").
std::string standard_template(std::span<const Kind> kinds,
                              const std::vector<std::vector<Value>>& rows,
                              std::span<const int32_t> minimum = {});

// q x (n x 10^k), n >= 0, worked out exactly and rounded once to single
// precision (to nearest, ties to even; +0 for a zero product, infinity
// beyond the largest value): the scaling of a value by a decimal factor.
// Empty where the extended evaluation below cannot be shown exact (a
// factor of many digits or a far exponent, q not finite, the x87 unit not
// in extended precision rounding to nearest): the caller then works it out
// with exact rational arithmetic.
std::optional<float> scaled(float q, uint64_t n, int32_t k);

}  // namespace zeb::deck_writer
