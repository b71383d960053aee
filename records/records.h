// The record layer: every card is read and every report line and punch record
// is written through one interpreter of the 1978 edit-descriptor notation.
//
// A statement names a unit, a record template (a parenthesised format text,
// parsed when first used and cached) and an ordered list of typed items:
// int32_t, float and 4-character text, or arrays of them, which stand for
// their elements in order.
//
//   WRITE(IPRNT, "(1X,2(F7.2,3X))", XREC, YREC);
//   READ(IREAD, text_of(RFMT), XREC, YREC, IBUF[8]);
//   if (!READ_END(IREAD, fmt, ...)) { /* end of input */ }
//   READ_FREE(IREAD, N1636, NP50, FAC);            // free-format values
//
// Units are connected on first use and stay connected to the end of the run:
// 5 reads standard input, 6 writes standard output with carriage control,
// 0 writes standard error, every other unit is the file named by the
// environment variable FORTn (any letter case) or else FORTn in the current
// directory.  Every run-time error (bad template, unreadable field, end of
// input where none is expected, missing input file, bad unit, failed write)
// writes one diagnostic on standard error, after flushing everything already
// written, and ends the process with exit status 255.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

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
template <size_t N> Item item(const int32_t (&a)[N]) { return item(std::span<const int32_t>(a)); }
template <size_t N> Item item(const float (&a)[N]) { return item(std::span<const float>(a)); }
template <size_t N> Item item(const A4 (&a)[N]) { return item(std::span<const A4>(a)); }
// Every stored real is a float: an extended or double value must be stored
// (rounded to float) by the caller before it is written.
Item item(const double&) = delete;
Item item(const long double&) = delete;

// Items of input statements (values are stored).
inline Item in_item(int32_t& v) { return {Kind::Int, &v, 1}; }
inline Item in_item(float& v) { return {Kind::Real, &v, 1}; }
inline Item in_item(A4& v) { return {Kind::Text, &v, 1}; }
inline Item in_item(std::span<int32_t> v) { return {Kind::Int, v.data(), static_cast<int32_t>(v.size())}; }
inline Item in_item(std::span<float> v) { return {Kind::Real, v.data(), static_cast<int32_t>(v.size())}; }
inline Item in_item(std::span<A4> v) { return {Kind::Text, v.data(), static_cast<int32_t>(v.size())}; }
template <size_t N> Item in_item(int32_t (&a)[N]) { return in_item(std::span<int32_t>(a)); }
template <size_t N> Item in_item(float (&a)[N]) { return in_item(std::span<float>(a)); }
template <size_t N> Item in_item(A4 (&a)[N]) { return in_item(std::span<A4>(a)); }

// The statements themselves.  `fmt` is the record template text.
void write_stmt(int32_t unit, std::string_view fmt, std::span<const Item> items);
// Returns false when the end of input is reached and `end_branch` is true;
// without an end branch the end of input is a run-time error.
bool read_stmt(int32_t unit, std::string_view fmt, std::span<const Item> items, bool end_branch);
bool read_free_stmt(int32_t unit, std::span<const Item> items, bool end_branch);

// What the program is doing, named in any diagnostic of the statements that
// follow ("reading the options card").  The text must outlive its use.
void doing(const char* what);

// Ends the run with a run-time error: the diagnostic goes to standard error
// after every unit has been flushed; exit status 255.
[[noreturn]] void fail(std::string_view message);

// Flushes every connected output unit (a write failure is a run-time error).
void flush_all();

// A run-time error held back.  While a Hold is alive on this thread, a
// run-time error of the record layer (or rec::fail) throws Failure, its
// diagnostic complete, instead of ending the process; the caller finishes
// what must be written first and then ends the run with die_with().
struct Failure {
  std::string diagnostic;
};
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};
// Ends the process with a held-back diagnostic: flush, diagnostic, exit 255.
[[noreturn]] void die_with(const Failure& f);

// Output kept from the files, for a front that runs the program but not its
// report: while a sink is set, every unit connected for writing from then on
// (standard output and standard error included) appends its records to the
// sink, as a file of that unit would hold them, and no file is created or
// emptied.  Units connected before stay as they are; null ends the diversion
// for units connected later.  Diagnostics still go to standard error.
void divert_output(std::string* sink);

// In-process runs, for harnesses that run the whole program many times in
// one process.  With run_in_process(true) the program end (STOP) and a
// run-time error do everything they do otherwise up to the exit (the
// termination line, the flushes, the diagnostic on standard error), then
// throw Exit instead of ending the process; Hold and Failure work as before.
// reset() between runs releases every unit (closing its file) and forgets
// every parsed template and what the program was doing.
struct Exit {
  int status;              // 0 the program end, 255 a run-time error
  std::string diagnostic;  // the diagnostic line of a run-time error, without its line end
};
void run_in_process(bool on);
void reset();

}  // namespace rec

template <class... A>
void WRITE(int32_t unit, std::string_view fmt, const A&... a) {
  const std::array<rec::Item, sizeof...(A)> items{rec::item(a)...};
  rec::write_stmt(unit, fmt, items);
}

template <class... A>
void READ(int32_t unit, std::string_view fmt, A&... a) {
  const std::array<rec::Item, sizeof...(A)> items{rec::in_item(a)...};
  rec::read_stmt(unit, fmt, items, false);
}

// A read with an end-of-input branch: false at the end of input.
template <class... A>
[[nodiscard]] bool READ_END(int32_t unit, std::string_view fmt, A&... a) {
  const std::array<rec::Item, sizeof...(A)> items{rec::in_item(a)...};
  return rec::read_stmt(unit, fmt, items, true);
}

// A free-format read of a value list.
template <class... A>
void READ_FREE(int32_t unit, A&... a) {
  const std::array<rec::Item, sizeof...(A)> items{rec::in_item(a)...};
  rec::read_free_stmt(unit, items, false);
}

// The program end: CR LF, "Execution terminated : 0", CR LF on standard
// error; a final CR LF on standard output if unit 6 was used; exit status 0.
[[noreturn]] void STOP();

}  // namespace zeb
