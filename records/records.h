// The record layer: every card is read and every report line and punch record
// is written through one interpreter of the 1978 edit-descriptor notation.
//
// A statement names a unit, a record template (a parenthesised format text,
// parsed when first used and cached) and an ordered list of typed items:
// int32_t, float and 4-character text, or arrays of them, which stand for
// their elements in order.
//
//   rec::Runtime io;                                  // one per run
//   WRITE(io, IPRNT, "(1X,2(F7.2,3X))", XREC, YREC);
//   READ(io, IREAD, text_of(RFMT), XREC, YREC, IBUF[8]);
//   if (!READ_END(io, IREAD, fmt, ...)) { /* end of input */ }
//   READ_FREE(io, IREAD, N1636, NP50, FAC);            // free-format values
//
// Units are connected on first use and stay connected to the end of the run:
// 5 reads standard input, 6 writes standard output with carriage control,
// 0 writes standard error, every other unit is the file named by the
// environment variable FORTn (any letter case) or else FORTn in the current
// directory.  Every run-time error (bad template, unreadable field, end of
// input where none is expected, missing input file, bad unit, failed write)
// writes one diagnostic on standard error, after flushing everything already
// written, and ends the process with exit status 255 (Policy::Exit), or
// throws rec::Error to a front that embeds runs (Policy::Throw).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zeb {

// A 4-character text unit, blank padded, no terminator.
struct A4 {
  char c[4] = {' ', ' ', ' ', ' '};
  constexpr A4() = default;
  constexpr A4(const char* s) {
    int i = 0;
    for (; i < 4 && s[i] != '\0'; ++i) c[i] = s[i];
    for (; i < 4; ++i) c[i] = ' ';
  }
  constexpr bool operator==(const A4&) const = default;
  std::string_view view() const { return std::string_view(c, 4); }
};
static_assert(sizeof(A4) == 4);

// The characters of n consecutive text units, e.g. a 64-column format card
// held in 16 units, used as the template of later reads.
inline std::string_view text_of(const A4* p, int n) {
  return std::string_view(p[0].c, static_cast<size_t>(n) * 4);
}
template <size_t N>
std::string_view text_of(const A4 (&a)[N]) {
  return text_of(a, static_cast<int>(N));
}

