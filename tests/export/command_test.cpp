// The command zeb2-export: usage errors, help and version, the outputs it
// names, a bad deck with zeb2's own messages, run-time errors, no report or
// punch files left behind, and the progress line on a terminal.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "tests/export/export_fixture.h"

namespace zeb::test {
namespace {

namespace fs = std::filesystem;

DeckBuilder small_deck() {
  DeckBuilder d;
  d.uniform_freq();
  d.sources = {{2, 2, 2000, 20, 5, 10}, {3, 6, 0, 30, 10, 40, 2, 10, 150}};
  for (int i = 0; i < 5; ++i) d.receptors.push_back({1.0 + i, 2.5, i, i, i == 3 ? 1 : 0});
  return d;
}

TEST(Command, UsageErrorsExitTwoAndLeaveNoFile) {
  const std::string dir = fresh_dir("export-usage");
  write_file(dir + "/run.deck", small_deck().text_deck());
  write_file(dir + "/other.deck", small_deck().text_deck());
  write_file(dir + "/plain", "a file, not a folder");
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus", "run.deck"},
      {"run.deck", "-x"},
      {},
      {"--csv", "a.csv"},
      {"missing.deck"},
      {"."},
      {"run.deck", "other.deck"},
      {"run.deck", "--csv"},
      {"run.deck", "--csv="},
      {"run.deck", "--csv", "a.csv", "--csv", "b.csv"},
      {"run.deck", "--csv", "no/such/folder/a.csv"},
      {"run.deck", "--csv", "a.csv", "--geojson", "no/such/folder/a.geojson"},
      {"run.deck", "--csv", "run.deck"},
      {"run.deck", "--csv", "a.csv", "--rose-csv", "a.csv"},
      {"run.deck", "--out", "plain/sub"},
      // The cluster's options: only with a grid, and with sound values.
      {"run.deck", "--workers", "2"},
      {"run.deck", "--scheduler", "tcp://127.0.0.1:9", "--csv", "a.csv"},
      {"run.deck", "--grid", "100", "--grid-csv", "g.csv", "--workers", "0"},
      {"run.deck", "--grid", "100", "--grid-csv", "g.csv", "--workers", "2x"},
      {"run.deck", "--grid", "100", "--grid-csv", "g.csv", "--block", "-5"},
      {"run.deck", "--grid", "100", "--grid-csv", "g.csv", "--workers", "2", "--scheduler",
       "tcp://127.0.0.1:9"},
  };
  const std::set<std::string> before = files_in(dir);
  for (const auto& args : cases) {
    std::string shown;
    for (const auto& a : args) shown += " " + a;
    RunResult r = run_export(args, dir);
    EXPECT_EQ(r.status, 2) << shown << "\n" << r.err;
    EXPECT_EQ(r.err.rfind("zeb2-export: ", 0), 0u) << shown << "\n" << r.err;
    EXPECT_NE(r.err.find("\nusage: zeb2-export DECK"), std::string::npos) << shown << "\n" << r.err;
    EXPECT_EQ(r.out, "") << shown;
    EXPECT_EQ(files_in(dir), before) << shown;
  }
  EXPECT_EQ(read_file(dir + "/run.deck"), small_deck().text_deck());
}

TEST(Command, HelpAndVersion) {
  const std::string dir = fresh_dir("export-help");
  for (const char* a : {"--help", "-h"}) {
    RunResult r = run_export({a}, dir);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(
        r.out.rfind(
            "usage: zeb2-export DECK [--csv FILE] [--geojson FILE] [--rose-csv FILE] [--out DIR]\n",
            0),
        0u)
        << r.out;
    EXPECT_EQ(r.err, "");
  }
  RunResult v = run_export({"--version"}, dir);
  EXPECT_EQ(v.status, 0);
  EXPECT_EQ(v.out.rfind("zeb2-export ", 0), 0u) << v.out;
  EXPECT_TRUE(files_in(dir).empty());
}

TEST(Command, OutputsNamedOrBesideTheDeckName) {
  const std::string deck = small_deck().text_deck();
  const struct {
    std::vector<std::string> args;
    std::set<std::string> made;
  } cases[] = {
      {{"city.deck"}, {"city.csv", "city.geojson", "city-roses.csv"}},
      {{"city.deck", "--csv", "t.csv"}, {"t.csv"}},
      {{"city.deck", "--geojson=m.json", "--rose-csv", "r.csv"}, {"m.json", "r.csv"}},
      {{"--out", "res/a", "city.deck"},
       {"res", "res/a", "res/a/city.csv", "res/a/city.geojson", "res/a/city-roses.csv"}},
      {{"city.deck", "--out=res/", "--csv", "t.csv"},
       {"t.csv", "res", "res/city.geojson", "res/city-roses.csv"}},
      {{"--", "city.deck"}, {"city.csv", "city.geojson", "city-roses.csv"}},
      {{"city.deck", "--out", "res", "--grid", "5000"},
       {"res", "res/city.csv", "res/city.geojson", "res/city-roses.csv", "res/city-grid.csv"}},
      {{"city.deck", "--grid", "5000", "--geotiff", "g.tif"}, {"g.tif"}},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string dir = fresh_dir("export-names-" + std::to_string(n++));
    write_file(dir + "/city.deck", deck);
    RunResult r = run_export(c.args, dir);
    EXPECT_EQ(r.status, 0) << r.err;
    std::set<std::string> want = c.made;
    want.insert("city.deck");
    EXPECT_EQ(files_in(dir), want) << c.args[0];
  }
}

// Pollutant names that a spreadsheet would run as formulas: every CSV
// cell and header that carries them begins with an apostrophe; the numbers
// and the GeoJSON keep their text as the deck has it.
TEST(Command, CsvTextCellsAreNeverFormulas) {
  DeckBuilder d = small_deck();
  d.pol1 = "=1+2";
  d.pol2 = "@A1";
  const std::string dir = fresh_dir("export-formula-cells");
  write_file(dir + "/run.deck", d.text_deck());
  RunResult r =
      run_export({"run.deck", "--csv", "t.csv", "--rose-csv", "r.csv", "--contributions", "c.csv",
                  "--geojson", "m.geojson", "--grid", "5000", "--grid-csv", "g.csv"},
                 dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const auto first_cells = [](const std::string& bytes) {
    std::set<char> firsts;
    for (const auto& row : csv_rows(bytes))
      for (const std::string& cell : row)
        if (!cell.empty()) firsts.insert(cell[0]);
    return firsts;
  };
  for (const char* f : {"t.csv", "r.csv", "c.csv", "g.csv"}) {
    const std::string bytes = read_file(dir + "/" + f);
    for (char c : first_cells(bytes))
      EXPECT_EQ(std::string("=+@\t\r").find(c), std::string::npos) << f;
    EXPECT_NE(bytes.find("'=1+2"), std::string::npos) << f;
    EXPECT_NE(bytes.find("'@A1"), std::string::npos) << f;
  }
  EXPECT_EQ(read_file(dir + "/t.csv").rfind("run,receptor,x,y,'=1+2_area,'=1+2_point,", 0), 0u);
  const std::string geojson = read_file(dir + "/m.geojson");
  EXPECT_NE(geojson.find("\"=1+2\""), std::string::npos);
  EXPECT_EQ(geojson.find("'="), std::string::npos);
}

// zeb2's printer unit holds the messages of a failed check and the
// termination line; zeb2-export shows the same bytes on standard error.
TEST(Command, BadDeckShowsZeb2sMessagesAndExitsOne) {
  std::vector<std::pair<std::string, DeckBuilder>> decks;
  {
    DeckBuilder d = small_deck();
    d.n1636 = 20;
    d.klow = 9;  // two checks of the first group fail together
    decks.push_back({"sectors-scheme", d});
  }
  {
    DeckBuilder d = small_deck();
    d.txx = 1500;  // RAT x CV is 1000
    decks.push_back({"grid-width", d});
  }
  {
    DeckBuilder d = small_deck();
    d.dint = 30;
    d.iprnt = 6;  // the messages go to standard output in zeb2
    decks.push_back({"subsectors-on-unit-6", d});
  }
  for (const auto& [name, d] : decks) {
    Both b = run_both(d.text_deck(), "bad-" + name);
    ASSERT_EQ(b.legacy.status, 0) << name;
    if (d.iprnt == 6) {
      // unit 6 turns carriage control into bytes; the export shows the
      // records as a file holds them
      EXPECT_NE(b.legacy.out.find("*** VALID VALUES FOR DINT"), std::string::npos) << b.legacy.out;
      EXPECT_EQ(b.exp.err.rfind("0*** VALID VALUES FOR DINT", 0), 0u) << b.exp.err;
      EXPECT_NE(b.exp.err.find("\r\n0*** EXECUTION TERMINATED.\r\n"), std::string::npos)
          << b.exp.err;
    } else {
      EXPECT_EQ(b.report.rfind("0*** ", 0), 0u) << name << b.report;
      EXPECT_NE(b.report.find("\r\n0*** EXECUTION TERMINATED.\r\n"), std::string::npos) << name;
      EXPECT_EQ(b.exp.err, b.report) << name;
    }
    EXPECT_EQ(b.exp.status, 1) << name;
    EXPECT_EQ(b.exp.out, "") << name;
    EXPECT_EQ(files_in(b.dir + "/out"), std::set<std::string>{}) << name;
  }
  // Both checks of the first group are reported.
  EXPECT_NE(run_both(decks[0].second.text_deck(), "bad-again").exp.err.find("KLOW"),
            std::string::npos);
}

// A run that fails before its first receptor removes only the files it
// made: a file that was there, a link and what it leads to stay as they were.
TEST(Command, FailedRunLeavesFilesThatWereThereAlone) {
  DeckBuilder d = small_deck();
  d.n1636 = 20;
  const std::string dir = fresh_dir("export-keep");
  write_file(dir + "/run.deck", d.text_deck());
  write_file(dir + "/old.csv", "old table\r\n");
  write_file(dir + "/target.geojson", "old layer\n");
  fs::create_symlink("target.geojson", dir + "/link.geojson");
  RunResult r = run_export(
      {"run.deck", "--csv", "old.csv", "--geojson", "link.geojson", "--rose-csv", "new.csv"}, dir);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(files_in(dir),
            (std::set<std::string>{"run.deck", "old.csv", "target.geojson", "link.geojson"}));
  EXPECT_EQ(read_file(dir + "/old.csv"), "old table\r\n");
  EXPECT_EQ(read_file(dir + "/link.geojson"), "old layer\n");
  // A good run writes through the link.
  write_file(dir + "/run.deck", small_deck().text_deck());
  r = run_export({"run.deck", "--geojson", "link.geojson"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir + "/link.geojson"));
  EXPECT_EQ(read_file(dir + "/target.geojson").rfind("{\"type\":\"FeatureCollection\"", 0), 0u);
}

// A new output has the permissions the caller's file creation mask leaves
// of 0666, whatever the mask and also for a file a library writes; a file
// replaced keeps its own.
TEST(Command, NewFilesFollowTheCreationMaskAndReplacedFilesKeepTheirMode) {
  const struct {
    const char* mask;
    fs::perms made;
  } cases[] = {
      {"022", fs::perms(0644)},
      {"077", fs::perms(0600)},
      {"027", fs::perms(0640)},
      {"000", fs::perms(0666)},
  };
  for (const auto& c : cases) {
    const std::string dir = fresh_dir(std::string("export-mask-") + c.mask);
    write_file(dir + "/run.deck", small_deck().text_deck());
    write_file(dir + "/kept.geojson", "old layer\n");
    fs::permissions(dir + "/kept.geojson", fs::perms(0604));
    const std::string cmd = std::string("umask ") + c.mask + "; exec " + ZEB2_EXPORT_EXE +
                            " run.deck --csv new.csv --geojson kept.geojson --gpkg new.gpkg";
    RunResult r = run_command({"/bin/sh", "-c", cmd}, "", dir);
    ASSERT_EQ(r.status, 0) << c.mask << ": " << r.err;
    const auto mode = [&](const char* f) {
      return fs::status(dir + "/" + f).permissions() & fs::perms::all;
    };
    EXPECT_EQ(mode("new.csv"), c.made) << c.mask;
    EXPECT_EQ(mode("new.gpkg"), c.made) << c.mask;
    EXPECT_EQ(mode("kept.geojson"), fs::perms(0604)) << c.mask;
    EXPECT_EQ(read_file(dir + "/kept.geojson").rfind("{\"type\":\"FeatureCollection\"", 0), 0u);
  }
}

TEST(Command, CardThatCannotBeReadEndsWith255AndZeb2sDiagnostic) {
  DeckBuilder d = small_deck();
  d.freq_format = "(6F10.6";  // a bad template
  Both b = run_both(d.text_deck(), "bad-template");
  EXPECT_EQ(b.legacy.status, 255);
  EXPECT_EQ(b.exp.status, 255);
  EXPECT_EQ(b.exp.err, b.legacy.err);
  EXPECT_NE(b.exp.err.find("run-time error"), std::string::npos) << b.exp.err;
  EXPECT_EQ(files_in(b.dir + "/out"), std::set<std::string>{});
}

// A receptor record that cannot be read ends the run with zeb2's
// diagnostic; no output replaces a file, and none is left half made.
TEST(Command, BadReceptorRecordReplacesNoFile) {
  DeckBuilder d = small_deck();
  for (int i = 0; i < 30; ++i) d.receptors.push_back({0.5 * i, 4.0, i, i, i == 20 ? 1 : 0});
  const std::string deck = d.text_deck() + "      12.5       X.5    1    2    0\r\n" +
                           fixed(1, 10) + fixed(1, 10) + "    0    0    0\r\n";
  const std::string dir = fresh_dir("export-bad-receptor");
  write_file(dir + "/run.deck", deck);
  write_file(dir + "/run.csv", "old table\r\n");
  RunResult legacy = run_zeb2(deck, dir, {{"FORT8", "/dev/null"}, {"FORT7", "/dev/null"}});
  EXPECT_EQ(legacy.status, 255);
  // Also with the outputs a library writes (and the side files it makes
  // beside them while it writes).
  const std::vector<std::vector<std::string>> option_sets = {
      {"run.deck"},
      {"run.deck", "--out", ".", "--gpkg", "run.gpkg", "--contributions", "shares.csv"},
  };
  for (const auto& options : option_sets) {
    RunResult r = run_export(options, dir);
    EXPECT_EQ(r.status, 255) << options.size();
    EXPECT_EQ(r.err, legacy.err);
    EXPECT_NE(r.err.find("receptor record"), std::string::npos) << r.err;
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"run.deck", "run.csv"})) << options.size();
    EXPECT_EQ(read_file(dir + "/run.csv"), "old table\r\n");
  }
}

