// What the area and point models share: the receptor they add into, their
// working values while they compute it, and the counts of the fast
// evaluation.  The engine owns these objects (a Receptor per receptor being
// computed, a Scratch per computing thread); the models touch no other
// mutable state.  Each model keeps its own prepared tables (area/area.h,
// point/point.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "deck/arrays.h"
#include "dispersion/fastpath.h"

namespace zeb {

constexpr int NARCS = 100;  // integration arcs (99 built, one more radius)

// Counts of the fast evaluation (dispersion/fastpath.h), added up over a
// run when asked for.
struct EvalCounts {
  std::atomic<int64_t> settled{0};   // stored values the double result settled
  std::atomic<int64_t> fallback{0};  // values left to the extended evaluation
  std::atomic<int64_t> differ{0};    // CHECKED: settled values unlike the extended ones
  void add(const Tally& t) {
    if (t.settled) settled.fetch_add(t.settled, std::memory_order_relaxed);
    if (t.fallback) fallback.fetch_add(t.fallback, std::memory_order_relaxed);
    if (t.differ) differ.fetch_add(t.differ, std::memory_order_relaxed);
  }
};

// A computed receptor: its position and what the models added up for it.
// The accumulators keep the names the reports and fronts read them by.
struct Receptor {
  float XR = 0, YR = 0;  // position in grid units
  // Arc limit: CALQ sets IWARN to 1 the first time a sector of this receptor
  // needs a 100th arc and leaves the radius to print (km) in WARNKM; the
  // reports print the warning once the receptor's sectors are done, which is
  // exactly where it falls among the printed lines.
  int32_t IWARN = 0;
  float WARNKM = 0;
  // Accumulators (micrograms per cubic metre), area and point sources.
  Vec<float, 2> CONA, CONP;            // (pollutant)
  Mat<float, 2, 6> STABA, STABP;       // (pollutant, stability)
  Mat<float, MAXSEC, 2> ROSEA, ROSEP;  // (sector, pollutant)
};

// Where a receptor stands against the area-source region.
enum class Side : int32_t {
  INSIDE,   // within the region or on its edge: every sector starts at arc 1
  OUTSIDE,  // outside it: only the sectors that see the region count
};

// How the area-source region lies as seen from one receptor (valid for one
// receptor).
struct Region {
  Side IFLAG = Side::INSIDE;  // inside or outside the region
  Vec<float, 4> CX, CY;       // offsets of the four corners from the receptor (grid units)
  float RMAX = 0, RMIN = 0;   // farthest and nearest corner (grid units)
  float AMAX = 0, AMIN = 0;   // largest and smallest corner direction (degrees)
  float ASPAN = 0;            // AMAX - AMIN (degrees)
};

// The working values of the models while they compute one receptor: the
// sector under way, the region geometry, the arcs CALQ builds for AREA and
// the decay divisors.  Nothing in it is a result.
struct Scratch {
  int32_t IDIR = 0;    // the direction sector being computed
  Region G;            // the area-source region seen from the receptor
  int32_t IARC1 = 0;   // first arc handed to CALQ, which advances it
  int32_t MAXARC = 0;  // arc index that reaches the farthest corner of the region
  int32_t MINARC = 0;  // first arc of the current sector
  float RNEAR = 0;     // nearest corner of the region, in radial increments
  Vec<float, 4> ANGC;  // directions of the four corners (degrees, counter-clockwise from +x)
  int32_t NARC = 0;    // arcs built for the current sector (at most 99)
  Mat<float, NARCS, 3>
      QARC;                // (arc, 1..3): halved flux density of both pollutants, mean height (m)
  Vec<float, NARCS> RARC;  // arc radius (m); entry NARC + 1 the first arc not built
  Vec<float, 2> DECAY;     // decay divisor of the term being computed, per pollutant
};

}  // namespace zeb
