// Whole-process scenarios.  When the test program is started with
// ZEB_RECORDS_SCENARIO set, it runs that scenario before any test starts
// and ends it with STOP or a run-time error (process_test.cpp runs them).
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "records/records.h"

namespace zeb {
namespace {

void scenario(const char* name) {
  const auto is = [&](const char* s) { return std::strcmp(name, s) == 0; };
  int32_t n = 0, m = 0;
  float x = 0.0f;
  A4 t[2];
  if (is("report")) {
    WRITE(6, "(' FIRST')");
    WRITE(6, "('1PAGE',I3)", n);
    WRITE(6, "('0SPACED')");
    WRITE(6, "('+OVER')");
    WRITE(6, "()");
    WRITE(0, "(' TO STANDARD ERROR')");
  } else if (is("stop")) {
    // nothing written: no final line end on standard output
  } else if (is("files")) {
    READ(8, "(I5,F6.2,2A4)", n, x, t);
    WRITE(7, "('0*** EXECUTION TERMINATED.')");
    WRITE(7, "(1X,I5,F8.3,2A4)", n, x, t);
    WRITE(12, "(I3)", n);
  } else if (is("stdin")) {
    READ(5, "(I5)", n);
    READ_FREE(5, m, x);
    WRITE(6, "(1X,I5,I5,F8.3)", n, m, x);
    while (READ_END(5, "(I5)", n)) WRITE(6, "(1X,I5)", n);
    WRITE(6, "(' END')");
  } else if (is("unit5_written")) {
    WRITE(5, "(' WRITTEN')");
  } else if (is("unit6_read")) {
    READ(6, "(I5)", n);
    WRITE(7, "(I5)", n);
  } else if (is("error_after_output")) {
    for (int32_t i = 1; i <= 3; ++i) WRITE(6, "(' LINE',I2)", i);
    WRITE(7, "(' PUNCH')");
    rec::doing("reading the options card");
    READ(5, "(I5)", n);
  } else if (is("end_of_input")) {
    rec::doing("reading the control cards");
    READ(5, "(I5)", n);
    READ(5, "(I5)", n);
  } else if (is("missing_file")) {
    READ(9, "(I5)", n);
  } else if (is("many_lines")) {
    for (int32_t i = 0; i < 20000; ++i) WRITE(6, "(1X,I6,3F10.2)", i, x, x, x);
  } else if (is("read_then_write")) {
    READ(5, "(I5)", n);
    WRITE(5, "(I5)", n);
  } else if (is("no_stop")) {
    WRITE(6, "(' BUFFERED')");
    WRITE(7, "(' BUFFERED')");
    std::exit(0);  // the buffers are still written out at exit
  }
  STOP();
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
