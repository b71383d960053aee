// zeb2-export's geodata read back by the field's own readers: gdalinfo,
// ogrinfo and ogr2ogr, ncdump, and (in geodata_check.py) pyproj, GDAL's
// Python bindings and xarray.  The example deck's map units are kilometres
// of UTM zone 33N (EPSG:25833, CV 1000).
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/export/export_fixture.h"

namespace zeb::test {
namespace {

namespace fs = std::filesystem;

const std::string CITY = std::string(ZEB_SOURCE_DIR) + "/examples/city.deck";

bool has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A reader of the field, from /usr/bin.
RunResult tool(std::vector<std::string> argv, const std::string& cwd) {
  if (argv[0].find('/') == std::string::npos) argv[0] = "/usr/bin/" + argv[0];
  return run_command(argv, "", cwd);
}

// One run of the example with every geodata output, shared by the tests.
const std::string& city_run() {
  static const std::string dir = [] {
    // a folder of the first test that asks: ctest runs the tests side by
    // side, each in a process of its own
    const std::string d =
        fresh_dir(std::string("export-geodata-") +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
    RunResult r =
        run_export({CITY, "--out", "o", "--crs", "EPSG:25833", "--gpkg", "o/city.gpkg", "--kmz",
                    "o/city.kmz", "--grid", "1000", "--extent", "350,5797,372,5812", "--geotiff",
                    "o/city.tif", "--netcdf", "o/city.nc", "--contours", "5,10,20,40"},
                   d);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    return d + "/o";
  }();
  return dir;
}

TEST(GeoData, GdalinfoReportsTheCrsExtentPixelSizeAndBands) {
  const std::string& o = city_run();
  RunResult r = tool({"gdalinfo", "city.tif"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has(r.out, "ID[\"EPSG\",25833]")) << r.out;
  EXPECT_TRUE(has(r.out, "Size is 22, 15")) << r.out;
  EXPECT_TRUE(has(r.out, "Origin = (350000.000000000000000,5812000.000000000000000)")) << r.out;
  EXPECT_TRUE(has(r.out, "Pixel Size = (1000.000000000000000,-1000.000000000000000)")) << r.out;
  EXPECT_TRUE(has(r.out, "Lower Right (  372000.000, 5797000.000)")) << r.out;
  int band = 0;
  for (const char* n : {"SO2_area", "SO2_point", "SO2_total", "SO2_calibrated", "PART_area",
                        "PART_point", "PART_total", "PART_calibrated"}) {
    ++band;
    EXPECT_TRUE(has(r.out, "Band " + std::to_string(band) + " Block=")) << n;
    EXPECT_TRUE(has(r.out, std::string("Description = ") + n)) << n;
  }
  EXPECT_TRUE(has(r.out, "Type=Float32"));
  EXPECT_TRUE(has(r.out, "NoData Value=nan"));
}

TEST(GeoData, OgrinfoReportsTheLayersInTheCrs) {
  const std::string& o = city_run();
  RunResult r = tool({"ogrinfo", "-so", "city.gpkg"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* layer : {"receptors (Point)", "stacks (Point)", "area_sources (Polygon)",
                            "region (Polygon)", "roses (None)", "run (None)", ": contours"})
    EXPECT_TRUE(has(r.out, layer)) << layer << "\n" << r.out;
  r = tool({"ogrinfo", "-so", "city.gpkg", "receptors"}, o);
  EXPECT_TRUE(has(r.out, "Feature Count: 20")) << r.out;
  EXPECT_TRUE(
      has(r.out, "Extent: (345000.000000, 5798000.000000) - (365000.000000, 5812000.000000)"))
      << r.out;
  EXPECT_TRUE(has(r.out, "ID[\"EPSG\",25833]")) << r.out;
  for (const char* f : {"receptor: Integer64", "SO2_total: Real", "PART_observed: Integer"})
    EXPECT_TRUE(has(r.out, f)) << f;
  r = tool({"ogrinfo", "-so", "city.gpkg", "stacks"}, o);
  EXPECT_TRUE(has(r.out, "Feature Count: 5")) << r.out;
  EXPECT_TRUE(has(r.out, "BFX: Real")) << r.out;
  // The example's first stack: 357.35, 5804.80 km.
  r = tool({"ogrinfo", "-q", "city.gpkg", "stacks", "-where", "number = 1"}, o);
  EXPECT_TRUE(has(r.out, "POINT (357350") && has(r.out, " 5804800")) << r.out;
  r = tool({"ogrinfo", "-so", "city.gpkg", "region"}, o);
  EXPECT_TRUE(
      has(r.out, "Extent: (350000.000000, 5800000.000000) - (359000.000000, 5809000.000000)"))
      << r.out;
  r = tool({"ogrinfo", "-q", "city.gpkg", "run"}, o);
  EXPECT_TRUE(has(r.out, "title (String) = CITY AIR QUALITY STUDY")) << r.out;
  EXPECT_TRUE(has(r.out, "pollutant2 (String) = PART")) << r.out;
  r = tool({"ogrinfo", "-so", "city.gpkg", "roses"}, o);
  EXPECT_TRUE(has(r.out, "Feature Count: " + std::to_string(2 * (24 + 64)))) << r.out;
  r = tool({"ogrinfo", "-q", "city.gpkg", "-sql",
            "SELECT kind, COUNT(*) AS n FROM contours WHERE pollutant = 'SO2' GROUP BY kind"},
           o);
  EXPECT_TRUE(has(r.out, "kind (String) = band") && has(r.out, "kind (String) = line")) << r.out;
}

TEST(GeoData, NcdumpShowsTheCfAttributes) {
  const std::string& o = city_run();
  RunResult r = tool({"ncdump", "-h", "city.nc"}, o);
  ASSERT_EQ(r.status, 0) << r.err;
  for (const char* a :
       {":Conventions = \"CF-1.8\"", "x:standard_name = \"projection_x_coordinate\"",
        "y:standard_name = \"projection_y_coordinate\"", "x:units = \"m\"",
        "crs:grid_mapping_name = \"transverse_mercator\"",
        "crs:longitude_of_central_meridian = 15.", "float SO2_total(y, x)",
        "SO2_total:units = \"ug m-3\"",
        "SO2_total:long_name = ", "SO2_total:grid_mapping = \"crs\"",
        "PART_calibrated:units = \"ug m-3\"", "y = 15 ;", "x = 22 ;"})
    EXPECT_TRUE(has(r.out, a)) << a << "\n" << r.out;
}

// pyproj at every receptor, each GeoTIFF cell against the grid CSV, xarray
// with its CRS.
TEST(GeoData, PyprojGdalAndXarrayAgree) {
  const std::string& o = city_run();
  RunResult r = tool({python(), std::string(ZEB_SOURCE_DIR) + "/tests/export/geodata_check.py", o,
                      "city", "25833"},
                     o);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_TRUE(has(r.out, "GeoTIFF: 330 cells x 8 bands equal the grid CSV")) << r.out;
}

TEST(GeoData, Ogr2ogrConvertsTheKmzAndTheGeoPackageWithoutAWarning) {
  const std::string& o = city_run();
  const std::string d = fresh_dir("export-geodata-convert");
  const std::vector<std::vector<std::string>> runs = {
      {"ogr2ogr", "-f", "GPKG", d + "/from-kmz.gpkg", o + "/city.kmz"},
      {"ogr2ogr", "-f", "GPKG", d + "/copy.gpkg", o + "/city.gpkg"},
      {"ogr2ogr", "-f", "GeoJSON", d + "/contours.geojson", o + "/city.gpkg", "contours"},
      {"ogr2ogr", "-f", "GeoJSON", d + "/receptors.geojson", o + "/city.kmz",
       "Receptors: SO2 total"},
      {"ogr2ogr", "-f", "CSV", d + "/roses.csv", o + "/city.gpkg", "roses"},
  };
  for (const auto& argv : runs) {
    RunResult r = tool(argv, d);
    EXPECT_EQ(r.status, 0) << argv[3] << r.err;
    EXPECT_EQ(r.err, "") << argv[3];
  }
  RunResult r = tool({"ogrinfo", "-so", "city.kmz"}, o);
  for (const char* layer : {"Receptors: SO2 total", "Stacks", "SO2 contour bands", "Legend"})
    EXPECT_TRUE(has(r.out, layer)) << layer << "\n" << r.out;
  r = tool({"ogrinfo", "-so", d + "/receptors.geojson", "Receptors: SO2 total"}, d);
  EXPECT_TRUE(has(r.out, "Feature Count: 20")) << r.out;
}

// Grid cells run as receptor records of the same deck, through zeb2 and
// the receptor CSV, give exactly the grid's values.
TEST(GeoData, GridCellsAreWhatReceptorRecordsAtTheirCentresGive) {
  const std::string& o = city_run();
  const auto grid = csv_rows(read_file(o + "/city-grid.csv"));
  ASSERT_EQ(grid.size(), 331u);
  // a few cells: corners, the largest SO2 total, one in the middle
  size_t peak = 1;
  for (size_t i = 1; i < grid.size(); ++i)
    if (to_float(grid[i][6]) > to_float(grid[peak][6])) peak = i;
  const std::vector<size_t> picked = {1, 22, 330, peak, 170};
  std::string deck = read_file(CITY);
  deck = deck.substr(0, deck.find("(2F10.0,3I5)"));
  deck += "(2F20.0,3I5)\r\n";
  for (size_t i : picked) {
    const std::string& x = grid[i][2];
    const std::string& y = grid[i][3];
    deck += std::string(20 - x.size(), ' ') + x + std::string(20 - y.size(), ' ') + y +
            "    0    0    0\r\n";
  }
  const std::string d = fresh_dir("export-geodata-cells");
  write_file(d + "/cells.deck", deck);
  RunResult r = run_export({"cells.deck", "--csv", "cells.csv"}, d);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto cells = csv_rows(read_file(d + "/cells.csv"));
  ASSERT_EQ(cells.size(), picked.size() + 1);
  RunResult legacy = run_zeb2(deck, d, {{"FORT8", d + "/report"}, {"FORT7", d + "/punch"}});
  ASSERT_EQ(legacy.status, 0) << legacy.err;
  const std::vector<std::string> punch = records_of(read_file(d + "/punch"));
  ASSERT_EQ(punch.size(), picked.size());
  for (size_t k = 0; k < picked.size(); ++k) {
    const auto& g = grid[picked[k]];
    const auto& c = cells[k + 1];
    EXPECT_EQ(c[2], g[2]);
    EXPECT_EQ(c[3], g[3]);
    // receptor CSV: x, y, then area, point, total, calibrated, observed per pollutant
    const int cols[8] = {4, 5, 6, 7, 9, 10, 11, 12};
    for (int b = 0; b < 8; ++b)
      EXPECT_EQ(c[static_cast<size_t>(cols[b])], g[static_cast<size_t>(4 + b)])
          << picked[k] << " " << b;
    // zeb2's punched integers of the same values (area, point, total,
    // calibrated, each of pollutants 1 and 2)
    for (int b = 0; b < 8; ++b) {
      const long want = rounded(to_float(g[static_cast<size_t>(4 + b)]));
      const size_t at = 27 + 4 * static_cast<size_t>((b % 4) * 2 + b / 4);
      EXPECT_EQ(std::atol(punch[k].substr(at, 4).c_str()), want) << punch[k] << " " << b;
    }
  }
}

TEST(GeoData, UsageErrorsOfTheGeodataOptions) {
  const std::string d = fresh_dir("export-geodata-usage");
  write_file(d + "/city.deck", read_file(CITY));
  const struct {
    std::vector<std::string> args;
    std::vector<std::string> said;
  } cases[] = {
      {{"--crs", "EPSG:4326"}, {"degree", "CV = 1000 metres"}},
      {{"--crs", "not a crs at all"}, {"not a coordinate reference system"}},
      // a CRS whose points are not a map's, or that has no way to WGS 84
      {{"--crs", "EPSG:5703"}, {"a vertical CRS without two horizontal axes"}},
      {{"--crs", "EPSG:4978"}, {"a geocentric CRS without two horizontal axes"}},
      {{"--crs", "LOCAL_CS[\"Site\",UNIT[\"metre\",1],AXIS[\"X\",EAST],AXIS[\"Y\",NORTH]]"},
       {"an engineering CRS: PROJ finds no way to longitude and latitude on WGS 84"}},
      {{"--crs",
        "ENGCRS[\"A\",EDATUM[\"B\"],CS[Cartesian,2],AXIS[\"x\",east,LENGTHUNIT["
        "\"metre\",1]],AXIS[\"y\",north,LENGTHUNIT[\"metre\",1]]]"},
       {"an engineering CRS"}},
      {{"--geotiff", "g.tif"}, {"need --grid"}},
      {{"--extent", "1,2,3,4"}, {"need --grid"}},
      {{"--grid", "0"}, {"above 0"}},
      {{"--grid", "abc"}, {"above 0", "character 1 (a) is not a digit"}},
      // decimal ASCII numbers only, and none beyond the largest float
      {{"--grid", "0x10"}, {"above 0 (character 2 (x) is not part of a decimal number)"}},
      {{"--grid", "1_0"}, {"character 2 (_) is not part"}},
      {{"--grid", "\xD9\xA3"}, {"character 1 (\xD9) is not a digit"}},
      {{"--grid", "1/3"}, {"character 2 (/) is not part"}},
      {{"--grid", " 100"}, {"character 1 ( ) is not a digit"}},
      {{"--grid", "1e"}, {"character 3 (the end) is not a digit of the exponent"}},
      {{"--grid", "inf"}, {"character 1 (i)"}},
      {{"--grid", "1e999999999"}, {"beyond the largest single-precision value"}},
      {{"--grid", "3.5e38"}, {"beyond the largest single-precision value"}},
      {{"--grid", "100", "--extent", "1,2,3,0x4"},
       {"X0 < X1 and Y0 < Y1 (number 4 (from character 7): character 2 (x)"}},
      {{"--grid", "100", "--contours", "10,2e99", "--gpkg", "g.gpkg"},
       {"number 2 (from character 4): its magnitude is beyond"}},
      {{"--grid", "100", "--extent", "1,2,3"}, {"four numbers"}},
      {{"--grid", "100", "--extent", "3,2,1,4"}, {"X0 < X1"}},
      {{"--grid", "100", "--contours", "20,10", "--gpkg", "g.gpkg"}, {"must increase"}},
      {{"--grid", "100", "--contours", "10,20"}, {"--gpkg or --kmz"}},
      {{"--kmz", "k.kmz"}, {"--kmz needs --crs"}},
      {{"--grid", "0.001", "--grid-csv", "g.csv"}, {"more than 100000000 cells"}},
      {{"--grid", "100", "--csv", "c.csv"}, {"--grid needs an output"}},
      {{"--gpkg", "/dev/null"}, {"must be a regular file"}},
      {{"--gpkg", "a.gpkg", "--kmz", "./a.gpkg", "--crs", "EPSG:25833"}, {"same file"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"city.deck"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = run_export(args, d);
    EXPECT_EQ(r.status, 2) << c.args[0] << " " << c.args[1] << "\n" << r.err;
    for (const auto& s : c.said) EXPECT_TRUE(has(r.err, s)) << s << "\n" << r.err;
    EXPECT_TRUE(has(r.err, "\nusage: zeb2-export DECK")) << r.err;
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(d)) names.insert(e.path().filename().string());
    EXPECT_EQ(names, std::set<std::string>{"city.deck"}) << c.args[0];
  }
}

// Without a CRS the GeoJSON keeps the map units (the run member says so and
// its crs is null) and the GeoPackage is on the undefined Cartesian plane
// in metres.
TEST(GeoData, WithoutACrsMapUnitsAndAnUndefinedCartesianPlane) {
  const std::string d = fresh_dir("export-geodata-nocrs");
  RunResult r = run_export({CITY, "--geojson", "c.geojson", "--gpkg", "c.gpkg"}, d);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string g = read_file(d + "/c.geojson");
  EXPECT_TRUE(has(g, "\"coordinates\":\"map units of the deck, not longitude and latitude\""))
      << g.substr(0, 400);
  EXPECT_TRUE(has(g, "\"crs\":null"));
  EXPECT_TRUE(has(g, "\"geometry\":{\"type\":\"Point\",\"coordinates\":[350.5,5800.5]}"));
  EXPECT_TRUE(has(g, "\"U\":[1.5,2.5,4.5,7,9.5,12.5]"));
  EXPECT_TRUE(
      has(g,
          "{\"number\":1,\"x\":357.35,\"y\":5804.8,\"height\":150,\"diameter\":6,\"velocity\":20,"
          "\"temperature\":415,\"q1\":450,\"q2\":30,\"above_lid_share\":0.14450026}"))
      << g.substr(0, 1500);
  r = tool({"ogrinfo", "-so", "c.gpkg", "receptors"}, d);
  EXPECT_TRUE(has(r.out, "ENGCRS[\"Undefined Cartesian SRS\"")) << r.out;
  EXPECT_TRUE(
      has(r.out, "Extent: (345000.000000, 5798000.000000) - (365000.000000, 5812000.000000)"))
      << r.out;
}

// A CRS in kilometres takes the map units as they are (CV 1000 over 1000
// metres): the same points as UTM 33N in metres, and a raster in km.
TEST(GeoData, CrsInKilometresTakesTheMapUnitsAsTheyAre) {
  const std::string d = fresh_dir("export-geodata-km");
  RunResult m = run_export({CITY, "--geojson", "m.geojson", "--crs", "EPSG:25833"}, d);
  RunResult k = run_export({CITY, "--geojson", "k.geojson", "--grid", "2000", "--geotiff", "k.tif",
                            "--crs", "+proj=utm +zone=33 +ellps=GRS80 +units=km +no_defs"},
                           d);
  ASSERT_EQ(m.status, 0) << m.err;
  ASSERT_EQ(k.status, 0) << k.err;
  const auto features = [](const std::string& g) { return g.substr(g.find("\"features\":")); };
  EXPECT_EQ(features(read_file(d + "/k.geojson")), features(read_file(d + "/m.geojson")));
  RunResult r = tool({"gdalinfo", "k.tif"}, d);
  EXPECT_TRUE(has(r.out, "Origin = (350.000000000000000,5850.000000000000000)")) << r.out;
  EXPECT_TRUE(has(r.out, "Pixel Size = (2.000000000000000,-2.000000000000000)")) << r.out;
}

// zeb2 itself links none of the geodata libraries.
TEST(GeoData, Zeb2LinksNoGeodataLibrary) {
  if (!file_exists("/usr/bin/ldd")) GTEST_SKIP() << "no ldd";
  RunResult r = run_command({"/usr/bin/ldd", ZEB2_EXE}, "", ".");
  // A static program (the usual build) links no library at all.
  const bool linked_statically = has(r.out + r.err, "not a dynamic executable");
  ASSERT_TRUE(r.status == 0 || linked_statically) << r.out << r.err;
  for (const char* lib : {"libgdal", "libproj", "libnetcdf"})
    EXPECT_FALSE(has(r.out, lib)) << r.out;
  r = run_command({"/usr/bin/ldd", ZEB2_EXPORT_EXE}, "", ".");
  EXPECT_TRUE(has(r.out, "libgdal")) << r.out;
}

// The run's memory grows with the raster (8 floats a cell) and nothing
// else: four times the cells cost about four times the raster, not a
// computed receptor's state per cell.
TEST(GeoData, MemoryGrowsWithTheRasterOnly) {
#ifdef ZEB_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory is not the program's";
#endif
  DeckBuilder deck;
  deck.uniform_freq();
  deck.sources = {{2, 2, 1000, 20, 5, 10}, {3, 3, 0, 30, 10, 40, 2, 10, 150}};
  deck.receptors.push_back({1.0, 1.0});
  const std::string d = fresh_dir("export-geodata-memory");
  write_file(d + "/run.deck", deck.text_deck());
  long rss[2];
  int64_t cells[2];
  for (int i = 0; i < 2; ++i) {
    const std::string dx = i == 0 ? "100" : "50";  // 50 x 50, then 100 x 100 cells
    RunResult r =
        run_export({"run.deck", "--grid", dx, "--extent", "0,0,5,5", "--grid-csv", "g.csv"}, d);
    ASSERT_EQ(r.status, 0) << r.err;
    rss[i] = r.max_rss_kb;
    cells[i] = i == 0 ? 2500 : 10000;
  }
  ASSERT_EQ(csv_rows(read_file(d + "/g.csv")).size(), 10001u);
  const long raster_kb = static_cast<long>((cells[1] - cells[0]) * 8 * 4 / 1024);
  // Twice the raster, and 2 MB for what the allocator and the libraries
  // keep as they please; a state kept per cell (a kilobyte or more) would
  // add 7 MB and more.
  EXPECT_LT(rss[1] - rss[0], 2 * raster_kb + 2048) << rss[0] << " kB, then " << rss[1] << " kB";
}

// A grid run on a terminal shows its progress.
TEST(GeoData, GridProgressOnATerminal) {
  if (!file_exists("/usr/bin/script")) GTEST_SKIP() << "no /usr/bin/script to give a terminal";
  const std::string d = fresh_dir("export-geodata-progress");
  RunResult r = run_command(
      {"/usr/bin/script", "-q", "-e", "-c",
       std::string(ZEB2_EXPORT_EXE) + " " + CITY + " --grid-csv g.csv --grid 2000", "/dev/null"},
      "", d);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(has(r.out, "zeb2-export: grid row 25 of 25 computed\r\n")) << r.out;
  EXPECT_EQ(csv_rows(read_file(d + "/g.csv")).size(), 626u);
}

}  // namespace
}  // namespace zeb::test