namespace rec {

enum class Kind : uint8_t { Int, Real, Text };

// One entry of an item list: `count` consecutive values of one kind.
struct Item {
  Kind kind;
  void* data;
  int32_t count;
};

// Items of output statements (values are only read).
inline Item item(const int32_t& v) { return {Kind::Int, const_cast<int32_t*>(&v), 1}; }
inline Item item(const float& v) { return {Kind::Real, const_cast<float*>(&v), 1}; }
inline Item item(const A4& v) { return {Kind::Text, const_cast<A4*>(&v), 1}; }
inline Item item(std::span<const int32_t> v) {
  return {Kind::Int, const_cast<int32_t*>(v.data()), static_cast<int32_t>(v.size())};
}
inline Item item(std::span<const float> v) {
  return {Kind::Real, const_cast<float*>(v.data()), static_cast<int32_t>(v.size())};
}
inline Item item(std::span<const A4> v) {
  return {Kind::Text, const_cast<A4*>(v.data()), static_cast<int32_t>(v.size())};
}
template <size_t N>
Item item(const int32_t (&a)[N]) {
  return item(std::span<const int32_t>(a));
}
template <size_t N>
Item item(const float (&a)[N]) {
  return item(std::span<const float>(a));
}
template <size_t N>
Item item(const A4 (&a)[N]) {
  return item(std::span<const A4>(a));
}
// Every stored real is a float: an extended or double value must be stored
// (rounded to float) by the caller before it is written.
Item item(const double&) = delete;
Item item(const long double&) = delete;

// Items of input statements (values are stored).
inline Item in_item(int32_t& v) { return {Kind::Int, &v, 1}; }
inline Item in_item(float& v) { return {Kind::Real, &v, 1}; }
inline Item in_item(A4& v) { return {Kind::Text, &v, 1}; }
inline Item in_item(std::span<int32_t> v) {
  return {Kind::Int, v.data(), static_cast<int32_t>(v.size())};
}
inline Item in_item(std::span<float> v) {
  return {Kind::Real, v.data(), static_cast<int32_t>(v.size())};
}
inline Item in_item(std::span<A4> v) {
  return {Kind::Text, v.data(), static_cast<int32_t>(v.size())};
}
template <size_t N>
Item in_item(int32_t (&a)[N]) {
  return in_item(std::span<int32_t>(a));
}
template <size_t N>
Item in_item(float (&a)[N]) {
  return in_item(std::span<float>(a));
}
template <size_t N>
Item in_item(A4 (&a)[N]) {
  return in_item(std::span<A4>(a));
}

class Runtime;

// The statements themselves.  `fmt` is the record template text.
void write_stmt(Runtime& io, int32_t unit, std::string_view fmt, std::span<const Item> items);
// Returns false when the end of input is reached and `end_branch` is true;
// without an end branch the end of input is a run-time error.
bool read_stmt(Runtime& io, int32_t unit, std::string_view fmt, std::span<const Item> items,
               bool end_branch);
bool read_free_stmt(Runtime& io, int32_t unit, std::span<const Item> items, bool end_branch);

// How a run ends on a run-time error and at the program end.
enum class Policy : uint8_t {
  // As the program zeb2: the diagnostic on standard error after every unit
  // has been flushed, exit status 255; the program end exits with status 0.
  Exit,
  // For a front that embeds runs: the same bytes are written (to standard
  // error, or to the memory of unit 0 when outputs are kept in memory), then
  // Error is thrown, every unit's bytes so far kept.
  Throw,
};

// The end of a run under Policy::Throw.
struct Error {
  int status = 0;          // 0 the program end (STOP), 255 a run-time error
  std::string diagnostic;  // the diagnostic line of a run-time error, without its line end
};

// A run-time error held back (see Hold): its diagnostic, complete.
struct Failure {
  std::string diagnostic;
};

// One item stored by a READ, as the read trace reports it.
struct TracedItem {
  Kind kind = Kind::Int;
  int64_t record = 0;  // record number on the unit, from 1
  int32_t column = 0;  // first column of the field or value, from 1
  int32_t width = 0;   // columns of the field (free format: of the value's text)
  int32_t item = 0;    // the item's place in the statement's list, from 1
  int32_t i = 0;       // the value stored, by kind
  float f = 0.0f;
  A4 t{};
};

// One completed READ or free-format READ statement.
struct TracedRead {
  int32_t unit = 0;
  std::vector<int64_t> records;  // record numbers consumed, from 1
  std::string_view doing;        // what the program was doing
  std::string_view fmt;          // the template (empty for free format)
  std::vector<TracedItem> items;
};

struct State;

// The record layer of one run: its units (each a file, a standard stream or
// memory), the parsed templates, the error policy and what the program is
// doing.  A Runtime is used by one thread at a time; runtimes are
// independent of each other.
class Runtime {
 public:
  explicit Runtime(Policy policy = Policy::Exit);
  ~Runtime();  // flushes what is left (quietly) and closes every file
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  Policy policy() const;