// Outputs that are one file under two names are a usage error, whatever
// the spelling; nothing is written.
TEST(Command, OneFileUnderTwoNamesIsAUsageError) {
  const std::string dir = fresh_dir("export-same-file");
  write_file(dir + "/run.deck", small_deck().text_deck());
  write_file(dir + "/old.csv", "old\r\n");
  fs::create_directories(dir + "/sub");
  fs::create_symlink("old.csv", dir + "/link.csv");
  fs::create_symlink("link.csv", dir + "/link2.csv");
  fs::create_symlink("new.csv", dir + "/dangling.csv");
  fs::create_hard_link(dir + "/old.csv", dir + "/hard.csv");
  fs::create_symlink("run.deck", dir + "/deck-link.csv");
  fs::create_hard_link(dir + "/run.deck", dir + "/deck-hard.csv");
  const std::vector<std::vector<std::string>> cases = {
      {"--csv", "a", "--geojson", "./a"},
      {"--csv", "a", "--rose-csv", "sub/../a"},
      {"--csv", "old.csv", "--geojson", "link.csv"},
      {"--csv", "link2.csv", "--rose-csv", "old.csv"},
      {"--csv", "new.csv", "--geojson", "dangling.csv"},
      {"--csv", "hard.csv", "--geojson", "old.csv"},
      {"--csv", dir + "/a", "--geojson", "a"},
      {"--csv", "deck-link.csv"},
      {"--csv", "deck-hard.csv"},
      {"--out", ".", "--geojson", "run.csv"},  // --out's CSV is ./run.csv
  };
  const std::set<std::string> before = files_in(dir);
  for (const auto& c : cases) {
    std::vector<std::string> args = {"run.deck"};
    args.insert(args.end(), c.begin(), c.end());
    RunResult r = run_export(args, dir);
    EXPECT_EQ(r.status, 2) << c[1] << " " << r.err;
    EXPECT_NE(r.err.find("\nusage: zeb2-export DECK"), std::string::npos) << r.err;
    EXPECT_EQ(files_in(dir), before) << c[1];
  }
  EXPECT_EQ(read_file(dir + "/old.csv"), "old\r\n");
  EXPECT_EQ(read_file(dir + "/run.deck"), small_deck().text_deck());
}

