// The values derived from the control cards once the defaults are in place.
#include "deck/deck.h"
#include "dispersion/dispersion.h"

namespace zeb {

void derive_values(Deck& D) {
  constexpr float KELV0 = 273.16f, HOUR = 3600.0f, LN2 = 0.693f;
  constexpr float ONE = 1.0f, FIVE = 5.0f, MIXF = 0.8f, NORISE = 0.0f;

  // Ambient air temperature from degrees Celsius to kelvin.
  D.TOA = static_cast<long double>(D.TOA) + KELV0;
  // Initial radial increment in grid units.
  D.DRG = static_cast<long double>(D.DELR) / (static_cast<long double>(D.RAT) * D.CV);
  subsector_geometry(D);
  // e-folding times of the decay.
  for (int L = 1; L <= 2; ++L) D.TAU(L) = static_cast<long double>(D.GB(L)) * HOUR / LN2;
  for (int32_t K = 1; K <= 6; ++K) {
    D.HFAC(K) =
        static_cast<long double>(D.FAC) + (static_cast<long double>(ONE) - D.FAC) * FIVE / D.U(K);
    D.HL8(K) = static_cast<long double>(MIXF) * D.HL(K);
    if (D.SZA(K) <= 0)
      D.XVA(K) = 0;
    else
      VIRTX(D.KLOW, D.NPDH, D.ICA(K), NORISE, D.SZA(K), D.XVA(K));
  }
}

}  // namespace zeb
