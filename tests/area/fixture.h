// Small decks for the area-model tests, filled directly the way the deck
// reader fills them: sectors and subsectors, the empty emission grid, the
// occupied-grid bounds, and the per-class values derived from the
// meteorology.
#pragma once

#include <cmath>
#include <memory>

#include "deck/params.h"

namespace zeb::test {

// Sector and subsector geometry of N1636 sectors with DINT subsectors, the
// emission grid empty (QA 0, HA 1.0), radial increment DELR (m) on squares
// of RAT x CV metres.
inline std::unique_ptr<Deck> make_deck(int N1636, float DINT, float DELR, float RAT = 1000.0f,
                                       float CV = 1.0f) {
  auto D = std::make_unique<Deck>();
  D->N1636 = N1636;
  D->DTH = N1636 == 36 ? 10.0f : 22.5f;
  D->ANG(1) = 0;
  for (int N = 2; N <= N1636; ++N) D->ANG(N) = D->ANG(N - 1) + D->DTH;
  D->DINT = DINT;
  D->NSUB = static_cast<int>(DINT + 1.0f);
  D->THETA = D->DTH / DINT;
  D->ANG0 = 90.0f - D->DTH / 2.0f;
  for (int N = 1; N <= N1636; ++N) {
    for (int J = 1; J <= D->NSUB; ++J) {
      float T = (J - 1) * D->THETA + (D->ANG0 - D->ANG(N));
      if (T < 0) T += 360.0f;
      D->SUBANG(N, J) = T / Deck::RAD;
    }
  }
  D->RAT = RAT;
  D->CV = CV;
  D->DELR = DELR;
  D->DRG = DELR / (RAT * CV);
  for (int J = 1; J <= MAXGRD; ++J)
    for (int I = 1; I <= MAXGRD; ++I) D->HA(I, J) = 1.0f;
  return D;
}

// The occupied-grid bounds once the sources are placed.
inline void set_bounds(Deck& D, int IMAX, int JMAX) {
  D.IMAX = IMAX;
  D.JMAX = JMAX;
  D.GXMIN = 0.5f - Deck::EPS;
  D.GXMAX = IMAX + 0.5f + Deck::EPS;
  D.GYMAX = JMAX + 0.5f + Deck::EPS;
}

// Per-class values of the area model: dispersion scheme 1 with curve 1 in
// every class (sigma-z = 0.2 x), wind speeds, profile exponents, mixing
// heights, no initial sigma-z, half-lives GB (hours).
inline void set_meteorology(Deck& D, float FAC, float GB1, float GB2) {
  D.KLOW = 1;
  D.NPDH = 0;
  D.FAC = FAC;
  D.YD = 1.0f;
  D.YN = 1.0f;
  const float U[6] = {1.5f, 2.5f, 4.3f, 6.8f, 9.5f, 12.5f};
  const float UE[6] = {0.07f, 0.07f, 0.10f, 0.15f, 0.35f, 0.55f};
  const float HL[6] = {1600.0f, 1400.0f, 1200.0f, 1000.0f, 800.0f, 600.0f};
  for (int K = 1; K <= 6; ++K) {
    D.ICA(K) = 1;
    D.U(K) = U[K - 1];
    D.UE(K) = UE[K - 1];
    D.HL(K) = HL[K - 1];
    D.HL8(K) = 0.8f * HL[K - 1];
    D.XVA(K) = 0;
    D.HFAC(K) = FAC + (1.0f - FAC) * 5.0f / U[K - 1];
  }
  D.GB(1) = GB1;
  D.GB(2) = GB2;
  for (int L = 1; L <= 2; ++L) D.TAU(L) = D.GB(L) * 3600.0f / 0.693f;
}

// Direction (radians, counter-clockwise from east) of ray j of sector N,
// computed in double from the sector's compass direction.
inline double ray_angle(const Deck& D, int N, int j) {
  double deg = 90.0 - D.ANG(N) - D.DTH / 2.0 + (j - 1) * (double(D.DTH) / D.DINT);
  if (deg < 0) deg += 360.0;
  return deg * M_PI / 180.0;
}

}  // namespace zeb::test