// Old outputs stay exactly as they were after any failure, and no
// temporary is left: a failed check, a card that cannot be read, a write
// that fails (the file-size limit of the process standing in for a full
// disk).
TEST(Command, FailedRunsLeaveEveryOldOutputAsItWas) {
  DeckBuilder big = small_deck();
  for (int i = 0; i < 400; ++i) big.receptors.push_back({0.05 * i, 3.0, i, i, 0});
  DeckBuilder check = small_deck();
  check.n1636 = 20;
  DeckBuilder card = small_deck();
  card.freq_format = "(6F10.6";
  const struct {
    const char* name;
    std::string deck;
    const char* limit;  // the shell's file-size limit, in 1024-byte blocks
    int status;
  } cases[] = {
      {"check", check.text_deck(), "unlimited", 1},
      {"card", card.text_deck(), "unlimited", 255},
      {"full", big.text_deck(), "8", 2},
  };
  for (const auto& c : cases) {
    const std::string dir = fresh_dir(std::string("export-old-") + c.name);
    write_file(dir + "/run.deck", c.deck);
    for (const char* f : {"run.csv", "run.geojson", "run-roses.csv"})
      write_file(dir + "/" + f, std::string("old ") + f + "\n");
    const std::set<std::string> before = files_in(dir);
    const std::string cmd = std::string("trap '' XFSZ; ulimit -f ") + c.limit + "; exec " +
                            ZEB2_EXPORT_EXE + " run.deck --out . --gpkg run.gpkg";
    RunResult r = run_command({"/bin/bash", "-c", cmd}, "", dir);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_EQ(files_in(dir), before) << c.name;
    for (const char* f : {"run.csv", "run.geojson", "run-roses.csv"})
      EXPECT_EQ(read_file(dir + "/" + f), std::string("old ") + f + "\n") << c.name;
  }
}

