// The receptor layer: a GeoJSON FeatureCollection of Point features in the
// deck's map units, one feature a line.  The collection carries a member
// "run" with the run number, the title, the pollutant names, the sectors,
// the extent of the emission grid and of the area-source region (null
// without area sources) as [x0, y0, x1, y1], and metres per map unit.
#include <cmath>

#include "export/geo.h"
#include "export/observed.h"

namespace zeb::exports {

namespace {

// A map coordinate of the grid: origin + squares * RAT.
float grid_at(float origin, int32_t squares, float RAT) {
  // Worked in long double and rounded to float once at the end, not after the product as well.
  return static_cast<float>(static_cast<long double>(origin) +
                            static_cast<long double>(squares) * RAT);
}

// The corner at the origin first, then the opposite one: with XG 10, YG 20, RAT 2, IMAX 3 and JMAX
// 4 it gives [10,20,16,28].
std::string extent(const Deck& D, int32_t IMAX, int32_t JMAX) {
  return "[" + json_number(D.XG) + "," + json_number(D.YG) + "," +
         json_number(grid_at(D.XG, IMAX, D.RAT)) + "," + json_number(grid_at(D.YG, JMAX, D.RAT)) +
         "]";
}

}  // namespace

// Leaves the features array open: the features follow through geojson_feature, and geojson_tail
// closes it. The text is appended to `out`, which the caller clears.
void geojson_head(const Deck& D, std::string& out, const Place* P, const Additions* A) {
  out += "{\"type\":\"FeatureCollection\",\n\"run\":{\"number\":";
  out += std::to_string(D.NRUN);
  out += ",\"title\":";
  out += json_string(trimmed(text_of(D.TITLE)));
  out += ",\"pollutants\":[";
  out += json_string(pollutant_name(D, 1));
  out += ',';
  out += json_string(pollutant_name(D, 2));
  out += "],\"sectors\":";
  out += std::to_string(D.N1636);
  // The note on coordinates has to agree with the geometry that geojson_feature writes: longitude
  // and latitude where the CRS gives them, map units otherwise.
  const bool earth = P != nullptr && P->defined() && P->has_lonlat();
  out +=
      earth
          ? ",\"coordinates\":\"longitude and latitude on WGS 84; x and y of the properties in map units of the deck\""
          : ",\"coordinates\":\"map units of the deck, not longitude and latitude\"";
  out += ",\"metres_per_unit\":";
  out += json_number(D.CV);
  out += ",\"grid\":";
  out += extent(D, MAXGRD, MAXGRD);
  out += ",\"area_region\":";
  out += D.NAS >= 1 ? extent(D, D.IMAX, D.JMAX) : "null";
  if (P != nullptr) geojson_run_extras(D, *P, out);
  if (A != nullptr && A->any()) {
    // What the export added: where the observed values come from, the
    // backgrounds and the ambient ratio.
    out += ",\"observed\":";
    out += A->has_observations ? json_string(A->observations.path) : "\"deck\"";
    out += ",\"backgrounds\":{";
    bool first = true;
    for (const ExtraColumn& c : extra_columns(D, A))
      if (c.kind == ExtraColumn::Background) {
        out += first ? "" : ",";
        first = false;
        // The key is the column's name without its last 11 characters, so a name of 14 leaves 3.
        // This length is tied to the names extra_columns makes, and the two must change together.
        out += json_string(c.name.substr(0, c.name.size() - 11)) + ":" +
               json_number(A->background[c.index]);
      }
    out += "}";
    if (A->no2_pollutant != 0)
      out += ",\"no2\":{\"from\":" + json_string(pollutant_name(D, A->no2_pollutant)) +
             ",\"ratio\":" + json_number(A->no2_ratio) + "}";
  }
  out += "},\n\"features\":[\n";
}

// The separator goes before each feature but the first, so no comma is left hanging whichever
// feature turns out to be the last.
void geojson_feature(const Deck& D, int64_t n, const Slot& S, bool first, std::string& out,
                     const Place* P, const Additions* A) {
  const Values V = values_of(D, A, S, n);
  // Without a file of observations the deck's integer is written as it stands. With one, the
  // deck's value is ignored, and a receptor without a measurement gets null rather than a number
  // that could pass for one.
  const auto observed = [&](const Observed& o, int32_t deck) {
    if (A == nullptr || !A->has_observations) return std::to_string(deck);
    return o.measured ? json_number(o.value) : std::string("null");
  };
  if (!first) out += ",\n";
  out += "{\"type\":\"Feature\",\"id\":";
  out += std::to_string(n);
  out += ",\"geometry\":";
  double lon = 0, lat = 0;
  if (P != nullptr && P->has_lonlat()) {
    // Where the conversion fails the geometry is null, but the feature stays, with its values and
    // its x and y.
    if (P->lonlat(S.C.XREC, S.C.YREC, lon, lat))
      out += "{\"type\":\"Point\",\"coordinates\":[" + shortest_double(lon) + "," +
             shortest_double(lat) + "]}";
    else
      out += "null";
  } else if (std::isfinite(S.C.XREC) && std::isfinite(S.C.YREC)) {
    // Only finite coordinates come here, since JSON has no way to write NaN or infinity; the
    // others get a null geometry.
    out += "{\"type\":\"Point\",\"coordinates\":[";
    out += shortest(S.C.XREC);
    out += ',';
    out += shortest(S.C.YREC);
    out += "]}";
  } else {
    out += "null";
  }
  out += ",\"properties\":{\"run\":";
  out += std::to_string(D.NRUN);
  out += ",\"receptor\":";
  out += std::to_string(n);
  out += ",\"x\":";
  // x and y stay in the deck's map units even when the geometry is in degrees, so a feature can be
  // matched to its receptor in the deck.
  out += json_number(S.C.XREC);
  out += ",\"y\":";
  out += json_number(S.C.YREC);
  static constexpr const char* QUANTITY[4] = {"area", "point", "total", "calibrated"};
  // Pollutants count from 1 for pollutant_name but from 0 in the arrays, hence p - 1. A pollutant
  // named SO2 gives SO2_area, SO2_point, SO2_total, SO2_calibrated and then SO2_observed.
  for (int p = 1; p <= 2; ++p) {
    const std::string name = pollutant_name(D, p);
    const float v[4] = {V.area[p - 1], V.point[p - 1], V.total[p - 1], V.calibrated[p - 1]};
    for (int q = 0; q < 4; ++q) {
      out += ',';
      out += json_string(name + "_" + QUANTITY[q]);
      out += ':';
      out += json_number(v[q]);
    }
    out += ',';
    out += json_string(name + "_observed");
    out += ':';
    out += observed(V.observed[p - 1], p == 1 ? S.OBS1 : S.OBS2);
  }
  for (const ExtraColumn& c : extra_columns(D, A)) {
    out += ',';
    out += json_string(c.name);
    out += ':';
    // The third observed value, after those of the two pollutants, has no counterpart in the deck,
    // so 0 is passed for it. extra_value takes A by dereference, so this loop relies on
    // extra_columns giving no columns when A is null.
    out += c.kind == ExtraColumn::No2Observed ? observed(V.observed[2], 0)
                                              : json_number(extra_value(*A, V, c));
  }
  out += "}}";
}

// Features end without a newline, so this one finishes the last line. With no features the array
// is empty and the JSON still valid.
void geojson_tail(std::string& out) { out += "\n]}\n"; }

}  // namespace zeb::exports
