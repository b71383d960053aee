// Fuzz target: the whole program on one deck, in-process.
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "records/units.h"
#include "tests/fuzz/common.h"
#include "tests/fuzz/harness.h"

namespace zeb::fuzz {

namespace {

const std::string BANNER = "\r\n" + std::string(20, ' ') + "ZEB2              (DATED 89142)";

// Every unit's file is /dev/null: the deck may name any unit, and no run
// leaves a file behind.
void null_files() {
  for (int n = 0; n < 256; ++n) setenv(("FORT" + std::to_string(n)).c_str(), "/dev/null", 1);
}

}  // namespace

std::string fuzz_deck(const uint8_t* data, size_t size) {
  static const bool once = (null_files(), true);
  (void)once;
  std::string out, err;  // units 6 and 0
  rec::reset();
  const Ending e = run([&] {
    rec::attach_input(5, std::string_view(reinterpret_cast<const char*>(data), size));
    rec::attach_output(6, &out, true);
    rec::attach_output(0, &err, false);
    MAIN();
  });
  rec::reset();
  if (!e.ended) return "MAIN returned";
  if (std::string bad = check_ending(e); !bad.empty()) return bad;
  if (out.rfind(BANNER, 0) != 0) return "standard output does not begin with the banner";
  return "";
}

}  // namespace zeb::fuzz
