// Fuzz target: free-format statements reading value lists from memory.
#include <cmath>
#include <cstring>
#include <vector>

#include "tests/fuzz/common.h"
#include "tests/fuzz/harness.h"

namespace zeb::fuzz {

namespace {
constexpr int32_t IN = 91;
constexpr size_t MAXITEMS = 64;
}  // namespace

std::string fuzz_free(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view kinds = take_line(rest);
  const size_t n = kinds.size() < MAXITEMS ? kinds.size() : MAXITEMS;
  std::vector<uint32_t> cells(n, 0u);
  std::vector<rec::Item> items;
  for (size_t i = 0; i < n; ++i) {
    const rec::Kind k = kinds[i] == 'I'   ? rec::Kind::Int
                        : kinds[i] == 'R' ? rec::Kind::Real
                                          : rec::Kind::Text;
    items.push_back({k, &cells[i], 1});
  }
  rec::Runtime io(rec::Policy::Throw);
  io.input(IN, std::string(rest));
  int statements = 0;
  const Ending e = run([&] {
    // Each statement starts with a new record, so the input is used up
    // after at most as many statements as it has records.
    while (rec::read_free_stmt(io, IN, items, true)) {
      if (++statements > static_cast<int>(size) + 1) break;
    }
  });
  if (std::string bad = check_ending(e); !bad.empty()) return bad;
  if (e.ended && e.status == 0) return "a statement ended the run normally";
  if (statements > static_cast<int>(size) + 1) return "more statements than the input has records";
  for (size_t i = 0; i < n; ++i) {
    if (items[i].kind != rec::Kind::Real) continue;
    float x;
    std::memcpy(&x, &cells[i], 4);
    if (!std::isfinite(x))
      return "item " + std::to_string(i + 1) + " read as a value that is not finite";
  }
  return "";
}

}  // namespace zeb::fuzz
