/*
 * Supplies one shared, constant Tables object, built on the first call with EXTENDED evaluation.
 */
#include "deck/params.h"

namespace zeb {

const Tables& no_tables() {
  static const Tables none = [] {
    Tables t;
    t.EVAL = Evaluation::EXTENDED;
    return t;
  }();
  return none;
}

}  // namespace zeb
