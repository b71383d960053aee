// Final plume rise above the stack top and the distance at which it is
// reached: momentum and buoyancy rise for the neutral and unstable curves,
// the stable formulas with a stability parameter for curves E and F.
#include <cmath>

#include "point/point.h"

namespace zeb {

namespace {

using LD = long double;

constexpr float G = 9.80616f;      // gravitational acceleration (m/s**2)
constexpr float FMOM = 3.0f;       // momentum rise factor (neutral)
constexpr float BFXLIM = 55.0f;    // buoyancy flux threshold
constexpr float CLOW = 21.425f;    // rise, BFX below 55
constexpr float ELOW = 0.75f;
constexpr float XLOW = 49.0f;      // distance to final rise, BFX below 55
constexpr float EXLOW = 0.625f;
constexpr float CHIGH = 38.71f;    // rise, BFX of 55 or more
constexpr float EHIGH = 0.6f;
constexpr float XHIGH = 119.0f;    // distance to final rise, BFX of 55 or more
constexpr float EXHIGH = 0.4f;
constexpr float DTDZE = 0.02f;     // potential temperature gradient, curve E (K/m)
constexpr float DTDZF = 0.035f;    // potential temperature gradient, curve F (K/m)
constexpr float CSMOM = 1.5f;      // stable momentum rise
constexpr float FOUR = 4.0f;
constexpr float THIRD = 0.333333f;
constexpr float SIXTH = 0.166667f;
constexpr float CSBUO = 2.6f;      // stable buoyancy rise
constexpr float CCALM = 4.0f;      // stable calm-limit rise
constexpr float ECALMB = 0.25f;
constexpr float ECALMS = 0.375f;
constexpr float CSXF = 2.0715f;    // stable distance to final rise

}  // namespace

void PLRISE(float VS, float TS, float DS, float BFX, float TOA, float US, int32_t KP,
            float& XF, float& DH) {
  float DHM = LD(FMOM) * VS * DS / US;

  if (KP <= 5) {
    if (TS < TOA) {
      DH = DHM;
      XF = 0;
      return;
    }
    const bool low = BFX < BFXLIM;
    if (low)
      DH = LD(CLOW) * std::pow(LD(BFX), LD(ELOW)) / US;
    else
      DH = LD(CHIGH) * std::pow(LD(BFX), LD(EHIGH)) / US;
    if (DH >= DHM) {
      if (low)
        XF = LD(XLOW) * std::pow(LD(BFX), LD(EXLOW));
      else
        XF = LD(XHIGH) * std::pow(LD(BFX), LD(EXHIGH));
      return;
    }
    DH = DHM;
    XF = 0;
    return;
  }

  const float DTDZ = KP > 6 ? DTDZF : DTDZE;
  const float S = LD(DTDZ) * G / TOA;
  const LD DHMS = LD(CSMOM) *
                  std::pow(LD(VS) * VS * (LD(DS) * DS) * TOA / (LD(FOUR) * TS * US), LD(THIRD)) /
                  std::pow(LD(S), LD(SIXTH));
  if (DHMS < DHM) DHM = DHMS;
  if (TS < TOA) {
    DH = DHM;
    XF = 0;
    return;
  }
  DH = LD(CSBUO) * std::pow(LD(BFX) / (LD(US) * S), LD(THIRD));
  const LD DHC = LD(CCALM) * std::pow(LD(BFX), LD(ECALMB)) / std::pow(LD(S), LD(ECALMS));
  if (DHC < DH) DH = DHC;
  if (DHM > DH) {
    DH = DHM;
    XF = 0;
    return;
  }
  XF = LD(CSXF) * US / std::sqrt(LD(S));
}

}  // namespace zeb
