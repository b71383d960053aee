// Whole runs of zeb2: the receptor loop, table paging, detail pages, punch
// records, the end of the input and the exit status.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/deck_builder.h"

namespace zeb::test {
namespace {

const std::string kHeading =
    "1" + std::string(35, ' ') + "LONG-TERM ZEB CONCENTRATION RUN - VERSION 2.0";
const std::string kClosing = " " + std::string(119, '*');
const std::string kBanner = std::string(20, ' ') + "ZEB2              (DATED 89142)";

DeckBuilder quiet_deck() {
  DeckBuilder d;
  d.nprint = -1;  // no echo: the report is the counts line and the table
  d.uniform_freq();
  return d;
}

// Index of every record of the report that is a page heading.
std::vector<size_t> headings(const std::vector<std::string>& recs) {
  std::vector<size_t> at;
  for (size_t i = 0; i < recs.size(); ++i)
    if (recs[i] == kHeading) at.push_back(i);
  return at;
}

// A receptor line starts with the receptor's x in columns 2-8 (F7.2).
bool is_line_of(const std::string& rec, double x) {
  return rec.size() == 116 && rec.substr(1, 7) == F(x, 7, 2);
}

TEST(Run, BannerTerminationAndStatus) {
  DeckBuilder d = quiet_deck();
  d.receptors = {{1.5, 2.5}};
  Outputs o = run_deck(d, "banner");
  EXPECT_EQ(o.run.status, 0) << o.run.err;
  EXPECT_EQ(o.run.out, "\r\n" + kBanner + "\r\n\r\n");
  EXPECT_EQ(o.run.err, "\r\nExecution terminated : 0\r\n");
}

TEST(Run, FortyFiveTableReceptorsTakeTwoPages) {
  DeckBuilder d = quiet_deck();
  for (int i = 1; i <= 45; ++i) d.receptors.push_back({i * 1.0, 0.5, i, 2 * i, 0});
  Outputs o = run_deck(d, "paging");
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  auto recs = records_of(o.report);
  ASSERT_GE(recs.size(), 2u);
  EXPECT_EQ(recs[0], "0" + std::string(9, ' ') + "0 AREA SOURCES." + std::string(9, ' ') +
                         "0 POINT SOURCES.");
  auto h = headings(recs);
  ASSERT_EQ(h.size(), 2u);
  // A heading is 12 records; the first receptor line follows the first one,
  // and the 45th receptor's line follows the second.
  EXPECT_TRUE(is_line_of(recs[h[0] + 12], 1.0)) << recs[h[0] + 12];
  EXPECT_TRUE(is_line_of(recs[h[1] - 1], 44.0)) << recs[h[1] - 1];
  EXPECT_TRUE(is_line_of(recs[h[1] + 12], 45.0)) << recs[h[1] + 12];
  EXPECT_EQ(recs.size(), h[1] + 13);
  // One punch record per receptor, observed values in the last two fields.
  auto p = records_of(o.punch);
  ASSERT_EQ(p.size(), 45u);
  EXPECT_EQ(p[44], " " + F(45, 10, 2) + F(0.5, 10, 2) + "    1I" +
                       "   0   0   0   0   0   0   0   0" + "  45  90");
}

TEST(Run, DetailReceptorHasItsOwnPageAndTheNextTableReceptorAnother) {
  DeckBuilder d = quiet_deck();
  d.receptors = {{1, 1}, {2, 2}, {3, 3, 0, 0, 1}, {4, 4, 0, 0, 2}, {5, 5}};
  Outputs o = run_deck(d, "detail");
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  auto recs = records_of(o.report);
  auto h = headings(recs);
  ASSERT_EQ(h.size(), 4u);  // receptors 1, 3, 4 and 5 start pages
  EXPECT_TRUE(is_line_of(recs[h[0] + 12], 1.0));
  EXPECT_TRUE(is_line_of(recs[h[0] + 13], 2.0));
  EXPECT_TRUE(is_line_of(recs[h[1] + 12], 3.0));
  EXPECT_TRUE(is_line_of(recs[h[2] + 12], 4.0));
  EXPECT_EQ(recs[h[2] - 1], kClosing);
  EXPECT_EQ(recs[h[3] - 1], kClosing);
  EXPECT_TRUE(is_line_of(recs[h[3] + 12], 5.0));
  EXPECT_EQ(std::count(recs.begin(), recs.end(), kClosing), 2);
  // Punch: receptor record, four stability records and eight rose records
  // for each detail receptor.
  auto p = records_of(o.punch);
  ASSERT_EQ(p.size(), 5u + 2u * 12u);
  EXPECT_EQ(p[3].substr(0, 5), " SA1 ");
  EXPECT_EQ(p[3].substr(47), "     300     300");
  EXPECT_EQ(p[15].substr(0, 27), " " + F(4, 10, 2) + F(4, 10, 2) + "    1I");
}

TEST(Run, EndOfInputRightAfterTheReceptorFormatCard) {
  DeckBuilder d = quiet_deck();
  Outputs o = run_deck(d, "nothing");
  EXPECT_EQ(o.run.status, 0) << o.run.err;
  auto recs = records_of(o.report);
  EXPECT_EQ(recs.size(), 1u);  // only the counts line
  EXPECT_TRUE(headings(recs).empty());
  EXPECT_EQ(o.punch, "");
}

TEST(Run, MissingReceptorFormatCardIsARunTimeError) {
  DeckBuilder d = quiet_deck();
  d.with_receptor_format = false;
  Outputs o = run_deck(d, "noformat");
  EXPECT_EQ(o.run.status, 255);
  EXPECT_NE(o.run.err.find("receptor format card"), std::string::npos) << o.run.err;
}

TEST(Run, BadReceptorRecordEndsTheRunAfterEverythingBeforeItIsWritten) {
  DeckBuilder d = quiet_deck();
  for (int i = 1; i <= 30; ++i) d.receptors.push_back({i * 1.0, 1.0, i, i, 0});
  std::string deck = d.text_deck() + "      12.5       X.5    1    2    0\r\n";
  const std::string dir = fresh_dir("e2e-badreceptor");
  RunResult r = run_zeb2(deck, dir, {{"FORT8", dir + "/report"}, {"FORT7", dir + "/punch"}});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("receptor"), std::string::npos) << r.err;
  auto p = records_of(read_file(dir + "/punch"));
  ASSERT_EQ(p.size(), 30u);
  EXPECT_EQ(p[29].substr(0, 21), " " + F(30, 10, 2) + F(1, 10, 2));
  auto recs = records_of(read_file(dir + "/report"));
  EXPECT_TRUE(is_line_of(recs.back(), 30.0)) << recs.back();
}

}  // namespace
}  // namespace zeb::test

