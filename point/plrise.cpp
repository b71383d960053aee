// Final plume rise above the stack top and the distance at which it is
// reached: momentum and buoyancy rise for the neutral and unstable curves,
// the stable formulas with a stability parameter for curves E and F.
#include <cmath>

#include "point/point.h"

namespace zeb {

namespace {

using LD = long double;

constexpr float G = 9.80616f;    // gravitational acceleration (m/s**2)
constexpr float FMOM = 3.0f;     // momentum rise factor (neutral)
constexpr float BFXLIM = 55.0f;  // buoyancy flux threshold
constexpr float CLOW = 21.425f;  // rise, BFX below 55
constexpr float ELOW = 0.75f;
constexpr float XLOW = 49.0f;  // distance to final rise, BFX below 55
constexpr float EXLOW = 0.625f;
constexpr float CHIGH = 38.71f;  // rise, BFX of 55 or more
constexpr float EHIGH = 0.6f;
constexpr float XHIGH = 119.0f;  // distance to final rise, BFX of 55 or more
constexpr float EXHIGH = 0.4f;
constexpr float DTDZE = 0.02f;   // potential temperature gradient, curve E (K/m)
constexpr float DTDZF = 0.035f;  // potential temperature gradient, curve F (K/m)
constexpr float CSMOM = 1.5f;    // stable momentum rise
constexpr float FOUR = 4.0f;
constexpr float THIRD = 0.333333f;
constexpr float SIXTH = 0.166667f;
constexpr float CSBUO = 2.6f;  // stable buoyancy rise
constexpr float CCALM = 4.0f;  // stable calm-limit rise
constexpr float ECALMB = 0.25f;
constexpr float ECALMS = 0.375f;
constexpr float CSXF = 2.0715f;  // stable distance to final rise

}  // namespace

void PLRISE(const RiseInputs& in, float& XF, float& DH, Evaluation ev, Tally* tally) {
  const float VS = in.VS, TS = in.TS, DS = in.DS, BFX = in.BFX, TOA = in.TOA, US = in.US;
  const int32_t KP = in.KP;
  Tally none;
  Tally& t = tally ? *tally : none;
  // COEF * B**E / DIV (DIV 1 for none) stored as a float.  Fast path: B is
  // a float, the double power is off by 2**-51, the product and quotient by
  // 2**-53 each; the extended ones by 2**-60 and 2**-64: less than
  // 1.6 * 2**-51, taken as 2**-49.
  auto rise_power = [&](float COEF, float B, float E, float DIV) {
    return evaluate(
        ev, t,
        [&](double& v, double& rel) {
          v = double(COEF) * std::pow(double(B), double(E)) / DIV;
          rel = ULP2(49);
          return true;
        },
        [&] { return static_cast<float>(LD(COEF) * std::pow(LD(B), LD(E)) / DIV); });
  };
  float DHM = LD(FMOM) * VS * DS / US;

  if (KP <= 5) {
    if (TS < TOA) {
      DH = DHM;
      XF = 0;
      return;
    }
    const bool low = BFX < BFXLIM;
    if (low)
      DH = rise_power(CLOW, BFX, ELOW, US);
    else
      DH = rise_power(CHIGH, BFX, EHIGH, US);
    if (DH >= DHM) {
      if (low)
        XF = rise_power(XLOW, BFX, EXLOW, 1.0f);
      else
        XF = rise_power(XHIGH, BFX, EXHIGH, 1.0f);
      return;
    }
    DH = DHM;
    XF = 0;
    return;
  }

  const float DTDZ = KP > 6 ? DTDZF : DTDZE;
  const float S = LD(DTDZ) * G / TOA;
  // The stable momentum rise, compared with DHM and taken when smaller.
  // Fast path: its base takes five roundings in double (2**-53 each; the
  // cube root moves by a third of that), the two powers 2**-51 each, the
  // product and quotient 2**-53 each; extended less than 2**-59 in all:
  // below 2.7 * 2**-51, taken as 2**-48.
  lower_to(
      ev, t,
      [&](double& v, double& rel) {
        const double base = double(VS) * VS * (double(DS) * DS) * TOA / (4.0 * TS * US);
        v = double(CSMOM) * std::pow(base, double(THIRD)) / std::pow(double(S), double(SIXTH));
        rel = ULP2(48);
        return true;
      },
      [&] {
        return LD(CSMOM) *
               std::pow(LD(VS) * VS * (LD(DS) * DS) * TOA / (LD(FOUR) * TS * US), LD(THIRD)) /
               std::pow(LD(S), LD(SIXTH));
      },
      DHM);
  if (TS < TOA) {
    DH = DHM;
    XF = 0;
    return;
  }
  // The stable buoyancy rise.  Fast path: the base BFX / (US S) is rounded
  // once (US S is exact), its cube root moves by a third of that; with the
  // power and the product: less than 1.4 * 2**-51, taken as 2**-49.
  DH = evaluate(
      ev, t,
      [&](double& v, double& rel) {
        v = double(CSBUO) * std::pow(double(BFX) / (double(US) * S), double(THIRD));
        rel = ULP2(49);
        return true;
      },
      [&] { return static_cast<float>(LD(CSBUO) * std::pow(LD(BFX) / (LD(US) * S), LD(THIRD))); });
  // The calm-limit rise replaces it when smaller.  Fast path: two powers of
  // floats and two roundings: less than 2.1 * 2**-51, taken as 2**-48.
  lower_to(
      ev, t,
      [&](double& v, double& rel) {
        v = double(CCALM) * std::pow(double(BFX), double(ECALMB)) /
            std::pow(double(S), double(ECALMS));
        rel = ULP2(48);
        return true;
      },
      [&] { return LD(CCALM) * std::pow(LD(BFX), LD(ECALMB)) / std::pow(LD(S), LD(ECALMS)); }, DH);
  if (DHM > DH) {
    DH = DHM;
    XF = 0;
    return;
  }
  XF = LD(CSXF) * US / std::sqrt(LD(S));
}

}  // namespace zeb
