// The receptor loop: receptor records read in batches, computed on every
// usable CPU, handed over in their order.
#include <algorithm>
#include <memory>

#include "driver/crew.h"
#include "driver/driver.h"

namespace zeb {

namespace {

// Receptors read ahead and computed together.
constexpr int NBATCH = 512;
// One set of slots serves every batch, so a receptor's results must be reported before the next
// batch is read over them.
Slot SLOTS[NBATCH];

}  // namespace

void TOTALS(const Deck& D, const Receptor& R, Vec<float, 2>& CT, Vec<float, 2>& CC) {
  for (int p = 1; p <= 2; ++p) {
    CT(p) = R.CONP(p) + R.CONA(p);
    CC(p) = static_cast<float>(static_cast<long double>(CT(p)) * D.CALB(p) + D.CALA(p));
  }
}

std::optional<rec::Failure> RECEPTORS(const Deck& D, std::string_view RFMT, Reporter& out) {
  const auto T = std::make_unique<Tables>();
  PREPARE(D, *T);
  return RECEPTORS(D, *T, RFMT, out);
}

std::optional<rec::Failure> RECEPTORS(const Deck& D, const Tables& T, std::string_view RFMT,
                                      Reporter& out) {
  Crew crew(usable_cpus());
  // On one thread each receptor is reported before the next is read; otherwise 32 are read per
  // thread, so 4 threads read 128 ahead and 16 or more stay at 512.
  const int batch = crew.threads() == 1 ? 1 : std::min(NBATCH, 32 * crew.threads());
  for (;;) {
    int n = 0;
    bool end = false;
    std::optional<rec::Failure> failure;
    {
      rec::Hold hold;
      rec::doing("reading a receptor record");
      for (; n < batch; ++n) {
        Slot& S = SLOTS[n];
        try {
          if (!READ_END(D.IREAD, RFMT, S.C.XREC, S.C.YREC, S.OBS1, S.OBS2, S.C.KFLAG)) {
            end = true;
            break;
          }
        } catch (rec::Failure& f) {
          // Kept rather than thrown on, so that the n receptors read before this record are still
          // computed and reported; slot n itself is not counted.
          failure = std::move(f);
          break;
        }
      }
    }
    crew.compute(D, T, SLOTS, n);
    rec::doing("writing the results of the receptors");
    for (int i = 0; i < n; ++i) out.computed(D, SLOTS[i]);
    if (failure) return failure;
    if (end) return std::nullopt;
  }
}

}  // namespace zeb
