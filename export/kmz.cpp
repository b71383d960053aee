// The KMZ: one KML document (receptors by pollutant, stacks, contour bands,
// a legend in the document's description) zipped by GDAL.
#include "export/kmz.h"
#include "export/observed.h"

#include <gdal/cpl_vsi.h>
#include <gdal/ogr_spatialref.h>

#include <algorithm>
#include <cmath>

#include "export/gdalout.h"

namespace zeb::exports {

namespace {

// Colours from low to high: KML's aabbggrr and the same as HTML.
constexpr const char* RAMP_KML[8] = {"ff8c3a44", "ffa8653b", "ff8e8c21", "ff70a327",
                                     "ff4fc15b", "ff2dd4a6", "ff1fe4f0", "ff1500ff"};
// Entry k is the colour of RAMP_KML[k] with its bytes turned round: "ff8c3a44" is opaque with blue
// 8c, green 3a, red 44, hence "#443a8c". Change both tables together, or the legend no longer
// matches the map.
constexpr const char* RAMP_HTML[8] = {"#443a8c", "#3b65a8", "#218c8e", "#27a370",
                                      "#5bc14f", "#a6d42d", "#f0e41f", "#ff0015"};

std::string xml(std::string_view s) { return markup_text(s, true); }

// The class boundaries of a pollutant: the contour levels, or five equal
// steps between the smallest and largest finite total.
std::vector<double> classes(const std::vector<double>& levels, double lo, double hi) {
  if (!levels.empty()) return levels;
  std::vector<double> b;
  // Equal limits, or no finite total at all (lo still INFINITY, hi -INFINITY), give no boundaries,
  // and every value then falls in class 0.
  if (!(hi > lo)) return b;
  // Five inner boundaries make six classes: lo 0 and hi 12 give 2, 4, 6, 8, 10.
  for (int i = 1; i <= 5; ++i) b.push_back(lo + (hi - lo) * i / 6.0);
  return b;
}

// Counts the boundaries at or below v, so a value on a boundary belongs to the class above it:
// with 2, 4, 6 the value 4 gives class 2.
int class_of(const std::vector<double>& bounds, double v) {
  int k = 0;
  while (k < static_cast<int>(bounds.size()) && v >= bounds[static_cast<size_t>(k)]) ++k;
  // The ramps and the styles have eight entries, so a longer list of levels shares the last one.
  return std::min(k, 7);
}

// Words for class k as class_of numbers it: with 2, 4, 6 class 0 is "below 2", class 2 is "4 to 6"
// and class 3 is "6 and above".
std::string range(const std::vector<double>& b, int k) {
  if (b.empty()) return "all values";
  if (k == 0) return "below " + shortest_double(b[0]);
  if (k >= static_cast<int>(b.size())) return shortest_double(b.back()) + " and above";
  return shortest_double(b[static_cast<size_t>(k - 1)]) + " to " +
         shortest_double(b[static_cast<size_t>(k)]);
}

}  // namespace

// The file, the place and the additions are held by reference or pointer and must outlive this
// object; the levels are copied.
Keyhole::Keyhole(OutFile& file, const Place& P, const std::vector<double>& levels,
                 const Additions* A)
    : file_(file), P_(P), levels_(levels), A_(A) {}

void Keyhole::receptor(const Deck& D, int64_t n, const Slot& S) {
  const Values V = values_of(D, A_, S, n);
  Point p;
  p.n = n;
  p.x = S.C.XREC;
  p.y = S.C.YREC;
  // Pollutant p (0 or 1) has its four values from p * 4 on, so finish finds the totals at p * 4 +
  // 2, that is 2 and 6.
  const float v[8] = {V.area[0], V.point[0], V.total[0], V.calibrated[0],
                      V.area[1], V.point[1], V.total[1], V.calibrated[1]};
  std::copy(v, v + 8, p.v);
  p.obs[0] = S.OBS1;
  p.obs[1] = S.OBS2;
  // The text is settled now, while the slot's values are at hand. It is empty where the
  // observations file has no value, which finish shows as "not measured".
  for (int i = 0; i < 2; ++i) p.observed[i] = observed_text(A_, V.observed[i], p.obs[i]);
  points_.push_back(p);
}

// Turns the bands into KML text in bands_, which finish only appends, so this has to be called
// before finish.
void Keyhole::add_contours(const std::vector<Contours>& C) {
  GdalErrors errors;
  OGRSpatialReference wgs84;
  wgs84.SetWellKnownGeogCS("WGS84");
  // KML wants longitude before latitude. Without this GDAL would follow the axis order of WGS84,
  // latitude first, and the bands would land in the wrong place.
  wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  OGRCoordinateTransformation* ct =
      OGRCreateCoordinateTransformation(static_cast<OGRSpatialReference*>(P_.srs()), &wgs84);
  gdal_check(file_.path(), ct != nullptr);
  for (const Contours& c : C) {
    bands_ += "<Folder><name>" + xml(c.name) + " contour bands (ug/m3)</name><visibility>" +
              (c.pollutant == 1 ? "1" : "0") + "</visibility>\n";
    for (size_t i = 0; i < c.bands.size(); ++i) {
      const ContourBand& b = c.bands[i];
      // transform changes a geometry in place, so it works on a copy and the caller's bands keep
      // their map coordinates.
      std::unique_ptr<OGRGeometry> g(b.geom->clone());
      // A band that cannot be transformed or written as KML is left out and the others still go
      // in.
      if (g->transform(ct) != OGRERR_NONE) continue;
      char* k = g->exportToKML();
      if (k == nullptr) continue;
      // The middle of the band lies clear of its boundaries: with levels 2, 4, 6 the band 4 to 6
      // is classed by 5 and gets #band2, the colour of receptors in that range.
      const int cls = class_of(levels_, 0.5 * (b.lower + b.upper));
      bands_ += "<Placemark><name>" + xml(c.name) + " " + shortest_double(b.lower) + " to " +
                shortest_double(b.upper) + " ug/m3</name><visibility>" +
                (c.pollutant == 1 ? "1" : "0") + "</visibility><styleUrl>#band" +
                std::to_string(cls) + "</styleUrl>" + k + "</Placemark>\n";
      // exportToKML hands over a string allocated by GDAL, which has to go back through CPLFree.
      CPLFree(k);
    }
    bands_ += "</Folder>\n";
  }
  OGRCoordinateTransformation::DestroyCT(ct);
}

void Keyhole::finish(const Deck& D) {
  GdalErrors errors;
  const std::string title = trimmed(text_of(D.TITLE));
  std::string k =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<kml xmlns=\"http://www.opengis.net/kml/2.2\">\n<Document>\n<name>" +
      xml(title) + "</name>\n";
  // The colour classes of each pollutant's total, and the legend.
  std::vector<double> bounds[2];
  for (int p = 0; p < 2; ++p) {
    // The limits start reversed so that the first finite total replaces both.
    double lo = INFINITY, hi = -INFINITY;
    for (const Point& q : points_)
      if (std::isfinite(q.v[p * 4 + 2])) {
        lo = std::min(lo, static_cast<double>(q.v[p * 4 + 2]));
        hi = std::max(hi, static_cast<double>(q.v[p * 4 + 2]));
      }
    // Given levels serve both pollutants alike; without them each pollutant gets classes from its
    // own totals.
    bounds[p] = classes(levels_, lo, hi);
  }
  std::string legend = "<![CDATA[<b>Run " + std::to_string(D.NRUN) + "</b>: " + xml(title) +
                       "<br/>Total concentration, micrograms per cubic metre";
  for (int p = 0; p < 2; ++p) {
    legend += "<br/><b>" + xml(pollutant_name(D, p + 1)) + "</b><table>";
    // n boundaries make n + 1 classes, hence <=; the second condition keeps c inside the ramp.
    for (int c = 0; c <= static_cast<int>(bounds[p].size()) && c < 8; ++c)
      legend += "<tr><td style=\"background:" + std::string(RAMP_HTML[c]) +
                "\">&nbsp;&nbsp;&nbsp;&nbsp;</td><td>" + range(bounds[p], c) + "</td></tr>";
    legend += "</table>";
  }
  legend += "]]>";
  k += "<description>" + legend + "</description>\n";
  for (int c = 0; c < 8; ++c) {
    k += "<Style id=\"r" + std::to_string(c) + "\"><IconStyle><color>" + RAMP_KML[c] +
         "</color><scale>0.8</scale><Icon><href>http://maps.google.com/mapfiles/kml/shapes/"
         "placemark_circle.png</href></Icon></IconStyle></Style>\n";
    // The fill takes the line's colour without its first two digits, the opacity, and puts 80
    // there: "ff8c3a44" becomes "808c3a44", about half transparent.
    k += "<Style id=\"band" + std::to_string(c) + "\"><LineStyle><color>" + RAMP_KML[c] +
         "</color><width>1</width></LineStyle><PolyStyle><color>80" + std::string(RAMP_KML[c] + 2) +
         "</color></PolyStyle></Style>\n";
  }
  k += "<Style id=\"stack\"><IconStyle><color>ff000000</color><Icon><href>http://maps.google.com/"
       "mapfiles/kml/shapes/triangle.png</href></Icon></IconStyle></Style>\n";
  k += "<Folder><name>Legend</name><description>" + legend + "</description></Folder>\n";
  // Receptors, once per pollutant, coloured by its total.
  static constexpr const char* QUANTITY[4] = {"area", "point", "total", "calibrated"};
  // Each receptor gets a placemark in both folders. Only the first pollutant's folder starts
  // visible, as with the contour bands, so the two do not cover each other.
  for (int p = 0; p < 2; ++p) {
    k += "<Folder><name>Receptors: " + xml(pollutant_name(D, p + 1)) + " total</name><visibility>" +
         (p == 0 ? "1" : "0") + "</visibility>\n";
    for (const Point& q : points_) {
      double lon = 0, lat = 0;
      // A receptor without a longitude and latitude cannot be placed and is left out, though its
      // total has already counted towards the classes.
      if (!P_.lonlat(q.x, q.y, lon, lat)) continue;
      const float t = q.v[p * 4 + 2];
      // A total that is not finite has no class of its own and takes the lowest colour; the table
      // still shows the value.
      const int c = std::isfinite(t) ? class_of(bounds[p], t) : 0;
      std::string table =
          "<table><tr><td>x, y</td><td>" + shortest(q.x) + ", " + shortest(q.y) + "</td></tr>";
      // The table lists both pollutants whichever folder the placemark is in.
      for (int pp = 0; pp < 2; ++pp) {
        for (int i = 0; i < 4; ++i)
          table += "<tr><td>" + xml(pollutant_name(D, pp + 1)) + " " + QUANTITY[i] + "</td><td>" +
                   shortest(q.v[pp * 4 + i]) + "</td></tr>";
        table += "<tr><td>" + xml(pollutant_name(D, pp + 1)) + " observed</td><td>" +
                 (q.observed[pp].empty() ? std::string("not measured") : q.observed[pp]) +
                 "</td></tr>";
      }
      table += "</table>";
      k += "<Placemark><name>" + std::to_string(q.n) + "</name><visibility>" +
           (p == 0 ? "1" : "0") + "</visibility><description><![CDATA[" + table +
           "]]></description><styleUrl>#r" + std::to_string(c) + "</styleUrl><Point><coordinates>" +
           shortest_double(lon) + "," + shortest_double(lat) +
           "</coordinates></Point></Placemark>\n";
    }
    k += "</Folder>\n";
  }
  k += "<Folder><name>Stacks</name>\n";
  for (const Stack& s : stacks_of(D)) {
    double lon = 0, lat = 0;
    if (!P_.lonlat(s.x, s.y, lon, lat)) continue;
    k += "<Placemark><name>stack " + std::to_string(s.number) +
         "</name><description><![CDATA[height " + shortest(s.height) + " m, diameter " +
         shortest(s.diameter) + " m, exit speed " + shortest(s.velocity) + " m/s, gas " +
         shortest(s.temperature) + " K, Q1 " + shortest(s.q1) + " g/s, Q2 " + shortest(s.q2) +
         " g/s]]></description><styleUrl>#stack</styleUrl><Point><coordinates>" +
         shortest_double(lon) + "," + shortest_double(lat) + "</coordinates></Point></Placemark>\n";
  }
  k += "</Folder>\n" + bands_ + "</Document>\n</kml>\n";

  gdal_ready();
  // The braces mark where the archive's path ends, so GDAL does not need a .zip extension to tell
  // it from the name of the member inside.
  const std::string zip = "/vsizip/{" + file_.library_path() + "}/doc.kml";
  VSILFILE* f = VSIFOpenL(zip.c_str(), "wb");
  gdal_check(file_.path(), f != nullptr);
  const bool wrote = VSIFWriteL(k.data(), 1, k.size(), f) == k.size();
  // Closing finishes the archive, so its result counts as much as the write's. Both are done
  // before the check, so the handle is closed even after a short write.
  const bool closed = VSIFCloseL(f) == 0;
  gdal_check(file_.path(), wrote && closed);
  file_.complete();
}

}  // namespace zeb::exports
