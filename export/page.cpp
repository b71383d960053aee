// The report page: the run's numbers as JSON inside one HTML file with
// Leaflet, the page's own script and style sheet (all built into the
// program), nothing loaded from anywhere unless the user names a tile
// server.
#include <gdal/ogr_geometry.h>
#include <gdal/ogr_spatialref.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "export/contours.h"
#include "export/gdalout.h"
#include "export/page.h"
#include "point/point.h"

namespace zeb::exports {

namespace assets {
// The sizes come as separate symbols because an array declared without its bound has no sizeof
// here, and pictures hold zero bytes, so no terminator could mark their end.
extern const unsigned char leaflet_js[], leaflet_css[], layers_png[], layers_2x_png[],
    marker_icon_png[], page_js[], page_css[];
extern const unsigned long leaflet_js_size, leaflet_css_size, layers_png_size, layers_2x_png_size,
    marker_icon_png_size, page_js_size, page_css_size;
}  // namespace assets

namespace {

// A view of the built-in array without a copy; it stays valid for the whole run because the arrays
// are static data.
std::string_view bytes(const unsigned char* p, unsigned long n) {
  return {reinterpret_cast<const char*>(p), n};
}

// Three bytes make 24 bits, written as four characters of 6 bits each: "Man" gives TWFu, "Ma"
// gives TWE= and "M" gives TQ==.
std::string base64(std::string_view s) {
  static const char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string o;
  size_t i = 0;
  for (; i + 3 <= s.size(); i += 3) {
    // The cast comes before the shift because plain char may be signed: a byte from 0x80 up would
    // otherwise be extended with ones and spoil the bits of its neighbours.
    const unsigned v = static_cast<unsigned char>(s[i]) << 16 |
                       static_cast<unsigned char>(s[i + 1]) << 8 |
                       static_cast<unsigned char>(s[i + 2]);
    for (int k = 18; k >= 0; k -= 6) o += A[(v >> k) & 63];
  }
  // One or two bytes are left over. The missing low bits are zero, and '=' fills the group up to
  // four characters.
  if (i < s.size()) {
    unsigned v = static_cast<unsigned char>(s[i]) << 16;
    if (i + 1 < s.size()) v |= static_cast<unsigned char>(s[i + 1]) << 8;
    o += A[(v >> 18) & 63];
    o += A[(v >> 12) & 63];
    o += i + 1 < s.size() ? A[(v >> 6) & 63] : '=';
    o += '=';
  }
  return o;
}

// The search goes on after the inserted text, so `with` may itself contain `what` without being
// replaced again. `what` must not be empty, or the loop would find a match for ever.
void replace_all(std::string& s, std::string_view what, std::string_view with) {
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
    s.replace(at, what.size(), with);
}

// Without the comment naming a source map, which a browser's tools would
// try to load.
std::string without_source_map(std::string_view s) {
  std::string o(s);
  for (const char* mark : {"//# sourceMappingURL=", "/*# sourceMappingURL="}) {
    // Removes the first occurrence of each mark, up to the end of its line, and keeps the newline.
    // For the style sheet form the closing of the comment goes with it, as it stands on the same
    // line.
    const size_t at = o.find(mark);
    if (at == std::string::npos) continue;
    size_t end = o.find('\n', at);
    if (end == std::string::npos) end = o.size();
    o.erase(at, end - at);
  }
  return o;
}

// Leaflet's style sheet with its pictures inside it.
std::string leaflet_style() {
  std::string css = without_source_map(bytes(assets::leaflet_css, assets::leaflet_css_size));
  const struct {
    const char* name;
    std::string_view png;
  } pictures[] = {
      {"images/layers.png", bytes(assets::layers_png, assets::layers_png_size)},
      {"images/layers-2x.png", bytes(assets::layers_2x_png, assets::layers_2x_png_size)},
      {"images/marker-icon.png", bytes(assets::marker_icon_png, assets::marker_icon_png_size)}};
  // The names must match the url(...) text of the style sheet exactly, without quotes. The
  // pictures become data: addresses because the page stands alone as one file and its content
  // policy lets images come from data: even when no tile server is named.
  for (const auto& p : pictures)
    replace_all(css, std::string("url(") + p.name + ")",
                "url(data:image/png;base64," + base64(p.png) + ")");
  return css;
}

// Text inside a <script> or <style> element: no "</" that could end it.
std::string in_element(std::string s) {
  // Inside a JSON or JavaScript string, \/ reads as a plain /, so "</b>" written as "<\/b>" keeps
  // its value while the HTML parser no longer sees an end tag.
  replace_all(s, "</", "<\\/");
  return s;
}

std::string html(std::string_view s) { return markup_text(s, false); }

// The deck's single-byte text as UTF-8 (each byte its own code point).
std::string utf8_of_bytes(std::string_view s) {
  // Code points up to 0xFF need at most two bytes: 0xE9 becomes 0xC3 0xA9. ASCII passes unchanged.
  std::string o;
  for (unsigned char c : s) {
    if (c < 0x80) {
      o += static_cast<char>(c);
    } else {
      o += static_cast<char>(0xC0 | (c >> 6));
      o += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return o;
}

// JSON has no NaN or infinity, so both are written as null.
std::string num(double v) {
  if (!std::isfinite(v)) return "null";
  return shortest_double(v);
}

// A coordinate in degrees to a tenth of a metre or so.
std::string deg(double v) {
  // Six decimals, then the trailing zeros go: 52.100000 gives 52.1.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6f", v);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The point stops the loop above before it can eat zeros of the whole part: 10.000000 becomes
  // "10." and then 10. A tiny negative value ends as "-0" and is written as 0.
  if (!s.empty() && s.back() == '.') s.pop_back();
  return s == "-0" ? "0" : s;
}

std::string opt(const std::optional<double>& v) { return v ? num(*v) : "null"; }

// [lat, lon] of a map position, or null.
std::string latlon(const Place& P, float x, float y) {
  // Latitude comes first here, the order Leaflet takes for its own positions; the GeoJSON writers
  // below put longitude first. The two must not be mixed.
  double lon = 0, lat = 0;
  if (!P.lonlat(x, y, lon, lat)) return "null";
  return "[" + deg(lat) + "," + deg(lon) + "]";
}

// A ring of a rectangle in map units, each side in `steps` pieces, as
// [[lat, lon], ...]: a rectangle of the CRS is no rectangle on the map.
std::string box(const Place& P, float x0, float y0, float x1, float y1, int steps) {
  // Walks the four sides in turn, each one starting at its corner and leaving its end to the next
  // side. The ring has 4 * steps points and does not repeat the first: steps 1 gives just the four
  // corners, 16 gives 64 points. A point that has no longitude and latitude is left out, and
  // `first` keeps the commas right when that happens.
  std::string o = "[";
  bool first = true;
  const auto at = [&](long double fx, long double fy) {
    // Worked out in long double and rounded to float once, at the end, so that the points on a
    // side gather no rounding from the steps between.
    const float x = static_cast<float>(x0 + (static_cast<long double>(x1) - x0) * fx);
    const float y = static_cast<float>(y0 + (static_cast<long double>(y1) - y0) * fy);
    const std::string p = latlon(P, x, y);
    if (p == "null") return;
    if (!first) o += ',';
    first = false;
    o += p;
  };
  for (int i = 0; i < steps; ++i) at(static_cast<long double>(i) / steps, 0);
  for (int i = 0; i < steps; ++i) at(1, static_cast<long double>(i) / steps);
  for (int i = steps; i > 0; --i) at(static_cast<long double>(i) / steps, 1);
  for (int i = steps; i > 0; --i) at(0, static_cast<long double>(i) / steps);
  return o + "]";
}

// A geometry on WGS 84 as GeoJSON coordinates ([lon, lat]).
void ring_json(const OGRLineString& L, std::string& o) {
  // X is the longitude and Y the latitude, which holds only because ToWgs84 asks for that axis
  // order.
  o += '[';
  for (int i = 0; i < L.getNumPoints(); ++i) {
    if (i > 0) o += ',';
    o += "[" + deg(L.getX(i)) + "," + deg(L.getY(i)) + "]";
  }
  o += ']';
}

// GeoJSON wants the outer ring first and the holes after it. The polygon must have an outer ring.
void polygon_json(const OGRPolygon& g, std::string& o) {
  o += '[';
  ring_json(*g.getExteriorRing(), o);
  for (int i = 0; i < g.getNumInteriorRings(); ++i) {
    o += ',';
    ring_json(*g.getInteriorRing(i), o);
  }
  o += ']';
}

// {"type": "MultiPolygon" or "MultiLineString", ...}, or "" for a geometry
// of another kind.
std::string geometry_json(const OGRGeometry& g) {
  std::string o;
  // Flattening drops the Z and M flags, so a geometry with heights is still recognised by its
  // plain kind. A single polygon or line is wrapped as a collection of one, which leaves the page
  // two kinds to read instead of four.
  const OGRwkbGeometryType t = wkbFlatten(g.getGeometryType());
  if (t == wkbPolygon || t == wkbMultiPolygon) {
    o = "{\"type\":\"MultiPolygon\",\"coordinates\":[";
    if (t == wkbPolygon) {
      polygon_json(*g.toPolygon(), o);
    } else {
      const OGRMultiPolygon& m = *g.toMultiPolygon();
      for (int i = 0; i < m.getNumGeometries(); ++i) {
        if (i > 0) o += ',';
        polygon_json(*m.getGeometryRef(i), o);
      }
    }
    return o + "]}";
  }
  if (t == wkbLineString || t == wkbMultiLineString) {
    o = "{\"type\":\"MultiLineString\",\"coordinates\":[";
    if (t == wkbLineString) {
      ring_json(*g.toLineString(), o);
    } else {
      const OGRMultiLineString& m = *g.toMultiLineString();
      for (int i = 0; i < m.getNumGeometries(); ++i) {
        if (i > 0) o += ',';
        ring_json(*m.getGeometryRef(i), o);
      }
    }
    return o + "]}";
  }
  return "";
}

// The contour geometries from the CRS to longitude and latitude (PROJ, by
// way of GDAL's transformation).
class ToWgs84 {
 public:
  explicit ToWgs84(const Place& P) {
    wgs84_.SetWellKnownGeogCS("WGS84");
    // Without this, GDAL 3 follows the authority's axis order for WGS 84, latitude first, and
    // ring_json would write swapped coordinates.
    wgs84_.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    // Null when GDAL finds no way between the two systems; the call operator then gives "" for
    // every geometry, and the callers leave out the band or write null for the line.
    ct_ = OGRCreateCoordinateTransformation(static_cast<OGRSpatialReference*>(P.srs()), &wgs84_);
  }
  ~ToWgs84() {
    if (ct_ != nullptr) OGRCoordinateTransformation::DestroyCT(ct_);
  }
  // The object owns `ct_` and destroys it, so a copy would destroy it a second time.
  ToWgs84(const ToWgs84&) = delete;
  ToWgs84& operator=(const ToWgs84&) = delete;
  // The geometry as GeoJSON on WGS 84, "" where it cannot be transformed.
  std::string operator()(const OGRGeometry& g) const {
    if (ct_ == nullptr) return "";
    // transform changes a geometry in place, so it works on a copy and the caller's contour stays
    // in the deck's CRS.
    std::unique_ptr<OGRGeometry> c(g.clone());
    if (c->transform(ct_) != OGRERR_NONE) return "";
    return geometry_json(*c);
  }

 private:
  OGRSpatialReference wgs84_;
  OGRCoordinateTransformation* ct_ = nullptr;
};

// The highest finite total of a column among the receptors; -1 for none.
int64_t peak_index(const Results& R, size_t c) {
  // The result is an index into R.receptors, not a receptor's number. Only a strictly higher total
  // replaces the best, so the first of equal totals wins.
  int64_t best = -1;
  for (size_t i = 0; i < R.receptors.size(); ++i) {
    const float t = R.receptors[i].values[c].total;
    if (!std::isfinite(t)) continue;
    if (best < 0 || t > R.receptors[static_cast<size_t>(best)].values[c].total)
      best = static_cast<int64_t>(i);
  }
  return best;
}

// The stacks' shares of one receptor, computed again with the shares on.
class ShareOf final : public Reporter {
 public:
  // Each receptor computed overwrites the shares of the one before, so a run reported here should
  // hold a single receptor. `share` has one entry per stack, with both pollutants in it.
  void computed(const Deck&, const Slot& S) override { share = S.SHARE; }
  std::vector<Vec<float, 2>> share;
};

std::string deck_summary(const Deck& D) {
  std::string o = "{";
  // `v` must already be JSON, since it is added without quotes. The object starts as "{", so a
  // length above 1 means that a member has been written and a comma is due.
  const auto put = [&](const char* k, const std::string& v) {
    if (o.size() > 1) o += ',';
    o += "\"" + std::string(k) + "\":" + v;
  };
  put("run", std::to_string(D.NRUN));
  put("sectors", std::to_string(D.N1636));
  put("KLOW", std::to_string(D.KLOW));
  put("KHIGH", std::to_string(D.KHIGH));
  put("NDEF", std::to_string(D.NDEF));
  put("RCEPTZ", json_number(D.RCEPTZ));
  put("DELR", json_number(D.DELR));
  put("RAT", json_number(D.RAT));
  put("CV", json_number(D.CV));
  put("area_sources", std::to_string(D.NAS));
  put("stacks", std::to_string(D.NPS));
  put("CALA", "[" + json_number(D.CALA(1)) + "," + json_number(D.CALA(2)) + "]");
  put("CALB", "[" + json_number(D.CALB(1)) + "," + json_number(D.CALB(2)) + "]");
  return o + "}";
}

// Uses `opt` for the measures, so one that has no value becomes null and its key is still there.
std::string statistics_json(const std::vector<Statistics>& stats) {
  std::string j = "[";
  for (size_t i = 0; i < stats.size(); ++i) {
    const Statistics& s = stats[i];
    j += (i > 0 ? ",{" : "{");
    j += "\"pollutant\":" + json_string(s.pollutant) + ",\"values\":" + json_string(s.values) +
         ",\"n\":" + std::to_string(s.n) + ",\"FAC2\":" + opt(s.FAC2) + ",\"MB\":" + opt(s.MB) +
         ",\"MGE\":" + opt(s.MGE) + ",\"NMB\":" + opt(s.NMB) + ",\"NMGE\":" + opt(s.NMGE) +
         ",\"RMSE\":" + opt(s.RMSE) + ",\"r\":" + opt(s.r) + ",\"COE\":" + opt(s.COE) +
         ",\"IOA\":" + opt(s.IOA) + "}";
  }
  return j + "]";
}

// Each scenario's totals, its difference from base (the exact difference of
// the two single-precision totals, rounded once) and its statistics.
std::string scenarios_json(const std::vector<Scenario>& scenarios) {
  // The first scenario serves as base unless one is named "base"; of several with that name the
  // last is taken. The list must not be empty, which write_page checks before it calls.
  const Scenario* base = &scenarios.front();
  for (const Scenario& s : scenarios)
    if (s.name == "base") base = &s;
  std::string j = "[";
  for (size_t k = 0; k < scenarios.size(); ++k) {
    const Scenario& s = scenarios[k];
    const size_t ncol = s.results.columns.size();
    j += (k > 0 ? ",{" : "{");
    // Totals and differences are listed by column first and receptor second, the other way round
    // from the receptors of the main run.
    j += "\"name\":" + json_string_utf8(s.name) + ",\"totals\":[";
    for (size_t c = 0; c < ncol; ++c) {
      j += c > 0 ? ",[" : "[";
      for (size_t i = 0; i < s.results.receptors.size(); ++i)
        j += (i > 0 ? "," : "") + json_number(s.results.receptors[i].values[c].total);
      j += ']';
    }
    j += "],\"differences\":[";
    for (size_t c = 0; c < ncol; ++c) {
      j += c > 0 ? ",[" : "[";
      for (size_t i = 0; i < s.results.receptors.size(); ++i) {
        // Scenarios are matched with the base by position, not by receptor number or coordinates,
        // so the receptors must be in the same order in both. Where the base has no such entry the
        // difference is NaN.
        const bool there =
            i < base->results.receptors.size() && c < base->results.receptors[i].values.size();
        const double d = there ? static_cast<double>(s.results.receptors[i].values[c].total) -
                                     static_cast<double>(base->results.receptors[i].values[c].total)
                               : NAN;
        j += (i > 0 ? "," : "") + json_number(static_cast<float>(d));
      }
      j += ']';
    }
    j += "],\"statistics\":" + statistics_json(evaluate(s.results)) + "}";
  }
  return j + "]";
}

}  // namespace

// Builds one JSON object in `j`, member by member, and then sets it into the HTML together with
// the scripts and style sheets. Peaks are found before the stacks, which need their shares, and
// levels before the contours, which are drawn at them. `file` must be open already. The run is
// used again here to compute the peak receptors, so it must still hold the deck that gave `R`.
void write_page(engine::Run& run, const Place& P, const Results& R, const GridRaster* raster,
                const GridSpec* G, const PageSettings& S, OutFile& file) {
  const Deck& D = run.deck();
  // Raster and grid description are only of use together; with either one missing the page falls
  // back to the receptors alone.
  const bool grid = raster != nullptr && G != nullptr;
  const size_t ncol = R.columns.size();
  std::string j = "{";
  // Starts a member; the caller must add exactly one JSON value before the next call, or the
  // commas no longer fit.
  const auto key = [&](const char* k) {
    if (j.size() > 1) j += ',';
    j += "\"" + std::string(k) + "\":";
  };
  key("title");
  j += json_string(trimmed(text_of(D.TITLE)));
  key("version");
  j += json_string(trimmed(version_text()));
  key("sha256");
  j += S.deck_sha256.empty() ? "null" : json_string(S.deck_sha256);
  key("options");
  j += '[';
  for (size_t i = 0; i < S.options.size(); ++i)
    j += (i > 0 ? "," : "") + json_string_utf8(S.options[i]);
  j += ']';
  key("deck");
  j += deck_summary(D);
  key("crs");
  j += P.epsg() > 0 ? json_string("EPSG:" + std::to_string(P.epsg())) : json_string_utf8(P.wkt());
  key("pollutants");
  j += '[';
  for (size_t c = 0; c < ncol; ++c) j += (c > 0 ? "," : "") + json_string(R.columns[c]);
  j += ']';

  // The receptors.
  key("receptors");
  j += '[';
  for (size_t i = 0; i < R.receptors.size(); ++i) {
    const ReceptorResult& r = R.receptors[i];
    // They start as NaN so that a position `lonlat` leaves unset is written as null by `num`.
    double lon = NAN, lat = NAN;
    P.lonlat(r.x, r.y, lon, lat);
    j += i > 0 ? ",{" : "{";
    j += "\"receptor\":" + std::to_string(r.n) + ",\"x\":" + json_number(r.x) +
         ",\"y\":" + json_number(r.y) + ",\"lon\":" + num(lon) + ",\"lat\":" + num(lat) +
         ",\"detail\":" + std::to_string(r.kflag) + ",\"values\":[";
    for (size_t c = 0; c < r.values.size(); ++c) {
      const ColumnValue& v = r.values[c];
      j += (c > 0 ? ",{" : "{");
      j += "\"area\":" + json_number(v.area) + ",\"point\":" + json_number(v.point) +
           ",\"total\":" + json_number(v.total) + ",\"calibrated\":" + json_number(v.calibrated) +
           ",\"observed\":" + num(v.observed) + "}";
    }
    j += ']';
    // The member is left out altogether when the receptor has no list of top stacks, so a reader
    // must allow for its absence.
    if (!r.top.empty()) {
      j += ",\"top\":[";
      for (size_t c = 0; c < r.top.size(); ++c) {
        j += c > 0 ? ",[" : "[";
        for (size_t k = 0; k < r.top[c].size(); ++k)
          j += (k > 0 ? ",[" : "[") + std::to_string(r.top[c][k].first) + "," +
               json_number(r.top[c][k].second) + "]";
        j += ']';
      }
      j += ']';
    }
    j += '}';
  }
  j += ']';

  // The receptor of each column's highest total, and the stacks' shares of
  // it.
  std::vector<int64_t> peak(ncol, -1);
  std::vector<std::vector<Vec<float, 2>>> shares(ncol);
  // The setting belongs to the run and is switched on below, so it is kept here and put back after
  // the loop for whoever uses the run next.
  const bool had = run.contributions();
  // Shares exist for two pollutants only, so the loop ends at the second column. A later column
  // keeps its peak of -1 and gets null both in "peaks" and in the stacks' shares.
  for (size_t c = 0; c < ncol && c < 2; ++c) {
    peak[c] = peak_index(R, c);
    // The peak is already stored at this point, so a deck without stacks still lists it; only the
    // shares stay empty.
    if (peak[c] < 0 || D.NPS < 1) continue;
    const ReceptorResult& r = R.receptors[static_cast<size_t>(peak[c])];
    const engine::ReceptorIn in{r.x, r.y, 0, 0, 0};
    ShareOf out;
    run.contributions(true);
    // Only the peak receptor is computed again, which spares the cost of shares for all the
    // others.
    compute_receptors(run, std::span<const engine::ReceptorIn>(&in, 1), out);
    shares[c] = std::move(out.share);
  }
  run.contributions(had);
  key("peaks");
  j += '[';
  for (size_t c = 0; c < ncol; ++c) {
    if (c > 0) j += ',';
    if (peak[c] < 0) {
      j += "null";
      continue;
    }
    const ReceptorResult& r = R.receptors[static_cast<size_t>(peak[c])];
    j += "{\"receptor\":" + std::to_string(r.n) + ",\"total\":" + json_number(r.values[c].total) +
         "}";
  }
  j += ']';

  // Each stack's "share" array has one entry per column, null included, so that its positions
  // match "pollutants".
  key("stacks");
  j += '[';
  bool first = true;
  for (const Stack& s : stacks_of(D)) {
    j += first ? "{" : ",{";
    first = false;
    j += "\"number\":" + std::to_string(s.number) + ",\"x\":" + json_number(s.x) +
         ",\"y\":" + json_number(s.y) + ",\"at\":" + latlon(P, s.x, s.y) +
         ",\"height\":" + json_number(s.height) + ",\"diameter\":" + json_number(s.diameter) +
         ",\"velocity\":" + json_number(s.velocity) +
         ",\"temperature\":" + json_number(s.temperature) + ",\"q1\":" + json_number(s.q1) +
         ",\"q2\":" + json_number(s.q2) +
         ",\"above_lid_share\":" + json_number(above_lid_share(D, s.number)) + ",\"share\":[";
    // Its part of the total at the peak receptor of each column, in percent.
    for (size_t c = 0; c < ncol; ++c) {
      if (c > 0) j += ',';
      // Stacks are numbered from 1 and the shares are indexed from 0. The size check below also
      // catches a column whose shares were never computed.
      const size_t k = static_cast<size_t>(s.number - 1);
      if (peak[c] < 0 || k >= shares[c].size()) {
        j += "null";
        continue;
      }
      const double total = R.receptors[static_cast<size_t>(peak[c])].values[c].total;
      const double part = shares[c][k](static_cast<int>(c) + 1);
      // A part of 2 in a total of 8 gives 25. A total of zero has no shares, and null avoids the
      // division by it.
      j += total > 0 ? num(100.0 * part / total) : "null";
    }
    j += "]}";
  }
  j += ']';

  // The area sources' squares and the region.
  key("squares");
  j += '[';
  first = true;
  // One piece per side is enough for a square, which is small; the region further down uses 16,
  // because its long sides bend visibly on the map.
  for (const Square& q : squares_of(D)) {
    j += first ? "{" : ",{";
    first = false;
    j += "\"column\":" + std::to_string(q.column) + ",\"row\":" + std::to_string(q.row) +
         ",\"q1\":" + json_number(q.q1) + ",\"q2\":" + json_number(q.q2) +
         ",\"height\":" + json_number(q.height) + ",\"ring\":" + box(P, q.x0, q.y0, q.x1, q.y1, 1) +
         "}";
  }
  j += ']';
  float cx = 0, cy = 0;  // the region's centre, or the receptors' middle
  key("region");
  if (D.NAS >= 1) {
    const auto at = [](float o, int n, float RAT) {
      // The far corner is the origin plus the number of squares times their side: from 500 with 20
      // squares of side 2 it is 540. Rounded to float once.
      return static_cast<float>(static_cast<long double>(o) + static_cast<long double>(n) * RAT);
    };
    const float x1 = at(D.XG, D.IMAX, D.RAT), y1 = at(D.YG, D.JMAX, D.RAT);
    j += box(P, D.XG, D.YG, x1, y1, 16);
    cx = static_cast<float>((static_cast<long double>(D.XG) + x1) / 2);
    cy = static_cast<float>((static_cast<long double>(D.YG) + y1) / 2);
  } else {
    j += "null";
    // Starting from the infinities lets the first receptor set both ends of the range.
    float lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    for (const ReceptorResult& r : R.receptors) {
      lo[0] = std::min(lo[0], r.x);
      hi[0] = std::max(hi[0], r.x);
      lo[1] = std::min(lo[1], r.y);
      hi[1] = std::max(hi[1], r.y);
    }
    // Without receptors the bounds are still infinite and their sum would be NaN, so the centre
    // stays at 0, 0.
    if (!R.receptors.empty()) {
      cx = static_cast<float>((static_cast<long double>(lo[0]) + hi[0]) / 2);
      cy = static_cast<float>((static_cast<long double>(lo[1]) + hi[1]) / 2);
    }
  }

  // The wind rose of the joint frequency function: per sector, the
  // frequency of each wind-speed class over the stability classes.
  key("rose");
  // The rose is drawn at the centre found above, so this must come after the region.
  j += "{\"at\":" + latlon(P, cx, cy) + ",\"sectors\":" + std::to_string(D.N1636) + ",\"speeds\":[";
  for (int w = 1; w <= 6; ++w) j += (w > 1 ? "," : "") + json_number(D.U(w));
  j += "],\"frequency\":[";
  for (int k = 1; k <= D.N1636; ++k) {
    j += k > 1 ? ",[" : "[";
    for (int w = 1; w <= 6; ++w) {
      // Adds the six stability classes in double for one speed class `w` and sector `k`. The page
      // gets the sectors outside and the speeds inside: frequency[k-1][w-1].
      double f = 0;
      for (int s = 1; s <= 6; ++s) f += D.FREQ(s, w, k);
      j += (w > 1 ? "," : "") + num(f);
    }
    j += ']';
  }
  j += "],\"labels\":[";
  for (int k = 1; k <= D.N1636; ++k) j += (k > 1 ? "," : "") + json_string(direction_label(D, k));
  j += "]}";

  // The colour classes of each column: the contour levels, fixed or round
  // levels of the grid's totals (else of the receptors').
  std::vector<std::vector<double>> levels(ncol);
  for (size_t c = 0; c < ncol; ++c) {
    // Levels given by the user hold for every column alike; otherwise each column gets levels from
    // its own range.
    if (!S.contours.empty()) {
      levels[c] = S.contours;
      continue;
    }
    double lo = INFINITY, hi = -INFINITY;
    // Values that are not finite are passed over, as one of them would spoil the range.
    const auto see = [&](float v) {
      if (!std::isfinite(v)) return;
      lo = std::min(lo, decimal(v));
      hi = std::max(hi, decimal(v));
    };
    if (grid && raster->total_band(c) >= 0)
      for (float v : raster->bands[static_cast<size_t>(raster->total_band(c))]) see(v);
    // The receptors widen the range when there is a grid as well, since one may lie higher than
    // every cell centre near it.
    for (const ReceptorResult& r : R.receptors) see(r.values[c].total);
    levels[c] = round_levels(lo, hi);
  }
  key("levels");
  j += '[';
  for (size_t c = 0; c < ncol; ++c) {
    j += c > 0 ? ",[" : "[";
    for (size_t i = 0; i < levels[c].size(); ++i) j += (i > 0 ? "," : "") + num(levels[c][i]);
    j += ']';
  }
  j += ']';

  // The contour bands of the grid, on WGS 84.
  ToWgs84 to_wgs84(P);
  key("contours");
  j += '[';
  if (grid) {
    // Ends at the first column without a total band, so the columns that have one must come first.
    // The entries then match "pollutants" from the start.
    for (size_t c = 0; c < ncol && raster->total_band(c) >= 0; ++c) {
      if (c > 0) j += ',';
      j += "{\"pollutant\":" + json_string(R.columns[c]) + ",\"bands\":[";
      // With no levels there is nothing to draw, but the entry is still written with an empty list
      // of bands, which keeps the positions.
      if (!levels[c].empty()) {
        // The call gives the contours of every column at these levels; only column `c` is used,
        // because the levels differ from column to column.
        const std::vector<Contours> all = contours_of(D, *raster, *G, P, levels[c]);
        // Set only once a band has been written, so a band skipped for want of a transformation
        // leaves no stray comma.
        bool any = false;
        for (const ContourBand& b : all[c].bands) {
          const std::string g = to_wgs84(*b.geom);
          if (g.empty()) continue;
          // The band's class: how many levels lie at or below its middle.
          const double mid = 0.5 * (b.lower + b.upper);
          // With levels 10, 20 and 40, the band from 20 to 40 has its middle at 30 and class 2; a
          // band below 10 has class 0. The middle is compared because the edges coincide with
          // levels, where the slightest rounding would change the class.
          int cls = 0;
          while (cls < static_cast<int>(levels[c].size()) && mid >= levels[c][cls]) ++cls;
          j += (any ? ",{" : "{");
          any = true;
          j += "\"lower\":" + num(b.lower) + ",\"upper\":" + num(b.upper) +
               ",\"class\":" + std::to_string(cls) + ",\"geometry\":" + g + "}";
        }
      }
      j += "]}";
    }
  }
  j += ']';

  // The limits: what lies above each, and its line on the grid.
  std::vector<int> limit_column;
  std::string problem;
  // Gives the column of each limit in the order of S.limits, so limit_column[i] and S.limits[i]
  // belong together.
  limit_columns(R, S.limits, limit_column, problem);  // checked by the caller
  key("exceedance");
  j += '[';
  // Collected beside "exceedance" in the same loop and added as a member of its own afterwards, so
  // entry i of "limit_lines" is the line of entry i of "exceedance".
  std::string lines = "[";
  for (size_t i = 0; i < limit_column.size(); ++i) {
    const int c = limit_column[i];
    const Exceedance e = exceedance_of(R, c, S.limits[i].value, raster, G);
    j += (i > 0 ? ",{" : "{");
    j += "\"pollutant\":" + json_string(R.columns[static_cast<size_t>(c)]) +
         ",\"limit\":" + num(e.limit) + ",\"cells_above\":" +
         (e.cells_above ? std::to_string(*e.cells_above) : std::string("null")) +
         ",\"area_km2\":" + opt(e.area_km2) + ",\"receptors_above\":[";
    for (size_t k = 0; k < e.receptors_above.size(); ++k)
      j += (k > 0 ? "," : "") + std::to_string(e.receptors_above[k]);
    j += "]}";
    lines += i > 0 ? "," : "";
    // Stays null without a grid, without a line at the limit or without a transformation; the
    // place is kept so that the two lists stay in step.
    std::string line = "null";
    if (grid && raster->total_band(c) >= 0) {
      // Contours at one level only, the limit itself, whatever levels colour the map.
      const std::vector<Contours> at = contours_of(D, *raster, *G, P, {e.limit});
      // The pieces are gathered into one geometry, since each limit has a single entry.
      // addGeometry copies what it is given, so the contour keeps its own `geom`.
      std::unique_ptr<OGRMultiLineString> all(new OGRMultiLineString);
      for (const ContourLine& l : at[static_cast<size_t>(c)].lines) {
        const OGRwkbGeometryType t = wkbFlatten(l.geom->getGeometryType());
        if (t == wkbLineString) {
          all->addGeometry(l.geom.get());
        } else if (t == wkbMultiLineString) {
          const OGRMultiLineString& m = *l.geom->toMultiLineString();
          for (int k = 0; k < m.getNumGeometries(); ++k) all->addGeometry(m.getGeometryRef(k));
        }
      }
      if (!all->IsEmpty()) {
        const std::string g = to_wgs84(*all);
        if (!g.empty()) line = g;
      }
    }
    lines += line;
  }
  lines += ']';
  j += ']';
  key("limit_lines");
  j += lines;

  key("statistics");
  j += statistics_json(evaluate(R));

  key("grid");
  if (grid)
    j += "{\"dx\":" + num(G->dx) + ",\"columns\":" + std::to_string(G->columns) +
         ",\"rows\":" + std::to_string(G->rows) + "}";
  else
    j += "null";
  key("tiles");
  if (S.tiles.empty())
    j += "null";
  else
    j += "{\"url\":" + json_string_utf8(S.tiles) +
         ",\"attribution\":" + json_string_utf8(S.tiles_attribution) + "}";
  key("scenarios");
  // The check also protects scenarios_json, which takes the first scenario as its base without
  // looking.
  j += S.scenarios.empty() ? "null" : scenarios_json(S.scenarios);
  j += '}';
  // No "<!--" in the data either, which would change how a browser reads
  // the element.
  replace_all(j, "<!--", "\\u003c!--");

  // The page declares UTF-8, so the title's single bytes are converted before they are escaped for
  // HTML; a blank title gets a fixed text instead.
  const std::string title = trimmed(text_of(D.TITLE));
  // A browser runs inline scripts in the order they stand: the panel, the map element and the data
  // come first, then Leaflet, and the page's own script last, when all of these exist. Each text
  // put into a script or style element goes through in_element, so none can end its element early.
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      // Nothing is fetched from anywhere but the tile server named.
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
      "script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src data:" +
      std::string(S.tiles.empty() ? "" : " https: http:") +
      "\">\n"
      "<link rel=\"icon\" href=\"data:,\">\n<title>" +
      html(title.empty() ? std::string("zeb run") : utf8_of_bytes(title)) +
      "</title>\n"
      "<style>\n" +
      in_element(leaflet_style()) + "\n</style>\n<style>\n" +
      in_element(std::string(bytes(assets::page_css, assets::page_css_size))) +
      "\n</style>\n</head>\n<body>\n"
      "<div id=\"zeb-panel\"></div>\n<div id=\"zeb-map\"></div>\n"
      "<script type=\"application/json\" id=\"zeb-data\">" +
      in_element(j) + "</script>\n<script>\n" +
      in_element(without_source_map(bytes(assets::leaflet_js, assets::leaflet_js_size))) +
      "\n</script>\n<script>\n" +
      in_element(std::string(bytes(assets::page_js, assets::page_js_size))) +
      "\n</script>\n</body>\n</html>\n";
  // `begin` opens the stream, and without it `write` would do nothing at all.
  file.begin();
  file.write(page);
  // Flushes and closes the file, and throws if that fails, but leaves it under its temporary name.
  // The caller must still call `commit` to rename it into place; otherwise the destructor removes
  // it.
  file.complete();
}

}  // namespace zeb::exports