// Started with SIGPIPE and SIGXFSZ at their defaults (as Python's
// subprocess starts a program, whatever this test process does with them):
// an output to a pipe nobody reads, or a write past the file-size limit of
// the process, fails with the output's name and status 2, every other
// output's temporary removed, the old files as they were.  The help and the
// version into a closed pipe are no success either.
TEST(Command, ClosedPipeAndFileSizeLimitFailWithAMessage) {
  DeckBuilder big = small_deck();
  for (int i = 0; i < 400; ++i) big.receptors.push_back({0.05 * i, 3.0, i, i, 0});
  const char* script =
      "import os, resource, subprocess, sys\n"
      "r, w = os.pipe()\n"
      "os.close(r)\n"
      "limit = int(sys.argv[2])\n"
      "def start():\n"
      "    if limit > 0: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))\n"
      "p = subprocess.run(sys.argv[1:2] + sys.argv[3:], stdin=subprocess.DEVNULL, stdout=w,\n"
      "                   stderr=subprocess.PIPE, preexec_fn=start)\n"
      "sys.stderr.write(p.stderr.decode())\n"
      "sys.exit(p.returncode if p.returncode >= 0 else 128 - p.returncode)\n";
  const struct {
    const char* name;
    const char* limit;  // bytes, 0 for none
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {"pipe",
       "0",
       {"run.deck", "--csv", "/dev/stdout", "--geojson", "run.geojson", "--rose-csv",
        "run-roses.csv", "--gpkg", "run.gpkg", "--contributions", "run-shares.csv"},
       "zeb2-export: writing /dev/stdout failed: Broken pipe\n"},
      {"size",
       "8192",
       {"run.deck", "--out", ".", "--contributions", "run-shares.csv"},
       "failed: File too large\n"},
      {"help", "0", {"--help"}, "zeb2-export: writing standard output failed: Broken pipe\n"},
      {"version", "0", {"--version"}, "zeb2-export: writing standard output failed: Broken pipe\n"},
  };
  for (const auto& c : cases) {
    const std::string dir = fresh_dir(std::string("export-closed-") + c.name);
    write_file(dir + "/run.deck", big.text_deck());
    for (const char* f : {"run.geojson", "run-roses.csv"})
      write_file(dir + "/" + f, std::string("old ") + f + "\n");
    const std::set<std::string> before = files_in(dir);
    std::vector<std::string> argv = {python(), "-c", script, ZEB2_EXPORT_EXE, c.limit};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    RunResult r = run_command(argv, "", dir);
    EXPECT_EQ(r.status, 2) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(r.err.find("usage:"), std::string::npos) << c.name << ": " << r.err;
    EXPECT_EQ(files_in(dir), before) << c.name;
    for (const char* f : {"run.geojson", "run-roses.csv"})
      EXPECT_EQ(read_file(dir + "/" + f), std::string("old ") + f + "\n") << c.name;
  }
}

