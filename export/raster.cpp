// The grid as rasters: a GeoTIFF (GDAL's GTiff driver) and a CF-1.8 NetCDF
// file (GDAL's netCDF driver for the grid mapping of the CRS, then the
// variables named and described with the NetCDF library).
#include <netcdf.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include "export/gdalout.h"
#include "export/grid.h"

namespace zeb::exports {

namespace {

// The geotransform: north-west corner and cell width in the CRS's unit
// (metres on the undefined plane without one).
void geotransform(const GridSpec& G, const Place& P, double gt[6]) {
  // With x0 = 10, y1 = 20, a step of 0.5 and a scale of 1000, w is 500 and the result is {10000,
  // 500, 0, 20000, 0, -500}. The height is negative because row 0 is the northernmost and y falls
  // with the row number. write_netcdf derives its cell centres from the same numbers, so both must
  // change together.
  const double w = static_cast<double>(G.step) * P.scale();
  gt[0] = G.x0 * P.scale();
  gt[1] = w;
  gt[2] = 0;
  gt[3] = G.y1 * P.scale();
  gt[4] = 0;
  gt[5] = -w;
}

// Writes the bands in the order of R.bands, which R.names must share. Each band is one packed
// block of rows times columns floats, northern row first; GDAL counts bands from 1, hence b + 1.
void fill_bands(GDALDataset* ds, const GridRaster& R, const std::string& path, bool describe) {
  for (int b = 0; b < static_cast<int>(R.bands.size()); ++b) {
    GDALRasterBand* band = ds->GetRasterBand(b + 1);
    band->SetNoDataValue(std::numeric_limits<double>::quiet_NaN());
    if (describe) band->SetDescription(R.names[static_cast<size_t>(b)].c_str());
    // RasterIO has one non-const buffer parameter for reading and writing. With GF_Write it only
    // reads from the buffer, so the const_cast changes nothing in R.
    const CPLErr e = band->RasterIO(GF_Write, 0, 0, R.columns, R.rows,
                                    const_cast<float*>(R.bands[static_cast<size_t>(b)].data()),
                                    R.columns, R.rows, GDT_Float32, 0, 0, nullptr);
    gdal_check(path, e == CE_None);
  }
}

// A variable name NetCDF takes: letters, digits and underscores, not
// starting with a digit.
std::string nc_name(const std::string& s) {
  std::string o;
  // "PM 2.5" becomes "PM_2_5", "2nd" becomes "v2nd" and an empty name "v". Different names can
  // come out equal, which write_netcdf resolves. The cast is needed because isalnum is undefined
  // for negative char values.
  for (char c : s) o += std::isalnum(static_cast<unsigned char>(c)) || c == '_' ? c : '_';
  if (o.empty() || std::isdigit(static_cast<unsigned char>(o[0]))) o = "v" + o;
  return o;
}

// Turns a NetCDF status into an OutputError with the library's own text. It throws, so a caller
// holding an open NetCDF file has to close it on the way out.
void nc_check(const std::string& path, int status) {
  if (status == NC_NOERR) return;
  OutputError e{path, EIO};
  e.message = nc_strerror(status);
  throw e;
}

void nc_text(const std::string& path, int nc, int var, const char* name, const std::string& value) {
  nc_check(path, nc_put_att_text(nc, var, name, value.size(), value.c_str()));
}

}  // namespace

void write_geotiff(const GridRaster& R, const GridSpec& G, const Place& P, OutFile& file) {
  GdalErrors errors;
  gdal_ready();
  GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GTiff");
  gdal_check(file.path(), drv != nullptr);
  const std::string& temp = file.library_path();
  char** opts = nullptr;
  opts = CSLSetNameValue(opts, "COMPRESS", "DEFLATE");
  // Predictor 3 is TIFF's floating-point predictor, which fits the Float32 bands and helps
  // DEFLATE; it would not suit integer bands.
  opts = CSLSetNameValue(opts, "PREDICTOR", "3");
  opts = CSLSetNameValue(opts, "TILED", "YES");
  opts = CSLSetNameValue(opts, "INTERLEAVE", "BAND");
  GDALDataset* ds = drv->Create(temp.c_str(), R.columns, R.rows, static_cast<int>(R.bands.size()),
                                GDT_Float32, opts);
  CSLDestroy(opts);
  gdal_check(file.path(), ds != nullptr);
  double gt[6];
  geotransform(G, P, gt);
  ds->SetGeoTransform(gt);
  // Without a CRS the file still has its geotransform, in metres, but no spatial reference.
  if (P.defined()) ds->SetSpatialRef(static_cast<OGRSpatialReference*>(P.srs()));
  fill_bands(ds, R, file.path(), true);
  // The backgrounds in the totals and the ratio of the NO2 bands.
  for (const auto& [name, value] : R.backgrounds) {
    ds->SetMetadataItem(name.c_str(), shortest(value).c_str());
    // Swaps the last 11 characters of the name for "_total" to find the band the background
    // belongs to. The value goes both on the dataset, under its own name, and on the matching band
    // as "background". write_netcdf uses the same rule.
    const std::string total = name.substr(0, name.size() - 11) + "_total";
    for (size_t b = 0; b < R.names.size(); ++b)
      if (R.names[b] == total)
        ds->GetRasterBand(static_cast<int>(b) + 1)
            ->SetMetadataItem("background", shortest(value).c_str());
  }
  if (R.no2_ratio > 0) ds->SetMetadataItem("NO2_ratio", shortest(R.no2_ratio).c_str());
  // Closing flushes what GDAL still holds, so a full disk may show up only here. The check
  // therefore comes after it, and complete() comes last, when the file is known to be written.
  GDALClose(ds);
  gdal_check(file.path());
  file.complete();
}

namespace {

// The attributes CF gives the grid mapping of the CRS, as GDAL's netCDF
// driver writes them, copied onto variable `var` of `nc`: GDAL writes a
// one-cell file beside the output, which is then removed.
void copy_grid_mapping(const Place& P, const std::string& temp, const std::string& path, int nc,
                       int var) {
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("netCDF");
  gdal_check(path, mem != nullptr && drv != nullptr);
  GDALDataset* src = mem->Create("", 1, 1, 1, GDT_Float32, nullptr);
  gdal_check(path, src != nullptr);
  // Any valid one-cell transform will do, since the GeoTransform attribute that results from it is
  // not copied.
  double gt[6] = {0, 1, 0, 1, 0, -1};
  src->SetGeoTransform(gt);
  src->SetSpatialRef(static_cast<OGRSpatialReference*>(P.srs()));
  const std::string side = temp + ".aux.xml";  // a side name the temporaries' cleanup knows
  char** opts = CSLSetNameValue(nullptr, "WRITE_GDAL_HISTORY", "NO");
  GDALDataset* ds = drv->CreateCopy(side.c_str(), src, FALSE, opts, nullptr, nullptr);
  CSLDestroy(opts);
  GDALClose(src);
  gdal_check(path, ds != nullptr);
  // The side file has to be closed before the NetCDF library opens it, or its content may not be
  // on disk yet.
  GDALClose(ds);
  int in = -1;
  const int st = nc_open(side.c_str(), NC_NOWRITE, &in);
  // Removes the side file first, because nc_check throws here.
  if (st != NC_NOERR) {
    VSIUnlink(side.c_str());
    nc_check(path, st);
  }
  // The grid mapping variable is the one the band names.
  int band = -1, gm = -1;
  // Zeroed because NetCDF stores text attributes without a terminating null; the length limit
  // below leaves room for one. A longer name is not read, so the name stays empty and the lookup
  // of the variable fails.
  char name[NC_MAX_NAME + 1] = {0};
  size_t len = 0;
  // From here the first failure stays in `status` and skips the later steps instead of throwing,
  // so that the side file is closed and removed before nc_check reports it.
  int status = nc_inq_varid(in, "Band1", &band);
  if (status == NC_NOERR) status = nc_inq_attlen(in, band, "grid_mapping", &len);
  if (status == NC_NOERR && len <= NC_MAX_NAME)
    status = nc_get_att_text(in, band, "grid_mapping", name);
  if (status == NC_NOERR) status = nc_inq_varid(in, name, &gm);
  int natts = 0;
  if (status == NC_NOERR) status = nc_inq_varnatts(in, gm, &natts);
  for (int i = 0; status == NC_NOERR && i < natts; ++i) {
    char att[NC_MAX_NAME + 1];
    status = nc_inq_attname(in, gm, i, att);
    // GeoTransform describes the one-cell raster and would misplace the real grid.
    if (status == NC_NOERR && std::string(att) != "GeoTransform")
      status = nc_copy_att(in, gm, att, nc, var);
  }
  nc_close(in);
  VSIUnlink(side.c_str());
  nc_check(path, status);
}

}  // namespace

void write_netcdf(const Deck& D, const GridRaster& R, const GridSpec& G, const Place& P,
                  OutFile& file) {
  GdalErrors errors;
  gdal_ready();
  const std::string temp = file.library_path();
  const std::string& path = file.path();
  int nc = -1;
  nc_check(path, nc_create(temp.c_str(), NC_NETCDF4 | NC_CLOBBER, &nc));
  // From here on nc is open, so any exception, also one from copy_grid_mapping, closes it before
  // passing on.
  try {
    nc_text(path, nc, NC_GLOBAL, "Conventions", "CF-1.8");
    nc_text(path, nc, NC_GLOBAL, "title", trimmed(text_of(D.TITLE)));
    nc_text(path, nc, NC_GLOBAL, "source", version_text().substr(0, version_text().size() - 1));
    nc_text(
        path, nc, NC_GLOBAL, "comment",
        "long-term average concentrations on a regular grid of receptors at the cell centres, run " +
            std::to_string(D.NRUN) +
            (P.defined()
                 ? ""
                 : "; no coordinate reference system given (metres on an undefined plane)"));
    // y is the first dimension and x the second, as NetCDF varies the last one fastest and the
    // bands are stored row by row.
    int dy = -1, dx = -1;
    nc_check(path, nc_def_dim(nc, "y", static_cast<size_t>(R.rows), &dy));
    nc_check(path, nc_def_dim(nc, "x", static_cast<size_t>(R.columns), &dx));
    int vx = -1, vy = -1;
    nc_check(path, nc_def_var(nc, "x", NC_DOUBLE, 1, &dx, &vx));
    nc_check(path, nc_def_var(nc, "y", NC_DOUBLE, 1, &dy, &vy));
    // x and y in the CRS's unit: metres for a CRS in metres and without one
    // ("1000 m" for kilometres, as UDUNITS writes a scaled unit).
    const std::string units =
        P.unit_metres() == 1.0 ? "m" : shortest_double(P.unit_metres()) + " m";
    const char* axes[2][3] = {{"projection_x_coordinate", "x coordinate of projection", "X"},
                              {"projection_y_coordinate", "y coordinate of projection", "Y"}};
    for (int i = 0; i < 2; ++i) {
      const int v = i == 0 ? vx : vy;
      nc_text(path, nc, v, "standard_name", axes[i][0]);
      nc_text(path, nc, v, "long_name", axes[i][1]);
      nc_text(path, nc, v, "axis", axes[i][2]);
      nc_text(path, nc, v, "units", units);
    }
    int vcrs = -1;
    if (P.defined()) {
      // A scalar that only carries the attributes of the grid mapping; its value is not set. The
      // bands refer to it by the name "crs", so the two must agree.
      nc_check(path, nc_def_var(nc, "crs", NC_INT, 0, nullptr, &vcrs));
      copy_grid_mapping(P, temp, path, nc, vcrs);
    }
    int dims[2] = {dy, dx};
    const int nb = static_cast<int>(R.bands.size());
    std::vector<int> vars(R.bands.size());
    // The names of the coordinates and the grid mapping are taken from the start, even without a
    // CRS, so a band called "x" becomes "x_2".
    std::vector<std::string> used{"x", "y", "crs"};
    const float fill = std::numeric_limits<float>::quiet_NaN();
    for (int b = 0; b < nb; ++b) {
      // Names that come out the same (group names differing in a blank and
      // an underscore) are numbered.
      std::string name = nc_name(R.names[static_cast<size_t>(b)]);
      // Bands "A B" and "A_B" become "A_B" and "A_B_2"; a third would get "_3". Numbered names are
      // tested against `used` too, so they cannot collide with an earlier band.
      for (int k = 2; std::find(used.begin(), used.end(), name) != used.end(); ++k)
        name = nc_name(R.names[static_cast<size_t>(b)]) + "_" + std::to_string(k);
      used.push_back(name);
      nc_check(path, nc_def_var(nc, name.c_str(), NC_FLOAT, 2, dims, &vars[b]));
      // Shuffle on, deflate on, level 4. Shuffling groups the bytes of equal rank in the floats,
      // which usually compresses better.
      nc_check(path, nc_def_var_deflate(nc, vars[b], 1, 1, 4));
      // NaN marks a missing value, like the no-data value of the GeoTIFF. NetCDF wants the fill
      // value set before any data of the variable is written.
      nc_check(path, nc_def_var_fill(nc, vars[b], 0, &fill));
      nc_text(path, nc, vars[b], "units", "ug m-3");
      nc_text(path, nc, vars[b], "long_name", R.long_names[static_cast<size_t>(b)]);
      if (P.defined()) nc_text(path, nc, vars[b], "grid_mapping", "crs");
      for (const auto& [bg, value] : R.backgrounds)
        if (R.names[static_cast<size_t>(b)] == bg.substr(0, bg.size() - 11) + "_total")
          nc_check(path, nc_put_att_float(nc, vars[b], "background", NC_FLOAT, 1, &value));
      // The ratio goes only on the NO2 bands before index share_first; a later band whose name
      // also starts with "NO2_" does not get it.
      if (R.no2_ratio > 0 && R.names[static_cast<size_t>(b)].rfind("NO2_", 0) == 0 &&
          static_cast<size_t>(b) < R.share_first)
        nc_check(path, nc_put_att_float(nc, vars[b], "ambient_ratio", NC_FLOAT, 1, &R.no2_ratio));
    }
    // Ends the definitions; the coordinates and bands follow as data.
    nc_check(path, nc_enddef(nc));
    std::vector<double> xs(static_cast<size_t>(R.columns)), ys(static_cast<size_t>(R.rows));
    // CF coordinates are cell centres, hence the half cell, while the geotransform gives the
    // corner. With x0 = 10, y1 = 20, a step of 0.5 and a scale of 1000, x runs 10250, 10750 and
    // on, and y runs down from 19750, matching the northern row first in the bands.
    const double w = static_cast<double>(G.step) * P.scale();
    for (int32_t c = 0; c < R.columns; ++c)
      xs[static_cast<size_t>(c)] = G.x0 * P.scale() + (c + 0.5) * w;
    for (int32_t r = 0; r < R.rows; ++r)
      ys[static_cast<size_t>(r)] = G.y1 * P.scale() - (r + 0.5) * w;
    nc_check(path, nc_put_var_double(nc, vx, xs.data()));
    nc_check(path, nc_put_var_double(nc, vy, ys.data()));
    for (int b = 0; b < nb; ++b)
      nc_check(path, nc_put_var_float(nc, vars[b], R.bands[static_cast<size_t>(b)].data()));
    nc_check(path, nc_close(nc));
  } catch (...) {
    nc_close(nc);
    throw;
  }
  // Reached only after nc_close has written everything out without an error.
  file.complete();
}

}  // namespace zeb::exports
