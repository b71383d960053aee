// The GeoPackage output (GDAL's GPKG driver).
#pragma once

#include <gdal/ogrsf_frmts.h>

#include "export/contours.h"

namespace zeb::exports {

// The layers of the deck (run, stacks, area_sources, region) when the run
// starts, then one receptors feature per receptor and the roses rows of the
// detail receptors; `finish` leaves the file complete for its rename.
class GeoPackage final : public Reporter {
 public:
  // With Additions (observed.h), the receptors carry the file's observed
  // values and the extra columns.
  GeoPackage(OutFile& file, const Place& P, const struct Additions* A = nullptr);
  ~GeoPackage() override;
  void begin(const Deck& D) override;
  void computed(const Deck& D, const Slot& S) override { receptor(D, ++n_, S); }
  // The layer `contours`: the lines and bands of every pollutant.
  void add_contours(const std::vector<struct Contours>& C);
  // One layer per group of stacks, `grid_group_NAME`: a polygon per grid
  // cell with the group's share of each pollutant (the raster's share
  // bands of the group).
  void add_group_layers(const Deck& D, const struct GridRaster& R, const struct GridSpec& G,
                        const Groups& groups);
  const Place& place() const { return P_; }
  const std::string& path() const { return file_.path(); }
  void finish();

 private:
  void receptor(const Deck& D, int64_t n, const Slot& S);
  OGRLayer* layer(const char* name, OGRwkbGeometryType type);
  void put(OGRLayer* L, OGRFeature* f);
  void rose_row(const Deck& D, int64_t n, const Slot& S, int p, const char* source,
                const char* breakdown, int index, const std::string& label, float value);

  OutFile& file_;
  const Place& P_;
  const struct Additions* A_ = nullptr;
  std::string path_;  // the temporary GDAL writes
  GDALDataset* ds_ = nullptr;
  OGRLayer* receptors_ = nullptr;  // the receptors layer
  OGRLayer* roses_ = nullptr;      // the roses table
  OGRLayer* contours_ = nullptr;   // the contours layer, once made
  int64_t n_ = 0;                  // receptors handed over so far
};

}  // namespace zeb::exports
