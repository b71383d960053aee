// The state of one runtime: everything the record layer keeps between
// statements.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "records/errors.h"
#include "records/format.h"
#include "records/limits.h"
#include "records/records.h"
#include "records/units.h"

namespace zeb::rec {

// Each distinct template is parsed once; later statements reuse the parse.
struct FormatCache {
  // Keys view the text held by their own Format.
  std::unordered_map<std::string_view, std::unique_ptr<Format>> map;
  Format spare;  // used once the cache is full
  std::string_view last_key{};
  const Format* last = nullptr;
};

// A unit that reads bytes handed in instead of its file.
struct GivenInput {
  std::string bytes;  // the records
  std::string name;   // the unit's name in diagnostics
  int fd = -1;        // a descriptor to read instead of the bytes, -1 for none
};

struct State {
  Policy policy = Policy::Exit;                      // how the run ends
  std::unique_ptr<Unit> units[256];                  // by unit number, made when first named
  FormatCache formats;                               // parsed templates
  Stmt stmt;                                         // the statement under way
  const char* doing_text = nullptr;                  // what the program is doing
  bool dying = false;                                // the run is ending with a diagnostic
  int holding = 0;                                   // Holds alive: errors are thrown as Failure
  bool in_memory = false;                            // units written from now on are kept in memory
  bool memory_cc = true;                             // unit 6 in memory keeps its carriage control
  std::unordered_map<int32_t, std::string> memory;   // bytes of the units kept in memory
  std::unordered_map<int32_t, GivenInput> given;     // input handed in, by unit
  std::unordered_map<int32_t, std::string> path;     // file named for a unit instead of FORTn
  const std::string none;                            // the bytes of a unit never written
  std::function<void(const TracedRead&)> trace;      // the read trace, or empty
  TracedRead traced;                                 // the READ being traced
  std::unique_ptr<char[]> record{new char[RECMAX]};  // a record being built or a field padded
  std::atomic<int> writing{0};   // a write(2) of the units under way: a signal waits for its end
  std::atomic<int> deferred{0};  // the signal that came during that write, raised again after it
  std::string detail;            // the detail of the last run-time error (last: the members
                                 // the statements use keep their places)
};

// The parsed template, from the cache when it has been seen before.
const Format& format_of(State& s, std::string_view text);

}  // namespace zeb::rec
