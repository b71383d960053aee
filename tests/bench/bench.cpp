// zeb_bench [fast|checked|extended] < DECK: runs the receptors of a deck
// like zeb2 does, without the report, and prints where the time goes: the
// area geometry (region, sector test, CALQ), the area model (AREA) and the
// point model (POINT), and how often the fast evaluation settled a stored
// float or fell back to the extended one (with `checked`, also how many
// settled floats differed from the extended ones: there must be none).  The
// printer and punch units should lead to /dev/null (FORTn).
#include <chrono>
#include <cstdio>
#include <cstring>

#include "area/area.h"
#include "deck/deck.h"
#include "dispersion/vexp.h"
#include "engine/crew.h"
#include "report/report.h"
#include "point/point.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

zeb::Deck D;
zeb::Tables T;
zeb::Paging P;
zeb::Receptor R;
zeb::Scratch W;

}  // namespace

int main(int argc, char** argv) {
  using namespace zeb;
  rec::Runtime io;
  EvalCounts counts;
  T.COUNTS = &counts;
  if (argc > 1 && std::strcmp(argv[1], "checked") == 0) T.EVAL = Evaluation::CHECKED;
  if (argc > 1 && std::strcmp(argv[1], "extended") == 0) T.EVAL = Evaluation::EXTENDED;
  const auto t0 = Clock::now();
  int32_t IERR = 0;
  CLINT(io, D, P, IERR);
  if (IERR != 0) {
    std::fprintf(stderr, "zeb_bench: the deck has errors\n");
    return 1;
  }
  const auto t_read = Clock::now();
  PREPARE(D, T);
  const auto t_deck = Clock::now();
  A4 RFMT[16];
  READ(io, D.IREAD, "(16A4)", RFMT);
  Rcpt C;
  Vec<int32_t, 36> IBUF;
  Clock::duration geometry{}, area{}, point{};
  long n = 0;
  while (READ_END(io, D.IREAD, text_of(RFMT), C.XREC, C.YREC, IBUF(9), IBUF(10), C.KFLAG)) {
    ++n;
    R = Receptor{};
    W = Scratch{};
    PLACE(D, C, R);
    for (W.IDIR = 1; W.IDIR <= D.N1636; ++W.IDIR) {
      if (D.NAS >= 1) {
        // The steps of area_contribution, timed apart.
        auto a = Clock::now();
        const bool run = sees_region(D, R, W);
        if (run) {
          W.IARC1 = W.MINARC;
          CALQ(D, T, R, W);
        }
        auto b = Clock::now();
        geometry += b - a;
        if (run) {
          AREA(D, T, R, W);
          area += Clock::now() - b;
        }
      }
      if (D.NPS > 0) {
        auto c = Clock::now();
        POINT(D, T, R, W);
        point += Clock::now() - c;
      }
    }
  }
  const auto t_end = Clock::now();
  const double total = seconds(t_end - t_deck);
  std::printf(
      "%ld receptors in %.3f s (deck %.3f s, tables %.3f s): %.2f receptors/s on one thread\n", n,
      total, seconds(t_read - t0), seconds(t_deck - t_read), n / total);
  std::printf("  area geometry %6.3f s  (%4.1f%%)\n", seconds(geometry),
              100 * seconds(geometry) / total);
  std::printf("  area model    %6.3f s  (%4.1f%%)\n", seconds(area), 100 * seconds(area) / total);
  std::printf("  point model   %6.3f s  (%4.1f%%)\n", seconds(point), 100 * seconds(point) / total);
  const double all = double(counts.settled) + double(counts.fallback);
  std::printf("  fast evaluation: %lld settled, %lld fell back (%.2g of all)",
              static_cast<long long>(counts.settled), static_cast<long long>(counts.fallback),
              all > 0 ? double(counts.fallback) / all : 0.0);
  if (T.EVAL == Evaluation::CHECKED)
    std::printf(", %lld differed", static_cast<long long>(counts.differ.load()));
  std::printf("\n");
  std::printf("  exponentials and settle tests: %s\n",
              exp_many_is_vector() ? "four at a time (AVX2, FMA)" : "one at a time");
  return 0;
}