  // Before a unit is first used: it reads these bytes instead of its file
  // (unit 5: instead of standard input).  `name` is the unit's name in
  // diagnostics; by default "standard input" for unit 5, else the name of
  // the file the unit would read (FORTn's), so that a diagnostic reads the
  // same whether the bytes came from the file or were handed over.
  void input(int32_t unit, std::string bytes, std::string name = {});
  // Before a unit is first used: it reads (or writes) the file at `path`
  // instead of the one FORTn names.
  void input_file(int32_t unit, std::string path);
  // Before a unit is first used: it reads the open file descriptor `fd` (a
  // pipe, a socket, a file), which stays the caller's to close.  `name` as
  // for input().
  void input_descriptor(int32_t unit, int fd, std::string name = {});
  // Every unit written from then on, 6 and 0 included, is kept in memory and
  // holds exactly the bytes zeb2 would write to that file or stream (unit 6
  // with its carriage control, unit 0 with the diagnostics and the
  // termination line).  No file is created or emptied.  Without carriage
  // control, unit 6 holds its records as a file of another unit would.
  void keep_outputs_in_memory(bool unit6_carriage_control = true);
  // The bytes of a unit kept in memory so far (records finished and flushed;
  // call flush_all() first during a run).  Empty for a unit never written.
  const std::string& output(int32_t unit) const;
  // The bytes of a unit kept in memory, handed over: the unit keeps none.
  std::string take_output(int32_t unit);
  // Forgets the bytes kept in memory so far, of every unit.
  void clear_outputs();

  // Called after every completed READ and free-format READ; no cost when unset.
  void trace_reads(std::function<void(const TracedRead&)> trace);

  // What the program is doing, named in any diagnostic of the statements that
  // follow ("reading the options card").  The text must outlive its use.
  void doing(const char* what);

  // Ends the run with a run-time error (see Policy).
  [[noreturn]] void fail(std::string_view message);
  // Flushes every connected output unit (a write failure is a run-time error).
  void flush_all();
  // The program end: CR LF, "Execution terminated : 0", CR LF on standard
  // error; a final CR LF on standard output if unit 6 was used; status 0.
  [[noreturn]] void stop();
  // Ends the run with a held-back diagnostic: flush, diagnostic, status 255.
  [[noreturn]] void die_with(const Failure& f);

  // For a front's handler of a signal that is to end the process (zeb2 on
  // SIGTERM, SIGINT, SIGHUP).  Async-signal-safe when the handler runs on
  // the thread that runs this runtime's statements.  Writes out, with
  // write(2) alone, every finished record the output units hold (a buffer
  // holds whole records only) and returns true: the handler then ends the
  // process.  When the signal came while the runtime was itself writing a
  // unit out, nothing is written and false is returned: the handler returns,
  // and the runtime raises `sig` again as soon as that write is done.
  // Units kept in memory are left alone.
  bool write_out_finished(int sig) noexcept;

  State& state() { return *s_; }  // the record layer's own use

 private:
  std::unique_ptr<State> s_;
};

// A run-time error held back.  While a Hold is alive on a runtime, a run-time
// error of its statements (or fail) throws Failure, its diagnostic complete,
// instead of ending the run; the caller finishes what must be written first
// and then ends the run with die_with().
class Hold {
 public:
  explicit Hold(Runtime& io);
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  Runtime& io_;
};

}  // namespace rec

template <class... A>
void WRITE(rec::Runtime& io, int32_t unit, std::string_view fmt, const A&... a) {
  const std::array<rec::Item, sizeof...(A)> items{rec::item(a)...};
  rec::write_stmt(io, unit, fmt, items);
}

template <class... A>
void READ(rec::Runtime& io, int32_t unit, std::string_view fmt, A&... a) {
  const std::array<rec::Item, sizeof...(A)> items{rec::in_item(a)...};
  rec::read_stmt(io, unit, fmt, items, false);
}

// A read with an end-of-input branch: false at the end of input.
template <class... A>
[[nodiscard]] bool READ_END(rec::Runtime& io, int32_t unit, std::string_view fmt, A&... a) {
  const std::array<rec::Item, sizeof...(A)> items{rec::in_item(a)...};
  return rec::read_stmt(io, unit, fmt, items, true);
}

// A free-format read of a value list.
template <class... A>
void READ_FREE(rec::Runtime& io, int32_t unit, A&... a) {
  const std::array<rec::Item, sizeof...(A)> items{rec::in_item(a)...};
  rec::read_free_stmt(io, unit, items, false);
}

// The program end (see Runtime::stop).
[[noreturn]] inline void STOP(rec::Runtime& io) { io.stop(); }

}  // namespace zeb
