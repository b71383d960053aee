// Bounds on what one statement may make the record layer do.
#pragma once

#include <cstdint>

namespace zeb::rec {

constexpr int32_t RECMAX = 65536;     // characters in one record, read or written
constexpr int32_t NUMMAX = 65536;     // a width, count or repeat in a template
constexpr int32_t DEPTHMAX = 32;      // nesting of parenthesised groups
constexpr int64_t STEPMAX = 1000000;  // edit steps in one pass over a template
constexpr int32_t CACHEMAX = 4096;    // distinct templates kept parsed

}  // namespace zeb::rec
