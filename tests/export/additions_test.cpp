// What zeb2-export adds to the model's values: observed values from a
// file (decimals, empty not measured, 0 a measured 0), backgrounds added to
// the totals and NO2 by the ambient ratio, worked by hand; the directions
// each sector covers; and a grid CSV of another grid replaced with a note.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "engine/engine.h"
#include "export/export.h"
#include "export/observed.h"
#include "tests/export/export_fixture.h"

namespace zeb::test {
namespace {

using exports::Additions;
using exports::Observations;
using exports::Values;

// A deck with two pollutants as the tests name them and the calibration
// CALA + CALB * total.
Deck deck_named(const char* p1, const char* p2, float cala1, float calb1) {
  Deck D{};
  std::memcpy(D.POLNAM(1).c, p1, 4);
  std::memcpy(D.POLNAM(2).c, p2, 4);
  D.CALA(1) = cala1;
  D.CALB(1) = calb1;
  D.CALA(2) = 0;
  D.CALB(2) = 1;
  return D;
}

Additions asked(std::vector<std::string> backgrounds, const std::string& no2) {
  Additions A;
  std::string problem;
  for (const std::string& b : backgrounds) {
    EXPECT_TRUE(exports::parse_background(b, A, problem)) << problem;
  }
  if (!no2.empty()) {
    EXPECT_TRUE(exports::parse_no2(no2, A, problem)) << problem;
  }
  return A;
}

// Backgrounds and the ambient ratio against values worked by hand from
// the method: NO2 = RATIO x (NOx area + point + NOx background) + NO2
// background, rounded once; NO2_calibrated = RATIO x the calibrated NOx,
// which keeps the deck's calibration and no background.
TEST(Additions, BackgroundAndAmbientRatioWorkedByHand) {
  const Deck D = deck_named("NOX ", "PM10", 2.0f, 1.5f);
  zeb::Receptor R{};
  R.CONA(1) = 10.25f;  // NOx
  R.CONP(1) = 2.5f;
  R.CONA(2) = 3.0f;  // PM10
  R.CONP(2) = 0.5f;
  const struct {
    std::vector<std::string> backgrounds;
    std::string no2;
    float nox_total, nox_calibrated, pm_total, no2_total, no2_calibrated;
  } cases[] = {
      // no background: the model's total, 12.75, calibrated 2 + 1.5 x
      // 12.75; 0.75 x 12.75 = 9.5625 and 0.75 x 21.125 = 15.84375, exact
      {{}, "NOX", 12.75f, 21.125f, 3.5f, 9.5625f, 15.84375f},
      // NOx 12.5 of background: 25.25; 0.8 x 25.25 + 4 = 24.2 (the float
      // nearest 24.2000003, 0.8 being 0.800000012 in single precision);
      // calibrated 0.8 x 21.125 = 16.9000003 -> 16.9
      {{"NOX=12.5", "NO2=4"}, "NOX=0.8", 25.25f, 21.125f, 3.5f, 24.2f, 16.9f},
      // a background of PM10 alone
      {{"PM10=17.25"}, "", 12.75f, 21.125f, 20.75f, 0, 0},
      // the ratio 1: NO2 is the NOx total
      {{"NOX=0.25"}, "NOX=1", 13.0f, 21.125f, 3.5f, 13.0f, 21.125f},
  };
  for (const auto& c : cases) {
    Additions A = asked(c.backgrounds, c.no2);
    std::string problem;
    ASSERT_TRUE(exports::bind(D, A, problem)) << problem;
    const Values V = exports::values_of(D, &A, R, 1, 0, 0, 0, 0);
    EXPECT_EQ(V.total[0], c.nox_total) << c.no2;
    EXPECT_EQ(V.calibrated[0], c.nox_calibrated) << c.no2;
    EXPECT_EQ(V.total[1], c.pm_total) << c.no2;
    EXPECT_EQ(V.area[0], 10.25f);
    EXPECT_EQ(V.point[0], 2.5f);
    EXPECT_EQ(V.no2_total, c.no2_total) << c.no2;
    EXPECT_EQ(V.no2_calibrated, c.no2_calibrated) << c.no2;
  }
}

// The background joins area and point in one sum rounded once: 1 +
// 2^-24 + 2^-24 is 1 + 2^-23 exactly, where rounding the model's total
// first would give 1.
TEST(Additions, BackgroundSumRoundedOnce) {
  const Deck D = deck_named("NOX ", "PM10", 0, 1);
  zeb::Receptor R{};
  R.CONA(1) = 1.0f;
  R.CONP(1) = std::ldexp(1.0f, -24);
  Additions A = asked({"NOX=0.000000059604644775390625"}, "");
  std::string problem;
  ASSERT_TRUE(exports::bind(D, A, problem)) << problem;
  const Values V = exports::values_of(D, &A, R, 1, 0, 0, 0, 0);
  EXPECT_EQ(V.total[0], 1.0f + std::ldexp(1.0f, -23));
  EXPECT_EQ(V.calibrated[0], 1.0f);  // the model's total, 1, calibrated
}

TEST(Additions, OptionsAndNamesRefusedWithTheReason) {
  const struct {
    std::vector<std::string> backgrounds;
    std::string no2;
    const char* polnam2;
    std::string says;
  } cases[] = {
      {{"NOX"}, "", "PM10", "NAME=VALUE"},
      {{"NOX=-1"}, "", "PM10", "0 or more"},
      {{"NOX=0x10"}, "", "PM10", "NAME=VALUE"},
      {{"NOX=inf"}, "", "PM10", "NAME=VALUE"},
      {{"NOX=1,5"}, "", "PM10", "NAME=VALUE"},
      {{"NOX=1", "NOX=2"}, "", "PM10", "given twice"},
      {{}, "NOX=1.5", "PM10", "at most 1"},
      {{}, "NOX=0", "PM10", "above 0"},
      {{}, "=0.7", "PM10", "NAME or NAME=RATIO"},
      {{"NOx=3"}, "", "PM10", "--background NOx=3: the deck's pollutants are NOX and PM10"},
      {{"NO2=3"}, "", "PM10", "the deck's pollutants are NOX and PM10"},
      {{}, "PM25", "PM10", "--no2 PM25: the deck's pollutants are NOX and PM10"},
      {{}, "NOX", "NO2 ", "has a pollutant named NO2 already"},
  };
  for (const auto& c : cases) {
    const Deck D = deck_named("NOX ", c.polnam2, 0, 1);
    Additions A;
    std::string problem;
    bool ok = true;
    for (const std::string& b : c.backgrounds) ok = ok && exports::parse_background(b, A, problem);
    if (ok && !c.no2.empty()) ok = exports::parse_no2(c.no2, A, problem);
    if (ok) ok = exports::bind(D, A, problem);
    EXPECT_FALSE(ok) << c.says;
    EXPECT_NE(problem.find(c.says), std::string::npos) << problem;
  }
}

TEST(Additions, DecimalNumbersOnly) {
  const struct {
    const char* text;
    bool ok;
    float value;
  } cases[] = {
      {"12.4", true, 12.4f},  {"0", true, 0},    {"-0.5", true, -0.5f}, {"+3", true, 3},
      {".5", true, 0.5f},     {"5.", true, 5},   {"1e2", true, 100},    {"2.5E-1", true, 0.25f},
      {"", false, 0},         {" 1", false, 0},  {"1 2", false, 0},     {"0x1p3", false, 0},
      {"nan", false, 0},      {"inf", false, 0}, {"1,5", false, 0},     {"1e", false, 0},
      {"1d2", false, 0},      {"--1", false, 0}, {".", false, 0},       {"1e99", false, 0},
      {"\xd9\xa3", false, 0},
  };
  for (const auto& c : cases) {
    float v = -7;
    EXPECT_EQ(exports::decimal_number(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
}

// A file of observations: by number or by x,y, decimals, an empty cell not
// measured; every fault named with the file and the line.
TEST(Additions, ObservationFiles) {
  Observations O;
  std::string problem;
  ASSERT_TRUE(exports::read_observations(
      "\xEF\xBB\xBFreceptor,NOX,PM10\r\n1,12.4,\r\n\r\n3, 0 ,7.25\r\n", "obs.csv", O, problem))
      << problem;
  ASSERT_EQ(O.rows.size(), 2u);
  EXPECT_FALSE(O.by_xy);
  EXPECT_EQ(O.columns, (std::vector<std::string>{"NOX", "PM10"}));
  EXPECT_EQ(O.rows[0].line, 2);
  EXPECT_EQ(O.rows[1].line, 4);
  EXPECT_TRUE(O.rows[0].values[0].measured);
  EXPECT_EQ(O.rows[0].values[0].value, 12.4f);
  EXPECT_FALSE(O.rows[0].values[1].measured);
  EXPECT_TRUE(O.rows[1].values[0].measured);  // a measured 0
  EXPECT_EQ(O.rows[1].values[0].value, 0.0f);
  EXPECT_EQ(O.find(3, 0, 0), 1);
  EXPECT_EQ(O.find(2, 0, 0), -1);

  ASSERT_TRUE(exports::read_observations("x,y,PM10\n500.4,5372,18\n", "xy.csv", O, problem));
  EXPECT_TRUE(O.by_xy);
  EXPECT_EQ(O.find(99, 500.4f, 5372.0f), 0);
  EXPECT_EQ(O.find(1, 500.5f, 5372.0f), -1);

  const struct {
    const char* text;
    std::string says;
  } bad[] = {
      {"", "obs.csv, line 1: the file is empty"},
      {"site,NOX\n1,2\n", "line 1: the header must begin with receptor or x,y"},
      {"receptor\n1\n", "line 1: no pollutant column"},
      {"receptor,NOX,NOX\n", "line 1: the column NOX is there twice"},
      {"receptor,NOX\n1,2,3\n", "line 2: 3 fields where the header has 2"},
      {"receptor,NOX\n0,2\n", "line 2: the receptor \"0\" is not a receptor number"},
      {"receptor,NOX\nA1,2\n", "line 2: the receptor \"A1\""},
      {"receptor,NOX\n1,2\n1,3\n", "line 3: receptor 1 is on line 2 already"},
      {"receptor,NOX\n1,12,4\n", "line 2: 3 fields"},
      {"receptor,NOX\n1,\"12,4\"\n", "line 2: NOX \"12,4\" is not a number"},
      {"receptor,NOX\n1,n/a\n", "line 2: NOX \"n/a\" is not a number"},
      {"x,y,NOX\n1,2,3\n1.0,2.00,4\n", "line 3: the receptor at 1.0,2.00 is on line 2 already"},
      {"x,y,NOX\n1;2,3\n", "line 2: 2 fields where the header has 3"},
      {"x,y,NOX\n1,east,3\n", "line 2: the coordinates \"1,east\" are not two numbers"},
      {"receptor,NOX\n1,\"2\n", "line 2: a quoted field without its closing quote"},
  };
  for (const auto& c : bad) {
    EXPECT_FALSE(exports::read_observations(c.text, "obs.csv", O, problem)) << c.text;
    EXPECT_NE(problem.find("--observed obs.csv, "), std::string::npos) << problem;
    EXPECT_NE(problem.find(c.says), std::string::npos) << c.text << "\n" << problem;
  }
}

// ---------------------------------------------------------------------------
// The command.

DeckBuilder two_pollutant_deck(int n1636 = 16) {
  DeckBuilder d;
  d.pol1 = "NOX";
  d.pol2 = "PM10";
  d.n1636 = n1636;
  d.uniform_freq();
  d.cala[0] = 2;
  d.calb[0] = 1.5;
  d.sources = {{2, 2, 2000, 20, 5, 10}, {3, 6, 0, 30, 10, 40, 2, 10, 150}};
  for (int i = 0; i < 4; ++i) d.receptors.push_back({1.0 + i, 2.5, 7 * i, 0, i == 1 ? 1 : 0});
  return d;
}

struct Csv {
  std::vector<std::string> head;
  std::vector<std::vector<std::string>> rows;
  const std::string& at(size_t r, const std::string& c) const {
    for (size_t i = 0; i < head.size(); ++i)
      if (head[i] == c) return rows.at(r).at(i);
    ADD_FAILURE() << "no column " << c;
    static const std::string none;
    return none;
  }
};

Csv read_csv(const std::string& path) {
  std::vector<std::vector<std::string>> rows = csv_rows(read_file(path));
  Csv c;
  c.head = rows.at(0);
  c.rows.assign(rows.begin() + 1, rows.end());
  return c;
}

TEST(AdditionsCommand, ObservedBackgroundAndNo2InTheReceptorTable) {
  const std::string dir = fresh_dir("export-additions");
  write_file(dir + "/run.deck", two_pollutant_deck().text_deck());
  // receptor 2 by its coordinates as the card reads them ("2" for
  // "     2.000"), receptor 4 with a measured 0 and no PM10
  write_file(dir + "/obs.csv", "x,y,PM10,NOX,NO2\r\n2,2.5,14.75,31.2,\r\n4.000,2.50,,0,11.5\r\n");
  RunResult plain = run_export({"run.deck", "--csv", "plain.csv"}, dir);
  ASSERT_EQ(plain.status, 0) << plain.err;
  RunResult r =
      run_export({"run.deck", "--csv", "t.csv", "--geojson", "t.geojson", "--observed", "obs.csv",
                  "--background", "NOX=12.5", "--no2", "NOX", "--background=NO2=4"},
                 dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const Csv p = read_csv(dir + "/plain.csv"), t = read_csv(dir + "/t.csv");
  // The plain table keeps its columns and the deck's integers.
  EXPECT_EQ(p.head.size(), 14u);
  EXPECT_EQ(p.at(1, "NOX_observed"), "7");
  EXPECT_EQ(p.at(0, "NOX_observed"), "0");
  std::vector<std::string> want = p.head;
  for (const char* c :
       {"NOX_background", "NO2_total", "NO2_calibrated", "NO2_background", "NO2_observed"})
    want.push_back(c);
  EXPECT_EQ(t.head, want);
  ASSERT_EQ(t.rows.size(), 4u);
  for (size_t i = 0; i < 4; ++i) {
    // area and point as without the options; the total with 12.5 added,
    // rounded once; the calibrated value as the deck's calibration gives it
    for (const char* c : {"NOX_area", "NOX_point", "NOX_calibrated", "PM10_total"})
      EXPECT_EQ(t.at(i, c), p.at(i, c)) << c;
    const long double sum = static_cast<long double>(to_float(p.at(i, "NOX_point"))) +
                            to_float(p.at(i, "NOX_area")) + 12.5L;
    EXPECT_EQ(to_float(t.at(i, "NOX_total")), static_cast<float>(sum));
    EXPECT_EQ(to_float(t.at(i, "NO2_total")),
              static_cast<float>(0.75L * to_float(t.at(i, "NOX_total")) + 4));
    EXPECT_EQ(to_float(t.at(i, "NO2_calibrated")),
              static_cast<float>(0.75L * to_float(p.at(i, "NOX_calibrated"))));
    EXPECT_EQ(t.at(i, "NOX_background"), "12.5");
    EXPECT_EQ(t.at(i, "NO2_background"), "4");
  }
  // The layer: the same values, null where not measured, and in its run
  // member the file, the backgrounds and the ratio.
  const std::string g = read_file(dir + "/t.geojson");
  for (const char* part :
       {"\"observed\":\"obs.csv\",\"backgrounds\":{\"NOX\":12.5,\"NO2\":4},\"no2\":{\"from\":"
        "\"NOX\",\"ratio\":0.75}},",
        "\"NOX_observed\":31.2,", "\"PM10_observed\":null,", "\"NO2_observed\":11.5}",
        "\"NOX_background\":12.5,"})
    EXPECT_NE(g.find(part), std::string::npos) << part << "\n" << g.substr(0, 600);
  // observed: the file's decimals, empty where not measured, 0 measured
  const std::vector<std::vector<std::string>> observed = {
      {"", "", ""}, {"31.2", "14.75", ""}, {"", "", ""}, {"0", "", "11.5"}};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(t.at(i, "NOX_observed"), observed[i][0]) << i;
    EXPECT_EQ(t.at(i, "PM10_observed"), observed[i][1]) << i;
    EXPECT_EQ(t.at(i, "NO2_observed"), observed[i][2]) << i;
  }
}

TEST(AdditionsCommand, ObservationsThatMatchNoReceptorWriteNothing) {
  const struct {
    std::string file;
    std::string says;
  } cases[] = {
      {"receptor,NOX\n1,3\n5,4\n",
       "--observed obs.csv, line 3: receptor 5 is not in the deck, which has 4 receptors"},
      {"x,y,NOX\n2,2.5,3\n2.001,2.5,4\n",
       "--observed obs.csv, line 3: no receptor of the deck is at 2.001,2.5"},
      {"receptor,SO2\n1,3\n", "line 1: the column SO2 is not a pollutant of the deck"},
      {"receptor,NO2\n1,3\n", "line 1: the column NO2 is not a pollutant of the deck"},
      {"receptor,NOX\n1,x\n", "line 2: NOX \"x\" is not a number"},
  };
  for (const auto& c : cases) {
    const std::string dir = fresh_dir("export-observed-bad");
    write_file(dir + "/run.deck", two_pollutant_deck().text_deck());
    write_file(dir + "/obs.csv", c.file);
    write_file(dir + "/t.csv", "an earlier table\r\n");
    RunResult r = run_export({"run.deck", "--csv", "t.csv", "--observed", "obs.csv"}, dir);
    EXPECT_EQ(r.status, 2) << c.file;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir + "/t.csv"), "an earlier table\r\n");
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"run.deck", "obs.csv", "t.csv"}));
  }
  // The file of observations is an input: no output may replace it.
  const std::string dir = fresh_dir("export-observed-self");
  write_file(dir + "/run.deck", two_pollutant_deck().text_deck());
  write_file(dir + "/obs.csv", "receptor,NOX\n1,3\n");
  RunResult r = run_export({"run.deck", "--csv", "obs.csv", "--observed", "obs.csv"}, dir);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("is the file of observations"), std::string::npos) << r.err;
  EXPECT_EQ(read_file(dir + "/obs.csv"), "receptor,NOX\n1,3\n");
}

