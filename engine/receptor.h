// The receptor loop's own steps: a receptor as read, placed on the grid,
// computed sector by sector by the area and point models, each stack's
// share of it, and its totals.  The prepared tables of a run are kept here
// too: each model's own table and the way the formulas are evaluated.
#pragma once

#include <cstdint>
#include <vector>

#include "area/area.h"
#include "deck/params.h"
#include "model/model.h"
#include "point/point.h"

namespace zeb {

// The prepared tables of a run and the way its formulas are evaluated:
// made once after the deck is read, passed const to the models (each model
// is handed its own table).
struct Tables {
  PointTab PT;                         // the stacks' plume terms
  AreaTab AT;                          // area sigma-z by arc index, ray directions
  Evaluation EVAL = Evaluation::FAST;  // how the stored floats are evaluated
  EvalCounts* COUNTS = nullptr;        // where to count, or nowhere
  operator AreaTables() const { return {AT, EVAL, COUNTS}; }
  operator PointTables() const { return {PT, EVAL, COUNTS}; }
};

// Tables with nothing prepared: the models compute every value themselves,
// in extended precision throughout.
const Tables& no_tables();

// One receptor as read: position, observed values and detail flag.
struct Rcpt {
  float XREC = 0, YREC = 0;  // position in map units
  int32_t KFLAG = 0;         // 1 or more: a detail page and its records
};

// One receptor of the loop: the record as read and the receptor computed.
struct Slot {
  Rcpt C;
  int32_t OBS1 = 0, OBS2 = 0;  // observed values, IBUF(9) and IBUF(10)
  Receptor R;                  // the models' results (and their scratch)
  // With a run's contributions on: SHARE[J - 1](p) is stack J's share of
  // R.CONP(p), the point model over that stack alone, sectors in their
  // order.  Empty otherwise.
  std::vector<Vec<float, 2>> SHARE;
};

// Places a receptor as read on the grid: XR, YR in grid units.
void PLACE(const Deck& D, const Rcpt& C, Receptor& R);

// The direction loop of one receptor: every sector, area then point model.
void DIRECT(const Deck& D, const Tables& T, Receptor& R);

// Clears the accumulators, places the receptor and runs every sector.
void RECEPT(const Deck& D, const Tables& T, Slot& S);

// Each stack's share of the point-source concentration of a receptor
// placed by RECEPT, into S.SHARE (one entry per stack): the point model
// over that stack alone, sector by sector in their order.
void STACK_SHARES(const Deck& D, const Tables& T, Slot& S);

// Totals and calibrated values of a computed receptor, per pollutant:
// CT = CONP + CONA, CC = CT*CALB + CALA.
void TOTALS(const Deck& D, const Receptor& R, Vec<float, 2>& CT, Vec<float, 2>& CC);

}  // namespace zeb
