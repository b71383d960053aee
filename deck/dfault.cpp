// The default options.
#include "deck/deck.h"

namespace zeb {

void DFAULT(int32_t NSO2, Vec<float, 2>& CALA, Vec<float, 2>& CALB, int32_t& NP50, int32_t& NPDH,
            int32_t& NSTDW, int32_t& NGRAD, int32_t& KLOW, Vec<int32_t, 6>& ICA, int32_t& KHIGH,
            Vec<int32_t, 6>& ICP, Vec<float, 6>& SZA, Vec<float, 2>& GB, Vec<float, 6>& UE) {
  constexpr float SZ0 = 30.0f, SO2LIF = 4.0f, NODCAY = 999999.0f;
  constexpr float UEDEF[6] = {0.15f, 0.15f, 0.20f, 0.25f, 0.25f, 0.30f};
  for (int L = 1; L <= 2; ++L) {
    CALA(L) = 0.0f;
    CALB(L) = 1.0f;
  }
  NP50 = 0;
  NPDH = 1;
  NSTDW = 1;
  NGRAD = 0;
  KLOW = 2;
  KHIGH = 2;
  for (int32_t K = 1; K <= 6; ++K) {
    ICA(K) = K;
    ICP(K) = K;
    SZA(K) = SZ0;
  }
  for (int K = 1; K <= 6; ++K) UE(K) = UEDEF[K - 1];
  if (NSO2 == 1) {
    GB(1) = SO2LIF;
    GB(2) = NODCAY;
  } else if (NSO2 == 2) {
    GB(1) = NODCAY;
    GB(2) = SO2LIF;
  } else {
    GB(1) = NODCAY;
    GB(2) = NODCAY;
  }
}

}  // namespace zeb
