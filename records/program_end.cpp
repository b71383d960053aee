// The program end: flush, the termination line, the last line end of unit 6.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "records/errors.h"
#include "records/records.h"
#include "records/units.h"

namespace zeb {

void STOP() {
  rec::stmt = rec::Stmt{};
  // A failure from here on is one of the program end, not of the last
  // statement the program was doing.
  rec::doing("ending the run");
  rec::flush_units();
  static const char line[] = "\r\nExecution terminated : 0\r\n";
  size_t done = 0;
  const size_t len = sizeof line - 1;
  while (done < len) {
    ssize_t n = ::write(2, line + done, len - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      rec::raise(rec::Err::Write, std::string("standard error: ") +
                                      (n < 0 ? std::strerror(errno) : "nothing written"));
    }
    done += static_cast<size_t>(n);
  }
  rec::end_standard_output();
  if (rec::in_process()) throw rec::Exit{0, {}};
  std::exit(0);
}

}  // namespace zeb
