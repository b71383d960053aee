// Every input a fuzz target once failed on, replayed: each must now behave
// (no crash, no sanitizer report, every rule of its target kept).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/fuzz/harness.h"

namespace zeb::fuzz {
namespace {

namespace fs = std::filesystem;

using Target = std::string (*)(const uint8_t*, size_t);

std::vector<fs::path> inputs_of(const std::string& kept, const std::string& target) {
  std::vector<fs::path> files;
  const fs::path dir = fs::path(ZEB_SOURCE_DIR) / "tests/fuzz" / kept / target;
  if (fs::exists(dir))
    for (const auto& e : fs::directory_iterator(dir))
      if (e.is_regular_file()) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  return files;
}

void replay(const std::string& target, Target f, const std::string& kept = "regress") {
  for (const fs::path& p : inputs_of(kept, target)) {
    std::ifstream in(p, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(f(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), "")
        << p.filename().string();
  }
}

TEST(FuzzRegressions, Templates) { replay("templates", fuzz_templates); }
TEST(FuzzRegressions, FreeFormat) { replay("free", fuzz_free); }
TEST(FuzzRegressions, WholeDeck) { replay("deck", fuzz_deck); }
TEST(FuzzRegressions, DeckWriter) {
  replay("writer", fuzz_writer);
  replay("writer", fuzz_writer, "seeds");
}
TEST(FuzzRegressions, DeckReader) {
  replay("reader", fuzz_reader);
  replay("deck", fuzz_reader);  // the whole-deck inputs are decks too
}

// The deck reader's target on every example and fixture deck, a valid one,
// one that fails a check and a cut one among them: each keeps the rules.
TEST(FuzzTargets, DeckReaderOnTheBundledDecks) {
  int decks = 0;
  for (const char* folder : {"examples", "tests/decks"})
    for (const auto& e : fs::directory_iterator(fs::path(ZEB_SOURCE_DIR) / folder)) {
      if (e.path().extension() != ".deck") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::string deck((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      for (const size_t cut : {deck.size(), deck.size() / 2, size_t{200}}) {
        const std::string part = deck.substr(0, cut);
        EXPECT_EQ(fuzz_reader(reinterpret_cast<const uint8_t*>(part.data()), part.size()), "")
            << e.path().filename().string() << " cut at " << cut;
      }
      ++decks;
    }
  EXPECT_GE(decks, 3);
}

}  // namespace
}  // namespace zeb::fuzz
