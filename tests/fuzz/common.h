// What the fuzz targets share: splitting an input into lines, running a
// piece of work in-process and checking how it ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "records/records.h"

namespace zeb::fuzz {

// The next line of `rest` (without its LF), removed from `rest`.
inline std::string_view take_line(std::string_view& rest) {
  const size_t lf = rest.find('\n');
  std::string_view line = rest.substr(0, lf);
  rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// How an in-process run ended.
struct Ending {
  bool ended = false;  // STOP or a run-time error: rec::Error was thrown
  int status = 0;
  std::string diagnostic;
};

// Runs f, whose runtime throws rec::Error at the program end and at a
// run-time error (Policy::Throw).
template <class F>
Ending run(F&& f) {
  Ending e;
  try {
    f();
  } catch (const rec::Error& x) {
    e.ended = true;
    e.status = x.status;
    e.diagnostic = x.diagnostic;
  }
  return e;
}

// A run-time error names itself; the program end has no diagnostic.
inline std::string check_ending(const Ending& e) {
  if (!e.ended) return "";
  if (e.status == 0) return e.diagnostic.empty() ? "" : "exit 0 with a diagnostic: " + e.diagnostic;
  if (e.status != 255) return "exit status " + std::to_string(e.status);
  if (e.diagnostic.rfind("zeb2: run-time error ", 0) != 0)
    return "a diagnostic that does not name a run-time error: \"" + e.diagnostic + "\"";
  if (e.diagnostic.find('\n') != std::string::npos || e.diagnostic.find('\r') != std::string::npos)
    return "a diagnostic of more than one line: \"" + e.diagnostic + "\"";
  return "";
}

}  // namespace zeb::fuzz
