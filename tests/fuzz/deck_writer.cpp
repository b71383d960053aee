// Fuzz target: the deck writer against the deck reader's notation.  Values
// written into the cards of a template are read back through the record
// layer exactly; a standard template made for the values always holds them.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "deck/writer.h"
#include "tests/fuzz/harness.h"

namespace zeb::fuzz {

namespace {

using deck_writer::Value;
using rec::Kind;

std::string joined(const std::vector<std::string>& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\r\n";  // as a deck file ends its records
  return s;
}

bool same(const Value& a, const Value& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case Kind::Int: return a.i == b.i;
    case Kind::Real: return std::memcmp(&a.f, &b.f, 4) == 0;
    case Kind::Text: return a.t.view() == b.t.view();
  }
  return false;
}

// "" when the records read back as the values, else what differs.
std::string reads_back(std::string_view fmt, const std::vector<std::string>& lines,
                       const std::vector<Value>& values, const std::vector<Kind>& kinds) {
  std::vector<Value> back;
  try {
    back = rec::notation::read(fmt, joined(lines), kinds);
  } catch (const rec::notation::Problem& e) {
    return std::string("the written records cannot be read back: ") + e.what();
  }
  if (back.size() != values.size()) return "a different number of values read back";
  for (size_t i = 0; i < values.size(); ++i)
    if (!same(back[i], values[i]))
      return "item " + std::to_string(i + 1) + " reads back as another value under " +
             std::string(fmt) + ": " + joined(lines);
  return "";
}

}  // namespace

std::string fuzz_writer(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  const size_t a = in.find('\n');
  if (a == std::string_view::npos) return "";
  const size_t b = in.find('\n', a + 1);
  if (b == std::string_view::npos) return "";
  const std::string_view letters = in.substr(0, a), fmt = in.substr(a + 1, b - a - 1);
  const std::string_view bytes = in.substr(b + 1);
  if (letters.empty() || letters.size() > 40 || bytes.empty()) return "";
  std::vector<Kind> kinds;
  std::vector<Value> values;
  size_t at = 0;
  for (char c : letters) {
    char four[4];
    for (char& x : four) x = bytes[at++ % bytes.size()];
    if (c == 'I') {
      int32_t i;
      std::memcpy(&i, four, 4);
      values.push_back(Value::of(i));
    } else if (c == 'R') {
      float f;
      std::memcpy(&f, four, 4);
      if (!std::isfinite(f)) f = 0.0f;  // a deck holds finite values only
      values.push_back(Value::of(f));
    } else if (c == 'A') {
      // A text of a card: a line feed would end the card, so a document
      // cannot hold one.
      for (char& x : four)
        if (x == '\n') x = ' ';
      A4 t;
      std::memcpy(t.c, four, 4);
      values.push_back(Value::of(t));
    } else {
      return "";
    }
    kinds.push_back(values.back().kind);
  }
  // Under the input's template: refused with a reason, or read back exactly.
  try {
    const std::vector<std::string> lines = deck_writer::write_card(fmt, values);
    if (std::string bad = reads_back(fmt, lines, values, kinds); !bad.empty()) return bad;
  } catch (const deck_writer::CardProblem&) {
  } catch (const rec::notation::Problem&) {
  }
  // Under a standard template made for them: numbers always fit.
  bool numbers = true;
  for (Kind k : kinds) numbers = numbers && k != Kind::Text;
  if (!numbers) return "";
  const std::string standard = deck_writer::standard_template(kinds, {values});
  std::vector<std::string> lines;
  try {
    lines = deck_writer::write_card(standard, values);
  } catch (const std::exception& e) {
    return "the standard template " + standard + " cannot hold its values: " + e.what();
  }
  return reads_back(standard, lines, values, kinds);
}

}  // namespace zeb::fuzz
