// The concentration table, the detail page and the punch records.
#include "report/report.h"

namespace zeb {

namespace {

constexpr float HALF = 0.5f;

// A value printed or punched as an integer: the value plus 0.5, truncated.
int32_t rounded(float v) { return INT(static_cast<long double>(v) + HALF); }

}  // namespace

void table_heading(rec::Runtime& io, const Deck& D) {
  WRITE(io, D.IPRNT,
        "('1',35X,'LONG-TERM ZEB CONCENTRATION RUN - VERSION 2.0',/1X,53X,'RUN ',I5,//,1X,"
        "20A4,//)",
        D.NRUN, D.TITLE);
  WRITE(io, D.IPRNT, "(1X,39X,'CONCENTRATIONS (MICROGRAMS/CU. METER)',//)");
  // The format takes ten names, one pair for each of the five column groups, so the two pollutants
  // alternate.
  const A4 names[10] = {D.POLNAM(1), D.POLNAM(2), D.POLNAM(1), D.POLNAM(2), D.POLNAM(1),
                        D.POLNAM(2), D.POLNAM(1), D.POLNAM(2), D.POLNAM(1), D.POLNAM(2)};
  WRITE(io, D.IPRNT,
        "(1X,22X,'AREA  SOURCES      POINT  SOURCES     -----TOTAL','-----      "
        "--CALIBRATED--      ---OBSERVED---',/1X,'X COORD   Y COORD',5X,5(A4,5X,A4,7X),/)",
        names);
}

// The caller must set IBUF(9) and IBUF(10) to the observed values first; entries 1 to 8 are filled
// here. The line has to be written before detail_page, whose roses overwrite the same buffer.
void table_line_and_punch(rec::Runtime& io, const Deck& D, const Receptor& R, const Rcpt& C,
                          const Vec<float, 2>& CT, const Vec<float, 2>& CC,
                          Vec<int32_t, 36>& IBUF) {
  WRITE(io, D.IPRNT, "(1X,2(F7.2,3X),4(F6.1,3X,F6.1,5X),2X,2(I4,5X))", C.XREC, C.YREC, R.CONA(1),
        R.CONA(2), R.CONP(1), R.CONP(2), CT(1), CT(2), CC(1), CC(2), IBUF(9), IBUF(10));
  // The order of these entries is the field order of the punch record: area, point, total and
  // calibrated, two pollutants each, then the observed pair.
  IBUF(1) = rounded(R.CONA(1));
  IBUF(2) = rounded(R.CONA(2));
  IBUF(3) = rounded(R.CONP(1));
  IBUF(4) = rounded(R.CONP(2));
  IBUF(5) = rounded(CT(1));
  IBUF(6) = rounded(CT(2));
  IBUF(7) = rounded(CC(1));
  IBUF(8) = rounded(CC(2));
  WRITE(io, D.IPNCH, "(1X,2F10.2,I5,'I',10I4)", C.XREC, C.YREC, D.NRUN,
        std::span<const int32_t>(IBUF.data(), 10));
}

namespace {

// One rose of a detail receptor: rounded values, punch records, printed rows.
void rose(rec::Runtime& io, const Deck& D, const Mat<float, MAXSEC, 2>& ROSE, int p, const A4& LBL,
          int32_t IX100, int32_t IY100, Vec<int32_t, 36>& IBUF) {
  for (int k = 1; k <= D.N1636; ++k) IBUF(k) = rounded(ROSE(k, p));
  // 36 sectors go out as three records of 12, 16 sectors as two of 8. Any N1636 other than 36
  // takes the 16-sector layout.
  const int NPL = D.N1636 == 36 ? 12 : 8;
  const char* punch = D.N1636 == 36 ? "(1X,A4,12I5,2I8)" : "(1X,A4,8I5,2I8)";
  // The test follows the write, so the last group is punched too: with 36 sectors the offsets are
  // 0, 12 and 24, and 3 * 12 >= 36 ends the loop.
  for (int n = 1;; ++n) {
    WRITE(io, D.IPNCH, punch, LBL, std::span<const int32_t>(IBUF.data() + (n - 1) * NPL, NPL),
          IX100, IY100);
    if (n * NPL >= D.N1636) break;
  }
  const int32_t pol = p;
  if (D.N1636 == 36)
    WRITE(io, D.IPRNT, "(1X,4X,I1,6X,18I6,/,1X,11X,18I6,/)", pol,
          std::span<const int32_t>(IBUF.data(), 36));
  else
    WRITE(io, D.IPRNT, "(1X,10X,I1,5X,16I6,/)", pol, std::span<const int32_t>(IBUF.data(), 16));
}

void rose_heading(rec::Runtime& io, const Deck& D) {
  if (D.N1636 == 36) {
    // The rose prints sectors 1 to 18 above 19 to 36, so column j is headed by both of its
    // sectors: 1&19, 2&20, up to 18&36.
    int32_t pairs[36];
    for (int j = 1; j <= 18; ++j) {
      pairs[2 * (j - 1)] = j;
      pairs[2 * (j - 1) + 1] = j + 18;
    }
    WRITE(io, D.IPRNT, "(1X,'POLLUTANT',3X,18(I2,'&',I2,1X)/)", pairs);
  } else {
    A4 labels[16];
    for (int k = 0; k < 16; ++k) labels[k] = DIRLBL[k][0];
    WRITE(io, D.IPRNT, "(1X,6X,'POLLUTANT',5X,4(A4,A4,3X,A4,1X,A4,4X)/)", labels);
  }
}

}  // namespace

void detail_page(rec::Runtime& io, const Deck& D, const Receptor& R, const Rcpt& C,
                 Vec<int32_t, 36>& IBUF) {
  WRITE(io, D.IPRNT, "(//,1X,41('*'),' AVERAGE CONCENTRATIONS BY STABILITY ',41('*'),//)");
  const int32_t classes[6] = {1, 2, 3, 4, 5, 6};
  WRITE(io, D.IPRNT,
        "(1X,38X,'TYPE OF   -------------STABILITY CATEGORY','--------------',/,1X,26X,"
        "'POLLUTANT   SOURCE',6(6X,I2)/)",
        classes);
  // Coordinates are punched in hundredths, truncated and not rounded. The product is taken in long
  // double: 25.3f is slightly below 25.3 and gives 2529, where a float product would round to
  // 2530.
  const int32_t IX100 = INT(static_cast<long double>(C.XREC) * 100);
  const int32_t IY100 = INT(static_cast<long double>(C.YREC) * 100);
  for (int p = 1; p <= 2; ++p) {
    const int32_t pol = p;
    // Holds one pollutant's six classes, first for the area sources and then refilled for the
    // point sources.
    float s[6];
    for (int k = 1; k <= 6; ++k) s[k - 1] = R.STABA(p, k);
    WRITE(io, D.IPRNT, "(1X,26X,I2,' (',A4,')',4X,'AREA ',1X,6(2X,F6.1),/)", pol, D.POLNAM(p), s);
    WRITE(io, D.IPNCH, "(1X,A4,6F7.1,2I8)", D.LBL1(p), s, IX100, IY100);
    for (int k = 1; k <= 6; ++k) s[k - 1] = R.STABP(p, k);
    WRITE(io, D.IPRNT, "(1X,26X,I2,' (',A4,')',4X,'POINT',1X,6(2X,F6.1),//)", pol, D.POLNAM(p), s);
    WRITE(io, D.IPNCH, "(1X,A4,6F7.1,2I8)", D.LBL2(p), s, IX100, IY100);
  }

  WRITE(io, D.IPRNT, "(/,1X,42('*'),' AREA ROSES (MICROGRAMS/CU. METER) ',42('*'),//)");
  rose_heading(io, D);
  // Both pollutants' area roses precede the point roses, in print and punch alike; LBL1 marks area
  // records and LBL2 point records.
  for (int p = 1; p <= 2; ++p) rose(io, D, R.ROSEA, p, D.LBL1(p), IX100, IY100, IBUF);

  WRITE(io, D.IPRNT, "(/,1X,41('*'),' POINT ROSES (MICROGRAMS/CU. METER) ',42('*'),//)");
  rose_heading(io, D);
  for (int p = 1; p <= 2; ++p) rose(io, D, R.ROSEP, p, D.LBL2(p), IX100, IY100, IBUF);
}

}  // namespace zeb
