// zeb2-export against zeb2 on the same decks: every CSV value agrees with
// the printed table to its printed digits and with the punch records'
// integers, the rose table with the stability and rose punch records, the
// GeoJSON layer with the CSV; and one CPU writes what many do.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "tests/export/export_fixture.h"

namespace zeb::test {
namespace {

// The table lines of a report, as the receptor line lays them out:
// x, y (F7.2), eight concentrations (F6.1), two observed values (I4).
std::vector<std::vector<std::string>> table_lines(const std::string& report) {
  // Asterisks are in the character classes because a number too wide for its field is printed as
  // asterisks. The gaps between the groups are literal blanks, so a shift of one column stops the
  // line from matching. Being static, the pattern is compiled on the first call and reused.
  static const std::regex line(
      " ([ 0-9.*-]{7})   ([ 0-9.*-]{7})   ([ 0-9.*-]{6})   ([ 0-9.*-]{6})     ([ 0-9.*-]{6})   "
      "([ 0-9.*-]{6})     ([ 0-9.*-]{6})   ([ 0-9.*-]{6})     ([ 0-9.*-]{6})   ([ 0-9.*-]{6})"
      "       ([ 0-9*-]{4})     ([ 0-9*-]{4})");
  std::vector<std::vector<std::string>> out;
  for (const std::string& r : records_of(report)) {
    std::smatch m;
    // The whole record has to match, so headings, warnings and other report text fall through
    // here. A table line in an unexpected layout is dropped too, and shows up later as a wrong
    // line count.
    if (!std::regex_match(r, m, line)) continue;
    std::vector<std::string> f;
    // Group 0 is the whole line, so the twelve fields start at 1. They keep their padding blanks,
    // which lets callers compare them with fixed-width strings.
    for (size_t i = 1; i < m.size(); ++i) f.push_back(m[i].str());
    out.push_back(f);
  }
  return out;
}

// An integer right-justified in w columns as a Fortran Iw field prints it: I(7, 4) is "   7". The
// sign takes a column, so I(-1234, 4) does not fit and gives "****".
std::string I(long v, int w) {
  const std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

// The rose table's rows of one receptor, by (pollutant, source, breakdown).
using Breakdowns = std::map<std::string, std::vector<std::vector<std::string>>>;

// Walks the CSV rows, table lines and punch records in step, in deck order. A failed ASSERT leaves
// this function but not the calling test, so a caller with several decks goes on to the next one.
void expect_agreement(const Both& b, const std::string& name) {
  ASSERT_EQ(b.legacy.status, 0) << name << ": " << b.legacy.err;
  ASSERT_EQ(b.exp.status, 0) << name << ": " << b.exp.err;
  EXPECT_EQ(b.exp.out, "") << name;
  // Standard error is quiet but for the note on receptors that met the arc
  // limit: as many as the report has warnings.
  size_t warnings = 0;
  for (size_t at = b.report.find("WARNING:  MORE THAN"); at != std::string::npos;
       at = b.report.find("WARNING:  MORE THAN", at + 1))
    ++warnings;
  if (warnings == 0) {
    EXPECT_EQ(b.exp.err, "") << name;
  } else {
    const std::string note = "zeb2-export: warning: " + std::to_string(warnings) +
                             (warnings == 1 ? " receptor needs" : " receptors need") +
                             " more than 100 arcs";
    // rfind at position 0 is a test for a prefix: the count must be right, while the wording after
    // it is free. The newline count then holds the note to a single line.
    EXPECT_EQ(b.exp.err.rfind(note, 0), 0u) << name << ": " << b.exp.err;
    EXPECT_EQ(std::count(b.exp.err.begin(), b.exp.err.end(), '\n'), 1) << b.exp.err;
  }

  const auto rows = csv_rows(b.csv);
  ASSERT_GE(rows.size(), 2u) << name;
  const auto& head = rows[0];
  ASSERT_EQ(head.size(), 14u) << name;
  const auto lines = table_lines(b.report);
  // Row i is paired with line i - 1 below, which is in range only if the counts are equal.
  ASSERT_EQ(lines.size(), rows.size() - 1) << name << ": table lines";
  const auto punch = records_of(b.punch);

  // The rose table by receptor number.
  std::map<std::string, Breakdowns> roses;
  const auto rrows = csv_rows(b.roses);
  ASSERT_FALSE(rrows.empty()) << name;
  EXPECT_EQ(rrows[0], (std::vector<std::string>{"run", "receptor", "x", "y", "pollutant", "source",
                                                "breakdown", "index", "label", "value", "from_deg",
                                                "to_deg"}));
  // A key looks like "NOX/area/sector". Rows are appended in file order, and the checks below rely
  // on that order when they index by class or sector.
  for (size_t i = 1; i < rrows.size(); ++i)
    roses[rrows[i][1]][rrows[i][4] + "/" + rrows[i][5] + "/" + rrows[i][6]].push_back(rrows[i]);

  size_t at = 0;  // next punch record
  for (size_t i = 1; i < rows.size(); ++i) {
    const auto& r = rows[i];
    const auto& l = lines[i - 1];
    SCOPED_TRACE(name + ", receptor " + r[1]);
    ASSERT_EQ(r.size(), 14u);
    EXPECT_EQ(r[1], std::to_string(i));
    const float x = to_float(r[2]), y = to_float(r[3]);
    EXPECT_EQ(l[0], printed_F(x, 7, 2));
    EXPECT_EQ(l[1], printed_F(y, 7, 2));
    // CSV: area, point, total, calibrated, observed per pollutant; the line
    // and the punch record: area 1, area 2, point 1, point 2, total 1, ...
    const float v[2][4] = {{to_float(r[4]), to_float(r[5]), to_float(r[6]), to_float(r[7])},
                           {to_float(r[9]), to_float(r[10]), to_float(r[11]), to_float(r[12])}};
    std::string ints;
    for (int q = 0; q < 4; ++q)
      for (int p = 0; p < 2; ++p) {
        // The line runs over both pollutants before the next quantity, while the CSV keeps one
        // pollutant's columns together. For the second pollutant's total, q = 2 and p = 1: field
        // l[7] against column r[11].
        EXPECT_EQ(l[2 + 2 * q + p], printed_F(v[p][q], 6, 1))
            << "quantity " << q << " pollutant " << p + 1;
        ints += I(rounded(v[p][q]), 4);
      }
    EXPECT_EQ(l[10], I(std::stol(r[8]), 4));
    EXPECT_EQ(l[11], I(std::stol(r[13]), 4));
    // Fatal, because the next statement indexes the vector. The same guard stands before each
    // later read of a punch record.
    ASSERT_LT(at, punch.size());
    EXPECT_EQ(punch[at], " " + printed_F(x, 10, 2) + printed_F(y, 10, 2) + I(std::stol(r[0]), 5) +
                             "I" + ints + I(std::stol(r[8]), 4) + I(std::stol(r[13]), 4));
    ++at;

    auto found = roses.find(r[1]);
    // Without rose rows the receptor has just the one punch record already checked, so the cursor
    // stands at the next receptor's record.
    if (found == roses.end()) continue;
    // A detail receptor: four stability records, then the rose records.
    Breakdowns& bd = found->second;
    // Dropping the five characters of "_area" from the heading leaves the pollutant's name as the
    // rose table spells it: "NOX_area" gives "NOX".
    const std::string pol[2] = {head[4].substr(0, head[4].size() - 5),
                                head[9].substr(0, head[9].size() - 5)};
    // Here the pollutant is the outer loop and the source the inner; the sector records further
    // down nest the other way round. Exchanging the loops would compare values with another
    // record's.
    for (int p = 0; p < 2; ++p)
      for (const char* src : {"area", "point"}) {
        const auto& s = bd[pol[p] + "/" + src + "/stability"];
        ASSERT_EQ(s.size(), 6u);
        std::string fields;
        for (int k = 0; k < 6; ++k) {
          EXPECT_EQ(s[k][7], std::to_string(k + 1));
          fields += printed_F(to_float(s[k][9]), 7, 1);
        }
        ASSERT_LT(at, punch.size());
        // Six fields of seven columns make the 42 characters compared; the five columns before
        // them are not checked.
        EXPECT_EQ(punch[at].substr(5, 42), fields) << pol[p] << " " << src;
        ++at;
      }
    // Looking up a missing key creates an empty list, so absent sector rows give 0 and fail the
    // next assertion.
    const size_t nsec = bd[pol[0] + "/area/sector"].size();
    ASSERT_TRUE(nsec == 16 || nsec == 36) << nsec;
    // Both sizes divide evenly: 36 / 12 is three records and 16 / 8 is two, for each of the four
    // source and pollutant pairs. With the receptor record and four stability records, a detail
    // receptor takes 17 or 13 punch records.
    const size_t npl = nsec == 36 ? 12 : 8;
    for (const char* src : {"area", "point"})
      for (int p = 0; p < 2; ++p) {
        const auto& s = bd[pol[p] + "/" + src + "/sector"];
        ASSERT_EQ(s.size(), nsec);
        for (size_t rec = 0; rec < nsec / npl + (nsec % npl ? 1 : 0); ++rec) {
          std::string fields;
          for (size_t k = rec * npl; k < std::min(nsec, (rec + 1) * npl); ++k)
            fields += I(rounded(to_float(s[k][9])), 5);
          ASSERT_LT(at, punch.size());
          EXPECT_EQ(punch[at].substr(5, fields.size()), fields) << pol[p] << " " << src;
          ++at;
        }
        // Labels: compass points for 16 sectors, ten-degree bands for 36.
        static const char* compass[16] = {"N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                                          "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"};
        for (size_t k = 0; k < nsec; ++k) {
          char band[16];
          std::snprintf(band, sizeof band, "%03zu-%03zu", 10 * k, 10 * (k + 1));
          // compass has 16 entries, so it is indexed only when there are 16 sectors. For 36, k =
          // 35 gives "350-360".
          EXPECT_EQ(s[k][8], nsec == 16 ? compass[k] : band);
        }
        // The breakdowns of one source add up to its concentration.
        float sum = 0;
        for (const auto& row : s) sum += to_float(row[9]);
        const float total = v[p][std::string(src) == "area" ? 0 : 1];
        // The sum gathers rounding error from up to 36 floats, so the tolerance grows with the
        // total: 0.025 at 250, and 0.0001 for totals of 1 or less.
        EXPECT_NEAR(sum, total, 1e-4 * std::max(1.0f, std::fabs(total)));
      }
    // Removing the checked receptor lets the last check find rose rows that no table row claimed.
    // It also ends the life of bd, so it has to come last.
    roses.erase(found);
  }
  // The cursor moved once per expected record, so stopping short of the end means extra records in
  // the punch file.
  EXPECT_EQ(at, punch.size()) << name << ": punch records left over";
  EXPECT_TRUE(roses.empty()) << name << ": rose rows of a receptor not in the table";
}

// The GeoJSON layer read by Python's json module against the CSV table.
void expect_layer_matches_table(const std::string& dir, const std::string& stem) {
  // Cells are compared as numbers, so 1 and 1.0 agree, but property names must be the CSV headings
  // in the same order. An empty cell would make float() raise, so this suits tables in which all
  // cells are filled.
  const std::string check =
      "import csv, json, sys\n"
      "layer = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "rows = list(csv.DictReader(open(sys.argv[2], newline='')))\n"
      "assert layer['type'] == 'FeatureCollection'\n"
      "assert len(layer['features']) == len(rows), (len(layer['features']), len(rows))\n"
      "for f, r in zip(layer['features'], rows):\n"
      "    assert f['type'] == 'Feature' and f['geometry']['type'] == 'Point'\n"
      "    assert f['geometry']['coordinates'] == [float(r['x']), float(r['y'])]\n"
      "    assert list(f['properties']) == list(r), (list(f['properties']), list(r))\n"
      "    for k, v in r.items():\n"
      "        assert f['properties'][k] == float(v), (k, f['properties'][k], v)\n"
      "run = layer['run']\n"
      "assert run['pollutants'] == [k[:-6] for k in rows[0] if k.endswith('_total')] if rows else True\n"
      "print('features', len(rows))\n";
  write_file(dir + "/check_layer.py", check);
  RunResult r = run_command(
      {python(), dir + "/check_layer.py", dir + "/" + stem + ".geojson", dir + "/" + stem + ".csv"},
      "", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  const size_t rows = csv_rows(read_file(dir + "/" + stem + ".csv")).size() - 1;
  // The printed count shows that the script got to its last line and saw as many rows as csv_rows
  // does.
  EXPECT_EQ(r.out, "features " + std::to_string(rows) + "\n");
}

// The example deck with every fourth receptor given a detail page.
std::string city_with_details() {
  std::string deck = read_file(source_path("examples/city.deck"));
  size_t at = deck.find("(2F10.0,3I5)");
  at = deck.find('\n', at) + 1;
  for (int n = 0; at < deck.size(); ++n) {
    const size_t e = deck.find('\r', at);
    if (e == std::string::npos || e - at < 45) break;
    if (n % 4 == 1) deck[e - 1] = '1';
    at = deck.find('\n', e) + 1;
  }
  return deck;
}

// The 36-sector fixture deck with receptors inside, on the edge of and
// beyond its area sources, every third with a detail page.
std::string deck36_with_receptors() {
  // The cards are appended at the end, so the fixture has to stop where receptor cards are read.
  // Sixteen receptors follow, and n = 3, 6, 9, 12 and 15 ask for a detail page.
  std::string deck = read_file(source_path("tests/decks/deck-36.deck"));
  int n = 0;
  for (double x : {440.0, 443.3, 446.0, 460.0})
    for (double y : {4415.0, 4421.7, 4430.0, 4500.0}) {
      ++n;
      deck += fixed(x, 10) + fixed(y, 10) + ifield(n % 7, 5) + ifield(n % 5, 5) +
              ifield(n % 3 == 0 ? 1 : 0, 5) + "\r\n";
    }
  return deck;
}

TEST(Agree, ExampleDeck) {
  Both b = run_both(read_file(source_path("examples/city.deck")), "city");
  expect_agreement(b, "city");
  expect_layer_matches_table(b.dir + "/out", "run");
}

TEST(Agree, DetailPagesWithSixteenAndThirtySixSectors) {
  Both b = run_both(city_with_details(), "city-details");
  expect_agreement(b, "city with detail pages");
  Both c = run_both(deck36_with_receptors(), "deck36");
  expect_agreement(c, "36 sectors");
  expect_layer_matches_table(c.dir + "/out", "run");
}

TEST(Agree, NegativeCalibrationAndPollutantWithoutEmissions) {
  DeckBuilder d;
  d.uniform_freq();
  // Calibrated values are -4 + 0.5 x total, hence negative for totals below 8: a total of 6 gives
  // -1. This exercises the minus sign in the printed and punched fields.
  d.cala[0] = -4;
  d.calb[0] = 0.5;
  d.cala[1] = 2.5;
  d.calb[1] = 3;
  d.sources = {{10, 10, 3000, 40, 0, 10}, {20, 21, 0, 60, 0, 40, 2, 10, 150}};
  for (int i = 0; i < 12; ++i)
    d.receptors.push_back({5.0 + 2.5 * i, 12.0 - 1.5 * i, i, 3 * i, i % 5 == 2 ? 1 : 0});
  // At two decimals -3.125 lies halfway between two printed values and -0.004 rounds to zero,
  // which tests rounding and the sign of a printed zero.
  d.receptors.push_back({-3.125, -0.004, 0, 0, 1});
  Both b = run_both(d.text_deck(), "calibration");
  expect_agreement(b, "negative calibration");
}

TEST(Agree, RandomDecks) {
  // The fixed seed makes the generator's sequence the same in each run, so a failing deck can be
  // found again by its number.
  std::mt19937 g(20261223);
  for (int i = 0; i < 10; ++i) {
    const DeckBuilder d = random_deck(g);
    const std::string name = "random-" + std::to_string(i);
    Both b = run_both(d.text_deck(), name);
    expect_agreement(b, name);
    if (i < 3) expect_layer_matches_table(b.dir + "/out", "run");
  }
}

TEST(Agree, OneCpuWritesWhatManyDo) {
  std::mt19937 g(99);
  std::vector<std::string> decks = {city_with_details(), deck36_with_receptors()};
  for (int i = 0; i < 3; ++i) decks.push_back(random_deck(g).text_deck());
  for (size_t i = 0; i < decks.size(); ++i) {
    const std::string name = "cpus-" + std::to_string(i);
    // taskset confines the command to CPU 0; the second run has no prefix and may use whatever
    // CPUs it is given.
    Both one = run_both(decks[i], name + "-1", {"/usr/bin/taskset", "-c", "0"});
    Both many = run_both(decks[i], name + "-n");
    ASSERT_EQ(one.exp.status, 0) << one.exp.err;
    ASSERT_EQ(many.exp.status, 0) << many.exp.err;
    // Two empty files would compare equal, so the output must hold something before equality means
    // anything.
    EXPECT_FALSE(many.csv.empty());
    // Comparing inside EXPECT_TRUE keeps a failure message to the deck's name, where EXPECT_EQ
    // would print both files.
    EXPECT_TRUE(one.csv == many.csv) << name;
    EXPECT_TRUE(one.geojson == many.geojson) << name;
    EXPECT_TRUE(one.roses == many.roses) << name;
  }
}

}  // namespace
}  // namespace zeb::test
