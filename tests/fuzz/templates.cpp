// Fuzz target: one record template, parsed and interpreted for output or
// for input on units connected to memory.
#include <cmath>
#include <cstring>
#include <vector>

#include "records/limits.h"
#include "tests/fuzz/common.h"
#include "tests/fuzz/harness.h"

namespace zeb::fuzz {

namespace {

constexpr int32_t OUT = 90;  // memory units
constexpr int32_t IN = 91;
constexpr size_t MAXITEMS = 64;

struct Items {
  std::vector<uint32_t> cells;  // the 4 bytes of each item
  std::vector<rec::Item> list;
};

Items items_of(std::string_view kinds) {
  Items s;
  s.cells.assign(kinds.size() < MAXITEMS ? kinds.size() : MAXITEMS, 0u);
  for (size_t i = 0; i < s.cells.size(); ++i) {
    const rec::Kind k = kinds[i] == 'I'   ? rec::Kind::Int
                        : kinds[i] == 'R' ? rec::Kind::Real
                                          : rec::Kind::Text;
    s.list.push_back({k, &s.cells[i], 1});
  }
  return s;
}

// Every record of a unit without carriage control ends with CR LF and is no
// longer than the record limit.
std::string check_records(const std::string& out, bool complete) {
  size_t at = 0;
  while (at < out.size()) {
    const size_t e = out.find("\r\n", at);
    if (e == std::string::npos) return complete ? "output that does not end with CR LF" : "";
    if (e - at > static_cast<size_t>(rec::RECMAX)) return "a record longer than the record limit";
    at = e + 2;
  }
  return "";
}

}  // namespace

std::string fuzz_templates(const uint8_t* data, size_t size) {
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::string_view head = take_line(rest);
  if (head.empty()) return "";
  const char mode = head[0];
  Items items = items_of(head.substr(1));
  const std::string fmt(take_line(rest));
  std::string out;
  bool done = false;
  rec::Runtime io(rec::Policy::Throw);
  io.keep_outputs_in_memory();
  const int32_t unit = mode == 'P' ? 6 : OUT;  // unit 6 has carriage control
  const Ending e = run([&] {
    if (mode == 'W' || mode == 'P') {
      for (size_t i = 0; i < items.cells.size() && !rest.empty(); ++i) {
        char b[4];
        for (size_t j = 0; j < 4; ++j) b[j] = rest[(4 * i + j) % rest.size()];
        std::memcpy(&items.cells[i], b, 4);
      }
      rec::write_stmt(io, unit, fmt, items.list);
      io.flush_all();
      done = true;
    } else {
      io.input(IN, std::string(rest));
      for (int n = 0; n < 8; ++n)
        if (!rec::read_stmt(io, IN, fmt, items.list, mode == 'E')) break;
      done = true;
    }
  });
  // A run-time error flushed every unit before it was thrown.
  if (mode == 'W' || mode == 'P') out = io.output(unit);
  if (std::string bad = check_ending(e); !bad.empty()) return bad;
  if (e.ended && e.status == 0) return "a statement ended the run normally";
  if (mode == 'W' || mode == 'P') return mode == 'W' ? check_records(out, done) : "";
  // A real read from the characters of a field is a finite number (only Z
  // stores raw bits).
  if (fmt.find_first_of("Zz") == std::string::npos) {
    for (size_t i = 0; i < items.list.size(); ++i) {
      if (items.list[i].kind != rec::Kind::Real) continue;
      float x;
      std::memcpy(&x, &items.cells[i], 4);
      if (!std::isfinite(x))
        return "item " + std::to_string(i + 1) + " read as a value that is not finite";
    }
  }
  return "";
}

}  // namespace zeb::fuzz
