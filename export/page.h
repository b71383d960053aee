// The report page: one self-contained HTML file with the run on a web map
// (Leaflet inside it), and the statistics of the run against the
// observations beside it.
//
//   Results        every receptor's values per pollutant column, with what
//                  was observed there: the one place the statistics and the
//                  page take their numbers from;
//   statistics     the agreement of the modelled with the observed values,
//                  per pollutant and per compared value (total, calibrated);
//   exceedance     per limit, the grid cells and receptors above it;
//   the page       write_page, after the run (and its grid).
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "export/grid.h"

namespace zeb::exports {

// ---------------------------------------------------------------------------
// Results.

// One pollutant column at one receptor.  `observed` is NaN where nothing was
// measured.
struct ColumnValue {
  float area = 0, point = 0, total = 0, calibrated = 0;
  double observed = NAN;
};

// One receptor: its number in the deck, its place in map units, its detail
// flag and a value per column (the columns of Results).
struct ReceptorResult {
  int64_t n = 0;
  float x = 0, y = 0;
  int32_t kflag = 0;
  std::vector<ColumnValue> values;
  // With the run's contributions on: per column its three largest stack
  // shares (stack number in deck order, value), largest first.
  std::vector<std::vector<std::pair<int32_t, float>>> top;
};

// The receptors of a run and the names of their columns: the deck's two
// pollutants (pollutant_name), in that order.  A further column (a
// pollutant derived from the deck's) is one more name and one more value
// per receptor.
struct Results {
  std::vector<std::string> columns;
  std::vector<ReceptorResult> receptors;
};

// The deck's own observations of a receptor record: its two integers, 0 for
// a receptor where nothing was measured.
std::array<double, 2> deck_observed(const Slot& S);

// A receptor table as csv_header and csv_row write it, read back into
// Results (each real the float it was written from, the observed values as
// the deck's: 0 for not measured, detail flags 0); false with `problem` set
// for a text that is no such table.
// With `observed_file` the observed values are a file's (--observed): an
// empty cell not measured, every number (0 too) measured.  The columns
// NO2_total and NO2_calibrated (--no2) give a third column, NO2, with
// NO2_observed where the table has it.
bool results_from_csv(std::string_view text, Results& R, std::string& problem,
                      bool observed_file = false);

// A receptor of the run as Results keeps it, with the deck's observations;
// with Additions (observed.h) as the receptor table gives it: the totals
// with their backgrounds, the observed values of a file of observations
// and, with NO2, a third column (NO2_total, NO2_calibrated; its area and
// point the ambient ratio times NOx's).
ReceptorResult result_of(const Deck& D, int64_t n, const Slot& S,
                         const struct Additions* A = nullptr);

// Collects every computed receptor into `results` (its columns set at the
// start: NO2 after the deck's two with --no2).
class ResultsCollector final : public Reporter {
 public:
  explicit ResultsCollector(Results& results, const struct Additions* A = nullptr)
      : results_(results), A_(A) {}
  void begin(const Deck& D) override;
  void computed(const Deck& D, const Slot& S) override {
    results_.receptors.push_back(result_of(D, ++n_, S, A_));
  }

 private:
  Results& results_;
  const struct Additions* A_;
  int64_t n_ = 0;  // receptors handed over so far
};

// ---------------------------------------------------------------------------
// Statistics.

// The agreement of n pairs of a modelled value M and an observation O (Ō
// the mean observation).  A statistic that cannot be computed is empty.
struct Statistics {
  std::string pollutant;
  std::string values;  // "total" or "calibrated"
  int64_t n = 0;
  std::optional<double> FAC2;  // fraction of pairs with 0.5 <= M/O <= 2
  std::optional<double> MB;    // mean(M - O)
  std::optional<double> MGE;   // mean |M - O|
  std::optional<double> NMB;   // sum(M - O) / sum O
  std::optional<double> NMGE;  // sum |M - O| / sum O
  std::optional<double> RMSE;  // sqrt(mean (M - O)^2)
  std::optional<double> r;     // Pearson's correlation
  std::optional<double> COE;   // 1 - sum |M - O| / sum |O - Ō|
  std::optional<double> IOA;   // the refined index of agreement
};

// The statistics of the pairs (M[i], O[i]), summed in their order.
Statistics statistics_of(const std::vector<double>& M, const std::vector<double>& O);

// Over the receptors with an observation: per column, of the totals and of
// the calibrated values (the values as the receptor CSV writes them).
std::vector<Statistics> evaluate(const Results& R);

// The statistics table: header `pollutant,values,n,FAC2,MB,MGE,NMB,NMGE,
// RMSE,r,COE,IOA`, one row per entry, an empty cell for an empty statistic.
void statistics_csv(const std::vector<Statistics>& S, std::string& out);

// ---------------------------------------------------------------------------
// Limits.

// A limit value of --limit NAME=VALUE: a column's name and the level in
// ug/m3.
struct Limit {
  std::string name;
  double value = 0;
};
// The text NAME=VALUE; false with `problem` set when it is none.
bool parse_limit(std::string_view text, Limit& L, std::string& problem);
// The column of each limit; false with `problem` naming the first whose
// name is none of the columns.
bool limit_columns(const Results& R, const std::vector<Limit>& limits, std::vector<int>& column,
                   std::string& problem);

// What is above a limit: the grid's cells (with a grid), their area and the
// receptors whose total is above it.
struct Exceedance {
  int column = 0;
  double limit = 0;
  std::optional<int64_t> cells_above;  // without a grid: none
  std::optional<double> area_km2;      // cells_above times the cell's area
  std::vector<int64_t> receptors_above;
};
// `raster` and `G` may be null (no grid).  A cell or receptor is above the
// limit when its total is greater than the limit.
Exceedance exceedance_of(const Results& R, int column, double limit, const GridRaster* raster,
                         const GridSpec* G);

// ---------------------------------------------------------------------------
// The page.

// A scenario of a sweep: its name and its receptors (those of the page's
// run, in the same order).
struct Scenario {
  std::string name;
  Results results;
};

struct PageSettings {
  std::string tiles;              // a tile URL template, empty for none
  std::string tiles_attribution;  // shown with the tiles
  std::vector<double> contours;   // fixed levels (ug/m3), else round levels of the grid
  std::vector<Limit> limits;
  std::vector<std::string> options;  // the run's options as the user gave them
  std::string deck_sha256;           // of the deck's bytes, in hexadecimal
  // A sweep's scenarios, each coloured by its totals and by its difference
  // from the one named "base", with its statistics; empty for a single run.
  std::vector<Scenario> scenarios;
};

// Round contour levels over [lo, hi]: steps of 1, 2, 2.5 or 5 times a power
// of ten, or a 1-2-5 series where the values span more than a factor of 20.
std::vector<double> round_levels(double lo, double hi);

// The SHA-256 of `bytes`, 64 hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// The page of a computed run into `file`, complete for its rename: the
// receptors of `R`, the deck's sources, with a grid (`raster` and `G` both
// given) the contours and the limits' cells.  Runs the receptor of each
// column's highest total again with the stacks' shares on, for the share of
// every stack there.  Needs a Place with longitude and latitude.
void write_page(engine::Run& run, const Place& P, const Results& R, const GridRaster* raster,
                const GridSpec* G, const PageSettings& S, OutFile& file);

}  // namespace zeb::exports
