// Units: connection on first use, buffered output over file descriptors or
// memory, carriage control of unit 6, and records read from input units.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace zeb::rec {

struct State;

// How a unit is connected: not yet, for reading or for writing (for good).
enum class Connection : uint8_t { None, Reading, Writing };

struct Unit {
  int32_t number = 0;
  int fd = -1;
  Connection mode = Connection::None;  // stored atomically when it becomes Writing
  bool cc = false;                     // carriage control: unit 6 on standard output
  bool broken = false;                 // a write failed: its buffer is dropped
  std::string name;                    // file name, or "standard output" and the like
  bool file = false;                   // fd is this unit's own file
  std::string* memory = nullptr;       // records go here instead of fd
  // output buffer: whole records only.  olen is stored (atomically) once a
  // record is complete in the buffer, so that a signal handler writing out
  // obuf[0..olen) writes whole records.
  char* obuf = nullptr;
  uint32_t olen = 0;
  // input buffer and the current record
  char* ibuf = nullptr;
  uint32_t ipos = 0, iend = 0, icap = 0;
  bool at_end = false;  // no byte left, or a record began with control-Z
  char* rec = nullptr;
  int32_t reclen = 0;
  int64_t nrec = 0;  // records read or written so far
  dev_t dev = 0;     // device and inode of a file of its own (0 0: none)
  ino_t ino = 0;
};

Unit& unit_for_write(State& s, int32_t number);
Unit& unit_for_read(State& s, int32_t number);

// Output: one record as built (carriage control applied on unit 6).  The
// buffer is written out before a record that does not fit; a record longer
// than the buffer is written straight, so the buffer never holds part of one.
void emit_record(State& s, Unit& u, const char* r, int32_t len);
// Writes out a unit's buffer; 0 or the errno of the failed write.
int flush_unit(State& s, Unit& u);
// Every connected output unit; a failure is a run-time error.
void flush_units(State& s);
// Every connected output unit, quietly: what failed, for a diagnostic.
std::string flush_units_quietly(State& s);
// The final CR LF of standard output, if unit 6 was written.
void end_standard_output(State& s);

// Input: the next record into u.rec/u.reclen; false at the end of input.
bool next_record(State& s, Unit& u);

// Writes out what a unit holds and closes its file.
void release(State& s, Unit& u);

// For a signal handler: every finished record of the units written to
// descriptors, with write(2) alone (see Runtime::write_out_finished).
bool write_out_finished(State& s, int sig) noexcept;

}  // namespace zeb::rec
