// The arcs and rays of the area integral for one receptor and one sector.
//
// Arcs are circles about the receptor whose radial step grows with distance;
// on each arc a fan of NSUB rays spans the sector and samples the emission
// grid.  Each arc keeps the trapezoid-weighted sector average of the halved
// flux density of both pollutants and the mean height of the emitting rays.
#include <cmath>

#include "area/area.h"
#include "area/ray.h"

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
// INT of a float, as INT gives it: -2**31 is a float and the next float
// above the range is 2**31, so the range test reads the same on floats.
int32_t int_of(float v) {
  if (!(v >= -2147483648.0f && v < 2147483648.0f)) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// The four samples of offset columns IA and IB about (ISQ, JSQ), summed and
// averaged.  Every step is one float operation: carried in extended
// precision and rounded to float it gives the same bits
// (dispersion/fastpath.h).
void sample_squares(const Deck& D, int32_t ISQ, int32_t JSQ, int32_t IA, int32_t IB, float SMP[3]) {
  SMP[0] = SMP[1] = SMP[2] = 0;
  int32_t NH = 0;
  for (int n = 1; n <= 4; ++n) {
    const int32_t I = ISQ + Deck::IOFF(n, IA);
    const int32_t J = JSQ + Deck::IOFF(n, IB);
    SMP[0] = SMP[0] + D.QA(I, J, 1);
    SMP[1] = SMP[1] + D.QA(I, J, 2);
    if (D.HA(I, J) > HMIN) {
      SMP[2] = SMP[2] + D.HA(I, J);
      ++NH;
    }
  }
  SMP[0] = SMP[0] / 4;
  SMP[1] = SMP[1] / 4;
  SMP[2] = NH > 0 ? SMP[2] / static_cast<float>(NH) : ONE;
}

void sample_grid(const Deck& D, const AreaTab& T, float x, float y, float SMP[3]) {
  int32_t ISQ = int_of(x);
  int32_t JSQ = int_of(y);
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

  // Chosen without branches: which side of the line a ray point falls on
  // follows no pattern.
  int32_t IA = onx ? 2 : 3 + int32_t{!(tx < 0)};
  int32_t IB = ony ? 2 : 3 + int32_t{!(ty < 0)};
  if (onx && ony) {
    IA = 1;
    IB = 5;
  }
  if (ISQ == D.IMAX) IA = 3;
  if (JSQ == D.JMAX) IB = 3;

  // All four samples on one square (offset columns 3 and 4 read one column
  // or row four times): what the table holds for it, the same operations
  // made once on the same values.
  if (T.squares && IA >= 3 && IA <= 4 && IB >= 3 && IB <= 4) {
    const int32_t I = ISQ + (IA - 3), J = JSQ + (IB - 3);
    SMP[0] = T.SQ1(I, J);
    SMP[1] = T.SQ2(I, J);
    SMP[2] = T.SQH(I, J);
    return;
  }
  sample_squares(D, ISQ, JSQ, IA, IB, SMP);
}

}  // namespace

void prepare_area_squares(const Deck& D, AreaTab& T) {
  for (int32_t J = 1; J <= MAXGRD; ++J)
    for (int32_t I = 1; I <= MAXGRD; ++I) {
      float SMP[3];
      sample_squares(D, I, J, 3, 3, SMP);
      T.SQ1(I, J) = SMP[0];
      T.SQ2(I, J) = SMP[1];
      T.SQH(I, J) = SMP[2];
    }
  T.squares = true;
}

float arc_radius(const Deck& D, int32_t K) { return static_cast<float>((LD(K) - 1) * D.DELR); }

int32_t nearest_arc_index(const Deck& D, float RARC) { return INT(LD(RARC) / D.DELR + HALF) + 1; }

void CALQ(const Deck& D, const AreaTables& T, Receptor& R, Scratch& W) {
  const int32_t IDIR = W.IDIR;
  // Ray directions: the same on every arc of the sector.
  LD COSR[MAXSUB + 1], SINR[MAXSUB + 1];
  // The same rounded to double, with room for four rays at a time (0 beyond
  // the last ray).
  double COSD[MAXSUB + 4] = {}, SIND[MAXSUB + 4] = {};
  for (int32_t j = 1; j <= D.NSUB; ++j) {
    COSR[j] = T.AT.rays ? T.AT.COSR(IDIR, j) : std::cos(LD(D.SUBANG(IDIR, j)));
    SINR[j] = T.AT.rays ? T.AT.SINR(IDIR, j) : std::sin(LD(D.SUBANG(IDIR, j)));
    COSD[j] = static_cast<double>(COSR[j]);
    SIND[j] = static_cast<double>(SINR[j]);
  }
  Tally tally;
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
      if (T.COUNTS) T.COUNTS->add(tally);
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

    // The ray points of the arc.
    float XS[MAXSUB + 4], YS[MAXSUB + 4];
    ray_points(T.EVAL, tally, R.XR, R.YR, RG, COSR + 1, SINR + 1, COSD + 1, SIND + 1, D.NSUB,
               XS + 1, YS + 1, T.WIDE);

    bool centre = false;  // the radius-0 arc took the receptor point itself
    for (int32_t j = 1; j <= D.NSUB; ++j) {
      const float x = XS[j];
      const float y = YS[j];
      if (x > D.GXMAX || x < D.GXMIN || y > D.GYMAX || y < D.GXMIN) continue;
      float SMP[3];
      sample_grid(D, T.AT, x, y, SMP);
      if (RG <= 0) {
        for (int k = 1; k <= 3; ++k) W.QARC(NARC, k) = SMP[k - 1];
        centre = true;
        break;
      }
      // One float operation each, as in sample_grid.  The sign of the sum
      // of two floats is the sign of their exact sum, in float as in
      // extended precision (a non-zero exact sum is at least the smallest
      // float subnormal).
      if (j == 1 || j == D.NSUB) {
        SMP[0] = SMP[0] * HALF;
        SMP[1] = SMP[1] * HALF;
      }
      W.QARC(NARC, 1) = W.QARC(NARC, 1) + SMP[0];
      W.QARC(NARC, 2) = W.QARC(NARC, 2) + SMP[1];
      if (SMP[0] + SMP[1] > 0) {
        W.QARC(NARC, 3) = W.QARC(NARC, 3) + SMP[2];
        NHIT = NHIT + 1;
      }
    }
    if (!centre) {
      // Rays off the occupied grid count as zero in the sector average.
      // NHIT is at most 21, a float exactly.
      W.QARC(NARC, 1) = W.QARC(NARC, 1) / D.DINT;
      W.QARC(NARC, 2) = W.QARC(NARC, 2) / D.DINT;
      W.QARC(NARC, 3) = NHIT > 0 ? W.QARC(NARC, 3) / static_cast<float>(NHIT) : ONE;
    }

    // A receptor some 2**31 radial increments from the region would carry
    // the arc index past the integer range: its arcs end there.
    const int64_t next = int64_t{W.IARC1} + Deck::ISTEP(M);
    W.IARC1 = next > INT32_MAX ? INT32_MAX : static_cast<int32_t>(next);
    if (next > INT32_MAX || next > int64_t{W.MAXARC} + 1) break;
  }
  W.RARC(W.NARC + 1) = arc_radius(D, W.IARC1);
  if (T.COUNTS) T.COUNTS->add(tally);
}

}  // namespace zeb
