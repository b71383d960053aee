// The input echo report and the inventory table, read line by line against
// their record templates, for the fixture decks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "tests/deck/deck_fixture.h"

namespace zeb::test {
namespace {

// Builds the expected printer report as a list of records, each with its carriage control column,
// runs zeb2 on the fixture cards and compares the two. The builders stack: heading opens a page,
// class_lines and class_table make the blocks for the six classes, and the page functions join
// these in print order. Some tests compare the whole report by position, so one extra or missing
// record shifts all that follow; the others replace cards or search the report for a run of
// records. Records are compared as whole strings, so leading and trailing blanks count.
const std::string TITLE16 =
    pad("DECK READER TEST - SIXTEEN SECTORS, FIVE AREA SOURCES, TWO STACKS", 80);
// The title is printed through 20A4, which is 80 columns, and its trailing blanks stay in the
// record. An unpadded string would not compare equal.
const std::string TITLE36 = pad("DECK READER TEST - THIRTY-SIX SECTORS", 80);

// Page heading: ('1',35X,'LONG-TERM ...',/1X,53X,'RUN ',I5,//,1X,20A4,/)
Lines heading(const std::string& title, const std::string& nrun = "  101") {
  // Five records: the '1' in column one starts a page, the double slash leaves the empty record
  // after the run number, and the closing slash leaves the one after the title. nrun must fill the
  // I5 field itself, so run 101 is passed as two blanks and the digits.
  return {"1" + sp(35) + "LONG-TERM ZEB CONCENTRATION RUN - VERSION 2.0",
          " " + sp(53) + "RUN " + nrun, "", " " + title, ""};
}

// more must not be the same vector as to: insert does not allow a range that points into the
// vector being grown.
void add(Lines& to, const Lines& more) { to.insert(to.end(), more.begin(), more.end()); }

// A group of six class lines: first line prefix, then five 1X,27X,I2 lines.
Lines class_lines(const std::string& first, const std::vector<std::string>& e,
                  const std::string& unit) {
  // first must be 28 columns wide, the width of the blank prefix of the five lines below, or the
  // class numbers would not line up. e needs at least six entries, because they are indexed
  // without a check.
  Lines out{first + " 1 " + dots(33) + sp(4) + e[0] + unit};
  // Class k takes e[k - 1], as the printed classes count from 1 and the vector from 0.
  for (int k = 2; k <= 6; ++k)
    out.push_back(" " + sp(27) + " " + std::to_string(k) + " " + dots(33) + sp(4) + e[k - 1] +
                  unit);
  // The result has six records and no blank one after them; callers add the spacing that their
  // block needs.
  return out;
}

// Both scheme names are filled with blanks to 32 columns, and these blanks end the printed record,
// so they must be kept in the comparison.
const std::string SCHEME1 = "BRIGGS-RURAL, GIFFORD (1976)    ";
const std::string SCHEME2 = "BRIGGS-URBAN, GIFFORD (1976)    ";

// Pages 1 and 2 of the echo of deck-basic.deck, each record from its template.
Lines basic_pages_1_2() {
  // The first heading covers the options, print control, operating parameters and mixing heights;
  // the second, further down, covers wind speeds, wind profile, source data and dispersion curves.
  // The order is part of the expectation, since the result is compared by position.
  Lines L = heading(TITLE16);
  add(L,
      {" TECHNICAL OPTIONS:", "     NUMBER OF WIND DIRECTIONS USED IN METEOROLOGICAL JOINT",
       "       FREQUENCY FUNCTION (N1636) " + dots(30) + "   16",
       "     DISPERSION PARAMETER SCHEME FOR AREA SOURCES (KLOW) " + dots(7) + "    2" + sp(12) +
           SCHEME2,
       "     DISPERSION PARAMETER SCHEME FOR POINT SOURCES (KHIGH) " + dots(5) + "    1" + sp(12) +
           SCHEME1,
       "     EFFLUENT RISE FOR AREA SOURCES (FAC) " + dots(22) + sp(4) + "5.000000E-01",
       "     HEIGHT ABOVE GROUND OF ALL RECEPTORS (RCEPTZ) " + dots(13) + sp(4) + "1.500000E+00 M",
       "     CALIBRATION CONSTANTS -- SO2 ",
       " " + sp(8) + "INTERCEPT OF CALIBRATION " + dots(30) + sp(4) +
           "1.500000E+00 MICROGRAMS/CU. METER",
       " " + sp(8) + "SLOPE OF CALIBRATION " + dots(34) + sp(4) + "1.100000E+00 DIMENSIONLESS",
       "     CALIBRATION CONSTANTS -- PART",
       // a negative value needs 13 positions under 1PE12.6
       " " + sp(8) + "INTERCEPT OF CALIBRATION " + dots(30) + sp(4) +
           "************ MICROGRAMS/CU. METER",
       " " + sp(8) + "SLOPE OF CALIBRATION " + dots(34) + sp(4) + "9.000000E-01 DIMENSIONLESS",
       "     INITIAL DISPERSION OPTION (NP50) " + dots(26) + "    0",
       "     BUOYANCY INDUCED DISPERSION OPTION (NPDH) " + dots(17) + sp(3) + " 1",
       "     STACK DOWNWASH OPTION (NSTDW) " + dots(29) + sp(3) + " 1",
       "     GRADUAL PLUME RISE OPTION (NGRAD) " + dots(25) + sp(3) + " 0",
       "     DEFAULT OPTION (NDEF) " + dots(37) + sp(3) + " 0", "",
       "0PRINT OPTIONS:", "     CONTROL FOR PRINTED OUTPUT " + dots(32) + "    0",
       "     FORTRAN LOGICAL UNIT NUMBER (READ) " + dots(24) + "    5",
       "     FORTRAN LOGICAL UNIT NUMBER (PRINTER) " + dots(21) + "    8",
       "     FORTRAN LOGICAL UNIT NUMBER (PUNCH) " + dots(23) + "    7", "",
       " OPERATING PARAMETERS:",
       "     X-MINIMUM OF AREA EMISSION INVENTORY MAP GRID (XG) " + dots(8) + sp(4) +
           "4.400000E+02 USER UNITS",
       "     Y-MINIMUM OF AREA EMISSION INVENTORY MAP GRID (YG) " + dots(8) + sp(4) +
           "4.420000E+03 USER UNITS",
       "     WIDTH OF A BASIC EMISSION GRID SQUARE (RAT) " + dots(15) + sp(4) +
           "1.000000E+00 USER UNITS",
       "     NUMBER OF SUBSECTORS CONSIDERED FOR EACH SECTOR (DINT) " + dots(4) + sp(4) +
           "4.000000E+00 DIMENSIONLESS",
       "     ANGULAR WIDTH OF A SUBSECTOR (THETA) " + dots(22) + sp(4) + "5.625000E+00 DEG",
       "     INITIAL RADIAL INCREMENT (DELR) " + dots(27) + sp(4) + "2.500000E+02 M", "",
       " MISCELLANEOUS METEOROLOGICAL DATA:",
       // 20 degrees Celsius on the grid card, in kelvin
       "     AMBIENT AIR TEMPERATURE (TOA) " + dots(29) + sp(4) + "2.931600E+02 K",
       "     MIXING HEIGHTS BY STABILITY CLASS (HL):"});
  // '        STABILITY CLASS:',I6 has no carriage-control blank of its own
  Lines hl = class_lines("        STABILITY CLASS:    ",
                         {"1.500000E+03", "1.200000E+03", "1.000000E+03", "8.000000E+02",
                          "4.000000E+02", "2.000000E+02"},
                         " M");
  add(L, hl);
  L.push_back("");

  add(L, heading(TITLE16));
  add(L, {" MISCELLANEOUS METEOROLOGICAL DATA (CONTINUED):", "",
          "     CENTRAL WIND SPEED OF THE SIX WIND SPEED CLASSES (U):"});
  // The prefix changes its inner blanks with the length of its words: 9 blanks, 17 characters and
  // 2 blanks give the 28 columns that class_lines relies on.
  add(L, class_lines("         WIND SPEED CLASS:  ",
                     {"1.500000E+00", "2.500000E+00", "4.500000E+00", "7.000000E+00",
                      "9.500000E+00", "1.250000E+01"},
                     " M/SEC"));
  L.push_back("");
  L.push_back("     EXPONENTIAL OF THE VERTICAL WIND PROFILE (UE):");
  add(L, class_lines("         STABILITY CLASS:   ",
                     {"1.000000E-01", "1.500000E-01", "2.000000E-01", "2.500000E-01",
                      "3.000000E-01", "3.500000E-01"},
                     " DIMENSIONLESS"));
  add(L, {"", "", ""});
  // Reals appear with one digit before the point and six after it, so the half-life 999999 is
  // expected as 9.999990E+05, with a zero filling the last decimal.
  add(L, {" SOURCE DATA:", "", "     POLLUTANTS TO BE MODELED " + dots(34) + sp(4) + "SO2  & PART",
          "     DECAY HALF-LIFE FOR SO2  (GB(1)) " + dots(26) + sp(4) + "4.000000E+00 HR",
          "     DECAY HALF-LIFE FOR PART (GB(2)) " + dots(26) + sp(4) + "9.999990E+05 HR",
          "     DAYTIME EMISSION WEIGHT FACTOR (YD) " + dots(23) + sp(4) +
              "1.000000E+00 DIMENSIONLESS",
          "     NIGHTTIME EMISSION WEIGHT FACTOR (YN) " + dots(21) + sp(4) +
              "8.000000E-01 DIMENSIONLESS",
          "     INITIAL SIGMA-Z FOR AREA SOURCES (SZA):"});
  add(L, class_lines("         STABILITY CLASS:   ",
                     {"1.000000E+01", "1.000000E+01", "1.000000E+01", "5.000000E+00",
                      "5.000000E+00", "0.000000E+00"},
                     " M"));
  L.push_back("");
  // ICP = 1 2 3 4 6 7 (point), ICA = 1 2 3 4 5 6 (area)
  add(L, {" DISPERSION CURVE USED FOR EACH STABILTY CLASS",
          "    STABILITY        POINT          AREA", "      CLASS         SOURCES        SOURCES",
          sp(7) + " 1" + sp(12) + "  A " + sp(11) + "  A ",
          sp(7) + " 2" + sp(12) + "  B " + sp(11) + "  B ",
          sp(7) + " 3" + sp(12) + "  C " + sp(11) + "  C ",
          sp(7) + " 4" + sp(12) + " D1 " + sp(11) + " D1 ",
          sp(7) + " 5" + sp(12) + "  E " + sp(11) + " D2 ",
          sp(7) + " 6" + sp(12) + "  F " + sp(11) + "  E ", ""});
  return L;
}

// The frequency table of class I: heading lines, one line per sector with
// the deck's six values, the mean speed.
Lines class_table(const Lines& deck, int n1636, int I, const std::string& umean) {
  // Four records stand above the sector lines and four below, so a table takes n1636 + 8 records:
  // 24 for sixteen sectors and 44 for thirty-six.
  Lines L{" STABILITY CLASS " + std::to_string(I) + sp(47) + "WIND SPEED CLASS", "",
          " " + sp(4) + "WIND DIRECTION    SECTOR" + sp(11) + "1" + sp(12) + "2" + sp(12) + "3" +
              sp(12) + "4" + sp(12) + "5" + sp(12) + "6",
          ""};
  // Each name is filled to 8 columns, the same width as a degree label such as "000-010 ", so the
  // columns after it are the same for both sector counts.
  static const char* const DIR16[16] = {" N      ", " NNE    ", " NE     ", " ENE    ",
                                        " E      ", " ESE    ", " SE     ", " SSE    ",
                                        " S      ", " SSW    ", " SW     ", " WSW    ",
                                        " W      ", " WNW    ", " NW     ", " NNW    "};
  // The frequency cards follow one another by class and, within a class, by sector. With 16
  // sectors, class 2 and sector 3 are on card 12 + 16 + 2 = 30, counted from 0.
  for (int N = 1; N <= n1636; ++N) {
    char lbl[32];
    // Sixteen sectors are labelled by compass name, otherwise by their bounds in degrees: N = 1
    // gives 000-010 and N = 36 gives 350-360.
    if (n1636 == 16)
      std::snprintf(lbl, sizeof lbl, "%s", DIR16[N - 1]);
    else
      std::snprintf(lbl, sizeof lbl, "%03d-%03d ", 10 * (N - 1), 10 * N);
    // These parts fill 36 columns, the carriage control column included, before the first
    // frequency.
    std::string line = " " + sp(7) + lbl + sp(9) + right(std::to_string(N), 2) + sp(9);
    // The fixture's values have six decimals in 10-column fields: printed as read.
    const std::string& rec = deck[FREQ1 + (I - 1) * n1636 + (N - 1)];
    for (int J = 0; J < 6; ++J) {
      // Value J occupies ten columns from 10 * J. A card shorter than that start makes substr
      // throw, so the fixture's frequency cards must reach their sixth field.
      std::string v = rec.substr(static_cast<size_t>(10 * J), 10);
      // The card's leading blanks go, because the report has its own width of 8 for a value. A
      // blank field becomes an empty string, which right then fills with blanks.
      v.erase(0, v.find_first_not_of(' '));
      line += right(v, 8) + sp(5);
    }
    // The 5X after the last value moves past the end and writes nothing.
    line.resize(line.size() - 5);
    L.push_back(line);
  }
  // umean arrives already formatted in five columns, such as " 2.80"; nothing here rounds or
  // aligns it.
  add(L, {"", " " + sp(55) + "COMPUTED MEAN SPEED = " + umean + " M/SEC", "", ""});
  return L;
}

Lines frequency_pages(const Lines& deck, int n1636, const std::string& title,
                      const std::vector<std::string>& umean) {
  Lines L;
  for (int I = 1; I <= 6; ++I) {
    // With 16 sectors only the odd classes open a page, so classes 1 and 2 share the first one: 8
    // heading records and two tables of 24 make 56. A 36-sector table has 44 records, so each
    // class gets its own page of 52.
    if (n1636 == 36 || I % 2 == 1) {
      add(L, heading(title));
      add(L, {" " + sp(38) + "METEOROLOGICAL JOINT FREQUENCY FUNCTION", "", ""});
    }
    // umean is indexed by class and needs six entries.
    add(L, class_table(deck, n1636, I, umean[static_cast<size_t>(I - 1)]));
  }
  return L;
}

Lines inventory_heading(const std::string& title, const std::string& tunit = " C) ") {
  // The whole heading has 12 records: five from heading and seven of its own. The paging test
  // depends on this size and on record 5 being the inventory title. tunit is four columns wide, so
  // that the text after it keeps its place.
  Lines L = heading(title);
  add(L,
      {" " + sp(42) + "AREA AND POINT SOURCE INVENTORY", "",
       " " + sp(84) + "STACK     STACK      OPTIONAL",
       " " + sp(27) +
           "WIDTH OF     ----EMISSION RATE----    SOURCE    STACK    EXIT       GAS      PLUME RISE",
       "   X MAP        Y MAP      GRID SQUARE" + sp(5) + "SO2 " + sp(9) + "PART" + sp(6) +
           "HEIGHT    DIAM     SPEED     TEMP     COEFFICIENT",
       " COORDINATE   COORDINATE       (M)        (G/SEC)      (G/SEC)      (M)      (M)    (M/SEC)   (DEG" +
           tunit + "   (M**2/SEC)",
       ""});
  return L;
}

Lines rejection_note(const char* x, const char* y, const char* extent) {
  // Five records, the last one empty. The coordinates are set right in 10 columns and the extent,
  // given twice for both sides of the square, in 11.
  return {"0" + sp(7) + "NOTE:  AREA SOURCE WITH X COORD " + right(x, 10) + " AND Y COORD " +
              right(y, 10) + ", VIOLATES",
          sp(15) + "AREA SOURCE ARRAY LIMITS.  AREA SOURCES MUST LIE ENTIRELY WITHIN A " +
              right(extent, 11) + " BY " + right(extent, 11),
          sp(15) + "METER SQUARE WITH SOUTHWEST CORNER AT THE USER-DEFINED ORIGIN (XG,YG).  THIS",
          sp(15) + "SOURCE  WILL NOT BE INCLUDED IN THIS CALCULATION.", ""};
}

std::string counts(int nas, int nps) {
  // The leading 0 is the carriage control for a skipped line; both counts are set right in 10
  // columns.
  return "0" + right(std::to_string(nas), 10) + " AREA SOURCES." + right(std::to_string(nps), 10) +
         " POINT SOURCES.";
}

// The inventory part of deck-basic.deck's report, with the table.
Lines basic_inventory(const std::string& prc6 = "2.50") {
  Lines L = inventory_heading(TITLE16);
  // Rows stand in the order of the source records. Sources of positive width are areas and those
  // of width 0 or -1 are stacks. The source at 488 is 48 squares east of the origin and three
  // wide, so it needs columns 49 to 51 of a grid of 50; its row is still printed, with the note
  // right after it.
  add(L, {table_line("440.00", "4420.00", "3000.", "30.00", "6.00", "10.00", "0.00", "0.00", "0.0",
                     "0.00"),
          table_line("443.00", "4420.00", "1000.", "4.00", "1.00", "5.00", "0.00", "0.00", "0.0",
                     "0.00"),
          table_line("441.00", "4421.00", "1000.", "8.00", "2.00", "20.00", "0.00", "0.00", "0.0",
                     "0.00"),
          table_line("488.00", "4420.00", "3000.", "1.00", "1.00", "10.00", "0.00", "0.00", "0.0",
                     "0.00")});
  // reaches column 51
  add(L, rejection_note("488.00", "4420.00", "50000.00"));
  // Five area rows less the rejected one give the 4 of the count line, and the last two rows are
  // its 2 stacks.
  add(L, {table_line("444.20", "4420.20", "500.", "0.50", "0.25", "3.00", "0.00", "0.00", "0.0",
                     "0.00"),
          table_line("442.50", "4421.50", "0.", "50.00", "10.00", "120.00", "4.50", "15.00",
                     "150.0", prc6.c_str()),
          // as read: stack height 0.5 and diameter 0 before they are raised
          table_line("445.25", "4424.75", "-1.", "-1.00", "2.00", "0.50", "0.00", "3.00", "20.0",
                     "0.00"),
          counts(4, 2)});
  return L;
}

// Ready-made text for the five-column speed field, one entry per stability class, hence the
// leading blanks.
const std::vector<std::string> UMEAN16 = {" 2.80", " 4.10", " 5.95", " 6.70", " 2.50", " 0.00"};
const std::vector<std::string> UMEAN36 = {" 2.80", " 4.10", " 5.95", " 6.70", " 2.50", " 0.00"};

void expect_lines(const Lines& got, const Lines& want) {
  // Compares the common part first and the sizes last, so a report that ends early still shows
  // which records differ. The checks do not stop the test, and the reported record number counts
  // from 1.
  const size_t n = std::min(got.size(), want.size());
  for (size_t i = 0; i < n; ++i) EXPECT_EQ(got[i], want[i]) << "report record " << i + 1;
  EXPECT_EQ(got.size(), want.size());
}

int count_of(const Lines& L, const std::string& s) {
  // Matches whole records, not parts of them: a record with other trailing blanks is not counted.
  return static_cast<int>(std::count(L.begin(), L.end(), s));
}

// The fixture runs unchanged, and the entire report must equal the echo, the frequency pages and
// the inventory, in this order and with nothing after the counts.
TEST(EchoReport, SixteenSectorsWholeReport) {
  const Lines deck = fixture("deck-basic.deck");
  const DeckRun d = run_deck("echo16", deck);
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  Lines want = basic_pages_1_2();
  add(want, frequency_pages(deck, 16, TITLE16, UMEAN16));
  add(want, basic_inventory());
  expect_lines(d.report, want);
  // Two stability classes share each of the three frequency pages.
  EXPECT_EQ(count_of(d.report, " " + sp(38) + "METEOROLOGICAL JOINT FREQUENCY FUNCTION"), 3);
  // Standard output carries the banner and one more empty record; the report itself goes to unit
  // 8.
  EXPECT_EQ(d.run.out, banner_bytes() + "\r\n");
  // The punch file is read as well, to show that this deck writes nothing to unit 7.
  EXPECT_EQ(d.punch, "");
}

TEST(EchoReport, ThirtySixSectorsSixFrequencyPages) {
  const Lines deck = fixture("deck-36.deck");
  const DeckRun d = run_deck("echo36", deck);
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  const Lines freq = frequency_pages(deck, 36, TITLE36, UMEAN36);
  // Only the position of the frequency pages is searched, not the whole report compared. If they
  // are missing, at is the end of the report and the search for the inventory heading below fails
  // too.
  const auto at = std::search(d.report.begin(), d.report.end(), freq.begin(), freq.end());
  EXPECT_NE(at, d.report.end()) << "the six frequency pages are not in the report";
  EXPECT_EQ(count_of(d.report, " " + sp(38) + "METEOROLOGICAL JOINT FREQUENCY FUNCTION"), 6);
  EXPECT_EQ(count_of(d.report, "       FREQUENCY FUNCTION (N1636) " + dots(30) + "   36"), 1);
  // 2.5 degrees is a 10 degree sector divided into four subsectors.
  EXPECT_EQ(count_of(d.report, "     ANGULAR WIDTH OF A SUBSECTOR (THETA) " + dots(22) + sp(4) +
                                   "2.500000E+00 DEG"),
            1);
  // The heading of the inventory table follows the last frequency page.
  const Lines inv = inventory_heading(TITLE36);
  EXPECT_NE(std::search(at, d.report.end(), inv.begin(), inv.end()), d.report.end());
}

// Gives the options values that differ from the defaults and sets NDEF to 1; the report must then
// show the default set and not what the cards say.
TEST(EchoReport, DefaultsReplaceTheDecksOptions) {
  Lines deck = fixture("deck-basic.deck");
  // With a 2 leading this card, the four-hour half-life is expected on PART and 999999 on SO2, the
  // reverse of the unchanged fixture's report.
  deck[POLCRD] = "2   SO2 PART";
  deck[OPTREC] = "16 0 0 0 1 0.5 1.5 0 1";  // NDEF = 1
  deck[AREREC] = "0 1 2 9 4 5 6";           // KLOW = 0, ICA(3) = 9: no check, replaced
  // KHIGH = 8 is no scheme that the report names; it must print as scheme 2, like the KLOW of 0 on
  // the card before.
  deck[PNTREC] = "8 0 2 3 4 5 6";
  const DeckRun d = run_deck("defaults", deck);
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  const Lines& R = d.report;
  // Requires the record exactly once, so a repeated line fails as well as a missing one.
  auto has = [&](const std::string& s) { EXPECT_EQ(count_of(R, s), 1) << s; };
  has("     DISPERSION PARAMETER SCHEME FOR AREA SOURCES (KLOW) " + dots(7) + "    2" + sp(12) +
      SCHEME2);
  has("     DISPERSION PARAMETER SCHEME FOR POINT SOURCES (KHIGH) " + dots(5) + "    2" + sp(12) +
      SCHEME2);
  // Expected twice because each pollutant has its own intercept; the fixture's 1.5 and its
  // negative one must both have become 0. The slopes below work the same way with 1.
  EXPECT_EQ(count_of(R, " " + sp(8) + "INTERCEPT OF CALIBRATION " + dots(30) + sp(4) +
                            "0.000000E+00 MICROGRAMS/CU. METER"),
            2);
  EXPECT_EQ(count_of(R, " " + sp(8) + "SLOPE OF CALIBRATION " + dots(34) + sp(4) +
                            "1.000000E+00 DIMENSIONLESS"),
            2);
  // The records are searched as one unbroken run, which also fixes their order. Two of the four
  // switches print as 1 although the record above sets just one of them.
  const Lines opts{"     INITIAL DISPERSION OPTION (NP50) " + dots(26) + "    0",
                   "     BUOYANCY INDUCED DISPERSION OPTION (NPDH) " + dots(17) + sp(3) + " 1",
                   "     STACK DOWNWASH OPTION (NSTDW) " + dots(29) + sp(3) + " 1",
                   "     GRADUAL PLUME RISE OPTION (NGRAD) " + dots(25) + sp(3) + " 0",
                   "     DEFAULT OPTION (NDEF) " + dots(37) + sp(3) + " 1"};
  EXPECT_NE(std::search(R.begin(), R.end(), opts.begin(), opts.end()), R.end());
  // The fixture's own exponents are 0.10, 0.15, 0.20, 0.25, 0.30 and 0.35, so classes 1, 5 and 6
  // show that the values were replaced.
  const Lines ue = class_lines("         STABILITY CLASS:   ",
                               {"1.500000E-01", "1.500000E-01", "2.000000E-01", "2.500000E-01",
                                "2.500000E-01", "3.000000E-01"},
                               " DIMENSIONLESS");
  EXPECT_NE(std::search(R.begin(), R.end(), ue.begin(), ue.end()), R.end());
  has("     DECAY HALF-LIFE FOR SO2  (GB(1)) " + dots(26) + sp(4) + "9.999990E+05 HR");
  has("     DECAY HALF-LIFE FOR PART (GB(2)) " + dots(26) + sp(4) + "4.000000E+00 HR");
  // Parentheses make six equal entries here, one for each class.
  const Lines sza = class_lines("         STABILITY CLASS:   ", Lines(6, "3.000000E+01"), " M");
  EXPECT_NE(std::search(R.begin(), R.end(), sza.begin(), sza.end()), R.end());
  // Point and area sources get the same six curves. In the unchanged fixture the point column ends
  // in E and F and the area column in D2 and E.
  const Lines curves{sp(7) + " 1" + sp(12) + "  A " + sp(11) + "  A ",
                     sp(7) + " 2" + sp(12) + "  B " + sp(11) + "  B ",
                     sp(7) + " 3" + sp(12) + "  C " + sp(11) + "  C ",
                     sp(7) + " 4" + sp(12) + " D1 " + sp(11) + " D1 ",
                     sp(7) + " 5" + sp(12) + " D2 " + sp(11) + " D2 ",
                     sp(7) + " 6" + sp(12) + "  E " + sp(11) + "  E "};
  EXPECT_NE(std::search(R.begin(), R.end(), curves.begin(), curves.end()), R.end());
  // The plume rise coefficient of every source record is 0.
  has(table_line("442.50", "4421.50", "0.", "50.00", "10.00", "120.00", "4.50", "15.00", "150.0",
                 "0.00"));
}

TEST(EchoReport, PrintControl) {
  Lines deck = fixture("deck-basic.deck");
  // Negative: no echo, no table; the rejection note and the counts still print.
  deck[OPTCRD] = options_card(101, -1, 5, 8, 7);
  DeckRun d = run_deck("nprint-1", deck);
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  // With both the echo and the table off, no page heading is printed either, so the whole report
  // is six records: the five of the note and the count line.
  Lines want = rejection_note("488.00", "4420.00", "50000.00");
  want.push_back(counts(4, 2));
  expect_lines(d.report, want);

  // Positive: the echo without the inventory table.
  deck[OPTCRD] = options_card(101, 5, 5, 8, 7);
  // The replacement card keeps run number 101 and the fixture's calibration constants through its
  // default arguments, so the echo differs from the usual one in a single record.
  d = run_deck("nprint5", deck);
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  want = basic_pages_1_2();
  // Rewrites the one record that shows the print control. The match is exact; if the text in
  // basic_pages_1_2 changes without this one, the comparison below fails.
  for (auto& l : want)
    if (l == "     CONTROL FOR PRINTED OUTPUT " + dots(32) + "    0")
      l = "     CONTROL FOR PRINTED OUTPUT " + dots(32) + "    5";
  add(want, frequency_pages(deck, 16, TITLE16, UMEAN16));
  // Without the table the note follows the last frequency page directly, with no inventory heading
  // between them.
  add(want, rejection_note("488.00", "4420.00", "50000.00"));
  want.push_back(counts(4, 2));
  expect_lines(d.report, want);
}

TEST(Inventory, FortyFourLinesAPage) {
  Lines deck = fixture("deck-basic.deck");
  const int sf = source_format(16);
  // Keeps the cards up to and including the source format, which is card 12 + 6 * 16 = 108, and
  // drops the fixture's own sources.
  deck.resize(static_cast<size_t>(sf + 1));
  // 45 stacks, one rejected area source among them (its note takes no line
  // of the count), then the end record with emissions that cancel.
  for (int k = 1; k <= 45; ++k) {
    char x[16];
    // The step of 0.25 gives each stack its own X, by which rows are recognised later: stack 43 is
    // at 451.25 and stack 44 at 451.50.
    std::snprintf(x, sizeof x, "%.2f", 440.5 + 0.25 * k);
    deck.push_back(source(x, "4430.", "0.", "1.", "0.5", "30.", "1.", "5.", "80."));
    if (k == 20) deck.push_back(source("430.", "4430.", "1000.", "1.", "1.", "5."));
  }
  // Emissions of 2 and -2 add up to zero, which ends the inventory. The width of 1000 does not
  // make it an area source: the count line expects 0 of them.
  deck.push_back(source("440.", "4420.", "1000.", "2.", "-2.", "10."));
  deck.push_back("(2F10.0,3I5)");
  const DeckRun d = run_deck("paging", deck);
  ASSERT_EQ(d.run.status, 0) << d.run.err;
  const Lines head = inventory_heading(TITLE16);
  auto first = std::search(d.report.begin(), d.report.end(), head.begin(), head.end());
  ASSERT_NE(first, d.report.end());
  // The search starts one record after the first heading, otherwise it would find that one again.
  auto second = std::search(first + 1, d.report.end(), head.begin(), head.end());
  // Must stop the test on failure, because the checks below read the records before and after
  // second.
  ASSERT_NE(second, d.report.end());
  // Page 1: 44 source lines (20 stacks, the rejected area source, 23 stacks)
  // with the note's 5 records among them; page 2: stacks 44 and 45.
  EXPECT_EQ(second - first, static_cast<long>(head.size() + 44 + 5));
  EXPECT_EQ(*(second - 1), table_line("451.25", "4430.00", "0.", "1.00", "0.50", "30.00", "1.00",
                                      "5.00", "80.0", "0.00"));
  // Skips the 12 heading records of page 2 to reach its first row, stack 44.
  EXPECT_EQ(second[static_cast<long>(head.size())],
            table_line("451.50", "4430.00", "0.", "1.00", "0.50", "30.00", "1.00", "5.00", "80.0",
                       "0.00"));
  EXPECT_EQ(d.report.back(), counts(0, 45));
  // Record 5 is the inventory title; two of them mean that 46 rows filled two pages and did not
  // open a third.
  EXPECT_EQ(count_of(d.report, head[5]), 2);
}

TEST(Inventory, TemperatureUnitOfTheHeading) {
  struct {
    const char* ntemp;
    const char* unit;
  } cases[] = {{"-1", " F) "}, {"0", " C) "}, {"2", " K) "}};
  // The unit depends on the sign of NTEMP: negative for Fahrenheit, zero for Celsius, positive for
  // kelvin. The 2 shows that kelvin is not tied to the value 1.
  for (const auto& c : cases) {
    Lines deck = fixture("deck-basic.deck");
    // NTEMP is the value before the last; the closing 0 is NDEF, so the defaults stay off.
    deck[OPTREC] = std::string("16 0 1 1 0 0.5 1.5 ") + c.ntemp + " 0";
    const DeckRun d = run_deck(std::string("tunit") + c.ntemp, deck);
    ASSERT_EQ(d.run.status, 0) << d.run.err;
    const Lines head = inventory_heading(TITLE16, c.unit);
    EXPECT_NE(std::search(d.report.begin(), d.report.end(), head.begin(), head.end()),
              d.report.end())
        << c.ntemp;
  }
}

}  // namespace
}  // namespace zeb::test
