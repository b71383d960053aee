// The table heading, the receptor line and punch record, and the detail page,
// written through the record layer to unit files and compared byte for byte
// with what their templates give.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "report/report.h"
#include "tests/support/test_support.h"

namespace zeb {
namespace {

// n must not be negative: the cast would turn it into a huge length and the string constructor
// would throw.
std::string rep(char c, int n) { return std::string(static_cast<size_t>(n), c); }
std::string blanks(int n) { return rep(' ', n); }

// Right-justifies v as an integer field of width w: 7 in width 5 gives four blanks and the digit.
// The number, sign included, must fit in w, or the count passed to blanks goes negative.
std::string i_field(int v, int w) {
  std::string s = std::to_string(v);
  return blanks(w - static_cast<int>(s.size())) + s;
}

// Each test writes to units of its own, on a runtime of its own.
struct Units {
  std::string dir, prnt, pnch;
  rec::Runtime io;
  // The runtime finds a unit's file through the variable FORTn. These settings outlive the object
  // and hold for the whole process, so each test takes unit numbers of its own (41 to 46). The
  // member io is constructed before this body runs, so the variables must be set here before any
  // unit is used.
  Units(const std::string& name, int iprnt, int ipnch) {
    dir = test::fresh_dir("report-" + name);
    prnt = dir + "/prnt";
    pnch = dir + "/pnch";
    setenv(("FORT" + std::to_string(iprnt)).c_str(), prnt.c_str(), 1);
    setenv(("FORT" + std::to_string(ipnch)).c_str(), pnch.c_str(), 1);
  }
};

// Sets only the deck fields that the expected texts depend on. n1636 is the number of wind
// sectors, 16 or 36, and decides the layout of the roses.
std::unique_ptr<Deck> report_deck(int iprnt, int ipnch, int n1636) {
  auto D = std::make_unique<Deck>();
  D->IPRNT = iprnt;
  D->IPNCH = ipnch;
  D->NRUN = 7;
  D->N1636 = n1636;
  const char* title =
      "CITY CENTRE WINTER 1988                                                         X";
  // The title goes into twenty words of four characters, 80 in all, with no terminating null
  // stored.
  for (int i = 0; i < 20; ++i)
    for (int c = 0; c < 4; ++c) D->TITLE[i].c[c] = title[i * 4 + c];
  D->POLNAM(1) = "SO2 ";
  D->POLNAM(2) = "PART";
  D->LBL1(1) = "SA1 ";
  D->LBL1(2) = "SA2 ";
  D->LBL2(1) = "SP1 ";
  D->LBL2(2) = "SP2 ";
  return D;
}

// Builds the expected heading independently of the report code. The title is read back as 80
// adjacent characters with an explicit length, because its words carry no terminator. The 1 in the
// first column is the Fortran carriage control for a new page.
std::string heading(const Deck& D) {
  std::string t(D.TITLE[0].c, 80);
  std::string h;
  h += "1" + blanks(35) + "LONG-TERM ZEB CONCENTRATION RUN - VERSION 2.0\r\n";
  h += blanks(54) + "RUN " + i_field(D.NRUN, 5) + "\r\n";
  h += "\r\n";
  h += " " + t + "\r\n";
  h += "\r\n\r\n";
  h += blanks(40) + "CONCENTRATIONS (MICROGRAMS/CU. METER)\r\n\r\n\r\n";
  h += blanks(23) +
       "AREA  SOURCES      POINT  SOURCES     -----TOTAL-----      --CALIBRATED--      "
       "---OBSERVED---\r\n";
  h += " X COORD   Y COORD" + blanks(5);
  for (int g = 0; g < 5; ++g) {
    h += "SO2 " + blanks(5) + "PART";
    if (g < 4) h += blanks(7);
  }
  h += "\r\n\r\n";
  return h;
}

TEST(Report, HeadingLineAndPunchRecord) {
  Units u("line", 41, 42);
  auto D = report_deck(41, 42, 16);
  Receptor R;
  R.CONA(1) = 12.25f;  // a tie: prints 12.2, punches 12
  R.CONA(2) = 0.5f;    // prints 0.5, punches 1
  R.CONP(1) = 2.49f;
  R.CONP(2) = 0.0f;
  Vec<float, 2> CT, CC;
  CT(1) = 14.74f;
  CT(2) = 0.5f;
  CC(1) = -0.4f;  // printed as -0.4, punched as 0
  CC(2) = -1.6f;  // punched as -1
  Rcpt C;
  C.XREC = -12.5f;
  C.YREC = 1234.567f;
  Vec<int32_t, 36> IBUF;
  // Entries 9 and 10 are the caller's to fill: they appear unchanged as the last two columns of
  // both the line and the punch record.
  IBUF(9) = 0;
  IBUF(10) = 15;
  table_heading(u.io, *D);
  table_line_and_punch(u.io, *D, R, C, CT, CC, IBUF);
  // The files are read back below while the runtime is still alive, so whatever it has buffered
  // must be written out first.
  u.io.flush_all();

  const std::string line = " " + std::string(" -12.50") + blanks(3) + "1234.57" + blanks(3) +
                           "  12.2" + blanks(3) + "   0.5" + blanks(5) + "   2.5" + blanks(3) +
                           "   0.0" + blanks(5) + "  14.7" + blanks(3) + "   0.5" + blanks(5) +
                           "  -0.4" + blanks(3) + "  -1.6" + blanks(5) + blanks(2) + "   0" +
                           blanks(5) + "  15\r\n";
  EXPECT_EQ(test::read_file(u.prnt), heading(*D) + line);
  // The punched integers are the values plus one half, cut toward zero: 14.74 becomes 15.24 and
  // gives 15, 2.49 becomes 2.99 and gives 2, and -1.6 becomes -1.1 and gives -1. Rounding to
  // nearest would give -2 for the last.
  const std::string punch = std::string(" ") + "    -12.50" + "   1234.57" + "    7" + "I" +
                            "  12" + "   1" + "   2" + "   0" + "  15" + "   1" + "   0" + "  -1" +
                            "   0" + "  15\r\n";
  EXPECT_EQ(test::read_file(u.pnch), punch);
  // The rounded values are also left in entries 1 to 8 of the buffer, in the order of the record:
  // area, point, total, calibrated, two pollutants each.
  EXPECT_EQ(IBUF(1), 12);
  EXPECT_EQ(IBUF(8), -1);
}

// The first part of the detail page, which does not depend on the number of sectors, so both
// detail tests share it.
std::string stability_part(const Deck& D, const Receptor& R) {
  std::string s = "\r\n\r\n " + rep('*', 41) + " AVERAGE CONCENTRATIONS BY STABILITY " +
                  rep('*', 41) + "\r\n\r\n\r\n";
  s += blanks(39) + "TYPE OF   -------------STABILITY CATEGORY--------------\r\n";
  s += blanks(27) + "POLLUTANT   SOURCE";
  for (int k = 1; k <= 6; ++k) s += blanks(6) + i_field(k, 2);
  s += "\r\n\r\n";
  // The argument end adds the blank lines after a row: one after the area row, two after the point
  // row that closes a pollutant. An exact tie such as 11.25 goes to the even digit in snprintf,
  // giving 11.2, and the report must do the same.
  auto row = [&](int p, const char* kind, const Mat<float, 2, 6>& st, const char* end) {
    std::string r = blanks(27) + i_field(p, 2) + " (" + std::string(D.POLNAM(p).c, 4) + ")" +
                    blanks(4) + kind + " ";
    for (int k = 1; k <= 6; ++k) {
      char f[16];
      snprintf(f, sizeof f, "%6.1f", static_cast<double>(st(p, k)));
      r += blanks(2) + f;
    }
    return r + "\r\n" + end;
  };
  for (int p = 1; p <= 2; ++p) {
    s += row(p, "AREA ", R.STABA, "\r\n");
    s += row(p, "POINT", R.STABP, "\r\n\r\n");
  }
  return s;
}

TEST(Report, DetailPageWithSixteenSectors) {
  Units u("detail16", 43, 44);
  auto D = report_deck(43, 44, 16);
  Receptor R;
  for (int p = 1; p <= 2; ++p)
    for (int k = 1; k <= 6; ++k) {
      R.STABA(p, k) = static_cast<float>(10 * p + k) + 0.25f;  // exact ties at one decimal
      R.STABP(p, k) = static_cast<float>(k) * 0.5f;
    }
  for (int k = 1; k <= 16; ++k) {
    R.ROSEA(k, 1) = k - 0.5f;   // rounds up to k
    R.ROSEA(k, 2) = k + 0.49f;  // rounds down to k
    R.ROSEP(k, 1) = 100.0f * k;
    R.ROSEP(k, 2) = 0.0f;
  }
  Rcpt C;
  C.XREC = -2.5f;    // IX100 = -250
  C.YREC = 10.129f;  // IY100 = 1012: the third decimal is dropped
  Vec<int32_t, 36> IBUF;
  detail_page(u.io, *D, R, C, IBUF);
  u.io.flush_all();

  std::string want = stability_part(*D, R);
  want += "\r\n " + rep('*', 42) + " AREA ROSES (MICROGRAMS/CU. METER) " + rep('*', 42) +
          "\r\n\r\n\r\n";
  const char* dir[16] = {" N  ", " NNE", " NE ", " ENE", " E  ", " ESE", " SE ", " SSE",
                         " S  ", " SSW", " SW ", " WSW", " W  ", " WNW", " NW ", " NNW"};
  std::string rose_head = blanks(7) + "POLLUTANT" + blanks(5);
  // The labels are not evenly spaced: within each group of four the gaps are none, three blanks
  // and one, with four blanks between groups. The line is therefore built group by group.
  for (int g = 0; g < 4; ++g) {
    rose_head += std::string(dir[4 * g]) + dir[4 * g + 1] + blanks(3) + dir[4 * g + 2] + " " +
                 dir[4 * g + 3];
    if (g < 3) rose_head += blanks(4);
  }
  rose_head += "\r\n\r\n";
  want += rose_head;
  // The argument value maps a sector number to the integer expected there, so one lambda serves
  // the area and the point roses.
  auto rose_row = [&](int p, auto value) {
    std::string r = blanks(11) + i_field(p, 1) + blanks(5);
    for (int k = 1; k <= 16; ++k) r += i_field(value(k), 6);
    return r + "\r\n\r\n";
  };
  want += rose_row(1, [](int k) { return k; });
  want += rose_row(2, [](int k) { return k; });
  // One asterisk fewer on the left than in the area title makes up for the longer word POINT, so
  // both title lines have the same width.
  want += "\r\n " + rep('*', 41) + " POINT ROSES (MICROGRAMS/CU. METER) " + rep('*', 42) +
          "\r\n\r\n\r\n";
  want += rose_head;
  want += rose_row(1, [](int k) { return 100 * k; });
  want += rose_row(2, [](int) { return 0; });
  EXPECT_EQ(test::read_file(u.prnt), want);

  // A stability record is a label, six values of width 7, and the receptor's coordinates in
  // hundredths, cut to integers.
  auto stab = [&](const char* lbl, const Mat<float, 2, 6>& st, int p) {
    std::string r = std::string(" ") + lbl;
    for (int k = 1; k <= 6; ++k) {
      char f[16];
      snprintf(f, sizeof f, "%7.1f", static_cast<double>(st(p, k)));
      r += f;
    }
    return r + i_field(-250, 8) + i_field(1012, 8) + "\r\n";
  };
  // A record carries eight sectors beginning at from, so a rose of 16 sectors takes two records,
  // from 1 and from 9.
  auto rose_rec = [&](const char* lbl, int from, auto value) {
    std::string r = std::string(" ") + lbl;
    for (int k = from; k < from + 8; ++k) r += i_field(value(k), 5);
    return r + i_field(-250, 8) + i_field(1012, 8) + "\r\n";
  };
  // The stability records alternate area and point for each pollutant, while the roses below come
  // as all area records and then all point records. The order matters, as the file is compared
  // whole.
  std::string punch = stab("SA1 ", R.STABA, 1) + stab("SP1 ", R.STABP, 1) +
                      stab("SA2 ", R.STABA, 2) + stab("SP2 ", R.STABP, 2);
  auto same = [](int k) { return k; };
  punch += rose_rec("SA1 ", 1, same) + rose_rec("SA1 ", 9, same);
  punch += rose_rec("SA2 ", 1, same) + rose_rec("SA2 ", 9, same);
  auto hundred = [](int k) { return 100 * k; };
  auto zero = [](int) { return 0; };
  punch += rose_rec("SP1 ", 1, hundred) + rose_rec("SP1 ", 9, hundred);
  punch += rose_rec("SP2 ", 1, zero) + rose_rec("SP2 ", 9, zero);
  EXPECT_EQ(test::read_file(u.pnch), punch);
}

TEST(Report, DetailPageWithThirtySixSectors) {
  Units u("detail36", 45, 46);
  auto D = report_deck(45, 46, 36);
  Receptor R;
  for (int k = 1; k <= 36; ++k) {
    R.ROSEA(k, 1) = static_cast<float>(k);
    R.ROSEA(k, 2) = static_cast<float>(1000 + k);
    // Falls from 35 to 0, so sectors written in the wrong order cannot pass, and the last one
    // checks a zero.
    R.ROSEP(k, 1) = static_cast<float>(36 - k);
    R.ROSEP(k, 2) = 0.49f;
  }
  Rcpt C;
  C.XREC = 0.009f;   // punches 0
  // In hundredths this is -0.9, which is cut toward zero; rounding down would punch -1.
  C.YREC = -0.009f;  // punches 0
  Vec<int32_t, 36> IBUF;
  detail_page(u.io, *D, R, C, IBUF);
  u.io.flush_all();

  // Each column heads two sectors, as in 1&19, because a rose of 36 is printed on two lines of 18.
  std::string head = " POLLUTANT" + blanks(3);
  for (int j = 1; j <= 18; ++j) {
    head += i_field(j, 2) + "&" + i_field(j + 18, 2);
    if (j < 18) head += " ";
  }
  head += "\r\n\r\n";
  // The second line is indented by 12, the width of what precedes the first line's values (5 + 1 +
  // 6), so sector 19 stands under sector 1.
  auto rows = [&](int p, auto value) {
    std::string r = blanks(5) + i_field(p, 1) + blanks(6);
    for (int k = 1; k <= 18; ++k) r += i_field(value(k), 6);
    r += "\r\n" + blanks(12);
    for (int k = 19; k <= 36; ++k) r += i_field(value(k), 6);
    return r + "\r\n\r\n";
  };
  auto a1 = [](int k) { return k; };
  auto a2 = [](int k) { return 1000 + k; };
  auto p1 = [](int k) { return 36 - k; };
  auto p2 = [](int) { return 0; };
  std::string want = stability_part(*D, R);
  want += "\r\n " + rep('*', 42) + " AREA ROSES (MICROGRAMS/CU. METER) " + rep('*', 42) +
          "\r\n\r\n\r\n" + head + rows(1, a1) + rows(2, a2);
  want += "\r\n " + rep('*', 41) + " POINT ROSES (MICROGRAMS/CU. METER) " + rep('*', 42) +
          "\r\n\r\n\r\n" + head + rows(1, p1) + rows(2, p2);
  EXPECT_EQ(test::read_file(u.prnt), want);

  // Three records of twelve values per rose, after the four stability records.
  const std::string punch = test::read_file(u.pnch);
  std::vector<std::string> recs;
  // Splits the file into records without their line ends. The loop relies on a CRLF after each
  // record, the last included, to bring at to the end of the text.
  for (size_t at = 0; at < punch.size();) {
    size_t e = punch.find("\r\n", at);
    recs.push_back(punch.substr(at, e - at));
    at = e + 2;
  }
  ASSERT_EQ(recs.size(), 4u + 4u * 3u);
  std::string r = " SA2 ";
  for (int k = 13; k <= 24; ++k) r += i_field(1000 + k, 5);
  r += i_field(0, 8) + i_field(0, 8);
  // Records 0 to 3 are stability and 4 to 6 the first area rose, so record 8 is the middle one of
  // the second area rose, sectors 13 to 24.
  EXPECT_EQ(recs[4 + 4], r);
  // One blank, a label of 4, twelve values of width 5 and two coordinates of width 8 make 81
  // characters.
  EXPECT_EQ(recs[4 + 9].size(), 81u);
}

}  // namespace
}  // namespace zeb
