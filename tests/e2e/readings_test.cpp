// Readings of the record layer seen in whole runs: a tab in a text item is
// a tab, a number needs digits, and two units may not share one file.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/e2e/deck_builder.h"

namespace zeb::test {
namespace {

DeckBuilder quiet_deck() {
  DeckBuilder d;
  d.nprint = -1;
  d.uniform_freq();
  d.receptors = {{1.5, 2.5}, {3.5, 4.5}};
  return d;
}

TEST(Readings, TabInTheTitleIsPrintedAsATab) {
  DeckBuilder d = quiet_deck();
  d.title = "CITY\tSTUDY";
  Outputs o = run_deck(d, "title-tab");
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  EXPECT_NE(o.report.find("CITY\tSTUDY"), std::string::npos);
  EXPECT_EQ(o.report.find("CITY STUDY"), std::string::npos);
}

TEST(Readings, ALoneSignInAReceptorFieldIsARunTimeError) {
  const std::string deck = quiet_deck().text_deck() + "         -       2.5    0    0    0\r\n";
  const std::string dir = fresh_dir("e2e-lone-sign");
  RunResult r = run_zeb2(deck, dir, {{"FORT8", dir + "/report"}, {"FORT7", dir + "/punch"}});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(
      r.err.find(
          "while reading a receptor record: READ on unit 5, record 114, column 1: no digits in "
          "the F10.3 field \"         -\""),
      std::string::npos)
      << r.err;
}

// The printer and punch units named as one file, by two spellings and by a
// hard link: the run stops when the second unit is connected, naming both,
// and what the first had written stays whole.
TEST(Readings, TwoUnitsOnOneFileStopTheRun) {
  DeckBuilder d = quiet_deck();
  const Outputs whole = run_deck(d, "one-file-whole");
  ASSERT_EQ(whole.run.status, 0) << whole.run.err;
  for (const bool link : {false, true}) {
    const std::string dir = fresh_dir(link ? "e2e-one-file-link" : "e2e-one-file");
    std::string second = dir + "/./x.txt";
    if (link) {
      write_file(dir + "/x.txt", "");
      ASSERT_EQ(::link((dir + "/x.txt").c_str(), (dir + "/y.txt").c_str()), 0);
      second = dir + "/y.txt";
    }
    RunResult r = run_zeb2(d.text_deck(), dir, {{"FORT8", dir + "/x.txt"}, {"FORT7", second}});
    EXPECT_EQ(r.status, 255);
    EXPECT_NE(r.err.find("error 13 (two units on one file)"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("unit 7 (" + second + ") names the file that unit 8 (" + dir +
                         "/x.txt) already has open"),
              std::string::npos)
        << r.err;
    const std::string x = read_file(dir + "/x.txt");
    ASSERT_GE(x.size(), 2u);
    EXPECT_EQ(x.substr(x.size() - 2), "\r\n");
    EXPECT_EQ(whole.report.substr(0, x.size()), x);  // the report as far as it went
  }
}

TEST(Readings, PunchOnThePrinterUnitIsOneUnit) {
  DeckBuilder d = quiet_deck();
  d.ipnch = d.iprnt;
  Outputs o = run_deck(d, "punch-on-printer");
  EXPECT_EQ(o.run.status, 0) << o.run.err;
}

}  // namespace
}  // namespace zeb::test
