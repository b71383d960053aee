// Area-source model: the arcs and rays laid over the emission grid for one
// receptor and sector, and the area contribution integrated along them.
#pragma once

#include "deck/params.h"

namespace zeb {

// Fills the area-source reuse table from the deck (once, after the deck has
// been read): the radius of every arc index and the ray directions of every
// sector; prepare_area_sigmaz adds sigma-z of a class at every one of those
// radii.
void prepare_area_radii(const Deck& D, AreaTab& T);
// The sigma-z entries of stability class L, after prepare_area_radii (the
// classes can be prepared side by side).
void prepare_area_sigmaz(const Deck& D, AreaTab& T, int L,
                         Evaluation ev = Evaluation::EXTENDED, EvalCounts* counts = nullptr);

// Builds R.NARC, R.RARC and R.QARC for sector R.IDIR of the receptor at
// (R.XR, R.YR), starting at arc R.IARC1 (which it advances) and going no
// farther than R.MAXARC requires.  At the arc limit (a 100th arc needed) it
// keeps 99 arcs with R.RARC(100) the radius of the first one left out, and,
// unless R.IWARN is already 1, sets R.IWARN = 1 and R.WARNKM to that radius
// in km.  It prints nothing: the driver prints the warning after the
// receptor's sectors.
void CALQ(const Deck& D, const Tables& T, Receptor& R);
inline void CALQ(const Deck& D, Receptor& R) { CALQ(D, no_tables(), R); }

// Adds the area-source contribution of sector R.IDIR to R.CONA, R.STABA and
// R.ROSEA from the arcs CALQ has just built.
void AREA(const Deck& D, const Tables& T, Receptor& R);
inline void AREA(const Deck& D, Receptor& R) { AREA(D, no_tables(), R); }

}  // namespace zeb
