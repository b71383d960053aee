// Free-format input: values separated by blanks or commas, "r*c" and "r*",
// empty values between commas, "/" ending the statement, and values
// continued over as many records as the items need.
#include <cstring>
#include <string>

#include "records/convert.h"
#include "records/errors.h"
#include "records/records.h"
#include "records/cursor.h"
#include "records/state.h"
#include "records/units.h"

namespace zeb::rec {

namespace {

// A tab counts as a blank between values.
bool separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

[[noreturn]] void unusable(State& s, std::string_view value, int32_t col, const Cursor& c,
                           const char* why) {
  s.stmt.column = col;
  const char* kind = kind_name(c.kind());
  raise(s, Err::Field,
        "the value \"" + shown(value) + "\" cannot be read into item " + std::to_string(c.ordinal) +
            ", " + kind + ": " + why);
}

// One value (without its repeat count) into the current item.
void assign(State& s, std::string_view v, int32_t col, const Cursor& c) {
  char* p = c.ptr();
  InputError e;
  DataEdit ed;  // a value is read as a field of its own width, BN, no scale
  ed.w = static_cast<int32_t>(v.size());
  switch (c.kind()) {
    case Kind::Int: {
      int32_t x;
      if (!get_I(v.data(), ed, x, e))
        unusable(s, v, col + e.at, c, e.bad == Bad::Range ? "out of range" : "not an integer");
      std::memcpy(p, &x, 4);
      break;
    }
    case Kind::Real: {
      float x;
      if (!get_F(v.data(), ed, x, e))
        unusable(s, v, col + e.at, c, e.bad == Bad::Range ? "out of range" : "not a number");
      std::memcpy(p, &x, 4);
      break;
    }
    case Kind::Text: {
      char t[4] = {' ', ' ', ' ', ' '};
      if (v.size() >= 2 && v.front() == '\'' && v.back() == '\'') {
        // A quoted text; two apostrophes stand for one.
        size_t n = 0;
        for (size_t i = 1; i + 1 < v.size() && n < 4; ++i) {
          t[n++] = v[i];
          if (v[i] == '\'' && i + 2 < v.size() && v[i + 1] == '\'') ++i;
        }
      } else {
        for (size_t i = 0; i < v.size() && i < 4; ++i) t[i] = v[i];
      }
      std::memcpy(p, t, 4);
      break;
    }
  }
  if (s.trace) {
    TracedItem t;
    t.kind = c.kind();
    t.record = s.units[s.stmt.unit]->nrec;
    t.column = col;
    t.width = static_cast<int32_t>(v.size());
    t.item = static_cast<int32_t>(c.ordinal);
    if (t.kind == Kind::Int)
      std::memcpy(&t.i, p, 4);
    else if (t.kind == Kind::Real)
      std::memcpy(&t.f, p, 4);
    else
      std::memcpy(t.t.c, p, 4);
    s.traced.items.push_back(t);
  }
}

}  // namespace

bool read_free_stmt(Runtime& io, int32_t unit, std::span<const Item> items, bool end_branch) {
  State& s = io.state();
  s.stmt = Stmt{"free-format READ", unit, {}, 0, 0};
  Unit& u = unit_for_read(s, unit);
  if (s.trace) {
    TracedRead& t = s.traced;
    t.unit = unit;
    t.records.clear();
    t.items.clear();
    t.doing = s.doing_text != nullptr ? std::string_view(s.doing_text) : std::string_view();
    t.fmt = {};
  }
  Cursor c{items.data(), items.data() + items.size()};
  auto new_record = [&]() {
    if (next_record(s, u)) {
      s.stmt.record = u.nrec;
      if (s.trace) s.traced.records.push_back(u.nrec);
      return true;
    }
    if (!end_branch) {
      s.stmt.record = 0;
      raise(s, Err::End,
            "the input ended after record " + std::to_string(u.nrec) + " of " + shown(u.name) +
                " while " + std::to_string(c.ordinal - 1) +
                " values had been read and more were needed");
    }
    return false;
  };
  if (!new_record()) return false;
  int32_t pos = 0;
  bool after_value = false;  // a value ended and its comma is still to come
  while (c.more()) {
    if (pos >= u.reclen) {  // the end of a record separates values
      if (!new_record()) return false;
      pos = 0;
      continue;
    }
    const char ch = u.rec[pos];
    if (ch == ' ' || ch == '\t') {
      ++pos;
      continue;
    }
    if (ch == ',') {
      ++pos;
      if (after_value) {
        after_value = false;
      } else {
        c.next();  // an empty value: the item keeps its value
      }
      continue;
    }
    if (ch == '/') break;  // the remaining items keep their values
    // One value, up to the next separator; a quoted text may hold them.
    const int32_t start = pos;
    if (ch == '\'') {
      ++pos;
      while (pos < u.reclen) {
        if (u.rec[pos] == '\'') {
          if (pos + 1 < u.reclen && u.rec[pos + 1] == '\'') {
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        ++pos;
      }
    }
    while (pos < u.reclen && !separator(u.rec[pos])) ++pos;
    std::string_view v(u.rec + start, static_cast<size_t>(pos - start));
    const int32_t col = start + 1;
    // A repeat count: "r*c" gives c to r items, "r*" passes over r items.
    int64_t r = 1;
    const size_t star = v.find('*');
    if (star != std::string_view::npos && v.front() != '\'') {
      r = 0;
      for (size_t i = 0; i < star; ++i) {
        if (v[i] < '0' || v[i] > '9')
          unusable(s, v, col, c, "a repeat count must be digits before *");
        r = r * 10 + (v[i] - '0');
        if (r > 1000000000) unusable(s, v, col, c, "the repeat count is too large");
      }
      if (r == 0) unusable(s, v, col, c, "a repeat count must be at least 1");
      v.remove_prefix(star + 1);
      for (; r > 0 && c.more(); --r) {
        if (!v.empty()) assign(s, v, col + static_cast<int32_t>(star) + 1, c);
        c.next();
      }
    } else {
      assign(s, v, col, c);
      c.next();
    }
    after_value = true;
  }
  s.stmt.what = nullptr;
  if (s.trace) s.trace(s.traced);
  return true;
}

}  // namespace zeb::rec
