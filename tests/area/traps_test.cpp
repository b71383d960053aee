// The traps' geometry: whether a source lies on the emission grid, and the
// radius where a receptor's area sum runs out of arcs, as the area model
// itself finds it (CALQ over the sector that first sees the region).
#include <gtest/gtest.h>

#include "area/area.h"
#include "area/traps.h"
#include "tests/area/fixture.h"

namespace zeb::test {
namespace {

TEST(Traps, SourcesOnTheGridAndOffIt) {
  auto D = make_deck(16, 4.0f, 100.0f);  // squares of 1000 m, one map unit a metre
  D->XG = 0;
  D->YG = 0;
  const float TXX = 1000.0f;
  const struct {
    float x, y, w;
    bool on;
  } areas[] = {
      {0, 0, 1000, true},           // the first square
      {49000, 49000, 1000, true},   // the last one
      {49500, 0, 1000, false},      // its centre in column 51
      {-600, 0, 1000, false},       // west of the grid
      {10000, 10000, 5000, true},   // a block of 5 x 5 squares
      {47000, 10000, 5000, false},  // a block that runs past column 50
  };
  for (const auto& a : areas)
    EXPECT_EQ(traps::area_source_on_grid(*D, TXX, a.x, a.y, a.w), a.on) << a.x << " " << a.y;
  const traps::GridExtent e = traps::grid_extent(*D);
  EXPECT_EQ(e.x0, 0.0f);
  EXPECT_EQ(e.x1, 50000.0f);
  EXPECT_TRUE(traps::stack_on_grid(*D, 50000.0f, 0.0f));  // the edge is on the grid
  EXPECT_FALSE(traps::stack_on_grid(*D, 50000.004f, 0.0f));
  EXPECT_FALSE(traps::stack_on_grid(*D, 100.0f, -0.001f));
}

TEST(Traps, ArcLimitIsWhereTheAreaModelRunsOut) {
  // Fine arcs over a 20 x 20 region: a receptor at its corner needs more
  // than 99 of them; with coarse arcs it does not.
  for (float DELR : {10.0f, 1000.0f}) {
    auto D = make_deck(16, 4.0f, DELR);
    set_bounds(*D, 20, 20);
    D->NAS = 1;
    const std::optional<float> km = traps::arc_limit_km(*D, 0.0f, 0.0f);
    // The receptor loop's own answer: CALQ from the first arc of a sector
    // that sees the region.
    Receptor R;
    R.XR = 0.5f;
    R.YR = 0.5f;
    auto W = std::make_unique<Scratch>();
    bool warned = false;
    for (int32_t IDIR = 1; IDIR <= D->N1636 && !warned; ++IDIR) {
      W->IDIR = IDIR;
      if (!sees_region(*D, R, *W)) continue;
      W->IARC1 = W->MINARC;
      CALQ(*D, R, *W);
      warned = R.IWARN == 1;
    }
    EXPECT_EQ(km.has_value(), warned) << DELR;
    EXPECT_EQ(km.has_value(), DELR == 10.0f);
    if (km) {
      EXPECT_EQ(*km, R.WARNKM);
    }
  }
  // No area source: no arcs at all.
  auto D = make_deck(16, 4.0f, 10.0f);
  set_bounds(*D, 20, 20);
  EXPECT_FALSE(traps::arc_limit_km(*D, 0.0f, 0.0f).has_value());
}

}  // namespace
}  // namespace zeb::test
