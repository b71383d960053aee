// Run-time errors of the record layer: one diagnostic on standard error,
// after every unit has been flushed, and exit status 255.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zeb::rec {

enum class Err : int32_t {
  Template = 1,  // not a valid record template
  Limit,         // a template or record beyond the interpreter's bounds
  NoData,        // items left but no data descriptor to take them
  Kind,          // an item that its edit descriptor cannot edit
  Field,         // an unreadable input field or free-format value
  End,           // end of input where none is expected
  NoFile,        // missing input file
  Unit,          // unit number outside 0..255
  Create,        // a file that cannot be created
  Write,         // a write that failed
  Read,          // a read that failed
  Direction,     // reading a unit connected for writing, or the reverse
};

// The statement under way, named in diagnostics.
struct Stmt {
  const char* what = nullptr;  // "WRITE", "READ", "free-format READ"; null between statements
  int32_t unit = -1;
  std::string_view fmt{};
  int64_t record = 0;  // record number on the unit, 0 when not known
  int32_t column = 0;  // column in the record, 0 when not known
};
extern constinit Stmt stmt;

[[noreturn]] void raise(Err e, std::string_view detail);

// Ends the process with the diagnostic `text` (exit 255); flush failures met
// on the way are added to the same line.
[[noreturn]] void die(std::string text);

// Runs end by throwing Exit instead of ending the process (run_in_process).
bool in_process();

// Text fit for a one-line diagnostic: control bytes shown as \xNN.
std::string shown(std::string_view s);

}  // namespace zeb::rec