// A signal during a long run ends it with 128 + the signal number, the old
// file as it was and no temporary left (nor the files a library writes).
TEST(Command, SignalDuringALongRunLeavesTheOldFile) {
  const std::string dir = fresh_dir("export-sigterm");
  write_file(dir + "/old.csv", "old table\r\n");
  for (const char* sig : {"TERM", "INT", "HUP"}) {
    // job control, so that the background run does not ignore SIGINT; a
    // grid of 250 m makes a run of seconds on every CPU of a fast machine
    const std::string cmd =
        "set -m\n" + std::string(ZEB2_EXPORT_EXE) + " " + ZEB_SOURCE_DIR +
        "/examples/bench-heavy.deck --csv old.csv --gpkg new.gpkg --grid 250 --geotiff new.tif &\n"
        "pid=$!\n"
        "until ls .old.csv.* >/dev/null 2>&1; do sleep 0.01; done\n"
        "sleep 0.3\n"
        "kill -" +
        sig +
        " $pid\n"
        "wait $pid\n"
        "echo $?\n";
    RunResult r = run_command({"/bin/bash", "-c", cmd}, "", dir);
    const int want = std::string(sig) == "TERM" ? 143 : std::string(sig) == "INT" ? 130 : 129;
    EXPECT_EQ(r.out, std::to_string(want) + "\n") << sig << " " << r.err;
    EXPECT_EQ(files_in(dir), std::set<std::string>{"old.csv"}) << sig;
    EXPECT_EQ(read_file(dir + "/old.csv"), "old table\r\n") << sig;
  }
  // A signal ignored by the caller (nohup) stays ignored: the run ends
  // normally.
  const std::string cmd = std::string("trap '' HUP\n") + ZEB2_EXPORT_EXE + " " + ZEB_SOURCE_DIR +
                          "/examples/city.deck --csv old.csv &\n"
                          "pid=$!\n"
                          "kill -HUP $pid\n"
                          "wait $pid\n"
                          "echo $?\n";
  RunResult r = run_command({"/bin/bash", "-c", cmd}, "", dir);
  EXPECT_EQ(r.out, "0\n") << r.err;
  EXPECT_EQ(read_file(dir + "/old.csv").rfind("run,receptor,x,y", 0), 0u);
}

