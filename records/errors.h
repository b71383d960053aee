// Run-time errors of the record layer: one diagnostic on standard error,
// after every unit has been flushed, and the end of the run (see Policy).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zeb::rec {

struct State;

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
  SameFile,      // a unit connected to a file another unit has open
};

// The statement under way, named in diagnostics.
struct Stmt {
  const char* what = nullptr;  // "WRITE", "READ", "free-format READ"; null between statements
  int32_t unit = -1;
  std::string_view fmt{};
  int64_t record = 0;  // record number on the unit, 0 when not known
  int32_t column = 0;  // column in the record, 0 when not known
};

[[noreturn]] void raise(State& s, Err e, std::string_view detail);

// Ends the run with the diagnostic `text` (status 255); flush failures met
// on the way are added to the same line.
[[noreturn]] void die(State& s, std::string text);

// "zeb2: run-time error" + number_and_title + " while " + what the program
// was doing (when it says).
std::string head(const State& s, const char* number_and_title);

// Ends the run with the diagnostic, whatever Hold is alive: flush quietly,
// the diagnostic, status 255 (see Policy).
[[noreturn]] void die_now(State& s, std::string text);

// Bytes for standard error: unit 0's memory when outputs are kept in
// memory and errors are thrown, else file descriptor 2.  False when a write to fd 2 failed.
bool write_standard_error(State& s, std::string_view bytes);

// Text fit for a one-line diagnostic: control bytes shown as \xNN.
std::string shown(std::string_view s);

}  // namespace zeb::rec
