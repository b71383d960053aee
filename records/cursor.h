// The items of a statement, element by element: an array item stands for
// its elements in order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "records/records.h"

namespace zeb::rec {

struct Cursor {
  const Item* it;
  const Item* end;
  int32_t j = 0;
  int64_t ordinal = 1;  // of the current element, from 1
  bool more() {
    while (it != end && j >= it->count) {
      ++it;
      j = 0;
    }
    return it != end;
  }
  Kind kind() const { return it->kind; }
  // Every kind of element is 4 bytes wide.
  char* ptr() const { return static_cast<char*>(it->data) + static_cast<size_t>(j) * 4; }
  void next() {
    ++j;
    ++ordinal;
  }
};

// "an integer", "a real value", "a 4-character text".
const char* kind_name(Kind k);

}  // namespace zeb::rec
