// One source record of the inventory: an area source spread over its block of
// basic squares, or a point source stored with its emission and buoyancy
// terms.
#include <algorithm>

#include "deck/deck.h"

namespace zeb {

using LD = long double;

float gas_kelvin(float T, int32_t NTEMP) {
  constexpr float F0 = 32.0f, F2C = 0.5555556f, KELV0 = 273.16f;
  if (NTEMP < 0) return (static_cast<LD>(T) - F0) * F2C + KELV0;
  if (NTEMP == 0) return static_cast<LD>(T) + KELV0;
  return T;
}

Block area_block(const Deck& D, float TXX, float X, float Y, float W) {
  constexpr float HALF = 0.5f, ONE = 1.0f, TWO = 2.0f, LEAD = 0.55f, TRAIL = 0.45f;
  // Half the width in user units; the centre is (X + H, Y + H).
  const float H = HALF * static_cast<LD>(W) / D.CV;
  // Width in basic squares.
  const float NW = static_cast<LD>(W) / TXX;
  // Centre in grid coordinates shifted by 0.5: square I covers GX from I to I + 1.
  const float GX = ONE + (static_cast<LD>(X) + H - D.XG) / D.RAT;
  const float GY = ONE + (static_cast<LD>(Y) + H - D.YG) / D.RAT;
  Block B;
  if (NW <= 1) {
    B.I1 = B.I2 = INT(GX);
    B.J1 = B.J2 = INT(GY);
  } else {
    B.I1 = INT(static_cast<LD>(GX) - static_cast<LD>(NW) / TWO + LEAD);
    B.J1 = INT(static_cast<LD>(GY) - static_cast<LD>(NW) / TWO + LEAD);
    B.I2 = INT(static_cast<LD>(B.I1) + NW - TRAIL);
    B.J2 = INT(static_cast<LD>(B.J1) + NW - TRAIL);
  }
  return B;
}

bool on_grid(const Block& B) {
  auto in = [](int32_t v) { return v >= 1 && v <= MAXGRD; };
  return in(B.I1) && in(B.I2) && in(B.J1) && in(B.J2) && B.I1 <= B.I2 && B.J1 <= B.J2;
}

bool place_area_source(Deck& D, float TXX, const SourceRecord& S) {
  constexpr float HALF = 0.5f;
  const float X = S.X, Y = S.Y, W = S.W, Q1 = S.Q1, Q2 = S.Q2, HSTK = S.HSTK;
  const Block B = area_block(D, TXX, X, Y, W);
  if (!on_grid(B)) return false;
  // Half the source's emission flux density, g/s per square metre.
  const float q1 = HALF * static_cast<LD>(Q1) / (static_cast<LD>(W) * W);
  const float q2 = HALF * static_cast<LD>(Q2) / (static_cast<LD>(W) * W);
  for (int32_t I = B.I1; I <= B.I2; ++I) {
    for (int32_t J = B.J1; J <= B.J2; ++J) {
      D.QA(I, J, 1) = q1;
      D.QA(I, J, 2) = q2;
      D.HA(I, J) = HSTK;
    }
  }
  D.IMAX = std::max(D.IMAX, B.I2);
  D.JMAX = std::max(D.JMAX, B.J2);
  D.NAS = D.NAS + 1;
  return true;
}

EmissionFactors emission_factors(const Deck& D) {
  constexpr float TWOPI = 6.28318f;
  EmissionFactors F;
  F.C1 = static_cast<LD>(D.N1636) / TWOPI;
  F.C2 = static_cast<LD>(F.C1) * Deck::SQ2PI;
  return F;
}

bool store_point_source(Deck& D, const EmissionFactors& F, const SourceRecord& S) {
  constexpr float HALF = 0.5f, DMIN = 0.01f, G = 9.80616f, FOUR = 4.0f;
  const float C1 = F.C1, C2 = F.C2;
  const float X = S.X, Y = S.Y, Q1 = S.Q1, Q2 = S.Q2, HSTK = S.HSTK, V = S.V, PRCO = S.PRCO;
  float DIAM = S.DIAM, T = S.T;
  const int32_t k = D.NPS + 1;
  if (k > MAXPS) return false;
  D.NPS = k;
  D.PX(k) = (static_cast<LD>(X) - D.XG) / D.RAT + HALF;
  D.PY(k) = (static_cast<LD>(Y) - D.YG) / D.RAT + HALF;
  D.QPG(k, 1) = static_cast<LD>(C2) * Q1;
  D.QPG(k, 2) = static_cast<LD>(C2) * Q2;
  D.QPM(k, 1) = static_cast<LD>(Q1) * C1;
  D.QPM(k, 2) = static_cast<LD>(Q2) * C1;
  D.HS(k) = HSTK;
  D.PRC(k) = PRCO;
  T = gas_kelvin(T, D.NTEMP);
  if (DIAM <= 0) DIAM = DMIN;
  D.VS(k) = V;
  D.TS(k) = T;
  D.DS(k) = DIAM;
  // Under IEEE arithmetic a gas at air temperature gives FRS = infinity and
  // BFX = 0; nothing guards it.
  D.FRS(k) =
      static_cast<LD>(V) * V * D.TOA / (static_cast<LD>(G) * DIAM * (static_cast<LD>(T) - D.TOA));
  D.BFX(k) = static_cast<LD>(G) * V * (static_cast<LD>(DIAM) * DIAM) *
             (static_cast<LD>(T) - D.TOA) / (static_cast<LD>(FOUR) * T);
  return true;
}

}  // namespace zeb
