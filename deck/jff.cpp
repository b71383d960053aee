// The joint frequency function: its format card, its records and the mean
// wind speed of each stability class.
#include <cstdio>

#include "deck/deck.h"

namespace zeb {

// Leaves UMEAN as a sum of frequency times speed, which mean_wind_speeds then divides by SUMF. The
// speeds U must already be read.
void read_frequencies(rec::Runtime& io, Deck& D, Vec<float, 6>& SUMF) {
  A4 FFMT[16];
  io.doing("reading the frequency format card (columns 1-64)");
  READ(io, D.IREAD, "(16A4)", FFMT);
  char what[120];
  for (int32_t I = 1; I <= 6; ++I) {
    D.UMEAN(I) = 0;
    SUMF(I) = 0;
    for (int32_t IDIR = 1; IDIR <= D.N1636; ++IDIR) {
      // Records run through all sectors of one class before the next: with 16 sectors, class 2,
      // sector 3 is record 19.
      std::snprintf(what, sizeof what,
                    "reading frequency record %d (stability class %d, sector %d) with the "
                    "frequency format card",
                    (I - 1) * D.N1636 + IDIR, I, IDIR);
      io.doing(what);
      float F[6];
      // The buffer starts from the stored values, so an item the READ leaves untouched keeps its
      // value.
      for (int J = 1; J <= 6; ++J) F[J - 1] = D.FREQ(I, J, IDIR);
      READ(io, D.IREAD, text_of(FFMT), F);
      for (int J = 1; J <= 6; ++J) D.FREQ(I, J, IDIR) = F[J - 1];
      for (int J = 1; J <= 6; ++J) {
        D.UMEAN(I) = D.UMEAN(I) + static_cast<long double>(D.FREQ(I, J, IDIR)) * D.U(J);
        SUMF(I) = static_cast<long double>(SUMF(I)) + D.FREQ(I, J, IDIR);
      }
    }
  }
  io.doing("working out the derived values after the frequency records");
}

void mean_wind_speeds(Deck& D, const Vec<float, 6>& SUMF) {
  for (int I = 1; I <= 6; ++I) {
    // Avoids 0/0 for an empty class. Otherwise 0.1 at 3 m/s and 0.3 at 5 m/s give 1.8 / 0.4 = 4.5.
    if (SUMF(I) == 0)
      D.UMEAN(I) = 0;
    else
      D.UMEAN(I) = static_cast<long double>(D.UMEAN(I)) / SUMF(I);
  }
}

}  // namespace zeb
