// Contours from the grid: the total of each pollutant in a raster in
// memory, GDAL's contour generator into a vector layer in memory.
#include "export/contours.h"

#include <gdal/gdal_alg.h>

#include <algorithm>
#include <cmath>

#include "export/gdalout.h"

namespace zeb::exports {

namespace {

// The features of one run of the generator, geometries taken over.
template <class F>
void run_generator(GDALRasterBand* band, const std::vector<double>& levels, bool polygons, F take) {
  // Layer, options and features live for one call, so the line run and the band run don't mix.
  // Each feature is lent to `take` and destroyed right after, so `take` must steal a geometry it
  // wants to keep.
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("Memory");
  gdal_check("contours", mem != nullptr);
  GDALDataset* vec = mem->Create("", 0, 0, 0, GDT_Unknown, nullptr);
  gdal_check("contours", vec != nullptr);
  OGRLayer* L = vec->CreateLayer("c", nullptr, polygons ? wkbMultiPolygon : wkbLineString, nullptr);
  OGRFieldDefn id("id", OFTInteger);
  L->CreateField(&id);
  // The creation order fixes the field indices that the options below name by number: id 0, level
  // 1, lower 2, upper 3. Adding or moving a field means changing those numbers too.
  for (const char* n : {"level", "lower", "upper"}) {
    OGRFieldDefn f(n, OFTReal);
    L->CreateField(&f);
  }
  std::string fixed;
  // Levels 10, 20 and 50 become "10,20,50"; the comma is left out while the string is still empty.
  for (double v : levels) fixed += (fixed.empty() ? "" : ",") + shortest_double(v);
  char** opts = nullptr;
  opts = CSLSetNameValue(opts, "FIXED_LEVELS", fixed.c_str());
  opts = CSLSetNameValue(opts, "ID_FIELD", "0");
  if (polygons) {
    opts = CSLSetNameValue(opts, "POLYGONIZE", "YES");
    opts = CSLSetNameValue(opts, "ELEV_FIELD_MIN", "2");
    opts = CSLSetNameValue(opts, "ELEV_FIELD_MAX", "3");
  } else {
    opts = CSLSetNameValue(opts, "ELEV_FIELD", "1");
  }
  const CPLErr e = GDALContourGenerateEx(band, L, opts, nullptr, nullptr);
  // The options are freed before the result is checked, so a failed run does not leave them
  // behind.
  CSLDestroy(opts);
  gdal_check("contours", e == CE_None);
  L->ResetReading();
  while (OGRFeature* f = L->GetNextFeature()) {
    take(*f);
    OGRFeature::DestroyFeature(f);
  }
  GDALClose(vec);
}

}  // namespace

std::vector<Contours> contours_of(const Deck& D, const GridRaster& R, const GridSpec& G,
                                  const Place& P, const std::vector<double>& levels) {
  GdalErrors errors;
  gdal_ready();
  std::vector<Contours> out;
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  // Total bands are asked for from index 0 up, and the first negative answer ends the loop, so a
  // gap would hide the totals after it.
  gdal_check("contours", mem != nullptr);
  // Each pollutant's total, and NO2's where the grid has it.
  for (int p = 1; R.total_band(static_cast<size_t>(p - 1)) >= 0; ++p) {
    const int b = R.total_band(static_cast<size_t>(p - 1));
    GDALDataset* ds = mem->Create("", R.columns, R.rows, 1, GDT_Float32, nullptr);
    gdal_check("contours", ds != nullptr);
    const double w = static_cast<double>(G.step) * P.scale();
    // The origin is the top left corner and the row height is negative, so row 0 lies along y1.
    // With x0 = 0, y1 = 1000, step 100 and scale 1, column 3 of row 2 covers x 300 to 400 and y
    // 700 to 800.
    double gt[6] = {G.x0 * P.scale(), w, 0, G.y1 * P.scale(), 0, -w};
    ds->SetGeoTransform(gt);
    GDALRasterBand* band = ds->GetRasterBand(1);
    // RasterIO takes a non-const buffer for both directions; with GF_Write it just reads from it,
    // which is why the cast leaves the raster unchanged.
    gdal_check("contours",
               band->RasterIO(GF_Write, 0, 0, R.columns, R.rows,
                              const_cast<float*>(R.bands[static_cast<size_t>(b)].data()), R.columns,
                              R.rows, GDT_Float32, 0, 0, nullptr) == CE_None);
    // The outer bands end at the grid's smallest and largest values.
    double lo = INFINITY, hi = -INFINITY;
    for (float v : R.bands[static_cast<size_t>(b)])
      if (std::isfinite(v)) {
        lo = std::min(lo, static_cast<double>(v));
        hi = std::max(hi, static_cast<double>(v));
      }
    Contours c;
    c.pollutant = p;
    c.name = p <= 2 ? pollutant_name(D, p) : std::string("NO2");
    run_generator(band, levels, false, [&](OGRFeature& f) {
      if (f.GetGeometryRef() == nullptr) return;
      c.lines.push_back(
          {f.GetFieldAsDouble("level"), std::unique_ptr<OGRGeometry>(f.StealGeometry())});
    });
    run_generator(band, levels, true, [&](OGRFeature& f) {
      if (f.GetGeometryRef() == nullptr || f.GetGeometryRef()->IsEmpty()) return;
      // Clamping affects limits beyond the data: with values from 2.5 to 37 and levels 10 and 50,
      // the band from 10 to 50 is stored as 10 to 37.
      c.bands.push_back({std::max(lo, f.GetFieldAsDouble("lower")),
                         std::min(hi, f.GetFieldAsDouble("upper")),
                         std::unique_ptr<OGRGeometry>(f.StealGeometry())});
    });
    GDALClose(ds);
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace zeb::exports
