// Run-time errors: the diagnostic line and the exit with status 255.
#include "records/errors.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "records/records.h"
#include "records/format.h"
#include "records/units.h"

namespace zeb::rec {

constinit Stmt stmt;

namespace {

constinit const char* doing_text = nullptr;
constinit bool dying = false;
constinit thread_local int holding = 0;
constinit bool in_process_runs = false;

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
  }
  return "run-time error";
}

// "zeb2: run-time error" and what the program was doing.
std::string head(const char* number_and_title) {
  std::string s = "zeb2: run-time error";
  s += number_and_title;
  if (doing_text != nullptr && doing_text[0] != '\0') {
    s += " while ";
    s += doing_text;
  }
  return s;
}

void write_all(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace

std::string shown(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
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

bool in_process() { return in_process_runs; }

void run_in_process(bool on) { in_process_runs = on; }

void reset() {
  release_all();
  forget_formats();
  stmt = Stmt{};
  doing_text = nullptr;
  dying = false;
}

namespace {

// Ends the process with exit status 255, or throws Exit for an in-process run.
[[noreturn]] void end_run(std::string diagnostic) {
  if (in_process_runs) throw Exit{255, std::move(diagnostic)};
  _exit(255);
}

// The diagnostic out, whatever Hold is alive.
[[noreturn]] void die_now(std::string text) {
  if (dying) end_run(std::move(text));
  dying = true;
  std::string also = flush_units_quietly();
  if (!also.empty()) text += "; also " + also;
  text += '\n';
  write_all(2, text);
  text.pop_back();
  end_run(std::move(text));
}

}  // namespace

void die(std::string text) {
  if (holding > 0) throw Failure{std::move(text)};
  die_now(std::move(text));
}

void raise(Err e, std::string_view detail) {
  char nt[160];
  std::snprintf(nt, sizeof nt, " %d (%s)", static_cast<int>(e), title(e));
  std::string s = head(nt);
  if (stmt.what != nullptr) {
    s += ": ";
    s += stmt.what;
    s += " on unit " + std::to_string(stmt.unit);
    if (stmt.record > 0) s += ", record " + std::to_string(stmt.record);
    if (stmt.column > 0) s += ", column " + std::to_string(stmt.column);
  }
  s += ": ";
  s += detail;
  if (stmt.what != nullptr && !stmt.fmt.empty()) {
    std::string_view f = stmt.fmt;
    while (!f.empty() && (f.back() == ' ' || f.back() == '\t')) f.remove_suffix(1);
    if (f.size() > 80) f = f.substr(0, 80);
    s += "; template \"" + shown(f) + "\"";
  }
  die(std::move(s));
}

void doing(const char* what) { doing_text = what; }

Hold::Hold() { ++holding; }
Hold::~Hold() { --holding; }

void die_with(const Failure& f) { die_now(f.diagnostic); }

void fail(std::string_view message) {
  std::string s = head("");
  s += ": ";
  s += message;
  die(std::move(s));
}

void flush_all() { flush_units(); }

}  // namespace zeb::rec
