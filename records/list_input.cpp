// Free-format input: values separated by blanks or commas, "r*c" and "r*",
// empty values between commas, "/" ending the statement, and values
// continued over as many records as the items need.
#include <cstring>
#include <string>

#include "records/convert.h"
#include "records/errors.h"
#include "records/records.h"
#include "records/cursor.h"
#include "records/units.h"

namespace zeb::rec {

namespace {

bool separator(char c) { return c == ' ' || c == ',' || c == '/'; }

[[noreturn]] void unusable(std::string_view value, int32_t col, const Cursor& c, const char* why) {
  stmt.column = col;
  const char* kind = kind_name(c.kind());
  raise(Err::Field, "the value \"" + shown(value) + "\" cannot be read into item " +
                        std::to_string(c.ordinal) + ", " + kind + ": " + why);
}

// One value (without its repeat count) into the current item.
void assign(std::string_view v, int32_t col, const Cursor& c) {
  char* p = c.ptr();
  InputError e;
  const int32_t w = static_cast<int32_t>(v.size());
  switch (c.kind()) {
    case Kind::Int: {
      int32_t x;
      if (!get_I(v.data(), w, false, x, e))
        unusable(v, col + e.at, c, e.bad == Bad::Range ? "out of range" : "not an integer");
      std::memcpy(p, &x, 4);
      break;
    }
    case Kind::Real: {
      float x;
      if (!get_F(v.data(), w, 0, 0, false, x, e))
        unusable(v, col + e.at, c, e.bad == Bad::Range ? "out of range" : "not a number");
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
}

}  // namespace

bool read_free_stmt(int32_t unit, std::span<const Item> items, bool end_branch) {
  stmt = Stmt{"free-format READ", unit, {}, 0, 0};
  Unit& u = unit_for_read(unit);
  Cursor c{items.data(), items.data() + items.size()};
  auto new_record = [&]() {
    if (next_record(u)) {
      stmt.record = u.nrec;
      return true;
    }
    if (!end_branch) {
      stmt.record = 0;
      raise(Err::End, "the input ended after record " + std::to_string(u.nrec) + " of " +
                          shown(u.name) + " while " + std::to_string(c.ordinal - 1) +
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
    if (ch == ' ') {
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
        if (v[i] < '0' || v[i] > '9') unusable(v, col, c, "a repeat count must be digits before *");
        r = r * 10 + (v[i] - '0');
        if (r > 1000000000) unusable(v, col, c, "the repeat count is too large");
      }
      if (r == 0) unusable(v, col, c, "a repeat count must be at least 1");
      v.remove_prefix(star + 1);
      for (; r > 0 && c.more(); --r) {
        if (!v.empty()) assign(v, col + static_cast<int32_t>(star) + 1, c);
        c.next();
      }
    } else {
      assign(v, col, c);
      c.next();
    }
    after_value = true;
  }
  stmt.what = nullptr;
  return true;
}

}  // namespace zeb::rec
