// In-process helpers for the record-layer tests: statements on units
// connected to memory.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"
#include "records/units.h"

namespace zeb::rec::test {

// One item of a statement, of any of the three kinds.
struct V {
  Kind kind = Kind::Int;
  int32_t i = 0;
  float f = 0.0f;
  A4 t{};
  V() = default;
  V(int v) : kind(Kind::Int), i(v) {}
  V(float v) : kind(Kind::Real), f(v) {}
  V(const char* s) : kind(Kind::Text), t(s) {}
  static V real_bits(uint32_t bits);
  bool operator==(const V& o) const;
};
std::string show(const V& v);
inline void PrintTo(const V& v, std::ostream* os) { *os << show(v); }

inline std::vector<Item> items_of(std::vector<V>& vals) {
  std::vector<Item> items;
  for (V& v : vals) {
    void* p = v.kind == Kind::Int ? static_cast<void*>(&v.i)
              : v.kind == Kind::Real ? static_cast<void*>(&v.f)
                                     : static_cast<void*>(&v.t);
    items.push_back({v.kind, p, 1});
  }
  return items;
}

constexpr int32_t kOut = 90;    // memory unit without carriage control
constexpr int32_t kPrint = 91;  // memory unit with the carriage control of unit 6
constexpr int32_t kIn = 92;     // memory input unit

// The bytes one WRITE statement produces.
inline std::string write_bytes(std::string_view fmt, std::vector<V> vals, bool cc = false) {
  std::string sink;
  const int32_t unit = cc ? kPrint : kOut;
  attach_output(unit, &sink, cc);
  std::vector<Item> items = items_of(vals);
  write_stmt(unit, fmt, items);
  release(unit);
  return sink;
}

// Statements reading the given input bytes one after another.
struct Reader {
  explicit Reader(std::string_view bytes) { attach_input(kIn, bytes); }
  ~Reader() { release(kIn); }
  bool read(std::string_view fmt, std::vector<V>& vals, bool end_branch = false) {
    std::vector<Item> items = items_of(vals);
    return read_stmt(kIn, fmt, items, end_branch);
  }
  bool free(std::vector<V>& vals, bool end_branch = false) {
    std::vector<Item> items = items_of(vals);
    return read_free_stmt(kIn, items, end_branch);
  }
};

}  // namespace zeb::rec::test
