// The input echo report: every option and parameter of the run as it will
// be used, then the joint frequency function with the mean speed of each
// stability class.
#include <array>

#include "deck/deck.h"

namespace zeb {

namespace {

// A record group of the six pairs K, V(K).
void write_pairs(rec::Runtime& io, int32_t unit, std::string_view fmt, const Vec<float, 6>& V) {
  // The twelve items alternate index and value, so class 3 fills items[4] and items[5]. The
  // callers' formats match this: the first pair shares a line with the caption and a group
  // repeated 5 times takes the other five pairs.
  static constexpr int32_t K[6] = {1, 2, 3, 4, 5, 6};
  std::array<rec::Item, 12> items;
  for (int k = 0; k < 6; ++k) {
    items[2 * k] = rec::item(K[k]);
    items[2 * k + 1] = rec::item(V.v[k]);
  }
  rec::write_stmt(io, unit, fmt, items);
}

// The format starts with '1', the Fortran carriage control for a new page, so each call begins a
// page.
void heading(rec::Runtime& io, const Deck& D) {
  WRITE(io, D.IPRNT, ECHO_PAGE_HEADING, D.NRUN, D.TITLE);
}

// Prints the deck as it stands, without converting units. It must follow derive_values: before
// that step TOA would still be in degrees Celsius under the caption K, and THETA would not be set.
void options_page(rec::Runtime& io, const Deck& D, int32_t NPRINT) {
  const int32_t IPRNT = D.IPRNT;
  heading(io, D);
  WRITE(
      io, IPRNT,
      "(1X,'TECHNICAL OPTIONS:',/1X,'    NUMBER OF WIND DIRECTIONS USED IN METEOROLOGICAL ','JOINT',/,1X,'      FREQUENCY FUNCTION (N1636) ',30('.'),I5)",
      D.N1636);
  // Scheme numbers count from 1 and the rows of SCHNAM from 0, hence the subtraction. KLOW and
  // KHIGH must lie in 1 to 7 by now, since they index the table directly; the eight A4 pieces of a
  // row make up one scheme name.
  WRITE(
      io, IPRNT,
      "(1X,'    DISPERSION PARAMETER SCHEME FOR AREA SOURCES ','(KLOW) ',7('.'),I5,12X,8A4/1X,'    DISPERSION PARAMETER SCHEME FOR POINT SOURCES ','(KHIGH) ',5('.'),I5,12X,8A4)",
      D.KLOW, SCHNAM[D.KLOW - 1], D.KHIGH, SCHNAM[D.KHIGH - 1]);
  WRITE(io, IPRNT, "(1X,'    EFFLUENT RISE FOR AREA SOURCES (FAC) ',22('.'),4X,1PE12.6)", D.FAC);
  WRITE(io, IPRNT,
        "(1X,'    HEIGHT ABOVE GROUND OF ALL RECEPTORS (RCEPTZ) ',13('.'),4X,1PE12.6,' M')",
        D.RCEPTZ);
  // One statement for each pollutant, so the name and its own intercept and slope stay together.
  // The default pair prints as intercept 0 and slope 1.
  for (int L = 1; L <= 2; ++L)
    WRITE(
        io, IPRNT,
        "(1X,'    CALIBRATION CONSTANTS -- ',A4,/,1X,8X,'INTERCEPT OF CALIBRATION ',30('.'),4X,1PE12.6,' MICROGRAMS/CU. METER',/1X,8X,'SLOPE OF CALIBRATION ',34('.'),4X,1PE12.6,' DIMENSIONLESS')",
        D.POLNAM(L), D.CALA(L), D.CALB(L));
  // The values are those in force. Once use_defaults has run they read 0, 1, 1 and 0 whatever the
  // cards held, and the NDEF line tells the reader why.
  WRITE(
      io, IPRNT,
      "(1X,'    INITIAL DISPERSION OPTION (NP50) ',26('.'),I5,/,1X,'    BUOYANCY INDUCED DISPERSION OPTION (NPDH) ',17('.'),3X,I2,/1X,'    STACK DOWNWASH OPTION (NSTDW) ',29('.'),3X,I2,/,1X,'    GRADUAL PLUME RISE OPTION (NGRAD) ',25('.'),3X,I2/1X,'    DEFAULT OPTION (NDEF) ',37('.'),3X,I2,/)",
      D.NP50, D.NPDH, D.NSTDW, D.NGRAD, D.NDEF);
  WRITE(io, IPRNT, "('0PRINT OPTIONS:',/1X,'    CONTROL FOR PRINTED OUTPUT ',32('.'),I5)", NPRINT);
  WRITE(
      io, IPRNT,
      "(1X,'    FORTRAN LOGICAL UNIT NUMBER (READ) ',24('.'),I5/1X,'    FORTRAN LOGICAL UNIT NUMBER (PRINTER) ',21('.'),I5/1X,'    FORTRAN LOGICAL UNIT NUMBER (PUNCH) ',23('.'),I5/)",
      D.IREAD, D.IPRNT, D.IPNCH);
  WRITE(
      io, IPRNT,
      "(1X,'OPERATING PARAMETERS:',/1X,'    X-MINIMUM OF AREA EMISSION INVENTORY MAP GRID',' (XG) ',8('.'),4X,1PE12.6,' USER UNITS')",
      D.XG);
  WRITE(
      io, IPRNT,
      "(1X,'    Y-MINIMUM OF AREA EMISSION INVENTORY MAP GRID',' (YG) ',8('.'),4X,1PE12.6,' USER UNITS',/1X,'    WIDTH OF A BASIC EMISSION GRID SQUARE (RAT) ',15('.'),4X,1PE12.6,' USER UNITS')",
      D.YG, D.RAT);
  WRITE(
      io, IPRNT,
      "(1X,'    NUMBER OF SUBSECTORS CONSIDERED FOR EACH SECT','OR (DINT) ',4('.'),4X,1PE12.6,' DIMENSIONLESS')",
      D.DINT);
  // DELR is printed in metres as the deck gave it, not as DRG in grid units. THETA is the derived
  // width: 16 sectors with DINT 10 give 22.5 / 10 = 2.25 degrees.
  WRITE(
      io, IPRNT,
      "(1X,'    ANGULAR WIDTH OF A SUBSECTOR (THETA) ',22('.'),4X,1PE12.6,' DEG',/1X,'    INITIAL RADIAL INCREMENT (DELR) ',27('.'),4X,1PE12.6,' M'/)",
      D.THETA, D.DELR);
  WRITE(
      io, IPRNT,
      "(1X,'MISCELLANEOUS METEOROLOGICAL DATA:',/1X,'    AMBIENT AIR TEMPERATURE (TOA) ',29('.'),4X,1PE12.6,' K')",
      D.TOA);
  // These are the full mixing heights; the reduced values HL8 are not echoed.
  write_pairs(
      io, IPRNT,
      "(1X,'    MIXING HEIGHTS BY STABILITY CLASS (HL):',/'        STABILITY CLASS:',I6,1X,33('.'),4X,1PE12.6,' M',/5(1X,27X,I2,1X,33('.'),4X,1PE12.6,' M',/))",
      D.HL);
}

// Second page of the report. Its items come from the same deck state as the first page, so SZA,
// UE, GB and the curve numbers show the defaults if those were put in place.
void met_source_page(rec::Runtime& io, const Deck& D) {
  const int32_t IPRNT = D.IPRNT;
  heading(io, D);
  // A caption without items, in a statement of its own, so that the statement after it can hand
  // write_pairs a format made of pairs alone.
  WRITE(
      io, IPRNT,
      "(1X,'MISCELLANEOUS METEOROLOGICAL DATA (CONTINUED):',//,1X,'    CENTRAL WIND SPEED OF THE SIX WIND SPEED CLAS','SES (U):')");
  write_pairs(
      io, IPRNT,
      "(1X,'        WIND SPEED CLASS:  ',I2,1X,33('.'),4X,1PE12.6,' M/SEC',/5(1X,27X,I2,1X,33('.'),4X,1PE12.6,' M/SEC',/))",
      D.U);
  write_pairs(
      io, IPRNT,
      "(1X,'    EXPONENTIAL OF THE VERTICAL WIND PROFILE (UE):'/1X,'        STABILITY CLASS:   ',I2,1X,33('.'),4X,1PE12.6,' DIMENSIONLESS'/5(1X,27X,I2,1X,33('.'),4X,1PE12.6,' DIMENSIONLESS'/)//)",
      D.UE);
  WRITE(io, IPRNT,
        "(1X,'SOURCE DATA:',//,1X,'    POLLUTANTS TO BE MODELED ',34('.'),4X,A4,' & ',A4)",
        D.POLNAM(1), D.POLNAM(2));
  // Half-lives are shown in hours, while TAU holds the e-folding times in seconds. The no-decay
  // default 999999 appears as 9.999990E+05.
  WRITE(
      io, IPRNT,
      "(1X,'    DECAY HALF-LIFE FOR ',A4,' (GB(1)) ',26('.'),4X,1PE12.6,' HR',/1X,'    DECAY HALF-LIFE FOR ',A4,' (GB(2)) ',26('.'),4X,1PE12.6,' HR')",
      D.POLNAM(1), D.GB(1), D.POLNAM(2), D.GB(2));
  WRITE(
      io, IPRNT,
      "(1X,'    DAYTIME EMISSION WEIGHT FACTOR (YD) ',23('.'),4X,1PE12.6,' DIMENSIONLESS'/1X,'    NIGHTTIME EMISSION WEIGHT FACTOR (YN) ',21('.'),4X,1PE12.6,' DIMENSIONLESS')",
      D.YD, D.YN);
  WRITE(io, IPRNT, "(1X,'    INITIAL SIGMA-Z FOR AREA SOURCES (SZA):')");
  write_pairs(
      io, IPRNT,
      "(1X,'        STABILITY CLASS:   ',I2,1X,33('.'),4X,1PE12.6,' M',/5(1X,27X,I2,1X,33('.'),4X,1PE12.6,' M',/))",
      D.SZA);
  // The curve table: K, point-source curve, area-source curve.
  static constexpr int32_t K[6] = {1, 2, 3, 4, 5, 6};
  // Six rows of three items: class 2 fills items[3], items[4] and items[5].
  std::array<rec::Item, 18> items;
  for (int k = 0; k < 6; ++k) {
    // Curve numbers count from 1, so curve 4 is CURVE_LABELS[3]; ICP and ICA must lie in 1 to 7.
    // The point-source label goes before the area-source label because the columns are headed in
    // that order.
    items[3 * k] = rec::item(K[k]);
    items[3 * k + 1] = rec::item(CURVE_LABELS[D.ICP(k + 1) - 1]);
    items[3 * k + 2] = rec::item(CURVE_LABELS[D.ICA(k + 1) - 1]);
  }
  // All 18 items go out in one statement, so the column headings print once and the group repeated
  // 6 times takes one row of three at a time.
  rec::write_stmt(
      io, IPRNT,
      "(1X,'DISPERSION CURVE USED FOR EACH STABILTY CLASS',/,4X,'STABILITY        POINT          AREA',/,4X,'  CLASS         SOURCES        SOURCES',/,6(7X,I2,12X,A4,11X,A4,/))",
      items);
}

// Prints one block for each stability class: column headings, one row for each sector, then the
// mean speed.
void frequency_pages(rec::Runtime& io, const Deck& D) {
  const int32_t IPRNT = D.IPRNT;
  for (int32_t I = 1; I <= 6; ++I) {
    // With 36 sectors each class starts its own page. With 16, two classes share a page and
    // headings come at classes 1, 3 and 5 alone, which makes three pages instead of six.
    if (D.N1636 == 36 || I % 2 == 1) {
      heading(io, D);
      WRITE(io, IPRNT, "(1X,38X,'METEOROLOGICAL JOINT FREQUENCY FUNCTION',//)");
    }
    WRITE(
        io, IPRNT,
        "(1X,'STABILITY CLASS',I2,47X,'WIND SPEED CLASS',//1X,4X,'WIND DIRECTION    SECTOR',11X,'1',12X,'2',12X,'3',12X,'4',12X,'5',12X,'6',/)",
        I);
    for (int32_t IDIR = 1; IDIR <= D.N1636; ++IDIR) {
      // The label table has to match the sector count: DIRLBL has only 16 rows, so 36 sectors must
      // use SECLBL.
      const A4* LBL = D.N1636 == 16 ? DIRLBL[IDIR - 1] : SECLBL[IDIR - 1];
      // The class and sector stay fixed along a row while the wind-speed index runs from 1 to 6,
      // following the column headings.
      WRITE(io, IPRNT, "(1X,7X,2A4,9X,I2,9X,6(F8.6,5X))", LBL[0], LBL[1], IDIR, D.FREQ(I, 1, IDIR),
            D.FREQ(I, 2, IDIR), D.FREQ(I, 3, IDIR), D.FREQ(I, 4, IDIR), D.FREQ(I, 5, IDIR),
            D.FREQ(I, 6, IDIR));
    }
    // UMEAN must already be divided by the class sum in mean_wind_speeds; before that it is only a
    // weighted sum. A class without frequencies prints 0.00.
    WRITE(io, IPRNT, "(/,1X,55X,'COMPUTED MEAN SPEED = ',F5.2,' M/SEC',2(/))", D.UMEAN(I));
  }
}

}  // namespace

// The page order is fixed here, and each part prints its own headings. The deck is const, so
// echoing leaves the run unchanged.
void echo_report(rec::Runtime& io, const Deck& D, int32_t NPRINT) {
  io.doing("printing the input echo report");
  options_page(io, D, NPRINT);
  met_source_page(io, D);
  frequency_pages(io, D);
}

}  // namespace zeb
