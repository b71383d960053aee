// The libFuzzer entry of one target, chosen by ZEB_FUZZ_TARGET (compiled
// once per target).  A run that breaks a rule aborts, so that the fuzzer
// keeps its input.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bad = zeb::fuzz::ZEB_FUZZ_TARGET(data, size);
  if (!bad.empty()) {
    std::fprintf(stderr, "fuzz target broke a rule: %s\n", bad.c_str());
    std::abort();
  }
  return 0;
}
