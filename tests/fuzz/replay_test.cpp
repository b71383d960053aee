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

}  // namespace
}  // namespace zeb::fuzz
