// The runtime of one run: what it is given, what it keeps in memory, the
// read trace, and the program end.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "records/errors.h"
#include "records/state.h"

namespace zeb::rec {

Runtime::Runtime(Policy policy) : s_(std::make_unique<State>()) { s_->policy = policy; }

// Releasing a unit flushes what it still buffers but drops the outcome, so call flush_all or stop
// first to have a failed write raised.
Runtime::~Runtime() {
  for (auto& u : s_->units)
    if (u) release(*s_, *u);
}

Policy Runtime::policy() const { return s_->policy; }

void Runtime::input(int32_t unit, std::string bytes, std::string name) {
  if (unit < 0 || unit > 255) return;
  if (name.empty() && unit == 5) name = "standard input";
  // The descriptor stays -1, which sends unit_for_read to the bytes. They are taken at the unit's
  // first READ; a call after that does not alter the unit's input.
  s_->given[unit] = GivenInput{std::move(bytes), std::move(name)};
}

void Runtime::input_descriptor(int32_t unit, int fd, std::string name) {
  if (unit < 0 || unit > 255) return;
  if (name.empty() && unit == 5) name = "standard input";
  s_->given[unit] = GivenInput{{}, std::move(name), fd};
}

void Runtime::input_file(int32_t unit, std::string path) {
  if (unit < 0 || unit > 255) return;
  s_->path[unit] = std::move(path);
  // unit_for_read looks at handed-in input before the path, so an older entry would hide the file.
  s_->given.erase(unit);
}

// Read only when a unit is connected for writing: units already connected keep their destination.
void Runtime::keep_outputs_in_memory(bool unit6_carriage_control) {
  s_->in_memory = true;
  s_->memory_cc = unit6_carriage_control;
}

// Holds only what has been flushed: records still in the unit's buffer appear after flush_all or
// stop.
const std::string& Runtime::output(int32_t unit) const {
  if (unit < 0 || unit > 255) throw std::out_of_range("unit outside 0..255");
  auto it = s_->memory.find(unit);
  return it == s_->memory.end() ? s_->none : it->second;
}

std::string Runtime::take_output(int32_t unit) {
  if (unit < 0 || unit > 255) throw std::out_of_range("unit outside 0..255");
  auto it = s_->memory.find(unit);
  if (it == s_->memory.end()) return {};
  std::string out = std::move(it->second);
  // The entry is emptied, not erased, because a connected unit keeps a pointer to this string.
  std::string().swap(it->second);
  return out;
}

void Runtime::clear_outputs() {
  for (auto& [unit, bytes] : s_->memory) std::string().swap(bytes);
}

void Runtime::trace_reads(std::function<void(const TracedRead&)> trace) {
  s_->trace = std::move(trace);
}

bool Runtime::write_out_finished(int sig) noexcept { return rec::write_out_finished(*s_, sig); }

void Runtime::doing(const char* what) { s_->doing_text = what; }

void Runtime::fail(std::string_view message) {
  std::string t = head(*s_, "");
  t += ": ";
  t += message;
  die(*s_, std::move(t));
}

void Runtime::flush_all() { flush_units(*s_); }

void Runtime::die_with(const Failure& f) { die_now(*s_, f.diagnostic); }

void Runtime::stop() {
  State& s = *s_;
  s.stmt = Stmt{};
  // A failure from here on is one of the program end, not of the last
  // statement the program was doing.
  s.doing_text = "ending the run";
  // Flushed first, so that the units' records go out before the termination line.
  flush_units(s);
  constexpr std::string_view line = "\r\nExecution terminated : 0\r\n";
  if (!write_standard_error(s, line))
    raise(s, Err::Write, std::string("standard error: ") + std::strerror(errno));
  end_standard_output(s);
  if (s.policy == Policy::Throw) throw Error{0, {}};
  std::exit(0);
}

// A count rather than a flag, so that an inner Hold's end leaves an outer one in force.
Hold::Hold(Runtime& io) : io_(io) { ++io_.state().holding; }
Hold::~Hold() { --io_.state().holding; }

}  // namespace zeb::rec
