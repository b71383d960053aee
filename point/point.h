// Point-source model: the contribution of every stack at one receptor for one
// direction sector, with plume rise and stack-tip downwash.
#pragma once

#include <cstdint>

#include "deck/params.h"
#include "model/model.h"

namespace zeb {

// The plume of one point source in one stability class and wind-speed class,
// as far as it does not depend on the receptor: the wind at stack height, the
// final rise and its distance, the stack height after downwash and the
// effective height.
struct Rise {
  float US = 0, DH = 0, XF = 0, HH = 0, HE = 0;
};

// What the point model reads of one direction sector, the same for every
// stack and every receptor: the weighted frequency of each class pair
// (UGFAC times the day or night weight times the joint frequency), [I][M],
// and the stability classes that have any frequency in the sector, [I].
struct SectorWeights {
  float WFS[7][7] = {};
  bool ANY[7] = {};
};

// The point model's reuse table: values it would otherwise compute again,
// from the same inputs by the same operations, for every receptor and
// sector.  Made once after the deck has been read and read-only afterwards
// (the model takes it const); a table not prepared has the model compute
// the values itself, with the same result.
struct PointTab {
  bool ready = false;             // every entry below is filled
  Mat<float, MAXPS, 6> PF;        // wind-profile factor (0.1 HS)**UE(I), (stack, class)
  Mat<float, MAXPS, 6> XV;        // virtual distance of a low stack (m), 0 for none
  Cube<Rise, MAXPS, 6, 6> RS;     // (stack, stability class, wind-speed class)
  Vec<long double, MAXPS> BFX3;   // BFX**0.333333, extended as in the gradual rise
  Vec<SectorWeights, MAXSEC> SW;  // (sector)
};

// What the point model reads of a run's prepared tables: its own table and
// the way its formulas are evaluated (the engine's Tables hands it over).
struct PointTables {
  const PointTab& PT;                  // the stacks' plume terms
  Evaluation EVAL = Evaluation::FAST;  // how the stored floats are evaluated
  EvalCounts* COUNTS = nullptr;        // where to count, or nowhere
};

// Nothing prepared: the model computes every value itself, in extended
// precision throughout.
PointTables no_point_tables();

// A range of stacks, first to last (1-based, both included); by default
// every stack of the deck.
struct Stacks {
  int32_t first = 1;
  int32_t last = MAXPS;
};

// Adds the point-source contribution of sector W.IDIR to R.CONP, R.STABP and
// R.ROSEP: of every stack, or of the stacks S alone (the engine so computes
// each stack's share; the shares of all stacks add up to the whole within
// the rounding of the sums, and the whole range gives the same bits as no
// range at all).  W.DECAY is its working storage.
void POINT(const Deck& D, const PointTables& T, Receptor& R, Scratch& W, Stacks S = {});
inline void POINT(const Deck& D, Receptor& R, Scratch& W) { POINT(D, no_point_tables(), R, W); }

// Fills the point-source reuse table from the deck (once, after the deck
// has been read): what POINT would otherwise compute again for every
// receptor and sector.  One thread; the engine prepares the stacks side by
// side with prepare_stack, the sectors with prepare_point_sectors, and marks
// the table ready itself.
void prepare_point_table(const Deck& D, PointTab& T);
// The entries of every sector (SW): what is the same for all stacks.
void prepare_point_sectors(const Deck& D, PointTab& T);
// The entries of stack J alone.
void prepare_stack(const Deck& D, PointTab& T, int32_t J, Evaluation ev = Evaluation::EXTENDED,
                   EvalCounts* counts = nullptr);

// The share of stack J's frequency whose plume ends above the mixing lid
// and so adds nothing anywhere: the joint frequencies of the stability,
// wind-speed and sector classes in which the final effective height (the
// rise and downwash POINT uses) passes the lid of a neutral or unstable
// curve, over the joint frequencies of all classes; 0 when the deck has
// no frequency at all.  With gradual rise on (NGRAD > 0) a plume short of
// its final rise may still be under the lid near the stack: the share is
// of the final height.  J is 1..NPS.
float above_lid_share(const Deck& D, int32_t J);

// What the final rise of one plume depends on: the stack's exit terms, the
// air, the wind at stack height and the dispersion curve.
struct RiseInputs {
  float VS = 0;    // exit speed (m/s)
  float TS = 0;    // gas temperature (K)
  float DS = 0;    // stack diameter (m)
  float BFX = 0;   // buoyancy flux (m**4/s**3)
  float TOA = 0;   // air temperature (K)
  float US = 0;    // wind speed at stack height (m/s)
  int32_t KP = 0;  // dispersion curve 1..7
};

// Final plume rise DH (m) and distance to final rise XF (m).
// The powers are evaluated as `ev` says (counted in `t`); the results are
// the same either way.
void PLRISE(const RiseInputs& in, float& XF, float& DH, Evaluation ev = Evaluation::EXTENDED,
            Tally* t = nullptr);

// Stack-tip downwash (NSTDW > 0, lowers HH) or jet reduction (NSTDW < 0,
// scales DH).
void STDW(int32_t NSTDW, float VS, float DS, float FRS, float US, float& HH, float& DH);

}  // namespace zeb