namespace zeb::test {
namespace {

// The run parameters are fixed-size: a deck at every limit of the system
// (36 sectors, area sources over the whole grid, 200 stacks) stays small.
TEST(Run, PeakMemoryStaysSmallAtTheLimitsOfTheSystem) {
#ifdef ZEB_SANITIZED
  GTEST_SKIP() << "the sanitizers' shadow memory is not the program's";
#endif
  DeckBuilder d;
  d.nprint = 0;
  d.n1636 = 36;
  d.dint = 20;
  d.uniform_freq();
  for (int i = 0; i < 10; ++i)
    for (int j = 0; j < 10; ++j) d.sources.push_back({i * 5.0, j * 5.0, 5000, 10, 5, 10});
  for (int k = 0; k < 200; ++k)
    d.sources.push_back({1.0 + k % 40, 2.0 + k / 40, 0, 5, 5, 30.0 + k % 50, 2, 10, 150});
  for (int i = 0; i < 5; ++i) d.receptors.push_back({2.0 + 9 * i, 25.0, 0, 0, i == 2 ? 1 : 0});
  Outputs o = run_deck(d, "memory");
  ASSERT_EQ(o.run.status, 0) << o.run.err;
  EXPECT_NE(o.report.find("      100 AREA SOURCES.       200 POINT SOURCES."), std::string::npos);
  EXPECT_LT(o.run.max_rss_kb, 16 * 1024);
}

}  // namespace
}  // namespace zeb::test
