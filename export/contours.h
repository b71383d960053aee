// Contour lines and filled bands of each pollutant's total concentration
// on the grid (GDAL's contour generator), in the CRS's unit.
#pragma once

#include <gdal/ogr_geometry.h>

#include <memory>
#include <vector>

#include "export/grid.h"

namespace zeb::exports {

struct ContourLine {
  double level = 0;                   // ug/m3
  std::unique_ptr<OGRGeometry> geom;  // lines, in the CRS's unit
};
struct ContourBand {
  double lower = 0, upper = 0;        // ug/m3; the outer bands end at the grid's extremes
  std::unique_ptr<OGRGeometry> geom;  // polygons, in the CRS's unit
};
struct Contours {
  int pollutant = 1;
  std::string name;  // the pollutant's name
  std::vector<ContourLine> lines;
  std::vector<ContourBand> bands;
};

// For each pollutant, the lines at `levels` and the bands between them
// (below the first level, between each pair, above the last).
std::vector<Contours> contours_of(const Deck& D, const GridRaster& R, const GridSpec& G,
                                  const Place& P, const std::vector<double>& levels);

}  // namespace zeb::exports
