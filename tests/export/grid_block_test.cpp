// A grid computed block by block (zeb2-grid's workers, each block on a run
// of its own) has every band the whole grid has, bit for bit: the totals
// with their backgrounds, the NO2 bands, the stacks' and the groups'
// shares, whatever the blocks.
#include <gtest/gtest.h>

#include <bit>
#include <memory>

#include "engine/engine.h"
#include "export/export.h"
#include "export/grid.h"
#include "export/observed.h"
#include "records/records.h"
#include "tests/export/export_fixture.h"

namespace zeb::test {
namespace {

using namespace zeb::exports;

// The deck read, checked and prepared on a runtime of its own, the cells
// carrying the stacks' shares.
struct Prepared {
  rec::Runtime io{rec::Policy::Throw};
  std::unique_ptr<engine::Run> run;
  explicit Prepared(const std::string& deck) {
    io.input(5, deck);
    io.keep_outputs_in_memory();
    run = std::make_unique<engine::Run>(io);
    EXPECT_TRUE(run->read_deck()) << io.output(6);
    run->prepare();
    run->contributions(true);
  }
};

TEST(GridBlocks, EveryBandIsTheWholeGridsWhateverTheBlocks) {
  const std::string deck = read_file(source_path("examples/city.deck"));
  Prepared whole_run(deck), block_run(deck);
  const Deck& D = whole_run.run->deck();
  std::string problem;
  Additions A;
  ASSERT_TRUE(parse_background("SO2=5", A, problem) && parse_background("NO2=2.5", A, problem) &&
              parse_no2("PART=0.6", A, problem) && bind(D, A, problem))
      << problem;
  // The groups file's bytes as the workers get them (a byte-order mark, CR LF).
  Groups groups;
  ASSERT_TRUE(read_groups_text("\xEF\xBB\xBFstack,group\r\n1,works\r\n2,works\r\n4,town\r\n",
                               "groups.csv", groups, problem))
      << problem;
  ASSERT_TRUE(check_groups(groups, D.NPS, problem)) << problem;
  const double extent[4] = {344, 5797, 366, 5813};
  GridSpec G;
  ASSERT_TRUE(grid_spec(D, 1000, extent, G, problem)) << problem;
  GridRaster whole;
  grid_raster(D, G, whole, &A, &groups, true);
  compute_grid(*whole_run.run, G, false, whole, &A, &groups);
  ASSERT_EQ(whole.share_first, 10u);  // the eight, then NO2_total and NO2_calibrated
  ASSERT_EQ(whole.names.size(), 10u + 2 * (D.NPS + 2));
  EXPECT_EQ(whole.names.back(), "PART_group_town");

  const int64_t cells = G.cells();
  for (const int64_t block : {int64_t{1}, int64_t{7}, int64_t{61}, cells}) {
    SCOPED_TRACE(block);
    int differ = 0;
    for (int64_t first = 0; first < cells; first += block) {
      std::vector<engine::ReceptorIn> in;
      for (int64_t k = first; k < std::min(cells, first + block); ++k)
        in.push_back({G.x(static_cast<int32_t>(k % G.columns)),
                      G.y(static_cast<int32_t>(k / G.columns)), 0, 0, 0});
      GridRaster R;
      compute_block(*block_run.run, in, R, &A, &groups);
      ASSERT_EQ(R.names, whole.names);
      ASSERT_EQ(R.rows, 1);
      ASSERT_EQ(R.columns, static_cast<int32_t>(in.size()));
      for (size_t b = 0; b < R.bands.size(); ++b)
        for (size_t i = 0; i < in.size(); ++i)
          differ += std::bit_cast<uint32_t>(R.bands[b][i]) !=
                    std::bit_cast<uint32_t>(whole.bands[b][static_cast<size_t>(first) + i]);
    }
    EXPECT_EQ(differ, 0);
  }
  // The shares are there, not zeros: a group is the sum of its stacks.
  float most = 0;
  for (float v : whole.bands[whole.names.size() - 2]) most = std::max(most, v);
  EXPECT_GT(most, 0);
}

}  // namespace
}  // namespace zeb::test
