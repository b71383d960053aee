// Run-time errors: the diagnostic line and the end of the run.
#include "records/errors.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "records/state.h"

namespace zeb::rec {

namespace {

// Builds the one-line diagnostic for a run-time error and ends the run with status 255. raise puts
// the line together from the error's title, the statement under way and the detail, then passes it
// to die. While a hold is counted in the state, die throws a Failure instead; otherwise die_now
// flushes the units, writes the line and either exits or throws an Error, as the policy says.
const char* title(Err e) {
  switch (e) {
    case Err::Template: return "invalid record template";
    case Err::Limit: return "template or record beyond the record layer's limits";
    case Err::NoData: return "items left but no data descriptor to take them";
    case Err::Kind: return "item and edit descriptor do not match";
    case Err::Field: return "unreadable input";
    case Err::End: return "end of input";
    case Err::NoFile: return "missing input file";
    case Err::Unit: return "unit number out of range";
    case Err::Create: return "file cannot be created";
    case Err::Write: return "write failed";
    case Err::Read: return "read failed";
    case Err::Direction: return "unit already connected the other way";
    case Err::SameFile: return "two units on one file";
  }
  return "run-time error";
}

}  // namespace

// The caller supplies the leading blank of number_and_title, as raise does with " 5 (unreadable
// input)".
std::string head(const State& s, const char* number_and_title) {
  std::string t = "zeb2: run-time error";
  t += number_and_title;
  if (s.doing_text != nullptr && s.doing_text[0] != '\0') {
    t += " while ";
    t += s.doing_text;
  }
  return t;
}

namespace {

bool write_all(int fd, std::string_view t) {
  size_t done = 0;
  while (done < t.size()) {
    ssize_t n = ::write(fd, t.data() + done, t.size() - done);
    // An interrupted write is retried, and a partial one continues from the bytes already
    // accepted.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Ends the run with status 255: the process, or an Error for the caller.
[[noreturn]] void end_run(State& s, std::string diagnostic) {
  if (s.policy == Policy::Throw) throw Error{255, std::move(diagnostic)};
  // _exit runs no exit handlers and flushes no stdio buffers, so whatever must reach a file has to
  // be written before this point.
  _exit(255);
}

}  // namespace

void die_now(State& s, std::string text) {
  // A second error met while the units are being flushed ends the run at once, without flushing
  // again or writing its line; this prevents endless recursion.
  if (s.dying) end_run(s, std::move(text));
  s.dying = true;
  std::string also = flush_units_quietly(s);
  if (!also.empty()) text += "; also " + also;
  text += '\n';
  write_standard_error(s, text);
  // The newline belongs only to the written line, so a thrown Error carries the text without it.
  text.pop_back();
  end_run(s, std::move(text));
}

bool write_standard_error(State& s, std::string_view bytes) {
  // A process that ends here writes its diagnostic where zeb2 does.
  if (s.in_memory && s.policy == Policy::Throw) {
    // Records of unit 0 are flushed as they are made, so the bytes follow them.
    if (s.units[0] && s.units[0]->mode == Connection::Writing) flush_unit(s, *s.units[0]);
    s.memory[0].append(bytes);
    return true;
  }
  return write_all(2, bytes);
}

std::string shown(std::string_view t) {
  std::string out;
  // Bytes are taken as unsigned so that those from 0x80 up are escaped as two hex digits. A tab
  // becomes \x09.
  for (unsigned char c : t) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02X", c);
      out += b;
    }
  }
  return out;
}

void die(State& s, std::string text) {
  if (s.holding > 0) throw Failure{std::move(text)};
  die_now(s, std::move(text));
}

void raise(State& s, Err e, std::string_view detail) {
  s.detail.assign(detail);
  char nt[160];
  std::snprintf(nt, sizeof nt, " %d (%s)", static_cast<int>(e), title(e));
  std::string t = head(s, nt);
  const Stmt& stmt = s.stmt;
  if (stmt.what != nullptr) {
    t += ": ";
    t += stmt.what;
    t += " on unit " + std::to_string(stmt.unit);
    if (stmt.record > 0) t += ", record " + std::to_string(stmt.record);
    if (stmt.column > 0) t += ", column " + std::to_string(stmt.column);
  }
  t += ": ";
  t += detail;
  if (stmt.what != nullptr && !stmt.fmt.empty()) {
    std::string_view f = stmt.fmt;
    while (!f.empty() && (f.back() == ' ' || f.back() == '\t')) f.remove_suffix(1);
    // The cut is made before escaping, so it counts template bytes, and the text shown may be
    // longer than 80 characters.
    if (f.size() > 80) f = f.substr(0, 80);
    t += "; template \"" + shown(f) + "\"";
  }
  die(s, std::move(t));
}

}  // namespace zeb::rec
