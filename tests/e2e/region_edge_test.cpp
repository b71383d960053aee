// Receptors on the edges and corners of the area-source region, and one and
// two single-precision steps beside them.  A receptor a hair outside the
// east edge sees the corners span just over 180 degrees however often they
// are turned; it counts as on the edge, so its area sources are not lost.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

#include "tests/e2e/deck_builder.h"

namespace zeb::test {
namespace {

// The region covers x and y from 0 to 6 (36 area sources of one square);
// 16 sectors, every class pair equally likely, DELR 250 m.
DeckBuilder edge_deck() {
  DeckBuilder d;
  d.nprint = -1;
  d.delr = 250;
  d.rat = 1;
  d.cv = 1000;
  d.uniform_freq();
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 6; ++j) d.sources.push_back({double(i), double(j), 1000, 10, 5, 10});
  d.receptor_format = "(2E20.9,3I5)";
  return d;
}

// A coordinate n single-precision steps from v, away from the region by
// outward = +1 or -1.  On an edge at 0 the step is the one of the grid
// position (0.5 in grid units), as a step of 0 itself vanishes there.
float stepped(float v, int n, int outward) {
  if (outward == 0 || n == 0) return v;
  const int dir = n * outward;
  if (v == 0) return static_cast<float>(dir * std::ldexp(1.0, -25));
  for (int k = 0; k < std::abs(n); ++k) v = std::nextafter(v, dir > 0 ? INFINITY : -INFINITY);
  return v;
}

struct Place {
  const char* name;
  float x, y;
  int out_x, out_y;  // the outward direction of the edge or corner
};
constexpr Place kPlaces[] = {{"W", 0, 3, -1, 0},  {"E", 6, 3, 1, 0},  {"S", 3, 0, 0, -1},
                             {"N", 3, 6, 0, 1},   {"E5", 6, 5, 1, 0}, {"SW", 0, 0, -1, -1},
                             {"SE", 6, 0, 1, -1}, {"NE", 6, 6, 1, 1}, {"NW", 0, 6, -1, 1}};
constexpr int kSteps[] = {-1, 0, 1, 2};  // one step inside, on it, one and two outside

// The punch records of the program before the corners' turns were bounded;
// the two receptors one step east of the east edge are the ones it lost.
const char* const kBefore[] = {
    "       0.00      3.00    1I  89  45   0   0  89  45  89  45   0   0",  // W -1
    "       0.00      3.00    1I  89  45   0   0  89  45  89  45   0   0",  // W +0
    "       0.00      3.00    1I  89  45   0   0  89  45  89  45   0   0",  // W +1
    "       0.00      3.00    1I  89  45   0   0  89  45  89  45   0   0",  // W +2
    "       6.00      3.00    1I  89  45   0   0  89  45  89  45   0   0",  // E -1
    "       6.00      3.00    1I  89  45   0   0  89  45  89  45   0   0",  // E +0
    "       6.00      3.00    1I  11   6   0   0  11   6  11   6   0   0",  // E +1
    "       6.00      3.00    1I  51  26   0   0  51  26  51  26   0   0",  // E +2
    "       3.00      0.00    1I  89  45   0   0  89  45  89  45   0   0",  // S -1
    "       3.00      0.00    1I  89  45   0   0  89  45  89  45   0   0",  // S +0
    "       3.00      0.00    1I  89  45   0   0  89  45  89  45   0   0",  // S +1
    "       3.00      0.00    1I  89  45   0   0  89  45  89  45   0   0",  // S +2
    "       3.00      6.00    1I  89  45   0   0  89  45  89  45   0   0",  // N -1
    "       3.00      6.00    1I  89  45   0   0  89  45  89  45   0   0",  // N +0
    "       3.00      6.00    1I  89  45   0   0  89  45  89  45   0   0",  // N +1
    "       3.00      6.00    1I  89  45   0   0  89  45  89  45   0   0",  // N +2
    "       6.00      5.00    1I  82  41   0   0  82  41  82  41   0   0",  // Ee -1
    "       6.00      5.00    1I  82  41   0   0  82  41  82  41   0   0",  // Ee +0
    "       6.00      5.00    1I  10   5   0   0  10   5  10   5   0   0",  // Ee +1
    "       6.00      5.00    1I  82  41   0   0  82  41  82  41   0   0",  // Ee +2
    "       0.00      0.00    1I  60  30   0   0  60  30  60  30   0   0",  // SW -1
    "       0.00      0.00    1I  60  30   0   0  60  30  60  30   0   0",  // SW +0
    "       0.00      0.00    1I  60  30   0   0  60  30  60  30   0   0",  // SW +1
    "       0.00      0.00    1I  60  30   0   0  60  30  60  30   0   0",  // SW +2
    "       6.00      0.00    1I  60  30   0   0  60  30  60  30   0   0",  // SE -1
    "       6.00      0.00    1I  60  30   0   0  60  30  60  30   0   0",  // SE +0
    "       6.00      0.00    1I  60  30   0   0  60  30  60  30   0   0",  // SE +1
    "       6.00      0.00    1I  60  30   0   0  60  30  60  30   0   0",  // SE +2
    "       6.00      6.00    1I  60  30   0   0  60  30  60  30   0   0",  // NE -1
    "       6.00      6.00    1I  60  30   0   0  60  30  60  30   0   0",  // NE +0
    "       6.00      6.00    1I  60  30   0   0  60  30  60  30   0   0",  // NE +1
    "       6.00      6.00    1I  60  30   0   0  60  30  60  30   0   0",  // NE +2
    "       0.00      6.00    1I  60  30   0   0  60  30  60  30   0   0",  // NW -1
    "       0.00      6.00    1I  60  30   0   0  60  30  60  30   0   0",  // NW +0
    "       0.00      6.00    1I  60  30   0   0  60  30  60  30   0   0",  // NW +1
    "       0.00      6.00    1I  60  30   0   0  60  30  60  30   0   0",  // NW +2
};

std::vector<int> integers(const std::string& record) {
  std::istringstream in(record.substr(record.find('I') + 1));
  std::vector<int> v;
  for (int k; in >> k;) v.push_back(k);
  return v;
}

TEST(RegionEdge, OneStepOutsideKeepsItsAreaSources) {
  DeckBuilder d = edge_deck();
  std::string deck = d.text_deck();
  for (const Place& p : kPlaces)
    for (int n : kSteps) {
      char line[96];
      snprintf(line, sizeof line, "%20.9E%20.9E%5d%5d%5d\r\n", stepped(p.x, n, p.out_x),
               stepped(p.y, n, p.out_y), 0, 0, 0);
      deck += line;
    }
  const std::string dir = fresh_dir("e2e-region-edge");
  RunResult r = run_zeb2(deck, dir, {{"FORT8", dir + "/report"}, {"FORT7", dir + "/punch"}});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> punch = records_of(read_file(dir + "/punch"));
  constexpr size_t kSet = std::size(kSteps);
  ASSERT_EQ(punch.size(), std::size(kPlaces) * kSet);

  for (size_t i = 0; i < std::size(kPlaces); ++i) {
    const Place& p = kPlaces[i];
    const std::string* rec = &punch[i * kSet];  // steps -1, 0, 1, 2
    const bool lost_before = p.out_x == 1 && p.out_y == 0;
    for (size_t s = 0; s < kSet; ++s) {
      if (lost_before && kSteps[s] == 1) continue;
      EXPECT_EQ(rec[s], kBefore[i * kSet + s]) << p.name << " step " << kSteps[s];
    }
    // One step out: each area value between (or equal to) those on the edge
    // and two steps out.
    const auto edge = integers(rec[1]), one = integers(rec[2]), two = integers(rec[3]);
    for (int c = 0; c < 2; ++c) {
      EXPECT_GE(one[c], std::min(edge[c], two[c])) << p.name << " pollutant " << c + 1;
      EXPECT_LE(one[c], std::max(edge[c], two[c])) << p.name << " pollutant " << c + 1;
    }
  }
}

}  // namespace
}  // namespace zeb::test
