// The CRS of the deck's map units: parsed by GDAL, longitude and latitude by
// PROJ.
#include <cmath>
#include <cstdlib>

#include <gdal/ogr_spatialref.h>
#include <proj.h>

#include "export/geo.h"

namespace zeb::exports {

// Reads the float's text back as a double, so the result is the printed decimal and not the
// float's exact binary value. Where the text is "0.1" this gives 0.1, while a plain cast gives
// about 0.1000000015.
double decimal(float v) {
  const std::string s = shortest(v);
  return std::strtod(s.c_str(), nullptr);
}

namespace {

// The horizontal axes of a CRS (its first part when it is compound, its
// source when it is bound): the axes that are neither up nor down nor
// geocentric.  `kind` names a CRS that a map cannot use as it stands.
int horizontal_axes(PJ_CONTEXT* ctx, const std::string& wkt, std::string& kind) {
  PJ* crs = proj_create(ctx, wkt.c_str());
  if (crs == nullptr) return 0;
  // Each turn peels one layer, so a bound CRS around a compound one takes two turns. A layer that
  // yields no inner CRS leaves crs null and ends in the return of 0, which parse refuses.
  for (int step = 0; step < 4 && crs != nullptr; ++step) {
    PJ* inner = nullptr;
    const PJ_TYPE type = proj_get_type(crs);
    if (type == PJ_TYPE_COMPOUND_CRS)
      inner = proj_crs_get_sub_crs(ctx, crs, 0);
    else if (type == PJ_TYPE_BOUND_CRS)
      inner = proj_get_source_crs(ctx, crs);
    else
      break;
    proj_destroy(crs);
    crs = inner;
  }
  if (crs == nullptr) return 0;
  switch (proj_get_type(crs)) {
    case PJ_TYPE_VERTICAL_CRS: kind = "a vertical CRS"; break;
    case PJ_TYPE_GEOCENTRIC_CRS: kind = "a geocentric CRS"; break;
    case PJ_TYPE_ENGINEERING_CRS: kind = "an engineering CRS"; break;
    case PJ_TYPE_TEMPORAL_CRS: kind = "a temporal CRS"; break;
    default: break;
  }
  int n = 0;
  PJ* cs = proj_crs_get_coordinate_system(ctx, crs);
  if (cs != nullptr) {
    const int axes = proj_cs_get_axis_count(ctx, cs);
    for (int i = 0; i < axes; ++i) {
      const char* direction = nullptr;
      // An axis that cannot be described is not counted, so such a CRS misses the two axes that
      // parse demands.
      if (!proj_cs_get_axis_info(ctx, cs, i, nullptr, nullptr, &direction, nullptr, nullptr,
                                 nullptr, nullptr) ||
          direction == nullptr)
        continue;
      const std::string d = direction;
      // A geographic CRS with a height has the directions north, east and up and counts 2; a
      // geocentric one has three geocentric directions and counts 0.
      if (d != "up" && d != "down" && d.rfind("geocentric", 0) != 0 && d != "future" && d != "past")
        ++n;
    }
    proj_destroy(cs);
  }
  proj_destroy(crs);
  return n;
}

}  // namespace

Place::Place() = default;

Place::~Place() {
  // The transformation was created in the context, so it has to be destroyed before it.
  if (to_wgs84_ != nullptr) proj_destroy(static_cast<PJ*>(to_wgs84_));
  if (ctx_ != nullptr) proj_context_destroy(static_cast<PJ_CONTEXT*>(ctx_));
  delete static_cast<OGRSpatialReference*>(srs_);
}

bool Place::parse(const std::string& text, std::string& problem) {
  auto* srs = new OGRSpatialReference;
  // The member takes the pointer at once, so every early return below leaves the object to the
  // destructor.
  srs_ = srs;
  srs->SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  // A wrong --crs is reported through `problem`; the quiet handler keeps GDAL from printing its
  // own message as well. The pop must follow on every path, as the handlers form a stack.
  CPLPushErrorHandler(CPLQuietErrorHandler);
  const OGRErr e = srs->SetFromUserInput(text.c_str());
  CPLPopErrorHandler();
  if (e != OGRERR_NONE || srs->IsEmpty()) {
    problem = "--crs " + text + " is not a coordinate reference system PROJ knows";
    return false;
  }
  text_ = text;
  char* wkt = nullptr;
  const char* opts[] = {"FORMAT=WKT2_2019", nullptr};
  srs->exportToWkt(&wkt, opts);
  // Without a WKT the text is empty, PROJ makes no CRS of it and the axis check below refuses it.
  wkt_ = wkt != nullptr ? wkt : "";
  CPLFree(wkt);
  ctx_ = proj_context_create();
  std::string kind;
  if (horizontal_axes(static_cast<PJ_CONTEXT*>(ctx_), wkt_, kind) != 2) {
    problem = "--crs " + text + " is " + (kind.empty() ? "a CRS" : kind) +
              " without two horizontal axes, which cannot place the deck's map points";
    return false;
  }
  // An engineering CRS with two axes passes the count above, so it is turned away here by its
  // kind.
  if (kind == "an engineering CRS") {
    problem = "--crs " + text +
              " is an engineering CRS: PROJ finds no way to longitude and latitude on WGS 84";
    return false;
  }
  const char* auth = srs->GetAuthorityName(nullptr);
  const char* code = srs->GetAuthorityCode(nullptr);
  if (auth != nullptr && code != nullptr && std::string(auth) == "EPSG") epsg_ = std::atoi(code);
  // The unit decides whether fit can scale the map: linear units are kept with their length in
  // metres, such as 0.3048 for the international foot, while degrees and geocentric axes leave
  // linear_ false.
  if (srs->IsProjected() || srs->IsLocal() || (!srs->IsGeographic() && !srs->IsGeocentric())) {
    const char* name = nullptr;
    unit_metres_ = srs->GetLinearUnits(&name);
    unit_ = name != nullptr ? name : "metre";
    linear_ = unit_metres_ > 0;
  } else {
    const char* name = nullptr;
    srs->GetAngularUnits(&name);
    unit_ = name != nullptr ? name : "degree";
    if (srs->IsGeocentric()) unit_ = "metre (geocentric)";
    linear_ = false;
  }
  defined_ = true;
  // Every point written as longitude and latitude goes through this
  // transformation: a CRS without one is refused, whatever its kind.
  PJ* t =
      proj_create_crs_to_crs(static_cast<PJ_CONTEXT*>(ctx_), wkt_.c_str(), "EPSG:4326", nullptr);
  if (t != nullptr) {
    // EPSG:4326 has latitude first. The normalized copy takes easting before northing and returns
    // longitude before latitude, the order lonlat reads; it is a new object, so the first one is
    // destroyed.
    PJ* n = proj_normalize_for_visualization(static_cast<PJ_CONTEXT*>(ctx_), t);
    proj_destroy(t);
    to_wgs84_ = n;
  }
  if (to_wgs84_ == nullptr) {
    problem = "--crs " + text + ": PROJ finds no way to longitude and latitude on WGS 84";
    return false;
  }
  return true;
}

// Sets the factor from map units to the CRS's unit, after parse where there is a CRS. With CV =
// 1000 it is 1000 for a CRS in metres and 1 for one in kilometres; without a CRS it is CV itself,
// which gives metres.
bool Place::fit(float CV, std::string& problem) {
  if (!defined_) {
    scale_ = static_cast<double>(CV);
    return true;
  }
  // Written as !(CV > 0) so that a NaN is refused together with zero and negative values.
  if (!linear_ || !(CV > 0)) {
    problem = "the CRS " + text_ + " has the unit " + unit_ +
              ", which does not fit the deck's map unit of CV = " + shortest(CV) + " metres";
    return false;
  }
  scale_ = static_cast<double>(CV) / unit_metres_;
  return true;
}

bool Place::lonlat(float x, float y, double& lon, double& lat) const {
  if (to_wgs84_ == nullptr || !std::isfinite(x) || !std::isfinite(y)) return false;
  PJ_COORD c = proj_coord(X(x), Y(y), 0, 0);
  c = proj_trans(static_cast<PJ*>(to_wgs84_), PJ_FWD, c);
  lon = c.xy.x;
  lat = c.xy.y;
  // PROJ marks a point it cannot transform with infinite coordinates, which this test turns into
  // false. By then lon and lat are already overwritten, so they count only when the result is
  // true.
  return std::isfinite(lon) && std::isfinite(lat);
}

}  // namespace zeb::exports
