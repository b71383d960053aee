// Area-source model: the arcs and rays laid over the emission grid for one
// receptor and sector, and the area contribution integrated along them.
#pragma once

#include "deck/params.h"
#include "model/model.h"

namespace zeb {

constexpr int NSZTAB = 4096;  // arc indices with a tabulated sigma-z

// The area model's reuse table: values it would otherwise compute again,
// from the same inputs by the same operations, for every receptor and
// sector.  Made once after the deck has been read and read-only afterwards
// (the model takes it const); a table not prepared has the model compute
// the values itself, with the same result.
struct AreaTab {
  // Sigma-z of stability class L at the radius of arc index K, valid for
  // the scheme, option, curve and virtual distance it was made with.
  Vec<bool, 6> ready;          // class L is tabulated
  Vec<int32_t, 6> KS, NB, KC;  // scheme, buoyancy option and curve it was made with
  Vec<float, 6> XVA;           // virtual distance (m) it was made with
  Vec<float, NSZTAB> RADIUS;   // radius (m) of arc index K
  Mat<float, NSZTAB, 6> SZ;    // sigma-z (m), (arc index, stability class)
  // Cosine and sine of every ray direction, extended as in the ray points.
  bool rays = false;                            // COSR and SINR are filled
  Mat<long double, MAXSEC, MAXSUB> COSR, SINR;  // (sector, ray)
  // What a ray point reads when all four of its samples fall on one square
  // (column, row): the samples of both pollutants and the height, as the
  // sampling works them out.
  bool squares = false;                      // SQ1, SQ2 and SQH are filled
  Mat<float, MAXGRD, MAXGRD> SQ1, SQ2, SQH;  // (column, row)
};

// What the area model reads of a run's prepared tables: its own table and
// the way its formulas are evaluated (the engine's Tables hands it over).
struct AreaTables {
  const AreaTab& AT;                   // area sigma-z by arc index, ray directions
  Evaluation EVAL = Evaluation::FAST;  // how the stored floats are evaluated
  EvalCounts* COUNTS = nullptr;        // where to count, or nowhere
  // Four arcs at a time where the processor has AVX2 and FMA, and the two
  // pollutants' sums side by side; false takes the one-at-a-time path
  // everywhere (the tests compare the two).
  bool WIDE = true;
};

// Nothing prepared: the model computes every value itself, in extended
// precision throughout.
AreaTables no_area_tables();

// Fills the area-source reuse table from the deck (once, after the deck has
// been read): the radius of every arc index and the ray directions of every
// sector; prepare_area_sigmaz adds sigma-z of a class at every one of those
// radii.
void prepare_area_radii(const Deck& D, AreaTab& T);
// The samples of every square read alone (called by prepare_area_radii).
void prepare_area_squares(const Deck& D, AreaTab& T);
// The sigma-z entries of stability class L, after prepare_area_radii (the
// classes can be prepared side by side).
void prepare_area_sigmaz(const Deck& D, AreaTab& T, int L, Evaluation ev = Evaluation::EXTENDED,
                         EvalCounts* counts = nullptr);
// The same in parts, side by side: the entries of arc indices first to last
// of class L alone (each entry as prepare_area_sigmaz makes it), then, once
// every part of the class is done, mark_area_sigmaz records what the class
// was made with and marks it ready.
void prepare_area_sigmaz_part(const Deck& D, AreaTab& T, int L, int32_t first, int32_t last,
                              Evaluation ev = Evaluation::EXTENDED, EvalCounts* counts = nullptr);
void mark_area_sigmaz(const Deck& D, AreaTab& T, int L);

// The one entry of the area model: adds the area sources' share of sector
// W.IDIR to R.CONA, R.STABA and R.ROSEA.  On the first sector it works out
// how the region lies as seen from the receptor (REGION); a sector that can
// carry area emissions to the receptor (SECTOR) gets its arcs from its first
// arc on (CALQ) and their integral (AREA).
void area_contribution(const Deck& D, const AreaTables& T, Receptor& R, Scratch& W);

// The steps of area_contribution, offered so that they can be tested one by one.

// The region geometry, once per receptor: sets W.G, W.MAXARC, W.RNEAR,
// W.ANGC, and W.MINARC = 1 for a receptor inside the region.
void REGION(const Deck& D, const Receptor& R, Scratch& W);
// Half the width of a sector (degrees).
float half_width(const Deck& D);
// Sector test and first arc of sector W.IDIR for a receptor outside the
// region: true when the sector can carry area emissions to the receptor, in
// which case W.MINARC is set.
bool SECTOR(const Deck& D, Scratch& W);
// REGION on the first sector, then: inside the region, or SECTOR.
bool sees_region(const Deck& D, const Receptor& R, Scratch& W);

// Radius (m) of arc index K: (K - 1) DELR; and the arc index whose radius
// lies nearest to RARC (m).
float arc_radius(const Deck& D, int32_t K);
int32_t nearest_arc_index(const Deck& D, float RARC);

// Builds W.NARC, W.RARC and W.QARC for sector W.IDIR of the receptor at
// (R.XR, R.YR), starting at arc W.IARC1 (which it advances) and going no
// farther than W.MAXARC requires.  At the arc limit (a 100th arc needed) it
// keeps 99 arcs with W.RARC(100) the radius of the first one left out, and,
// unless R.IWARN is already 1, sets R.IWARN = 1 and R.WARNKM to that radius
// in km.  It prints nothing: the reports print the warning after the
// receptor's sectors.
void CALQ(const Deck& D, const AreaTables& T, Receptor& R, Scratch& W);
inline void CALQ(const Deck& D, Receptor& R, Scratch& W) { CALQ(D, no_area_tables(), R, W); }

// Adds the area-source contribution of sector W.IDIR to R.CONA, R.STABA and
// R.ROSEA from the arcs CALQ has just built (W.DECAY is its working storage).
void AREA(const Deck& D, const AreaTables& T, Receptor& R, Scratch& W);
inline void AREA(const Deck& D, Receptor& R, Scratch& W) { AREA(D, no_area_tables(), R, W); }

}  // namespace zeb