// Whatever units the deck names for the report and the punch records, the
// export writes neither, nor anything on standard output.
TEST(Command, NoReportOrPunchFilesAndNothingOnStandardOutput) {
  const struct { int iprnt, ipnch; } units[] = {{8, 7}, {6, 9}, {0, 6}, {11, 11}};
  for (const auto& u : units) {
    DeckBuilder d = small_deck();
    d.nprint = 0;  // the echo and the inventory table
    d.iprnt = u.iprnt;
    d.ipnch = u.ipnch;
    const std::string dir =
        fresh_dir("export-units-" + std::to_string(u.iprnt) + "-" + std::to_string(u.ipnch));
    write_file(dir + "/run.deck", d.text_deck());
    RunResult r = run_export({"run.deck", "--csv", "r.csv"}, dir,
                             {{"FORT8", "<unset>"}, {"FORT7", "<unset>"}});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(files_in(dir), (std::set<std::string>{"run.deck", "r.csv"})) << u.iprnt;
    EXPECT_EQ(csv_rows(read_file(dir + "/r.csv")).size(), 6u);
  }
}

// Cards after the options card from another unit, as the deck says.
TEST(Command, RestOfTheDeckFromTheUnitTheDeckNames) {
  DeckBuilder d = small_deck();
  d.iread = 10;
  const std::vector<std::string> cards = d.cards();
  const std::string head = crlf({cards[0], cards[1], cards[2]});
  const std::string rest = crlf(std::vector<std::string>(cards.begin() + 3, cards.end()));
  const std::string dir = fresh_dir("export-iread");
  write_file(dir + "/run.deck", head);
  write_file(dir + "/rest.deck", rest);
  RunResult r = run_export({"run.deck", "--csv", "r.csv"}, dir, {{"FORT10", dir + "/rest.deck"}});
  EXPECT_EQ(r.status, 0) << r.err;
  DeckBuilder whole = small_deck();
  Both b = run_both(whole.text_deck(), "iread-whole");
  ASSERT_EQ(b.exp.status, 0);
  EXPECT_EQ(read_file(dir + "/r.csv"), b.csv);
}

TEST(Command, ProgressLineOnlyOnATerminal) {
  const std::string dir = fresh_dir("export-progress");
  write_file(dir + "/run.deck", small_deck().text_deck());
  RunResult quiet = run_export({"run.deck"}, dir);
  EXPECT_EQ(quiet.status, 0);
  EXPECT_EQ(quiet.err, "");
  if (!file_exists("/usr/bin/script")) GTEST_SKIP() << "no /usr/bin/script to give a terminal";
  RunResult tty = run_command({"/usr/bin/script", "-q", "-e", "-c",
                               std::string(ZEB2_EXPORT_EXE) + " run.deck", "/dev/null"},
                              "", dir);
  EXPECT_EQ(tty.status, 0) << tty.out;
  EXPECT_NE(tty.out.find("\rzeb2-export: 5 receptors computed\r\n"), std::string::npos) << tty.out;
}

}  // namespace
}  // namespace zeb::test
