// The geometry behind the traps of a deck (values the program takes without
// a word that are most likely mistakes), worked out as the models work it
// out, on a deck as read.
#pragma once

#include <optional>

#include "deck/params.h"

namespace zeb::traps {

// The area source of this record lies on the emission grid (else the deck
// reader leaves it out with a NOTE).  TXX is card 7's.
bool area_source_on_grid(const Deck& D, float TXX, float X, float Y, float W);

// The emission grid's extent in map units: XG to XG + 50 RAT, YG to YG + 50 RAT.
struct GridExtent {
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
};
GridExtent grid_extent(const Deck& D);
// The stack at (X, Y) lies within the emission grid, edges included.
bool stack_on_grid(const Deck& D, float X, float Y);

// For a receptor at map position (XREC, YREC): where the area model runs
// out of arcs, the radius (km, as the report's warning gives it) beyond
// which the area sources are left out of its sum; nothing when it does not.
std::optional<float> arc_limit_km(const Deck& D, float XREC, float YREC);

}  // namespace zeb::traps
