// In-process helpers for the record-layer tests: statements on units
// connected to memory.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "records/records.h"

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
    void* p = v.kind == Kind::Int    ? static_cast<void*>(&v.i)
              : v.kind == Kind::Real ? static_cast<void*>(&v.f)
                                     : static_cast<void*>(&v.t);
    items.push_back({v.kind, p, 1});
  }
  return items;
}

constexpr int32_t kOut = 90;   // memory unit without carriage control
constexpr int32_t kPrint = 6;  // unit 6 in memory, with its carriage control
constexpr int32_t kIn = 92;    // memory input unit

// The bytes one WRITE statement produces.
inline std::string write_bytes(std::string_view fmt, std::vector<V> vals, bool cc = false) {
  Runtime io(Policy::Exit);
  io.keep_outputs_in_memory();
  const int32_t unit = cc ? kPrint : kOut;
  std::vector<Item> items = items_of(vals);
  write_stmt(io, unit, fmt, items);
  io.flush_all();
  return io.output(unit);
}

// Statements reading the given input bytes one after another, on a runtime
// of their own.
struct Reader {
  explicit Reader(std::string_view bytes, Policy policy = Policy::Exit) : io(policy) {
    io.input(kIn, std::string(bytes));
  }
  bool read(std::string_view fmt, std::vector<V>& vals, bool end_branch = false) {
    std::vector<Item> items = items_of(vals);
    return read_stmt(io, kIn, fmt, items, end_branch);
  }
  bool free(std::vector<V>& vals, bool end_branch = false) {
    std::vector<Item> items = items_of(vals);
    return read_free_stmt(io, kIn, items, end_branch);
  }
  Runtime io;
};

}  // namespace zeb::rec::test
