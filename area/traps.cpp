// The traps' geometry: the deck reader's block of an area source, the grid's
// extent, and the area model's region and arcs for one receptor.
#include "area/traps.h"

#include <memory>

#include "area/area.h"
#include "deck/deck.h"

namespace zeb::traps {

using LD = long double;

bool area_source_on_grid(const Deck& D, float TXX, float X, float Y, float W) {
  return on_grid(area_block(D, TXX, X, Y, W));
}

GridExtent grid_extent(const Deck& D) {
  GridExtent e;
  e.x0 = D.XG;
  e.y0 = D.YG;
  e.x1 = static_cast<float>(static_cast<LD>(D.XG) + static_cast<LD>(MAXGRD) * D.RAT);
  e.y1 = static_cast<float>(static_cast<LD>(D.YG) + static_cast<LD>(MAXGRD) * D.RAT);
  return e;
}

bool stack_on_grid(const Deck& D, float X, float Y) {
  const LD x0 = D.XG, y0 = D.YG;
  const LD x1 = x0 + static_cast<LD>(MAXGRD) * D.RAT;
  const LD y1 = y0 + static_cast<LD>(MAXGRD) * D.RAT;
  return x0 <= X && X <= x1 && y0 <= Y && Y <= y1;
}

std::optional<float> arc_limit_km(const Deck& D, float XREC, float YREC) {
  if (D.NAS <= 0) return std::nullopt;
  constexpr float HALF = 0.5f;
  Receptor R;
  // The receptor placed on the grid as the receptor loop places it.
  R.XR = static_cast<float>((static_cast<LD>(XREC) - D.XG) / D.RAT + HALF);
  R.YR = static_cast<float>((static_cast<LD>(YREC) - D.YG) / D.RAT + HALF);
  auto W = std::make_unique<Scratch>();
  // The first arc does not depend on the sector: the first sector that sees
  // the region builds the arcs every such sector builds.
  for (int32_t IDIR = 1; IDIR <= D.N1636; ++IDIR) {
    W->IDIR = IDIR;
    if (!sees_region(D, R, *W)) continue;
    W->IARC1 = W->MINARC;
    CALQ(D, R, *W);
    if (R.IWARN == 1) return R.WARNKM;
    return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace zeb::traps
