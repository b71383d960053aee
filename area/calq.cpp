// The arcs and rays of the area integral for one receptor and one sector.
//
// Arcs are circles about the receptor whose radial step grows with distance;
// on each arc a fan of NSUB rays spans the sector and samples the emission
// grid.  Each arc keeps the trapezoid-weighted sector average of the halved
// flux density of both pollutants and the mean height of the emitting rays.
#include <cmath>

#include "area/area.h"

namespace zeb {

namespace {

using LD = long double;

constexpr float HALF = 0.5f;
constexpr float ONE = 1.0f;
constexpr float STEPLEN = 2500.0f;  // radius band of one step size (m)
constexpr float HMIN = 0.1f;        // squares lower than this give no height
constexpr float KM = 1000.0f;
constexpr int32_t LASTARC = 99;  // arcs that can be built

// Samples the grid at the ray point (x, y): SMP(1), SMP(2) the mean halved
// flux densities of the squares read, SMP(3) their mean height.  A point
// within EPS of a column or row boundary reads the squares on both sides;
// nothing beyond the last occupied column or row is ever read.
void sample_grid(const Deck& D, float x, float y, float SMP[3]) {
  int32_t ISQ = INT(x);
  int32_t JSQ = INT(y);
  if (ISQ < 1) ISQ = 1;
  if (JSQ < 1) JSQ = 1;

  // Offsets from the line between ISQ and ISQ + 1 (JSQ and JSQ + 1).  The
  // ray point lies within the occupied grid (0.4999 to 50.5001), so both
  // differences are exact in double precision as they are in extended: the
  // one rounding to float is the same.
  const float tx = static_cast<float>(double(x) - ISQ - HALF);
  const float ty = static_cast<float>(double(y) - JSQ - HALF);
  const bool onx = std::fabs(tx) <= Deck::EPS;
  const bool ony = std::fabs(ty) <= Deck::EPS;

  int32_t IA, IB;
  if (onx && ony) {
    IA = 1;
    IB = 5;
  } else {
    if (onx)
      IA = 2;
    else
      IA = tx < 0 ? 3 : 4;
    if (ony)
      IB = 2;
    else
      IB = ty < 0 ? 3 : 4;
  }
  if (ISQ == D.IMAX) IA = 3;
  if (JSQ == D.JMAX) IB = 3;

  SMP[0] = SMP[1] = SMP[2] = 0;
  int32_t NH = 0;
  for (int n = 1; n <= 4; ++n) {
    const int32_t I = ISQ + Deck::IOFF(n, IA);
    const int32_t J = JSQ + Deck::IOFF(n, IB);
    SMP[0] = static_cast<float>(LD(SMP[0]) + D.QA(I, J, 1));
    SMP[1] = static_cast<float>(LD(SMP[1]) + D.QA(I, J, 2));
    if (D.HA(I, J) > HMIN) {
      SMP[2] = static_cast<float>(LD(SMP[2]) + D.HA(I, J));
      ++NH;
    }
  }
  SMP[0] = static_cast<float>(LD(SMP[0]) / 4);
  SMP[1] = static_cast<float>(LD(SMP[1]) / 4);
  // One division of two floats (NH is 1 to 4): carried in extended
  // precision and rounded to float it is the float division itself, since
  // 64 bits are more than twice 24 plus 2.
  SMP[2] = NH > 0 ? SMP[2] / static_cast<float>(NH) : ONE;
}

}  // namespace

float arc_radius(const Deck& D, int32_t K) { return static_cast<float>((LD(K) - 1) * D.DELR); }

int32_t nearest_arc_index(const Deck& D, float RARC) { return INT(LD(RARC) / D.DELR + HALF) + 1; }

void CALQ(const Deck& D, const AreaTables& T, Receptor& R, Scratch& W) {
  const int32_t IDIR = W.IDIR;
  // Ray directions: the same on every arc of the sector.
  LD COSR[MAXSUB + 1], SINR[MAXSUB + 1];
  for (int32_t j = 1; j <= D.NSUB; ++j) {
    COSR[j] = T.AT.rays ? T.AT.COSR(IDIR, j) : std::cos(LD(D.SUBANG(IDIR, j)));
    SINR[j] = T.AT.rays ? T.AT.SINR(IDIR, j) : std::sin(LD(D.SUBANG(IDIR, j)));
  }
  W.NARC = 0;
  for (;;) {
    W.NARC = W.NARC + 1;
    if (W.NARC >= LASTARC + 1) {
      // Arc limit: the 99 arcs built stand; emissions farther out are left
      // out.  The warning is due once per receptor.
      W.NARC = LASTARC;
      W.RARC(LASTARC + 1) = arc_radius(D, W.IARC1);
      if (R.IWARN != 1) {
        R.IWARN = 1;
        R.WARNKM = static_cast<float>(LD(W.RARC(LASTARC + 1)) / KM);
      }
      return;
    }
    const int32_t NARC = W.NARC;
    for (int k = 1; k <= 3; ++k) {
      W.QARC(NARC, k) = 0;
      W.QARC(NARC + 1, k) = 0;
    }
    W.RARC(NARC) = arc_radius(D, W.IARC1);
    const float RG = static_cast<float>(LD(D.DRG) * (LD(W.IARC1) - 1));
    // The step class; a negative radial increment (nothing in the deck
    // forbids one) keeps the first class instead of leaving the table.
    int32_t M = INT(1 + LD(W.RARC(NARC)) / STEPLEN);
    if (M > 4) M = 4;
    if (M < 1) M = 1;
    int32_t NHIT = 0;

    bool centre = false;  // the radius-0 arc took the receptor point itself
    for (int32_t j = 1; j <= D.NSUB; ++j) {
      const float x = static_cast<float>(LD(R.XR) + LD(RG) * COSR[j]);
      const float y = static_cast<float>(LD(R.YR) + LD(RG) * SINR[j]);
      if (x > D.GXMAX || x < D.GXMIN || y > D.GYMAX || y < D.GXMIN) continue;
      float SMP[3];
      sample_grid(D, x, y, SMP);
      if (RG <= 0) {
        for (int k = 1; k <= 3; ++k) W.QARC(NARC, k) = SMP[k - 1];
        centre = true;
        break;
      }
      if (j == 1 || j == D.NSUB) {
        SMP[0] = static_cast<float>(LD(SMP[0]) * HALF);
        SMP[1] = static_cast<float>(LD(SMP[1]) * HALF);
      }
      W.QARC(NARC, 1) = static_cast<float>(LD(W.QARC(NARC, 1)) + SMP[0]);
      W.QARC(NARC, 2) = static_cast<float>(LD(W.QARC(NARC, 2)) + SMP[1]);
      if (LD(SMP[0]) + SMP[1] > 0) {
        W.QARC(NARC, 3) = static_cast<float>(LD(W.QARC(NARC, 3)) + SMP[2]);
        NHIT = NHIT + 1;
      }
    }
    if (!centre) {
      // Rays off the occupied grid count as zero in the sector average.
      W.QARC(NARC, 1) = static_cast<float>(LD(W.QARC(NARC, 1)) / D.DINT);
      W.QARC(NARC, 2) = static_cast<float>(LD(W.QARC(NARC, 2)) / D.DINT);
      W.QARC(NARC, 3) = NHIT > 0 ? static_cast<float>(LD(W.QARC(NARC, 3)) / NHIT) : ONE;
    }

    // A receptor some 2**31 radial increments from the region would carry
    // the arc index past the integer range: its arcs end there.
    const int64_t next = int64_t{W.IARC1} + Deck::ISTEP(M);
    W.IARC1 = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
    if (next > INT32_MAX || next > int64_t{W.MAXARC} + 1) break;
  }
  W.RARC(W.NARC + 1) = arc_radius(D, W.IARC1);
}

}  // namespace zeb
