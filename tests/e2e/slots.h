// The receptors a run hands over, as the end-to-end tests see them: a
// Reporter that keeps them, and a comparison of two of them bit for bit.
#pragma once

#include <cstring>
#include <vector>

#include "engine/engine.h"

namespace zeb::test {

// What a Reporter saw.
struct Collect final : Reporter {
  int begun = 0, ended = 0;
  std::vector<Slot> slots;
  void begin(const Deck&) override { ++begun; }
  void computed(const Deck&, const Slot& S) override { slots.push_back(S); }
  void end(const Deck&) override { ++ended; }
};

template <class T>
bool same_bits(const T& a, const T& b) {
  return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// The record as read and every result, the stacks' shares included.
inline bool same_results(const Slot& a, const Slot& b) {
  if (a.SHARE.size() != b.SHARE.size()) return false;
  for (size_t j = 0; j < a.SHARE.size(); ++j)
    if (!same_bits(a.SHARE[j], b.SHARE[j])) return false;
  return a.C.XREC == b.C.XREC && a.C.YREC == b.C.YREC && a.OBS1 == b.OBS1 && a.OBS2 == b.OBS2 &&
         a.C.KFLAG == b.C.KFLAG && same_bits(a.R.CONA, b.R.CONA) && same_bits(a.R.CONP, b.R.CONP) &&
         same_bits(a.R.STABA, b.R.STABA) && same_bits(a.R.STABP, b.R.STABP) &&
         same_bits(a.R.ROSEA, b.R.ROSEA) && same_bits(a.R.ROSEP, b.R.ROSEP) &&
         a.R.IWARN == b.R.IWARN;
}

}  // namespace zeb::test