// Sector 1 is centred on north: of 36 it covers 355 to 5 degrees, though
// its label stays 000-010; of 16, 348.75 to 11.25.
TEST(AdditionsCommand, RoseRowsGiveTheDirectionsEachSectorCovers) {
  for (int n1636 : {16, 36}) {
    const std::string dir = fresh_dir("export-sectors");
    write_file(dir + "/run.deck", two_pollutant_deck(n1636).text_deck());
    RunResult r = run_export({"run.deck", "--rose-csv", "r.csv"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const Csv t = read_csv(dir + "/r.csv");
    EXPECT_EQ(t.head, (std::vector<std::string>{"run", "receptor", "x", "y", "pollutant", "source",
                                                "breakdown", "index", "label", "value", "from_deg",
                                                "to_deg"}));
    const double w = n1636 == 16 ? 22.5 : 10;
    int sectors = 0;
    for (size_t i = 0; i < t.rows.size(); ++i) {
      if (t.at(i, "breakdown") == "stability") {
        EXPECT_EQ(t.at(i, "from_deg"), "");
        EXPECT_EQ(t.at(i, "to_deg"), "");
        continue;
      }
      ++sectors;
      const int k = std::stoi(t.at(i, "index"));
      const double centre = (k - 1) * w;
      EXPECT_EQ(std::stod(t.at(i, "from_deg")), std::fmod(centre - w / 2 + 360, 360)) << k;
      EXPECT_EQ(std::stod(t.at(i, "to_deg")), centre + w / 2) << k;
    }
    EXPECT_EQ(sectors, 4 * n1636);
    if (n1636 == 36) {
      EXPECT_EQ(t.at(24, "label"), "000-010");
      EXPECT_EQ(t.at(24, "from_deg"), "355");
      EXPECT_EQ(t.at(24, "to_deg"), "5");
      EXPECT_EQ(t.at(24 + 35, "label"), "350-360");
      EXPECT_EQ(t.at(24 + 35, "from_deg"), "345");
      EXPECT_EQ(t.at(24 + 35, "to_deg"), "355");
    }
  }
}

// A second export into the same folder with another grid says which grid
// it replaced; the same grid again, or a grid CSV named on the command
// line, says nothing.
TEST(AdditionsCommand, AnotherGridReplacingAGridCsvIsNamed) {
  const std::string dir = fresh_dir("export-grid-again");
  write_file(dir + "/run.deck", two_pollutant_deck().text_deck());
  const std::vector<std::string> first = {"run.deck", "--out",    "o",      "--grid",
                                          "1000",     "--extent", "0,0,4,3"};
  RunResult a = run_export(first, dir);
  ASSERT_EQ(a.status, 0) << a.err;
  EXPECT_EQ(a.err, "");
  RunResult same = run_export(first, dir);
  EXPECT_EQ(same.err, "");
  RunResult b = run_export({"run.deck", "--out", "o", "--grid", "500", "--extent", "1,1,2,2"}, dir);
  ASSERT_EQ(b.status, 0) << b.err;
  EXPECT_EQ(b.err,
            "zeb2-export: note: o/run-grid.csv held another grid (4 x 3 cells, centres (0.5, "
            "2.5) to (3.5, 0.5)), replaced by this one (2 x 2 cells, centres (1.25, 1.75) to "
            "(1.75, 1.25)); name each grid's CSV with --grid-csv FILE to keep both\n");
  EXPECT_EQ(csv_rows(read_file(dir + "/o/run-grid.csv")).size(), 5u);
  RunResult named = run_export(
      {"run.deck", "--grid", "1000", "--extent", "0,0,4,3", "--grid-csv", "o/run-grid.csv"}, dir);
  EXPECT_EQ(named.err, "");
}

// The rasters and the GeoPackage of the example deck with a background,
// NO2 and the shares on the grid, read back by GDAL's Python bindings and
// xarray (additions_check.py).
TEST(AdditionsCommand, GeodataCarryBackgroundNo2AndTheSharesOnTheGrid) {
  const std::string dir = fresh_dir("export-additions-geodata");
  write_file(dir + "/groups.csv", "stack,group\r\n1,north\r\n2,north\r\n3,\"paper mill, old\"\r\n");
  RunResult r = run_export({std::string(ZEB_SOURCE_DIR) + "/examples/city.deck",
                            "--geojson",
                            "o/c.geojson",
                            "--crs",
                            "EPSG:25833",
                            "--gpkg",
                            "o/c.gpkg",
                            "--grid",
                            "2000",
                            "--extent",
                            "350,5797,372,5812",
                            "--geotiff",
                            "o/c.tif",
                            "--netcdf",
                            "o/c.nc",
                            "--contributions",
                            "o/shares.csv",
                            "--groups",
                            "groups.csv",
                            "--background",
                            "SO2=5.5",
                            "--no2",
                            "PART=0.8",
                            "--out",
                            "o"},
                           dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  RunResult c =
      run_command({python(), std::string(ZEB_SOURCE_DIR) + "/tests/export/additions_check.py",
                   dir + "/o", "5.5", "0.8", "north;paper mill, old"},
                  "", dir);
  EXPECT_EQ(c.status, 0) << c.out << c.err;
}

// Past 50 stacks the grid has bands of the groups only, and says so.
TEST(AdditionsCommand, PastFiftyStacksOnlyTheGroupsHaveBands) {
  DeckBuilder d = two_pollutant_deck();
  d.sources.clear();
  for (int j = 0; j < 51; ++j) d.sources.push_back({1.0 + 0.05 * j, 1.5, 0, 3, 1, 30, 1, 5, 120});
  const std::string dir = fresh_dir("export-many-stacks");
  write_file(dir + "/run.deck", d.text_deck());
  write_file(dir + "/groups.csv", "stack,group\n1,a\n51,a\n7,b\n");
  RunResult r = run_export({"run.deck", "--contributions", "s.csv", "--groups", "groups.csv",
                            "--grid", "1000", "--extent", "0,0,3,3", "--geotiff", "g.tif"},
                           dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("share bands of the groups only: the deck has 51 stacks, more than 50"),
            std::string::npos)
      << r.err;
  RunResult info = run_command({"/usr/bin/gdalinfo", "g.tif"}, "", dir);
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_EQ(info.out.find("_stack_"), std::string::npos);
  for (const char* b : {"NOX_group_a", "NOX_group_b", "PM10_group_a", "PM10_group_b"})
    EXPECT_NE(info.out.find("Description = " + std::string(b) + "\n"), std::string::npos) << b;
  EXPECT_NE(info.out.find("Band 12 "), std::string::npos);
  EXPECT_EQ(info.out.find("Band 13 "), std::string::npos);
}

// The statistics take the same values as the receptor table: the file's
// observations (a measured 0 counted), the totals with their background,
// and NO2 where the file observes it.
TEST(AdditionsCommand, StatisticsCompareTheTotalWithItsBackground) {
  const std::string dir = fresh_dir("export-additions-stats");
  write_file(dir + "/run.deck", two_pollutant_deck().text_deck());
  write_file(dir + "/obs.csv", "receptor,NOX,NO2\n1,0,3.5\n2,40.5,\n4,22.25,9\n");
  RunResult r = run_export(
      {"run.deck", "--csv", "t.csv", "--stats", "s.csv", "--observed", "obs.csv", "--background",
       "NOX=12.5", "--no2", "NOX=0.7", "--html", "p.html", "--crs", "EPSG:25833"},
      dir);
  ASSERT_EQ(r.status, 0) << r.err;

  const Csv t = read_csv(dir + "/t.csv"), s = read_csv(dir + "/s.csv");
  // The page's receptors: the file's decimals as written, null where not
  // measured, and the NO2 column with the receptor table's values.
  const std::string page = read_file(dir + "/p.html");
  for (const std::string& part :
       {std::string("\"observed\":40.5}"), std::string("\"observed\":22.25}"),
        std::string("\"observed\":0}"), std::string("\"observed\":null}"),
        "\"total\":" + t.at(0, "NO2_total") + ",\"calibrated\":" + t.at(0, "NO2_calibrated") +
            ",\"observed\":3.5}"})
    EXPECT_NE(page.find(part), std::string::npos) << part;
  std::map<std::string, size_t> row;
  for (size_t i = 0; i < s.rows.size(); ++i)
    row[s.at(i, "pollutant") + "/" + s.at(i, "values")] = i;
  ASSERT_TRUE(row.count("NOX/total") && row.count("NO2/total") && row.count("NO2/calibrated"))
      << read_file(dir + "/s.csv");
  EXPECT_EQ(s.at(row["NOX/total"], "n"), "3");
  EXPECT_EQ(s.at(row["NO2/total"], "n"), "2");
  const double obs[3] = {0, 40.5, 22.25};
  const size_t at[3] = {0, 1, 3};
  double mb = 0;
  for (int k = 0; k < 3; ++k) mb += to_float(t.at(at[k], "NOX_total")) - obs[k];
  EXPECT_NEAR(std::stod(s.at(row["NOX/total"], "MB")), mb / 3, 1e-6 * std::fabs(mb / 3));
  const double mb2 =
      (to_float(t.at(0, "NO2_total")) - 3.5 + to_float(t.at(3, "NO2_total")) - 9) / 2;
  EXPECT_NEAR(std::stod(s.at(row["NO2/total"], "MB")), mb2, 1e-6 * std::fabs(mb2));
}

// A limit of NO2 on the page needs --no2, whose column it then is.
TEST(AdditionsCommand, ALimitOfNo2NeedsNo2) {
  const std::string dir = fresh_dir("export-no2-limit");
  write_file(dir + "/run.deck", two_pollutant_deck().text_deck());
  const std::vector<std::string> page = {"run.deck",   "--html",  "p.html", "--crs",
                                         "EPSG:25833", "--grid",  "1000",   "--extent",
                                         "0,0,4,3",    "--limit", "NO2=5"};
  RunResult without = run_export(page, dir);
  EXPECT_EQ(without.status, 2);
  EXPECT_NE(without.err.find("NO2"), std::string::npos) << without.err;
  EXPECT_FALSE(file_exists(dir + "/p.html"));
  std::vector<std::string> with = page;
  with.insert(with.end(), {"--no2", "NOX"});
  RunResult r = run_export(with, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string html = read_file(dir + "/p.html");
  EXPECT_NE(html.find("\"pollutant\":\"NO2\""), std::string::npos);
}

}  // namespace
}  // namespace zeb::test
