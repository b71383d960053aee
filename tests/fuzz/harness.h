// The fuzz targets: the record templates (output and input), free-format
// reading, and the whole program on one deck, all run in-process.
//
// Each target takes one input and returns "" when the run behaved, or what
// went wrong: a rule every run must keep and this one broke.  A crash, a
// sanitizer report or a hang is caught by the fuzzer (or the replay test)
// itself.  The same functions serve the libFuzzer entry (entry.cpp) and the
// test that replays every input once found to fail (replay_test.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zeb::fuzz {

// Input: a first line "<mode><kinds>", the template on the second line, then
//   mode W or P (a WRITE without / with carriage control): the item values,
//     4 bytes each (integer bits, real bits or 4 characters), reused
//     cyclically when short;
//   mode R or E (READ statements without / with an end branch): the input
//     records, read by up to 8 statements with that template.
// kinds: one letter per item, I an integer, R a real, A a 4-character text.
std::string fuzz_templates(const uint8_t* data, size_t size);

// Input: a first line of kinds (I, R, A), then the input records, read by
// free-format statements (with an end branch) until the input ends.
std::string fuzz_free(const uint8_t* data, size_t size);

// Input: a deck.  MAIN runs with unit 5 reading the deck, every unit it
// writes in memory and every other input unit's file /dev/null; a run that
// ends normally runs again and must give the same bytes.
std::string fuzz_deck(const uint8_t* data, size_t size);

// Input: a deck.  Only the deck reader runs: every card up to the receptor
// format card read, checked and echoed (units in memory, other input units
// /dev/null), no receptor computed; the same deck read again must give the
// same bytes (checked on one input in eight).
std::string fuzz_reader(const uint8_t* data, size_t size);

// Input: a first line of kinds (I, R, A), the template on the second line,
// then the item values, 4 bytes each (reused cyclically when short).  The
// deck writer writes the values under the template: refused with a reason,
// or read back by the record layer as exactly those values; numbers are
// written again under a standard template made for them, which must hold
// them.
std::string fuzz_writer(const uint8_t* data, size_t size);

}  // namespace zeb::fuzz
