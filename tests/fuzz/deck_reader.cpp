// Fuzz target: the deck reader alone.  Every card up to the receptor format
// card is read, checked and echoed, in-process, and no receptor is
// computed, so that thousands of decks a second get tried.
#include <cstdlib>
#include <string>

#include "engine/engine.h"
#include "tests/fuzz/common.h"
#include "tests/fuzz/harness.h"

namespace zeb::fuzz {

namespace {

struct Read {
  Ending end;
  bool valid = false;      // every check passed
  std::string format;      // the receptor format card
  std::string out, files;  // unit 6, and every other unit written in unit order
};

Read read_deck(std::string_view deck) {
  Read o;
  rec::Runtime io(rec::Policy::Throw);
  io.input(5, std::string(deck));
  io.keep_outputs_in_memory();
  engine::Run deck_run(io, engine::Options{1, {}});
  o.end = run([&] {
    rec::Hold hold(io);  // as the run protocol reads the deck
    try {
      o.valid = deck_run.read_deck();
      if (o.valid) deck_run.read_receptor_format();
    } catch (rec::Failure& f) {
      io.die_with(f);
    }
  });
  if (o.valid && !o.end.ended) o.format = std::string(deck_run.receptor_format());
  o.out = io.output(6);
  o.files = io.output(0);
  for (int32_t unit = 1; unit < 256; ++unit)
    if (unit != 6) o.files += io.output(unit);
  return o;
}

}  // namespace

std::string fuzz_reader(const uint8_t* data, size_t size) {
  static const bool once = [] {
    // An input unit other than 5 reads /dev/null: the deck may name any unit.
    for (int n = 0; n < 256; ++n) setenv(("FORT" + std::to_string(n)).c_str(), "/dev/null", 1);
    return true;
  }();
  (void)once;
  const std::string_view deck(reinterpret_cast<const char*>(data), size);
  const Read a = read_deck(deck);
  if (std::string bad = check_ending(a.end); !bad.empty()) return bad;
  if (a.end.ended && a.end.status == 0) return "the program end while reading the deck";
  if (a.valid && !a.end.ended && a.format.size() != 64)
    return "a receptor format card that is not 64 columns";
  // The same deck read again in the same process: nothing may carry over.
  // Checked on one input in eight (chosen by the input's bytes, so that a
  // failing input fails again), so that the fuzzer tries more decks.
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < size; ++i) h = (h ^ data[i]) * 16777619u;
  if (h % 8 != 0) return "";
  const Read b = read_deck(deck);
  if (b.end.ended != a.end.ended || b.end.status != a.end.status ||
      b.end.diagnostic != a.end.diagnostic || b.valid != a.valid || b.format != a.format ||
      b.out != a.out || b.files != a.files)
    return "the same deck read twice in one process gave different outputs";
  return "";
}

}  // namespace zeb::fuzz
