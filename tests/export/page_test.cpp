// The statistics against the observations (worked by hand), the round
// levels, the SHA-256 of the deck, the receptor table read back, what lies
// above a limit, and the command's --html, --stats and --limit.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "export/page.h"
#include "tests/export/export_fixture.h"

namespace zeb::test {
namespace {

using exports::Statistics;
using opt = std::optional<double>;

// One worked example: M holds the modelled values and O the observations, pair by pair, n is the
// number of pairs, and an empty optional stands for a statistic that must come out empty. The rows
// below fill the fields by position, so the order here has to match them.
struct StatCase {
  const char* what;
  std::vector<double> M, O;
  int64_t n;
  opt FAC2, MB, MGE, NMB, NMGE, RMSE, r, COE, IOA;
};

// Compares one statistic, treating "cannot be computed" as a result of its own: an empty want
// fails on any number, even 0. The value_or(0) only feeds the failure message.
void expect_same(const char* what, const char* name, const opt& got, const opt& want) {
  if (!want) {
    EXPECT_FALSE(got.has_value()) << what << ": " << name << " = " << got.value_or(0);
    return;
  }
  // Guards the dereference below. A fatal assertion returns from this helper alone, so the caller
  // still goes on to the remaining statistics of the case.
  ASSERT_TRUE(got.has_value()) << what << ": " << name << " is empty";
  // The tolerance is absolute up to 1 and relative beyond it: for a wanted 0 it is 1e-12, for
  // sqrt(45) = 6.7 about 6.7e-12. A purely relative one would demand exact equality at 0.
  EXPECT_NEAR(*got, *want, 1e-12 * std::max(1.0, std::fabs(*want))) << what << ": " << name;
}

// FAC2 is the share of pairs with M/O from 0.5 to 2, and "no spread" pins the lower end as
// included: its ratio 2/4 = 0.5 still counts, giving 1. In "far off" the ratios are 10 and 0, so
// the share is 0.
TEST(Statistics, WorkedByHand) {
  const opt none;
  const StatCase cases[] = {
      {"no observation", {}, {}, 0, none, none, none, none, none, none, none, none, none},
      // M 3, O 2: d = 1.
      {"one pair", {3}, {2}, 1, 1.0, 1.0, 1.0, 0.5, 0.5, 1.0, none, none, none},
      // O all 4: no spread; d = -2, 0, 2; ratios 0.5, 1, 1.5.
      {"no spread",
       {2, 4, 6},
       {4, 4, 4},
       3,
       1.0,
       0.0,
       4.0 / 3,
       0.0,
       1.0 / 3,
       std::sqrt(8.0 / 3),
       none,
       none,
       none},
      // d = 1, -1, 3; sum |d| = 5, sum d^2 = 11, sum O = 12, mean O 4,
      // spread 3 + 1 + 2 = 6; mean M 5: sum (M-5)(O-4) = 9 - 1 + 8 = 16,
      // sum (M-5)^2 = 26, sum (O-4)^2 = 14.
      {"three pairs",
       {2, 4, 9},
       {1, 5, 6},
       3,
       1.0,
       1.0,
       5.0 / 3,
       0.25,
       5.0 / 12,
       std::sqrt(11.0 / 3),
       16 / std::sqrt(26.0 * 14),
       1 - 5.0 / 6,
       1 - 5.0 / 12},
      // sum |d| = 12 above twice the spread (2 * 2): IOA = 4/12 - 1.
      {"far off",
       {10, 0},
       {1, 3},
       2,
       0.0,
       3.0,
       6.0,
       1.5,
       3.0,
       std::sqrt(45.0),
       -1.0,
       1 - 12.0 / 2,
       4.0 / 12 - 1},
      // The observations sum to 0: no normalised bias; an observation of 0
      // has no ratio.
      {"observations summing to zero",
       {1, 2, 5},
       {-1, 1, 0},
       3,
       1.0 / 3,
       8.0 / 3,
       8.0 / 3,
       none,
       none,
       std::sqrt(10.0),
       1 / std::sqrt(156.0 / 9),
       1 - 8.0 / 2,
       2.0 * 2 / 8 - 1},
      // The model has no spread: no correlation, the rest as usual.
      {"constant model", {5, 5}, {4, 6}, 2, 1.0, 0.0, 1.0, 0.0, 0.2, 1.0, none, 0.0, 0.5},
  };
  for (const StatCase& c : cases) {
    const Statistics s = exports::statistics_of(c.M, c.O);
    EXPECT_EQ(s.n, c.n) << c.what;
    expect_same(c.what, "FAC2", s.FAC2, c.FAC2);
    expect_same(c.what, "MB", s.MB, c.MB);
    expect_same(c.what, "MGE", s.MGE, c.MGE);
    expect_same(c.what, "NMB", s.NMB, c.NMB);
    expect_same(c.what, "NMGE", s.NMGE, c.NMGE);
    expect_same(c.what, "RMSE", s.RMSE, c.RMSE);
    expect_same(c.what, "r", s.r, c.r);
    expect_same(c.what, "COE", s.COE, c.COE);
    expect_same(c.what, "IOA", s.IOA, c.IOA);
  }
}

// Statistics that are empty become empty fields, not zeros, so a reader can tell "no value" from a
// bias of 0. With no pairs all nine are empty; the single pair 3 against 2 leaves only r, COE and
// IOA empty, as they need a spread.
TEST(Statistics, TableHasEmptyCellsForWhatCannotBeComputed) {
  std::vector<Statistics> S = {exports::statistics_of({}, {}), exports::statistics_of({3}, {2})};
  S[0].pollutant = "SO2";
  S[0].values = "total";
  // The comma in the name forces the quoted field in the expected row; unquoted, it would shift
  // each later column by one.
  S[1].pollutant = "A,B";
  S[1].values = "calibrated";
  std::string out;
  exports::statistics_csv(S, out);
  EXPECT_EQ(out,
            "pollutant,values,n,FAC2,MB,MGE,NMB,NMGE,RMSE,r,COE,IOA\r\n"
            "SO2,total,0,,,,,,,,,\r\n"
            "\"A,B\",calibrated,1,1,1,1,0.5,0.5,1,,,\r\n");
}

TEST(Statistics, OverTheReceptorsWithAnObservationAsTheCsvWritesThem) {
  exports::Results R;
  R.columns = {"SO2", "PART"};
  // Builds a receptor with area 0, so that point and total are equal, and with a calibrated value
  // that differs from the total, so that mixing up the two shows in the bias. NAN marks a missing
  // observation.
  const auto rec = [](int64_t n, float t1, double o1, float t2, double o2) {
    exports::ReceptorResult r;
    r.n = n;
    r.values = {{0, t1, t1, t1 * 2, o1}, {0, t2, t2, t2 + 1, o2}};
    return r;
  };
  // 0.1f is written 0.1, and the statistics are those of 0.1.
  R.receptors = {rec(1, 0.1f, 1, 5, NAN), rec(2, 3, NAN, 7, NAN), rec(3, 2, 2, 9, NAN)};
  const std::vector<Statistics> S = exports::evaluate(R);
  // Two rows per pollutant, total before calibrated, in the order of R.columns.
  ASSERT_EQ(S.size(), 4u);
  EXPECT_EQ(S[0].pollutant, "SO2");
  EXPECT_EQ(S[0].values, "total");
  // Receptor 2 has no SO2 observation and drops out, which leaves receptors 1 and 3.
  EXPECT_EQ(S[0].n, 2);
  // (0.1 - 1 + 2 - 2) / 2 = -0.45. Widening 0.1f straight to double gives 0.10000000149, which is
  // far outside the few units in the last place allowed here.
  EXPECT_DOUBLE_EQ(*S[0].MB, ((0.1 - 1) + 0) / 2);
  EXPECT_EQ(S[1].values, "calibrated");
  EXPECT_DOUBLE_EQ(*S[1].MB, ((0.2 - 1) + (4 - 2)) / 2.0);
  EXPECT_EQ(S[2].pollutant, "PART");
  EXPECT_EQ(S[2].n, 0);
  EXPECT_FALSE(S[2].MB.has_value());
}

// Levels lie strictly between the ends: 10 to 40 gives 15 to 35, without 10 or 40. An empty range
// or a NaN end gives no levels. The comparison is exact, so 0.6 has to be the double nearest to
// 0.6; 3 * 0.2 in doubles is 0.6000000000000001 and would fail.
TEST(RoundLevels, SpanTheValues) {
  const struct {
    double lo, hi;
    std::vector<double> want;
  } cases[] = {
      {10, 40, {15, 20, 25, 30, 35}},
      {0, 0.7, {0.2, 0.4, 0.6}},
      {0, 13, {2.5, 5, 7.5, 10, 12.5}},
      {0.3, 65.6, {0.5, 1, 2, 5, 10, 20, 50}},      // more than a factor of 20: 1-2-5
      {1e-4, 1e3, {0.001, 0.01, 0.1, 1, 10, 100}},  // every other of a long series
      {5, 5, {}},
      {NAN, 3, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(exports::round_levels(c.lo, c.hi), c.want) << c.lo << " to " << c.hi;
}

// The lengths exercise the padding. 56 bytes leave no room for the end mark and the 8-byte length
// in the first 64-byte block, so a second is needed; 1000000 bytes are exactly 15625 blocks, so
// the padding takes a block of its own.
TEST(Sha256, KnownDigests) {
  // The examples of FIPS 180-2.
  EXPECT_EQ(exports::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(exports::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(exports::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(exports::sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// The split is at the last equals sign, so "A=B=3" names "A=B". The value must be a number to its
// last character: a trailing space is refused, and so is nan, against which no comparison could
// hold.
TEST(Limits, NamesAndLevels) {
  const struct {
    const char* text;
    bool ok;
    const char* name;
    double value;
  } cases[] = {
      {"SO2=40", true, "SO2", 40}, {"NO2=0.5", true, "NO2", 0.5}, {"A=B=3", true, "A=B", 3},
      {"SO2", false, "", 0},       {"=40", false, "", 0},         {"SO2=", false, "", 0},
      {"SO2=forty", false, "", 0}, {"SO2=nan", false, "", 0},     {"SO2=40 ", false, "", 0}};
  for (const auto& c : cases) {
    exports::Limit L;
    std::string problem;
    EXPECT_EQ(exports::parse_limit(c.text, L, problem), c.ok) << c.text;
    // Name and value are checked only on success; a refusal has to show the expected form in its
    // message.
    if (c.ok) {
      EXPECT_EQ(L.name, c.name);
      EXPECT_EQ(L.value, c.value);
    } else {
      EXPECT_NE(problem.find("NAME=VALUE"), std::string::npos) << problem;
    }
  }
}

TEST(Exceedance, CellsAboveTimesTheCellArea) {
  exports::GridRaster raster;
  raster.columns = 3;
  raster.rows = 2;
  // Four bands per pollutant with the total third, hence indices 2 and 6 below. The other bands
  // stay 0, so reading the wrong one would count no cells.
  raster.bands.assign(8, std::vector<float>(6, 0));
  raster.bands[2] = {1, 40, 40.5f, 39.999f, 100, NAN};  // pollutant 1's total
  raster.bands[6] = {50, 50, 50, 50, 50, 50};           // pollutant 2's
  exports::GridSpec G;
  G.dx = 250;
  G.columns = 3;
  G.rows = 2;
  exports::Results R;
  R.columns = {"SO2", "PART"};
  for (float t : {41.f, 40.f, 12.f}) {
    exports::ReceptorResult r;
    // The size before the push gives the numbers 1, 2 and 3, so the expected lists hold receptor
    // numbers, not indices.
    r.n = static_cast<int64_t>(R.receptors.size()) + 1;
    r.values = {{0, t, t, t, NAN}, {0, 1, 1, 1, NAN}};
    R.receptors.push_back(r);
  }
  // Above means greater than: 40 is not above 40.
  const exports::Exceedance e = exports::exceedance_of(R, 0, 40, &raster, &G);
  // 40.5 and 100 count; 40, 39.999 and the NaN do not. Cells of 250 m are 0.0625 km2 each, so the
  // area is 0.125 km2.
  EXPECT_EQ(e.cells_above, 2);
  EXPECT_DOUBLE_EQ(*e.area_km2, 2 * 0.25 * 0.25);
  EXPECT_EQ(e.receptors_above, std::vector<int64_t>{1});
  const exports::Exceedance f = exports::exceedance_of(R, 1, 10, &raster, &G);
  EXPECT_EQ(f.cells_above, 6);
  EXPECT_DOUBLE_EQ(*f.area_km2, 6 * 0.0625);
  EXPECT_TRUE(f.receptors_above.empty());
  // Without a grid: only the receptors.
  const exports::Exceedance g = exports::exceedance_of(R, 0, 11, nullptr, nullptr);
  // Empty rather than 0: without a grid nothing was counted, which differs from finding no cell
  // above the limit.
  EXPECT_FALSE(g.cells_above.has_value());
  EXPECT_FALSE(g.area_km2.has_value());
  EXPECT_EQ(g.receptors_above, (std::vector<int64_t>{1, 2, 3}));
}

// A small valid deck with two sources and five receptors in a row, none with an observation. It is
// returned by value, so a test can set obs1 or obs2 on its own copy.
DeckBuilder page_deck() {
  DeckBuilder d;
  d.uniform_freq();
  d.sources = {{2, 2, 2000, 20, 5, 10}, {3, 6, 0, 30, 10, 40, 2, 10, 150}};
  for (int i = 0; i < 5; ++i) d.receptors.push_back({1.0 + i, 2.5, 0, 0, 0});
  return d;
}

TEST(ReceptorTable, ReadBackAsItWasWritten) {
  const std::string dir = fresh_dir("page-table");
  DeckBuilder d = page_deck();
  d.receptors[1].obs1 = 7;
  d.receptors[3].obs2 = -2;
  write_file(dir + "/run.deck", d.text_deck());
  ASSERT_EQ(run_export({"run.deck", "--csv", "run.csv"}, dir).status, 0);
  const std::string csv = read_file(dir + "/run.csv");
  exports::Results R;
  std::string problem;
  ASSERT_TRUE(exports::results_from_csv(csv, R, problem)) << problem;
  const auto rows = csv_rows(csv);
  ASSERT_EQ(R.receptors.size() + 1, rows.size());
  // The column name comes from the header with its suffix taken off: "SO2_area" gives "SO2".
  EXPECT_EQ(R.columns[0] + "_area", rows[0][4]);
  for (size_t i = 0; i < R.receptors.size(); ++i) {
    const auto& r = R.receptors[i];
    const auto& f = rows[i + 1];
    EXPECT_EQ(exports::shortest(r.x), f[2]);
    for (int p = 0; p < 2; ++p) {
      const exports::ColumnValue& v = r.values[static_cast<size_t>(p)];
      const float q[4] = {v.area, v.point, v.total, v.calibrated};
      // Pollutant p has five fields from 4 + 5 * p: 4 to 8 for the first, 9 to 13 for the second,
      // the observation last. Comparing shortest decimals asks for the same float, not merely a
      // close one.
      for (int k = 0; k < 4; ++k) EXPECT_EQ(exports::shortest(q[k]), f[4 + 5 * p + k]);
      // A written 0 means no observation and is read as NaN, while the -2 set above is a real
      // value and must survive.
      if (f[8 + 5 * p] == "0")
        EXPECT_TRUE(std::isnan(v.observed));
      else
        EXPECT_EQ(v.observed, std::stod(f[8 + 5 * p]));
    }
  }
  for (const char* bad : {"", "run,receptor,x\r\n", "a,b\r\n1,2\r\n"}) {
    EXPECT_FALSE(exports::results_from_csv(bad, R, problem)) << bad;
    EXPECT_FALSE(problem.empty());
  }
  // Six characters take off the line end, the last observation and its comma, and a little more.
  // The header and earlier rows stay intact, so the reader fails only at the last row and its
  // message must say which line.
  std::string cut = csv.substr(0, csv.size() - 6);
  EXPECT_FALSE(exports::results_from_csv(cut + "x\r\n", R, problem));
  EXPECT_NE(problem.find("line"), std::string::npos) << problem;
}

TEST(PageCommand, UsageErrorsExitTwoAndLeaveNoFile) {
  const std::string dir = fresh_dir("page-usage");
  write_file(dir + "/run.deck", page_deck().text_deck());
  const struct {
    std::vector<std::string> args;
    const char* says;
  } cases[] = {
      {{"run.deck", "--html", "a.html"}, "--html needs --crs"},
      {{"run.deck", "--html", "a.html", "--crs", "LOCAL_CS[\"plane\",UNIT[\"metre\",1]]"},
       "longitude and latitude"},
      {{"run.deck", "--tiles", "t/{z}/{x}/{y}.png", "--csv", "a.csv"}, "need --html"},
      {{"run.deck", "--limit", "SO2=4", "--csv", "a.csv"}, "need --html"},
      {{"run.deck", "--crs", "EPSG:25833", "--html", "a.html", "--tiles-attribution", "x"},
       "needs --tiles"},
      {{"run.deck", "--crs", "EPSG:25833", "--html", "a.html", "--limit", "SO2"}, "NAME=VALUE"},
      {{"run.deck", "--crs", "EPSG:25833", "--html", "a.html", "--limit", "NOX=40"},
       "the deck's pollutants are"},
      {{"run.deck", "--crs", "EPSG:25833", "--html", "a.html", "--stats", "a.html"},
       "are the same file"},
      {{"run.deck", "--stats", "run.deck"}, "is the deck"},
  };
  // Taken once, before the loop: a refused command may leave no output or temporary file, so the
  // same listing holds after each case.
  const std::set<std::string> before = files_in(dir);
  for (const auto& c : cases) {
    std::string shown;
    for (const auto& a : c.args) shown += " " + a;
    RunResult r = run_export(c.args, dir);
    EXPECT_EQ(r.status, 2) << shown << "\n" << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << "\n" << r.err;
    EXPECT_EQ(files_in(dir), before) << shown;
  }
}

TEST(PageCommand, StatisticsOfTheDeckObservations) {
  const std::string dir = fresh_dir("page-stats");
  // No observation at all: n 0 and every statistic empty.
  write_file(dir + "/none.deck", page_deck().text_deck());
  ASSERT_EQ(run_export({"none.deck", "--stats", "none.csv"}, dir).status, 0);
  EXPECT_EQ(read_file(dir + "/none.csv"),
            "pollutant,values,n,FAC2,MB,MGE,NMB,NMGE,RMSE,r,COE,IOA\r\n"
            "SO2,total,0,,,,,,,,,\r\n"
            "SO2,calibrated,0,,,,,,,,,\r\n"
            "PART,total,0,,,,,,,,,\r\n"
            "PART,calibrated,0,,,,,,,,,\r\n");
  EXPECT_FALSE(file_exists(dir + "/none.csv.tmp"));
  // One observed receptor: the bias is its CSV total less the observation.
  DeckBuilder d = page_deck();
  d.receptors[2].obs1 = 3;
  write_file(dir + "/one.deck", d.text_deck());
  ASSERT_EQ(run_export({"one.deck", "--stats", "one.csv", "--csv", "rec.csv"}, dir).status, 0);
  const auto rows = csv_rows(read_file(dir + "/one.csv"));
  const auto rec = csv_rows(read_file(dir + "/rec.csv"));
  ASSERT_EQ(rows.size(), 5u);
  ASSERT_EQ(rows[1].size(), 12u);
  EXPECT_EQ(rows[1][2], "1");
  const double M = std::stod(rec[3][6]), O = 3;
  // Exact equality works because the statistics use the decimals the CSV shows. Row 3 is the third
  // receptor, after the header, and field 6 is its SO2_total.
  EXPECT_EQ(std::stod(rows[1][4]), M - O);
  EXPECT_EQ(std::stod(rows[1][5]), std::fabs(M - O));
  EXPECT_EQ(std::stod(rows[1][6]), (M - O) / O);
  EXPECT_EQ(rows[1][3], M / O >= 0.5 && M / O <= 2 ? "1" : "0");
  // r, COE and IOA stay empty, since one pair has no spread.
  for (int k = 9; k <= 11; ++k) EXPECT_EQ(rows[1][static_cast<size_t>(k)], "") << k;
  EXPECT_EQ(rows[3][2], "0");  // nothing observed of PART
}

TEST(PageCommand, AFailedRunLeavesTheOldPageAsItWas) {
  const std::string dir = fresh_dir("page-old");
  write_file(dir + "/run.deck", page_deck().text_deck());
  DeckBuilder bad = page_deck();
  std::string text = bad.text_deck();
  text += "not a receptor record\n";
  write_file(dir + "/bad.deck", text);
  write_file(dir + "/page.html", "old page");
  write_file(dir + "/stats.csv", "old table");
  // The two runs fail at different points: the first on a limit for a pollutant the deck lacks,
  // the second on a deck with a stray last line. Neither may touch an existing output.
  const std::vector<std::vector<std::string>> runs = {
      {"run.deck", "--crs", "EPSG:25833", "--html", "page.html", "--limit", "NOX=1"},
      {"bad.deck", "--crs", "EPSG:25833", "--html", "page.html", "--stats", "stats.csv"}};
  for (const auto& args : runs) {
    RunResult r = run_export(args, dir);
    EXPECT_NE(r.status, 0) << args[0];
    EXPECT_EQ(read_file(dir + "/page.html"), "old page") << args[0];
    EXPECT_EQ(read_file(dir + "/stats.csv"), "old table") << args[0];
    // The two decks, the page and the table; a temporary file left behind would make five.
    EXPECT_EQ(files_in(dir).size(), 4u) << args[0];
  }
}

TEST(PageCommand, StandardOutputOnAPipeIsWrittenTo) {
  // /dev/stdout on a pipe is a link to "pipe:[n]", which names no file: the
  // table goes into the pipe, nothing is made beside the deck.
  const std::string dir = fresh_dir("page-pipe");
  write_file(dir + "/run.deck", page_deck().text_deck());
  const std::set<std::string> before = files_in(dir);
  for (const char* option : {"--stats", "--csv"}) {
    RunResult r = run_export({"run.deck", option, "/dev/stdout"}, dir);
    EXPECT_EQ(r.status, 0) << option << "\n" << r.err;
    // The third character tells "--stats" from "--csv", and rfind with position 0 matches only at
    // the start, so nothing may be printed ahead of the table's header.
    EXPECT_EQ(r.out.rfind(option[2] == 's' ? "pollutant,values,n," : "run,receptor,x,y,", 0), 0u)
        << option << "\n"
        << r.out;
    EXPECT_EQ(files_in(dir), before) << option;
  }
}

}  // namespace
}  // namespace zeb::test
