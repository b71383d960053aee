// The default options.
#include "deck/deck.h"

namespace zeb {

// Fills a local Defaults and returns it; no deck value changes until use_defaults copies it in.
Defaults DFAULT(int32_t NSO2) {
  Defaults F;
  constexpr float SZ0 = 30.0f, SO2LIF = 4.0f, NODCAY = 999999.0f;
  constexpr float UEDEF[6] = {0.15f, 0.15f, 0.20f, 0.25f, 0.25f, 0.30f};
  for (int L = 1; L <= 2; ++L) {
    F.CALA(L) = 0.0f;
    F.CALB(L) = 1.0f;
  }
  F.NP50 = 0;
  F.NPDH = 1;
  F.NSTDW = 1;
  F.NGRAD = 0;
  F.KLOW = 2;
  F.KHIGH = 2;
  for (int32_t K = 1; K <= 6; ++K) {
    // Class K takes curve K for both source kinds, so the defaults reach curves 1 to 6 of the
    // seven.
    F.ICA(K) = K;
    F.ICP(K) = K;
    F.SZA(K) = SZ0;
  }
  for (int K = 1; K <= 6; ++K) F.UE(K) = UEDEF[K - 1];
  // The chosen pollutant gets 4 hours; any other NSO2 leaves both at 999999 hours, an e-folding
  // time near 5.2E9 s.
  if (NSO2 == 1) {
    F.GB(1) = SO2LIF;
    F.GB(2) = NODCAY;
  } else if (NSO2 == 2) {
    F.GB(1) = NODCAY;
    F.GB(2) = SO2LIF;
  } else {
    F.GB(1) = NODCAY;
    F.GB(2) = NODCAY;
  }
  return F;
}

// Has to run before derive_values, which works from GB, SZA, ICA, KLOW and NPDH.
void use_defaults(Deck& D, const Defaults& F) {
  D.CALA = F.CALA;
  D.CALB = F.CALB;
  D.NP50 = F.NP50;
  D.NPDH = F.NPDH;
  D.NSTDW = F.NSTDW;
  D.NGRAD = F.NGRAD;
  D.KLOW = F.KLOW;
  D.ICA = F.ICA;
  D.KHIGH = F.KHIGH;
  D.ICP = F.ICP;
  D.SZA = F.SZA;
  D.GB = F.GB;
  D.UE = F.UE;
}

}  // namespace zeb
