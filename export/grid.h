// A regular grid of receptors: cells DX metres wide over an extent in map
// units, each computed as a table receptor record at its centre would be
// (observed values 0), row 0 the northern edge as in a raster.
#pragma once

#include <span>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "export/geo.h"
#include "export/observed.h"

namespace zeb::exports {

struct GridSpec {
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the extent asked for (map units)
  double dx = 0;                          // cell width (metres)
  long double step = 0;                   // cell width (map units): dx / CV
  int32_t columns = 0, rows = 0;          // enough cells to cover the extent
  // The centre of a cell, in map units, as a receptor record holds it.
  float x(int32_t column) const;
  float y(int32_t row) const;
  int64_t cells() const { return static_cast<int64_t>(columns) * rows; }
};

// The grid of cell width `dx` (metres) over `extent` (X0, Y0, X1, Y1 in map
// units; null for the 50 x 50 emission grid); false with `problem` set when
// it has no cell or too many.
bool grid_spec(const Deck& D, double dx, const double* extent, GridSpec& G, std::string& problem);

// The one place where receptors are handed to the engine: computes the
// receptor records `cells` (as read from a receptor record) on the run and
// hands each to `out` in their order.
void compute_receptors(engine::Run& run, std::span<const engine::ReceptorIn> cells, Reporter& out);

// The grid's values: one band per pollutant and source type (pollutant 1
// area, point, total, calibrated, then pollutant 2), then NO2_total and
// NO2_calibrated with --no2, then with the stacks' shares one band per
// pollutant and stack (NAME_stack_J, up to 50 stacks) and per pollutant
// and group (NAME_group_GROUP); rows from the north.
struct GridRaster {
  int32_t columns = 0, rows = 0;
  std::vector<std::string> names;  // band names: SO2_area, ...
  std::vector<std::string> long_names;
  std::vector<std::vector<float>> bands;
  // The backgrounds added to the totals (NAME_background and its value),
  // for the CSV's columns and the rasters' metadata; the ambient ratio of
  // the NO2 bands (0 without them).
  std::vector<std::pair<std::string, float>> backgrounds;
  float no2_ratio = 0;
  // The share bands: for band b (from share_first), the pollutant (1 or
  // 2) and the stack (from 1) or group (-1 - its index).
  size_t share_first = 0;
  struct Share {
    int pollutant = 0;
    int source = 0;
  };
  std::vector<Share> shares;
  // Stacks whose bands were left out (more than 50 of them).
  bool stacks_left_out = false;
  // The band of a column's total: the deck's pollutants 0 and 1, then NO2
  // (2) where the grid has it; -1 for none.
  int total_band(size_t column) const {
    if (column < 2) return static_cast<int>(column) * 4 + 2;
    if (column == 2 && share_first > 8 && names[8] == "NO2_total") return 8;
    return -1;
  }
  float at(int band, int32_t row, int32_t column) const {
    return bands[static_cast<size_t>(band)]
                [static_cast<size_t>(row) * static_cast<size_t>(columns) +
                 static_cast<size_t>(column)];
  }
};

// The raster of the grid: its size, band names and backgrounds, every
// value 0.  With Additions the totals carry their backgrounds and the NO2
// bands follow; with `contributions` the share bands of the stacks and of
// `groups`.
void grid_raster(const Deck& D, const GridSpec& G, GridRaster& R, const Additions* A = nullptr,
                 const Groups* groups = nullptr, bool contributions = false);
// The same layout without the values: the band names, long names,
// backgrounds and shares of the grid's raster (its size and bands left as
// they are).
void grid_bands(const Deck& D, GridRaster& R, const Additions* A = nullptr,
                const Groups* groups = nullptr, bool contributions = false);

// Computes every cell in batches of rows into the raster made by
// grid_raster (with the same Additions and groups).  A progress line on
// standard error when `progress`.
void compute_grid(engine::Run& run, const GridSpec& G, bool progress, GridRaster& R,
                  const Additions* A = nullptr, const Groups* groups = nullptr);

// A block of a grid computed apart from the others (zeb2-grid's workers):
// `cells` (receptor records at the cells' centres, observed values 0) into
// R, laid out as grid_raster lays out the grid (the same Additions and
// groups, the shares where the run has its contributions on) with one row
// of cells.size() columns.  Each cell's values are those compute_grid
// gives it in the whole grid.
void compute_block(engine::Run& run, std::span<const engine::ReceptorIn> cells, GridRaster& R,
                   const Additions* A = nullptr, const Groups* groups = nullptr);

// The grid CSV from the raster's values (x and y the cells' centres, as
// the receptors computed held them; the bands before the shares, then the
// backgrounds), complete for its rename.
void write_grid_csv(const GridRaster& R, const GridSpec& G, OutFile& csv);

// The three above in turn, on one machine.
void compute_grid(engine::Run& run, const GridSpec& G, OutFile& csv, bool progress, GridRaster& R,
                  const Additions* A = nullptr, const Groups* groups = nullptr);

// Stacks beyond which the grid has share bands of the groups only.
constexpr int32_t GRID_STACK_BANDS = 50;

// What a grid CSV holds, as its first and last rows say: "88 x 64 cells,
// centres (x, y) to (x, y)"; empty when the file is no grid CSV.
std::string grid_csv_description(const std::string& path);
// The same for the grid about to be computed.
std::string grid_description(const GridSpec& G);

// The raster files, complete for their rename.
void write_geotiff(const GridRaster& R, const GridSpec& G, const Place& P, OutFile& file);
void write_netcdf(const Deck& D, const GridRaster& R, const GridSpec& G, const Place& P,
                  OutFile& file);

}  // namespace zeb::exports
