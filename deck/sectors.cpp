// Direction sectors and their subsectors.
#include <cmath>

#include "deck/deck.h"

namespace zeb {

// Sets DTH and ANG, which subsector_geometry reads, so it must run first.
void sector_directions(Deck& D) {
  constexpr float W16 = 22.5f, W36 = 10.0f, TWO = 2.0f;
  D.DTH = W16;
  if (D.N1636 == 36) D.DTH = W36;
  D.TANHS = std::tan(static_cast<long double>(D.DTH) / Deck::RAD / TWO);
  D.ANG(1) = 0;
  // Adds up from north: 16 sectors end at 337.5 degrees.
  for (int N = 2; N <= D.N1636; ++N) D.ANG(N) = static_cast<long double>(D.ANG(N - 1)) + D.DTH;
}

void subsector_geometry(Deck& D) {
  constexpr float ONE = 1.0f, NINETY = 90.0f, TWO = 2.0f, FULL = 360.0f;
  // Counts boundaries, not subsectors: DINT 4 gives 5 rays.
  D.NSUB = INT(static_cast<long double>(D.DINT) + ONE);
  D.THETA = static_cast<long double>(D.DTH) / D.DINT;
  D.ANG0 = static_cast<long double>(NINETY) - static_cast<long double>(D.DTH) / TWO;
  for (int N = 1; N <= D.N1636; ++N) {
    const float A = static_cast<long double>(D.ANG(N)) / Deck::RAD;
    D.SINA(N) = std::sin(static_cast<long double>(A));
    D.COSA(N) = std::cos(static_cast<long double>(A));
    for (int J = 1; J <= D.NSUB; ++J) {
      // Turns a clockwise compass angle into a counter-clockwise one from +x. With 16 sectors and
      // DINT 4, sector 1 runs from 78.75 to 101.25 degrees, centred on north at 90.
      float T =
          static_cast<long double>(J - 1) * D.THETA + (static_cast<long double>(D.ANG0) - D.ANG(N));
      // Sector 9 starts at 78.75 - 180 = -101.25, which becomes 258.75.
      if (T < 0) T = static_cast<long double>(T) + FULL;
      D.SUBANG(N, J) = static_cast<long double>(T) / Deck::RAD;
    }
  }
}

// Must precede the inventory, whose area sources overwrite the squares they cover.
void clear_emission_grid(Deck& D) {
  constexpr float EMPTY = 1.0f;
  for (int L = 1; L <= 2; ++L)
    for (int J = 1; J <= MAXGRD; ++J)
      for (int I = 1; I <= MAXGRD; ++I) D.QA(I, J, L) = 0;
  for (int J = 1; J <= MAXGRD; ++J)
    for (int I = 1; I <= MAXGRD; ++I) D.HA(I, J) = EMPTY;
}

}  // namespace zeb
