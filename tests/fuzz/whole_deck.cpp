// Fuzz target: the whole program on one deck, in-process.
#include <cstdlib>
#include <string>

#include "driver/driver.h"
#include "tests/fuzz/common.h"
#include "tests/fuzz/harness.h"

namespace zeb::fuzz {

namespace {

const std::string BANNER = "\r\n" + std::string(20, ' ') + "ZEB2              (DATED 89142)";

// An input unit other than 5 reads /dev/null: the deck may name any unit,
// and no run reads a file that happens to be about.
void null_files() {
  for (int n = 0; n < 256; ++n) setenv(("FORT" + std::to_string(n)).c_str(), "/dev/null", 1);
}

struct Outputs {
  Ending end;
  std::string out, err;  // units 6 and 0
  std::string files;     // every other unit written, in unit order
};

Outputs run_main(std::string_view deck) {
  Outputs o;
  rec::Runtime io(rec::Policy::Throw);
  io.input(5, std::string(deck));
  io.keep_outputs_in_memory();
  o.end = run([&] { MAIN(io); });
  o.out = io.output(6);
  o.err = io.output(0);
  for (int32_t unit = 1; unit < 256; ++unit)
    if (unit != 6) o.files += io.output(unit);
  return o;
}

}  // namespace

std::string fuzz_deck(const uint8_t* data, size_t size) {
  static const bool once = (null_files(), true);
  (void)once;
  const std::string_view deck(reinterpret_cast<const char*>(data), size);
  const Outputs a = run_main(deck);
  if (!a.end.ended) return "MAIN returned";
  if (std::string bad = check_ending(a.end); !bad.empty()) return bad;
  if (a.out.rfind(BANNER, 0) != 0) return "standard output does not begin with the banner";
  // A complete run again: nothing of the first run may carry over into it.
  if (a.end.status == 0) {
    const Outputs b = run_main(deck);
    if (b.end.status != a.end.status || b.out != a.out || b.err != a.err || b.files != a.files)
      return "the same deck run twice in one process gave different outputs";
  }
  return "";
}

}  // namespace zeb::fuzz
