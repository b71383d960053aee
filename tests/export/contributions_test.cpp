// zeb2-export --contributions and --groups: on every example and fixture
// deck the area row is the receptor table's area value, the stacks' rows
// add up to its point value and each group row is the total of its stacks;
// the receptor table keeps its bytes; the file is written only where named;
// a bad groups file is a usage error naming its line, and writes nothing.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "tests/export/export_fixture.h"

namespace zeb::test {
namespace {

namespace fs = std::filesystem;

// Receptor records (2F10.x,3I5) around the fixture decks' sources.
std::string receptor_lines(int n) {
  std::string s;
  for (int i = 0; i < n; ++i)
    s += F(438.0 + 0.75 * (i % 16), 10, 2) + F(4416.0 + 0.625 * (i / 16), 10, 3) + "    3    4" +
         (i % 17 == 0 ? "    1" : "    0") + "\r\n";
  return s;
}

// The first n receptor records of a benchmark deck.
std::string first_receptors(std::string deck, int n) {
  const std::string format = "(2F10.1,3I5)\r\n";
  size_t at = deck.find(format);
  if (at == std::string::npos) return deck;
  at += format.size();
  for (int i = 0; i < n; ++i) at = deck.find("\r\n", at) + 2;
  if (at < deck.size()) deck.resize(at);
  return deck;
}

// Every example and fixture deck with receptors.
std::vector<std::pair<std::string, std::string>> decks() {
  std::vector<std::pair<std::string, std::string>> v;
  for (const char* folder : {"examples", "tests/decks"}) {
    for (const auto& e : fs::directory_iterator(source_path(folder))) {
      if (e.path().extension() != ".deck") continue;
      const std::string file = e.path().stem().string();
      std::string deck = read_file(e.path().string());
      if (file.rfind("bench-", 0) == 0) deck = first_receptors(deck, 16);
      if (std::string(folder) == "tests/decks") deck += receptor_lines(64);
      v.push_back({file, deck});
    }
  }
  return v;
}

// A receptor table row by its receptor number and column name.
struct Table {
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  const std::string& at(size_t row, const std::string& column) const {
    for (size_t c = 0; c < header.size(); ++c)
      if (header[c] == column) return rows[row][c];
    static const std::string none = "<no column>";
    return none;
  }
};

Table table_of(const std::string& bytes) {
  Table t;
  auto rows = csv_rows(bytes);
  if (rows.empty()) return t;
  t.header = rows[0];
  t.rows.assign(rows.begin() + 1, rows.end());
  return t;
}

// The bound on |sum of the stacks' shares - point value| of one receptor
// and pollutant: the point model's float sums round once per term, by at
// most 2**-24 of the sum of |term| (M, the sum of |share|, with weights not
// below 0); a stack has at most 72 terms at a receptor (two sectors, 36
// class pairs each), so n stacks that contribute give at most 72 (n + 1)
// roundings over the point value and the shares together.
double share_bound(int contributing, double M) {
  return 1.01 * 72.0 * (contributing + 1) * std::ldexp(M, -24);
}

TEST(ContributionsTable, AddsUpOnEveryDeckAndLeavesTheReceptorTableAlone) {
  int decks_seen = 0, values = 0, group_rows = 0;
  double worst_rel = 0;
  for (const auto& [name, deck] : decks()) {
    SCOPED_TRACE(name);
    const std::string dir = fresh_dir("contributions-table-" + name);
    write_file(dir + "/run.deck", deck);
    // Groups: stacks 1 and 3, 2 and 4, stack 5 alone; the others in none.
    write_file(
        dir + "/groups.csv",
        "stack,group\r\n3,odd\r\n2,even pair\r\n1,odd\r\n4,even pair\r\n5,\"five, alone\"\r\n");
    const RunResult plain = run_export({"run.deck", "--csv", "plain.csv"}, dir);
    ASSERT_EQ(plain.status, 0) << plain.err;
    // The deck's stacks: from the table of a run without groups.
    const RunResult ungrouped =
        run_export({"run.deck", "--csv", "u.csv", "--contributions", "u-contributions.csv"}, dir);
    ASSERT_EQ(ungrouped.status, 0) << ungrouped.err;
    int NPS = 0;
    for (const auto& row : csv_rows(read_file(dir + "/u-contributions.csv")))
      if (row.size() == 7 && row[1] == "1" && row[5] != "area")
        NPS = std::max(NPS, std::atoi(row[5].c_str()));
    ASSERT_GE(NPS, 2);
    const bool grouped = NPS >= 5;  // the groups file names stack 5
    std::vector<std::string> args = {"run.deck", "--csv", "t.csv", "--contributions", "c.csv"};
    if (grouped) args.insert(args.end(), {"--groups", "groups.csv"});
    const RunResult r = run_export(args, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string csv = read_file(dir + "/t.csv");
    EXPECT_EQ(csv, read_file(dir + "/plain.csv"));  // the receptor table keeps its bytes
    const Table receptors = table_of(csv);
    const std::string contributions = read_file(dir + "/c.csv");
    ASSERT_EQ(contributions.rfind("run,receptor,x,y,pollutant,source,value\r\n", 0), 0u);
    // The group with a comma in its name is quoted (RFC 4180); the rest of
    // the table has no quoted field.
    std::string unquoted = contributions;
    const std::string quoted = "\"group:five, alone\"";
    for (size_t at; (at = unquoted.find(quoted)) != std::string::npos;)
      unquoted.replace(at, quoted.size(), "group:five");
    const Table c = table_of(unquoted);
    const std::vector<std::string> groups =
        grouped ? std::vector<std::string>{"odd", "even pair", "five"} : std::vector<std::string>{};
    const size_t per_pollutant = 1 + static_cast<size_t>(NPS) + groups.size();
    ASSERT_EQ(c.rows.size(), receptors.rows.size() * 2 * per_pollutant);
    size_t at = 0;
    for (size_t i = 0; i < receptors.rows.size(); ++i) {
      const std::vector<std::string>& rr = receptors.rows[i];
      for (int p = 0; p < 2; ++p) {
        const std::string pollutant = receptors.header[4 + 5 * static_cast<size_t>(p)].substr(
            0, receptors.header[4 + 5 * static_cast<size_t>(p)].size() - 5);
        std::map<int, float> share;
        double sum = 0, M = 0;
        int contributing = 0;
        for (size_t k = 0; k < per_pollutant; ++k, ++at) {
          const std::vector<std::string>& row = c.rows[at];
          ASSERT_EQ(row.size(), 7u);
          for (int f = 0; f < 4; ++f)
            EXPECT_EQ(row[static_cast<size_t>(f)], rr[static_cast<size_t>(f)]);
          EXPECT_EQ(row[4], pollutant);
          if (k == 0) {
            // The area value is the table's, to the last digit.
            EXPECT_EQ(row[5], "area");
            EXPECT_EQ(row[6], receptors.at(i, pollutant + "_area"));
          } else if (k <= static_cast<size_t>(NPS)) {
            EXPECT_EQ(row[5], std::to_string(k));
            const float v = to_float(row[6]);
            share[static_cast<int>(k)] = v;
            sum += v;
            M += std::fabs(v);
            if (v != 0) ++contributing;
          } else {
            // A group's total: its stacks' values added in deck order in
            // extended precision, rounded once.
            const std::string& g = groups[k - 1 - static_cast<size_t>(NPS)];
            EXPECT_EQ(row[5], "group:" + g);
            const std::vector<int> members = g == "odd"         ? std::vector<int>{1, 3}
                                             : g == "even pair" ? std::vector<int>{2, 4}
                                                                : std::vector<int>{5};
            long double total = 0;
            for (int J : members) total += share[J];
            EXPECT_EQ(to_float(row[6]), static_cast<float>(total)) << row[5];
            ++group_rows;
          }
        }
        const float point = to_float(receptors.at(i, pollutant + "_point"));
        EXPECT_LE(std::fabs(sum - point), share_bound(contributing, M))
            << "receptor " << i + 1 << " " << pollutant << ": " << sum << " against " << point;
        if (point != 0) {
          worst_rel = std::max(worst_rel, std::fabs(sum - point) / M);
          ++values;
        }
      }
    }
    ++decks_seen;
  }
  EXPECT_EQ(decks_seen, 5);
  EXPECT_GT(values, 300);
  EXPECT_GT(group_rows, 100);
  std::printf("contributions: %d point values, largest relative difference %.3g\n", values,
              worst_rel);
}

DeckBuilder small_deck() {
  DeckBuilder d;
  d.uniform_freq();
  d.sources = {
      {2, 2, 2000, 20, 5, 10}, {3, 6, 0, 30, 10, 40, 2, 10, 150}, {5, 1, 0, 12, 4, 25, 1, 8, 120}};
  for (int i = 0; i < 5; ++i) d.receptors.push_back({1.0 + i, 2.5, i, i, i == 3 ? 1 : 0});
  return d;
}

TEST(ContributionsTable, WrittenOnlyWhereNamed) {
  const std::string deck = small_deck().text_deck();
  const struct {
    std::vector<std::string> args;
    std::set<std::string> made;
  } cases[] = {
      {{"run.deck", "--out", "res"},
       {"res", "res/run.csv", "res/run.geojson", "res/run-roses.csv"}},
      {{"run.deck", "--out", "res", "--contributions", "res/c.csv"},
       {"res", "res/run.csv", "res/run.geojson", "res/run-roses.csv", "res/c.csv"}},
      {{"run.deck", "--contributions", "c.csv"}, {"c.csv"}},
      {{"run.deck", "--contributions=c.csv", "--csv", "t.csv"}, {"c.csv", "t.csv"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string dir = fresh_dir("contributions-named-" + std::to_string(n++));
    write_file(dir + "/run.deck", deck);
    const RunResult r = run_export(c.args, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> want = c.made;
    want.insert("run.deck");
    EXPECT_EQ(files_in(dir), want) << n;
  }
  // A groups file as a spreadsheet may write it: a byte-order mark, CR LF
  // and LF, an empty line, blanks around the fields, a quoted name with
  // quotes and a line end in it.
  {
    const std::string dir = fresh_dir("contributions-groups-forms");
    write_file(dir + "/run.deck", deck);
    write_file(dir + "/g.csv",
               "\xEF\xBB\xBF stack , group \r\n2, plant \n\n1,\"the \"\"old\"\"\r\nmill\"\r\n");
    const RunResult r =
        run_export({"run.deck", "--contributions", "c.csv", "--groups", "g.csv"}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string c = read_file(dir + "/c.csv");
    // Per receptor and pollutant: area, stacks 1 and 2, the two groups in
    // the file's order (the quoted line end makes two records of a row).
    const std::vector<std::string> records = records_of(c);
    ASSERT_EQ(records.size(), 1u + 5 * 2 * 5 + 5 * 2);
    const auto value = [](const std::string& rec) { return rec.substr(rec.rfind(',') + 1); };
    EXPECT_NE(records[3].find(",SO2,2,"), std::string::npos) << records[3];
    EXPECT_NE(records[4].find(",SO2,group:plant,"), std::string::npos) << records[4];
    EXPECT_EQ(value(records[4]), value(records[3]));  // stack 2 alone in its group
    EXPECT_NE(records[5].find(",SO2,\"group:the \"\"old\"\""), std::string::npos) << records[5];
    EXPECT_EQ(records[6].rfind("mill\",", 0), 0u) << records[6];
    EXPECT_EQ(value(records[6]), value(records[2]));  // stack 1 alone in the other
  }
  // A deck without stacks: the area rows alone.
  DeckBuilder area_only = small_deck();
  area_only.sources.resize(1);
  const std::string dir = fresh_dir("contributions-area-only");
  write_file(dir + "/run.deck", area_only.text_deck());
  const RunResult r = run_export({"run.deck", "--csv", "t.csv", "--contributions", "c.csv"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto rows = csv_rows(read_file(dir + "/c.csv"));
  ASSERT_EQ(rows.size(), 1u + 5 * 2);
  for (size_t i = 1; i < rows.size(); ++i) EXPECT_EQ(rows[i][5], "area");
}

// Every fault of a groups file is a usage error naming the file and the
// line; nothing is written, and a table that was there stays as it was.
TEST(ContributionsTable, BadGroupsFilesAreUsageErrorsNamingTheLine) {
  const std::string dir = fresh_dir("contributions-bad-groups");
  write_file(dir + "/run.deck", small_deck().text_deck());
  write_file(dir + "/c.csv", "the old table\r\n");
  const struct {
    const char* text;
    const char* says;
  } cases[] = {
      {"", "groups.csv, line 1: the header must be stack,group"},
      {"number,name\n1,a\n", "groups.csv, line 1: the header must be stack,group"},
      {"stack,group\r\n1,a\r\n2,a,b\r\n", "groups.csv, line 3: 3 fields where two"},
      {"stack,group\n1,a\nx,b\n", "groups.csv, line 3: the stack \"x\" is not a stack number"},
      {"stack,group\n0,a\n", "groups.csv, line 2: the stack \"0\" is not a stack number"},
      {"stack,group\n-1,a\n", "groups.csv, line 2: the stack \"-1\" is not a stack number"},
      {"stack,group\n1,a\n\n2, \n", "groups.csv, line 4: stack 2 has no group name"},
      {"stack,group\n1,a\n2,b\n1,c\n",
       "groups.csv, line 4: stack 1 is in a group already (line 2)"},
      {"stack,group\n1,\"a\nb\"\n2,\"c\n",
       "groups.csv, line 4: a quoted field without its closing quote"},
      {"stack,group\n1,a\"b\n", "groups.csv, line 2: a quote inside a field"},
      {"stack,group\n1,a\n3,b\n",
       "groups.csv, line 3: stack 3 is not in the deck, which has 2 stacks"},
  };
  for (const auto& c : cases) {
    write_file(dir + "/groups.csv", c.text);
    const std::set<std::string> before = files_in(dir);
    const RunResult r = run_export(
        {"run.deck", "--contributions", "c.csv", "--groups", "groups.csv", "--csv", "t.csv"}, dir);
    EXPECT_EQ(r.status, 2) << c.text;
    EXPECT_NE(r.err.find("zeb2-export: --groups " + std::string(c.says)), std::string::npos)
        << c.text << "\n"
        << r.err;
    EXPECT_NE(r.err.find("\nusage: zeb2-export DECK"), std::string::npos) << r.err;
    EXPECT_EQ(files_in(dir), before) << c.text;
    EXPECT_EQ(read_file(dir + "/c.csv"), "the old table\r\n");
  }
  // The options around it.
  write_file(dir + "/groups.csv", "stack,group\n1,a\n");
  fs::create_directory(dir + "/folder");
  const struct {
    std::vector<std::string> args;
    const char* says;
  } usage[] = {
      {{"run.deck", "--groups", "groups.csv"}, "--groups needs --contributions"},
      {{"run.deck", "--contributions", "c.csv", "--groups", "none.csv"},
       "cannot read the groups file none.csv"},
      {{"run.deck", "--contributions", "c.csv", "--groups", "folder"},
       "cannot read the groups file folder: Is a directory"},
      {{"run.deck", "--contributions", "groups.csv", "--groups", "groups.csv"},
       "the output groups.csv is the groups file"},
      {{"run.deck", "--contributions", "c.csv", "--csv", "./c.csv"}, "are the same file"},
  };
  for (const auto& u : usage) {
    const RunResult r = run_export(u.args, dir);
    EXPECT_EQ(r.status, 2) << u.says;
    EXPECT_NE(r.err.find(u.says), std::string::npos) << r.err;
  }
  EXPECT_EQ(read_file(dir + "/c.csv"), "the old table\r\n");
  EXPECT_EQ(read_file(dir + "/groups.csv"), "stack,group\n1,a\n");
}

}  // namespace
}  // namespace zeb::test
