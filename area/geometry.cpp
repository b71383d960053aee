// Where the area-source region lies as seen from the receptor, which
// sectors can see it and where their first arc lies; and the area sources'
// share of one sector, the one entry of the area model.
#include <cmath>

#include "area/area.h"

namespace zeb {

namespace {

constexpr float HALF = 0.5f;

// Direction of a corner, degrees counter-clockwise from +x, from its offsets.
float corner_angle(float CX, float CY) {
  const long double RAD = Deck::RAD;
  if (CX < 0) {
    if (CY == 0) return 180.0f;
    return static_cast<float>(std::atan(static_cast<long double>(CY) / CX) * RAD + 180.0f);
  }
  if (CX == 0) {
    if (CY == 0) return 0.0f;
    return CY < 0 ? 270.0f : 90.0f;
  }
  if (CY == 0) return 360.0f;
  if (CY > 0) return static_cast<float>(std::atan(static_cast<long double>(CY) / CX) * RAD);
  return static_cast<float>(std::atan(static_cast<long double>(CY) / CX) * RAD + 360.0f);
}

// Turns the working copy of the corner directions by 90 degrees and takes
// their strict maximum and minimum.
void rotate(Vec<float, 4>& ANGS, float& A1, float& A2) {
  A1 = 0;
  A2 = 400;
  for (int i = 1; i <= 4; ++i) {
    ANGS(i) = ANGS(i) + 90.0f;
    if (ANGS(i) >= 360.0f) ANGS(i) = ANGS(i) - 360.0f;
    if (ANGS(i) > A1) A1 = ANGS(i);
    if (ANGS(i) < A2) A2 = ANGS(i);
  }
}

// An upwind direction `base` − ANG(IDIR), plus 360 if negative.
float upwind(float base, float ang) {
  float W = base - ang;
  if (W < 0) W = W + 360.0f;
  return W;
}

}  // namespace

void REGION(const Deck& D, const Receptor& R, Scratch& W) {
  Region& G = W.G;
  G.CX(1) = G.CX(4) = static_cast<float>(static_cast<long double>(Deck::IMIN) - HALF - R.XR);
  G.CX(2) = G.CX(3) = static_cast<float>(static_cast<long double>(D.IMAX) + HALF - R.XR);
  G.CY(1) = G.CY(2) = static_cast<float>(static_cast<long double>(Deck::JMIN) - HALF - R.YR);
  G.CY(3) = G.CY(4) = static_cast<float>(static_cast<long double>(D.JMAX) + HALF - R.YR);

  for (int i = 1; i <= 4; ++i) {
    const long double cx = G.CX(i), cy = G.CY(i);
    const float d = static_cast<float>(std::pow(cx * cx + cy * cy, static_cast<long double>(HALF)));
    if (i == 1) {
      G.RMAX = G.RMIN = d;
    } else {
      if (d > G.RMAX) G.RMAX = d;
      if (d < G.RMIN) G.RMIN = d;
    }
  }
  W.MAXARC = INT(static_cast<long double>(G.RMAX) / D.DRG);

  const long double XR = R.XR, YR = R.YR;
  if (XR - HALF <= D.IMAX && XR + HALF >= Deck::IMIN && YR - HALF <= D.JMAX &&
      YR + HALF >= Deck::JMIN) {
    G.IFLAG = Side::INSIDE;
    W.MINARC = 1;
    return;
  }
  G.IFLAG = Side::OUTSIDE;
  W.RNEAR = static_cast<float>(static_cast<long double>(G.RMIN) / D.DRG);
  G.AMAX = 0;
  G.AMIN = 400;
  for (int i = 1; i <= 4; ++i) {
    W.ANGC(i) = corner_angle(G.CX(i), G.CY(i));
    if (W.ANGC(i) > G.AMAX) G.AMAX = W.ANGC(i);
    if (W.ANGC(i) < G.AMIN) G.AMIN = W.ANGC(i);
  }
  G.ASPAN = G.AMAX - G.AMIN;
}

float half_width(const Deck& D) { return D.DTH / 2.0f; }

bool SECTOR(const Deck& D, Scratch& W) {
  const Region& G = W.G;
  const float HALFW = half_width(D);
  Vec<float, 4> ANGS = W.ANGC;
  float A1 = G.AMAX, A2 = G.AMIN;
  const float ang = D.ANG(W.IDIR);
  float WD;  // the sector's upwind direction, turned as the corners are
  if (G.ASPAN <= 180.0f) {
    WD = upwind(90.0f, ang);
  } else {
    WD = upwind(180.0f, ang);
    rotate(ANGS, A1, A2);
    // Seen from outside, the region spans less than 180 degrees, so in exact
    // arithmetic the corners are turned at most twice.  Rounded to single
    // precision, a receptor a hair outside an edge can see corners that span
    // just over 180 degrees in every orientation, and the loop would turn
    // them for ever.  So the turns are counted, the first included: when the
    // third still leaves a span above 180 degrees, every orientation does (a
    // fourth is the first again), the receptor lies on the region's edge to
    // within rounding, and the edge counts as inside: the sector is taken
    // from the first arc, as for a receptor inside the region.
    int turns = 1;
    while (static_cast<long double>(A1) - A2 > 180.0f) {
      if (turns == 3) {
        W.MINARC = 1;
        return true;
      }
      WD = upwind(270.0f, ang);
      rotate(ANGS, A1, A2);
      ++turns;
    }
  }

  if (static_cast<long double>(A2) - HALFW > WD) {
    if (WD < HALFW)
      WD = WD + 360.0f;
    else
      return false;
  }
  if (static_cast<long double>(HALFW) + A1 - WD < 0) return false;

  const float HSPAN = static_cast<float>((static_cast<long double>(A1) - A2) /
                                         (2.0f * static_cast<long double>(Deck::RAD)));
  W.MINARC = INT(std::cos(static_cast<long double>(HSPAN)) * W.RNEAR);
  int32_t MODV = W.MINARC % Deck::ISTEP(4);
  if (MODV <= 0) MODV = Deck::ISTEP(4);
  const int64_t first = static_cast<int64_t>(W.MINARC) - MODV;  // far receptors: no overflow
  W.MINARC = first < 1 ? 1 : static_cast<int32_t>(first);
  return true;
}

bool sees_region(const Deck& D, const Receptor& R, Scratch& W) {
  if (W.IDIR == 1) REGION(D, R, W);
  return W.G.IFLAG == Side::INSIDE || SECTOR(D, W);
}

void area_contribution(const Deck& D, const AreaTables& T, Receptor& R, Scratch& W) {
  if (!sees_region(D, R, W)) return;
  W.IARC1 = W.MINARC;
  CALQ(D, T, R, W);
  AREA(D, T, R, W);
}

}  // namespace zeb
