// The GeoPackage: layers receptors, stacks, area_sources, region, roses,
// run (and contours from the grid), in the CRS of the deck's map units, or
// without one on an undefined Cartesian plane in metres.
#include "export/gdalout.h"
#include "export/gpkg.h"
#include "export/grid.h"
#include "export/observed.h"
#include "point/point.h"

namespace zeb::exports {

namespace {

// Writes one run to a GeoPackage through GDAL, with all features inside a single transaction. The
// deck's own layers are filled as soon as begin creates the dataset, and the receptors and roses
// layers are left open for rows that arrive as receptors are computed. Contour and group layers
// can be added while the dataset is open, so after begin and before finish. New layers come from
// layer, and features go in through put, which also frees them. The receptor fields are set by
// position, so begin and receptor must agree on their order. Only finish commits, closes and marks
// the file complete.
constexpr const char* QUANTITY[5] = {"area", "point", "total", "calibrated", "observed"};

// Corners are given in map units and converted by the Place one by one. The first corner is added
// again at the end because a polygon ring has to be closed. The polygon takes over the ring, and
// the caller owns the polygon.
OGRPolygon* box(const Place& P, float x0, float y0, float x1, float y1) {
  auto* ring = new OGRLinearRing;
  ring->addPoint(P.X(x0), P.Y(y0));
  ring->addPoint(P.X(x1), P.Y(y0));
  ring->addPoint(P.X(x1), P.Y(y1));
  ring->addPoint(P.X(x0), P.Y(y1));
  ring->addPoint(P.X(x0), P.Y(y0));
  auto* poly = new OGRPolygon;
  poly->addRingDirectly(ring);
  return poly;
}

}  // namespace

GeoPackage::GeoPackage(OutFile& file, const Place& P, const Additions* A)
    : file_(file), P_(P), A_(A) {}

GeoPackage::~GeoPackage() {
  // ds_ is still set here only when finish did not get as far as closing it; the file is then
  // closed without being marked complete.
  if (ds_ != nullptr) GDALClose(ds_);
}

// Passing wkbNone makes a plain attribute table: it gets neither a geometry column name nor a
// reference system.
OGRLayer* GeoPackage::layer(const char* name, OGRwkbGeometryType type) {
  OGRSpatialReference* srs = static_cast<OGRSpatialReference*>(P_.srs());
  char** opts = nullptr;
  if (type != wkbNone) opts = CSLSetNameValue(opts, "GEOMETRY_NAME", "geom");
  OGRLayer* L = ds_->CreateLayer(name, type == wkbNone ? nullptr : srs, type, opts);
  // CreateLayer does not take over the option list, so it is freed here, ahead of the check,
  // whichever way the check goes.
  CSLDestroy(opts);
  gdal_check(file_.path(), L != nullptr);
  return L;
}

// Takes ownership of f. CreateFeature only writes the feature out, so it is destroyed here, and
// before the check so that a failed write does not leak it. Callers must not touch f afterwards.
void GeoPackage::put(OGRLayer* L, OGRFeature* f) {
  const OGRErr e = L->CreateFeature(f);
  OGRFeature::DestroyFeature(f);
  gdal_check(file_.path(), e == OGRERR_NONE);
}

void GeoPackage::begin(const Deck& D) {
  GdalErrors errors;
  gdal_ready();
  GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("GPKG");
  gdal_check(file_.path(), drv != nullptr);
  path_ = file_.library_path();
  // Zero width, height and bands with GDT_Unknown is GDAL's way to ask for a dataset that holds
  // vector layers only.
  ds_ = drv->Create(path_.c_str(), 0, 0, 0, GDT_Unknown, nullptr);
  gdal_check(file_.path(), ds_ != nullptr);
  // Stays open until finish commits it, so SQLite need not commit each inserted feature on its
  // own.
  ds_->StartTransaction();
  const std::string& path = file_.path();

  // run: one row with the title, the pollutants and the options
  {
    OGRLayer* L = layer("run", wkbNone);
    // Runs in parallel with iv below: ints[i] names the field that receives iv[i]. A field added
    // to one needs the same place in the other, and the loop bound of 12 has to follow.
    const char* ints[] = {"number", "sectors", "NP50", "NPDH",  "NSTDW",        "NGRAD",
                          "NTEMP",  "NDEF",    "KLOW", "KHIGH", "area_sources", "stacks"};
    add_field(L, "title", OFTString, path);
    add_field(L, "pollutant1", OFTString, path);
    add_field(L, "pollutant2", OFTString, path);
    for (const char* n : ints) add_field(L, n, OFTInteger, path);
    // Paired by position with rv in the same way, with a loop bound of 10.
    const char* reals[] = {"FAC",   "RCEPTZ",          "CALA1", "CALA2", "CALB1",
                           "CALB2", "metres_per_unit", "XG",    "YG",    "RAT"};
    for (const char* n : reals) add_field(L, n, OFTReal, path);
    add_field(L, "crs", OFTString, path);
    OGRFeature* f = OGRFeature::CreateFeature(L->GetLayerDefn());
    f->SetField("title", trimmed(text_of(D.TITLE)).c_str());
    f->SetField("pollutant1", pollutant_name(D, 1).c_str());
    f->SetField("pollutant2", pollutant_name(D, 2).c_str());
    const int iv[] = {D.NRUN,  D.N1636, D.NP50, D.NPDH,  D.NSTDW, D.NGRAD,
                      D.NTEMP, D.NDEF,  D.KLOW, D.KHIGH, D.NAS,   D.NPS};
    for (int i = 0; i < 12; ++i) f->SetField(ints[i], iv[i]);
    const float rv[] = {D.FAC,     D.RCEPTZ, D.CALA(1), D.CALA(2), D.CALB(1),
                        D.CALB(2), D.CV,     D.XG,      D.YG,      D.RAT};
    for (int i = 0; i < 10; ++i) f->SetField(reals[i], decimal(rv[i]));
    // Without a reference system the field stays null rather than holding an empty text.
    if (P_.defined()) f->SetField("crs", P_.wkt().c_str());
    put(L, f);
  }

  // stacks: the stored values and derived terms
  {
    OGRLayer* L = layer("stacks", wkbPoint);
    add_field(L, "number", OFTInteger, path);
    // Paired by position with v in the loop below, 15 entries each.
    const char* names[] = {"x",           "y",    "height", "diameter", "velocity",
                           "temperature", "q1",   "q2",     "FRS",      "BFX",
                           "PRC",         "QPG1", "QPG2",   "QPM1",     "QPM2"};
    for (const char* n : names) add_field(L, n, OFTReal, path);
    add_field(L, "above_lid_share", OFTReal, path);
    for (const Stack& s : stacks_of(D)) {
      OGRFeature* f = OGRFeature::CreateFeature(L->GetLayerDefn());
      f->SetField("number", s.number);
      const float v[] = {s.x,   s.y,   s.height, s.diameter, s.velocity, s.temperature, s.q1,  s.q2,
                         s.FRS, s.BFX, s.PRC,    s.QPG1,     s.QPG2,     s.QPM1,        s.QPM2};
      for (int i = 0; i < 15; ++i) f->SetField(names[i], decimal(v[i]));
      // This is not a member of Stack but is worked out from the deck by stack number, so it stays
      // outside the paired arrays.
      f->SetField("above_lid_share", decimal(above_lid_share(D, s.number)));
      // The feature takes over the point, and put then frees both together.
      f->SetGeometryDirectly(new OGRPoint(P_.X(s.x), P_.Y(s.y)));
      put(L, f);
    }
  }

  // area_sources: one polygon per occupied basic square of the emission grid
  {
    OGRLayer* L = layer("area_sources", wkbPolygon);
    add_field(L, "column", OFTInteger, path);
    add_field(L, "row", OFTInteger, path);
    const char* names[] = {"q1", "q2", "flux1", "flux2", "height"};
    for (const char* n : names) add_field(L, n, OFTReal, path);
    for (const Square& q : squares_of(D)) {
      OGRFeature* f = OGRFeature::CreateFeature(L->GetLayerDefn());
      f->SetField("column", q.column);
      f->SetField("row", q.row);
      const float v[] = {q.q1, q.q2, q.flux1, q.flux2, q.height};
      for (int i = 0; i < 5; ++i) f->SetField(names[i], decimal(v[i]));
      f->SetGeometryDirectly(box(P_, q.x0, q.y0, q.x1, q.y1));
      put(L, f);
    }
  }

  // region: the area-source region
  {
    OGRLayer* L = layer("region", wkbPolygon);
    add_field(L, "columns", OFTInteger, path);
    add_field(L, "rows", OFTInteger, path);
    // The layer and its fields exist in any case; with no area sources it simply has no feature.
    if (D.NAS >= 1) {
      OGRFeature* f = OGRFeature::CreateFeature(L->GetLayerDefn());
      f->SetField("columns", D.IMAX);
      f->SetField("rows", D.JMAX);
      // The far edge is found in long double and rounded to float once, so the product is not
      // rounded separately. With an origin of 100, 50 columns and a RAT of 2 it gives 200.
      const auto at = [](float o, int n, float RAT) {
        return static_cast<float>(static_cast<long double>(o) + static_cast<long double>(n) * RAT);
      };
      f->SetGeometryDirectly(box(P_, D.XG, D.YG, at(D.XG, D.IMAX, D.RAT), at(D.YG, D.JMAX, D.RAT)));
      put(L, f);
    }
  }

  // receptors: every column of the CSV
  receptors_ = layer("receptors", wkbPoint);
  // The order of creation fixes the positions that receptor writes to: run, receptor, x and y are
  // 0 to 3, the five quantities of pollutant 1 are 4 to 8, those of pollutant 2 are 9 to 13, and
  // extra columns start at 14.
  add_field(receptors_, "run", OFTInteger, path);
  add_field(receptors_, "receptor", OFTInteger64, path);
  add_field(receptors_, "x", OFTReal, path);
  add_field(receptors_, "y", OFTReal, path);
  // Decides the type of the observed fields: real when the Additions bring observations, otherwise
  // integer for the OBS1 and OBS2 of the receptor's slot. receptor makes the same test when it
  // fills them.
  const bool file_observed = A_ != nullptr && A_->has_observations;
  for (int p = 1; p <= 2; ++p)
    for (const char* q : QUANTITY)
      add_field(receptors_, pollutant_name(D, p) + "_" + q,
                std::string(q) == "observed" && !file_observed ? OFTInteger : OFTReal, path);
  // receptor walks the same list with the same arguments, which keeps names and values in step.
  for (const ExtraColumn& c : extra_columns(D, A_)) add_field(receptors_, c.name, OFTReal, path);

  // roses: the rows of the rose CSV
  roses_ = layer("roses", wkbNone);
  add_field(roses_, "run", OFTInteger, path);
  add_field(roses_, "receptor", OFTInteger64, path);
  add_field(roses_, "x", OFTReal, path);
  add_field(roses_, "y", OFTReal, path);
  for (const char* n : {"pollutant", "source", "breakdown"}) add_field(roses_, n, OFTString, path);
  add_field(roses_, "index", OFTInteger, path);
  add_field(roses_, "label", OFTString, path);
  add_field(roses_, "value", OFTReal, path);
  add_field(roses_, "from_deg", OFTReal, path);
  add_field(roses_, "to_deg", OFTReal, path);
}

// Appends one row to the roses table. Fields are set by name here, so their order in begin does
// not matter to this method.
void GeoPackage::rose_row(const Deck& D, int64_t n, const Slot& S, int p, const char* source,
                          const char* breakdown, int index, const std::string& label, float value) {
  OGRFeature* f = OGRFeature::CreateFeature(roses_->GetLayerDefn());
  f->SetField("run", D.NRUN);
  f->SetField("receptor", static_cast<GIntBig>(n));
  f->SetField("x", decimal(S.C.XREC));
  f->SetField("y", decimal(S.C.YREC));
  f->SetField("pollutant", pollutant_name(D, p).c_str());
  f->SetField("source", source);
  f->SetField("breakdown", breakdown);
  f->SetField("index", index);
  f->SetField("label", label.c_str());
  f->SetField("value", decimal(value));
  // Only sector rows have an angular span; from_deg and to_deg stay null in the stability rows.
  if (std::string_view(breakdown) == "sector") {
    float from = 0, to = 0;
    sector_span(D, index, from, to);
    f->SetField("from_deg", decimal(from));
    f->SetField("to_deg", decimal(to));
  }
  put(roses_, f);
}

void GeoPackage::receptor(const Deck& D, int64_t n, const Slot& S) {
  GdalErrors errors;
  const Values V = values_of(D, A_, S, n);
  const bool file_observed = A_ != nullptr && A_->has_observations;
  OGRFeature* f = OGRFeature::CreateFeature(receptors_->GetLayerDefn());
  f->SetField(0, D.NRUN);
  f->SetField(1, static_cast<GIntBig>(n));
  f->SetField(2, decimal(S.C.XREC));
  f->SetField(3, decimal(S.C.YREC));
  // Moves on by one for every field, including those set to null. Skipping a field without
  // advancing would shift all later values into the wrong columns.
  int i = 4;
  for (int p = 0; p < 2; ++p) {
    for (float v : {V.area[p], V.point[p], V.total[p], V.calibrated[p]})
      f->SetField(i++, decimal(v));
    // With no observation file the slot's own numbers are written as they are. With one, a value
    // that was not measured becomes null, so it cannot be mistaken for a measured zero.
    if (!file_observed)
      f->SetField(i++, p == 0 ? S.OBS1 : S.OBS2);
    else if (V.observed[p].measured)
      f->SetField(i++, decimal(V.observed[p].value));
    else
      f->SetFieldNull(i++);
  }
  for (const ExtraColumn& c : extra_columns(D, A_)) {
    // Index 2 of observed is the NO2 entry, after the deck's two pollutants at 0 and 1.
    if (c.kind == ExtraColumn::No2Observed && !V.observed[2].measured)
      f->SetFieldNull(i++);
    else
      f->SetField(i++, decimal(extra_value(*A_, V, c)));
  }
  // A receptor with an infinite or NaN coordinate keeps its row and values but gets no point.
  if (std::isfinite(S.C.XREC) && std::isfinite(S.C.YREC))
    f->SetGeometryDirectly(new OGRPoint(P_.X(S.C.XREC), P_.Y(S.C.YREC)));
  put(receptors_, f);
  // Receptors with KFLAG below 1 add nothing to roses. The others add 24 stability rows and 4 *
  // N1636 sector rows; with N1636 at 16 that is 24 + 64 = 88.
  if (S.C.KFLAG < 1) return;
  const Receptor& R = S.R;
  for (int p = 1; p <= 2; ++p) {
    for (int s = 1; s <= 6; ++s)
      rose_row(D, n, S, p, "area", "stability", s, std::to_string(s), R.STABA(p, s));
    for (int s = 1; s <= 6; ++s)
      rose_row(D, n, S, p, "point", "stability", s, std::to_string(s), R.STABP(p, s));
  }
  // Mind the index order: the rose arrays take the sector first and then the pollutant, while the
  // stability arrays above take the pollutant first.
  for (const char* src : {"area", "point"})
    for (int p = 1; p <= 2; ++p)
      for (int k = 1; k <= D.N1636; ++k)
        rose_row(D, n, S, p, src, "sector", k, direction_label(D, k),
                 src[0] == 'a' ? R.ROSEA(k, p) : R.ROSEP(k, p));
}

void GeoPackage::add_contours(const std::vector<Contours>& C) {
  GdalErrors errors;
  const std::string& path = file_.path();
  // The geometry type is left open because lines and bands share the layer. The kind field tells
  // them apart, and the level fields that do not apply to a kind stay null.
  contours_ = layer("contours", wkbUnknown);
  add_field(contours_, "pollutant", OFTString, path);
  add_field(contours_, "kind", OFTString, path);  // line or band
  add_field(contours_, "level", OFTReal, path);   // of a line
  add_field(contours_, "lower", OFTReal, path);   // of a band
  add_field(contours_, "upper", OFTReal, path);
  for (const Contours& c : C) {
    for (const ContourLine& l : c.lines) {
      OGRFeature* f = OGRFeature::CreateFeature(contours_->GetLayerDefn());
      f->SetField("pollutant", c.name.c_str());
      f->SetField("kind", "line");
      f->SetField("level", l.level);
      // SetGeometry stores a copy, as the geometry still belongs to the Contours passed in;
      // SetGeometryDirectly would lead to a double free.
      f->SetGeometry(l.geom.get());
      put(contours_, f);
    }
    for (const ContourBand& b : c.bands) {
      OGRFeature* f = OGRFeature::CreateFeature(contours_->GetLayerDefn());
      f->SetField("pollutant", c.name.c_str());
      f->SetField("kind", "band");
      f->SetField("lower", b.lower);
      f->SetField("upper", b.upper);
      f->SetGeometry(b.geom.get());
      put(contours_, f);
    }
  }
}

// R must have been laid out from the same G and groups: the loops run over the raster's size,
// while the cell edges come from G and the names from groups.
void GeoPackage::add_group_layers(const Deck& D, const GridRaster& R, const GridSpec& G,
                                  const Groups& groups) {
  const std::string& path = file_.path();
  for (size_t g = 0; g < groups.names.size(); ++g) {
    size_t band[2] = {0, 0};
    bool found[2] = {false, false};
    // Finds the group's band for each pollutant. Group g is stored as source -1 - g, so group 2 is
    // -3, and stacks are positive. Entry i of shares describes band share_first + i: with
    // share_first 8, entry 3 is band 11.
    for (size_t i = 0; i < R.shares.size(); ++i)
      if (R.shares[i].source == -1 - static_cast<int>(g)) {
        const int p = R.shares[i].pollutant - 1;
        band[p] = R.share_first + i;
        found[p] = true;
      }
    // A group without a share band for both pollutants gets no layer, as when the raster was laid
    // out without contributions.
    if (!found[0] || !found[1]) continue;
    const std::string name = "grid_group_" + groups.names[g];
    OGRLayer* L = layer(name.c_str(), wkbPolygon);
    L->SetMetadataItem(
        "DESCRIPTION",
        ("the share of the group " + groups.names[g] + " on the grid (ug/m3)").c_str());
    add_field(L, "row", OFTInteger, path);
    add_field(L, "column", OFTInteger, path);
    add_field(L, "group", OFTString, path);
    add_field(L, pollutant_name(D, 1), OFTReal, path);
    add_field(L, pollutant_name(D, 2), OFTReal, path);
    // Every edge is counted from the origin, not from the previous cell, so neighbouring cells get
    // identical coordinates on their common side. Rows count down from the north: with y1 = 100
    // and a step of 10, row 0 spans 90 to 100.
    const auto edge = [](double origin, long double step, int32_t k, int sign) {
      return static_cast<float>(static_cast<long double>(origin) + sign * k * step);
    };
    for (int32_t r = 0; r < R.rows; ++r)
      for (int32_t c = 0; c < R.columns; ++c) {
        OGRFeature* f = OGRFeature::CreateFeature(L->GetLayerDefn());
        f->SetField(0, r);
        f->SetField(1, c);
        f->SetField(2, groups.names[g].c_str());
        f->SetField(3, decimal(R.at(static_cast<int>(band[0]), r, c)));
        f->SetField(4, decimal(R.at(static_cast<int>(band[1]), r, c)));
        f->SetGeometryDirectly(box(P_, edge(G.x0, G.step, c, 1), edge(G.y1, G.step, r + 1, -1),
                                   edge(G.x0, G.step, c + 1, 1), edge(G.y1, G.step, r, -1)));
        put(L, f);
      }
  }
}

void GeoPackage::finish() {
  GdalErrors errors;
  // Nothing is open before begin or after a completed finish, so the call then does nothing.
  if (ds_ == nullptr) return;
  gdal_check(file_.path(), ds_->CommitTransaction() == OGRERR_NONE);
  if (!P_.defined()) {
    // Without a CRS the layers are on the undefined Cartesian plane of the
    // format (srs_id -1), not its undefined geographic one.
    for (const char* t : {"gpkg_geometry_columns", "gpkg_contents"})
      ds_->ExecuteSQL((std::string("UPDATE ") + t + " SET srs_id = -1 WHERE srs_id = 0").c_str(),
                      nullptr, nullptr);
    gdal_check(file_.path());
  }
  GDALClose(ds_);
  // Cleared before the check so that the destructor cannot close the dataset a second time.
  // Closing can itself write and fail, which is why the check follows it and complete comes last.
  ds_ = nullptr;
  gdal_check(file_.path());
  file_.complete();
}

}  // namespace zeb::exports
