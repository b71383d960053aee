// The export's place on the Earth and its geodata outputs, on GDAL and PROJ
// (only zeb2-export links them, never zeb2):
//
//   Place         the coordinate reference system of the deck's map units
//                 (--crs), the factor from map units to the CRS's own unit
//                 and longitude and latitude on WGS 84;
//   GeoPackage    receptors, stacks, area sources, the region, roses and the
//                 run, in the CRS (--gpkg);
//   grid          a regular grid of receptors at cell centres (--grid,
//                 --extent) as a CSV table, a GeoTIFF and a CF NetCDF file;
//   contours      lines and filled bands of each pollutant's total from the
//                 grid (--contours), in the GeoPackage and the KMZ;
//   KMZ           Google Earth: receptors, stacks, contour bands, a legend.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "export/export.h"

namespace zeb::exports {

// The shortest decimal that reads back as the same double: the record
// layer's.
using rec::shortest_double;
// The double nearest to the shortest decimal of a float: 357.35 rather
// than 357.350006103515625.
double decimal(float v);

// The coordinate reference system of the deck's map units.  A map unit is
// CV metres; a CRS whose unit is linear gets map coordinates times
// CV / (metres per CRS unit): times CV for a CRS in metres.  Without a CRS
// the coordinates are metres on an undefined Cartesian plane.
class Place {
 public:
  Place();
  ~Place();
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;

  // The CRS as PROJ takes it (EPSG:n, WKT or a PROJ string); false with
  // `problem` set when it is none.
  bool parse(const std::string& text, std::string& problem);
  // The factor from map units, once CV is known; false with `problem`
  // naming both when the CRS's unit does not fit CV metres.
  bool fit(float CV, std::string& problem);

  bool defined() const { return defined_; }
  // CRS units per map unit (metres per map unit without a CRS).
  double scale() const { return scale_; }
  // Metres per unit of the CRS's coordinates (1 without a CRS).
  double unit_metres() const { return defined_ ? unit_metres_ : 1.0; }
  // The CRS as WKT (WKT2), empty without one.
  const std::string& wkt() const { return wkt_; }
  // The EPSG code of the CRS, 0 when it has none.
  int epsg() const { return epsg_; }
  // A map position in the CRS's own unit: the decimal the float is written
  // as (357.35 for the float nearest 357.35, as the deck's card says)
  // times the scale.
  double X(float x) const { return decimal(x) * scale_; }
  double Y(float y) const { return decimal(y) * scale_; }
  // Longitude and latitude (degrees, WGS 84) of a map position; false
  // where PROJ finds none.
  bool lonlat(float x, float y, double& lon, double& lat) const;
  // Whether longitude and latitude can be had (a projected or geographic CRS).
  bool has_lonlat() const { return to_wgs84_ != nullptr; }
  // The GDAL spatial reference (OGRSpatialReference*), null without a CRS.
  void* srs() const { return srs_; }

 private:
  bool defined_ = false;
  double scale_ = 1;
  std::string text_, wkt_, unit_;
  int epsg_ = 0;
  bool linear_ = false;
  double unit_metres_ = 1;
  void* srs_ = nullptr;       // OGRSpatialReference
  void* ctx_ = nullptr;       // PJ_CONTEXT
  void* to_wgs84_ = nullptr;  // PJ
};

// ---------------------------------------------------------------------------
// Things of the deck drawn on maps.

// A stack as stored by the deck reader, in map units, with the record's
// values (the emissions recovered from the stored terms) and its derived
// terms.
struct Stack {
  int number = 0;
  float x = 0, y = 0, height = 0, diameter = 0, velocity = 0, temperature = 0;  // K
  float q1 = 0, q2 = 0;                                                         // g/s
  float FRS = 0, BFX = 0, PRC = 0, QPG1 = 0, QPG2 = 0, QPM1 = 0, QPM2 = 0;
};
std::vector<Stack> stacks_of(const Deck& D);

// An occupied basic square of the emission grid, in map units: its corners,
// its emission rates (g/s over the square) and flux densities
// (g/s per square metre), and its emission height.
struct Square {
  int column = 0, row = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  float q1 = 0, q2 = 0, flux1 = 0, flux2 = 0, height = 0;
};
std::vector<Square> squares_of(const Deck& D);

// The GeoJSON run member's keys for the maps: stacks, area squares, the
// central wind speeds, the joint frequency function and the CRS.
void geojson_run_extras(const Deck& D, const Place& P, std::string& out);

}  // namespace zeb::exports
