// Whole-process scenarios.  When the test program is started with
// ZEB_RECORDS_SCENARIO set, it runs that scenario before any test starts
// and ends it with STOP or a run-time error (process_test.cpp runs them).
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "records/records.h"

namespace zeb {
namespace {

// The runtime of the scenario is static, so that a process that ends with
// exit() and no STOP still writes out its buffers (the runtime's
// destructor does).
void scenario(const char* name) {
  static rec::Runtime io(rec::Policy::Exit);
  const auto is = [&](const char* s) { return std::strcmp(name, s) == 0; };
  int32_t n = 0, m = 0;
  float x = 0.0f;
  A4 t[2];
  if (is("report")) {
    WRITE(io, 6, "(' FIRST')");
    WRITE(io, 6, "('1PAGE',I3)", n);
    WRITE(io, 6, "('0SPACED')");
    WRITE(io, 6, "('+OVER')");
    WRITE(io, 6, "()");
    WRITE(io, 0, "(' TO STANDARD ERROR')");
  } else if (is("stop")) {
    // nothing written: no final line end on standard output
  } else if (is("files")) {
    READ(io, 8, "(I5,F6.2,2A4)", n, x, t);
    WRITE(io, 7, "('0*** EXECUTION TERMINATED.')");
    WRITE(io, 7, "(1X,I5,F8.3,2A4)", n, x, t);
    WRITE(io, 12, "(I3)", n);
  } else if (is("stdin")) {
    READ(io, 5, "(I5)", n);
    READ_FREE(io, 5, m, x);
    WRITE(io, 6, "(1X,I5,I5,F8.3)", n, m, x);
    while (READ_END(io, 5, "(I5)", n)) WRITE(io, 6, "(1X,I5)", n);
    WRITE(io, 6, "(' END')");
  } else if (is("unit5_written")) {
    WRITE(io, 5, "(' WRITTEN')");
  } else if (is("unit6_read")) {
    READ(io, 6, "(I5)", n);
    WRITE(io, 7, "(I5)", n);
  } else if (is("error_after_output")) {
    for (int32_t i = 1; i <= 3; ++i) WRITE(io, 6, "(' LINE',I2)", i);
    WRITE(io, 7, "(' PUNCH')");
    io.doing("reading the options card");
    READ(io, 5, "(I5)", n);
  } else if (is("end_of_input")) {
    io.doing("reading the control cards");
    READ(io, 5, "(I5)", n);
    READ(io, 5, "(I5)", n);
  } else if (is("missing_file")) {
    READ(io, 9, "(I5)", n);
  } else if (is("many_lines")) {
    for (int32_t i = 0; i < 20000; ++i) WRITE(io, 6, "(1X,I6,3F10.2)", i, x, x, x);
  } else if (is("read_then_write")) {
    READ(io, 5, "(I5)", n);
    WRITE(io, 5, "(I5)", n);
  } else if (is("no_stop")) {
    WRITE(io, 6, "(' BUFFERED')");
    WRITE(io, 7, "(' BUFFERED')");
    std::exit(0);  // the buffers are still written out at exit
  } else if (is("finished_records")) {
    // What a signal handler writes out: every record finished, a record
    // longer than the buffer (written straight) among them, and nothing
    // else; the process then ends at once, as the handler's does.
    static A4 wide[16384];
    for (A4& a : wide) a = A4("WIDE");
    for (int32_t i = 1; i <= 3; ++i) WRITE(io, 9, "(' LINE',I2)", i);
    WRITE(io, 9, "(16384A4)", wide);
    WRITE(io, 9, "(' LAST')");
    WRITE(io, 6, "('1PAGE')");
    WRITE(io, 6, "(' LINE')");
    _exit(io.write_out_finished(15) ? 0 : 1);
  }
  STOP(io);
}

const bool started = [] {
  if (const char* s = std::getenv("ZEB_RECORDS_SCENARIO")) {
    scenario(s);
    _exit(99);  // not reached: a scenario ends with STOP or an error
  }
  return false;
}();

}  // namespace
}  // namespace zeb
