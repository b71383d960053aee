// The program entry and the receptor loop.
#include "driver/driver.h"

#include "area/area.h"
#include "deck/deck.h"
#include "point/point.h"

namespace zeb {

namespace {

// The run parameters: one record for the whole run.
Deck D;
Paging P;
Receptor R;

constexpr float HALF = 0.5f;

void clear_accumulators(const Deck& D, Receptor& R) {
  for (int p = 1; p <= 2; ++p) {
    for (int s = 1; s <= 6; ++s) R.STABP(p, s) = R.STABA(p, s) = 0;
    R.CONA(p) = R.CONP(p) = 0;
    for (int k = 1; k <= D.N1636; ++k) R.ROSEA(k, p) = R.ROSEP(k, p) = 0;
  }
}

void arc_warning(const Deck& D, const Receptor& R) {
  WRITE(D.IPRNT,
        "('0',9X,'WARNING:  MORE THAN',I4,'ARCS ARE REQUIRED FOR ','CALCULATION OF AREA "
        "CONTRIBUTION.',/,20X,'AREA SOURCES BEYOND',1X,F5.1,'KM ARE NOT INCLUDED IN THIS "
        "CALCULATION.')",
        100, R.WARNKM);
}

}  // namespace

void DIRECT(const Deck& D, Receptor& R, float HALFW) {
  Region G;
  for (R.IDIR = 1; R.IDIR <= D.N1636; ++R.IDIR) {
    if (D.NAS >= 1) {
      if (R.IDIR == 1) REGION(D, R, G);
      if (G.IFLAG == 1 || SECTOR(D, R, G, HALFW)) {
        R.IARC1 = R.MINARC;
        CALQ(D, R);
        AREA(D, R);
      }
    }
    if (D.NPS > 0) POINT(D, R);
  }
}

void MAIN() {
  // A fresh run record, so that MAIN can also be run more than once in one
  // process (the whole-program tests do).
  D = Deck{};
  P = Paging{};
  R = Receptor{};
  WRITE(6, "(21X,'ZEB2              (DATED 89142)',/)");
  int32_t IERR = 0;
  CLINT(D, P, IERR);
  if (IERR != 0) {
    WRITE(D.IPRNT, "('0*** EXECUTION TERMINATED.')");
    STOP();
  }
  // What the models would otherwise compute again for every receptor.
  PREPA(D);
  PREPP(D);
  const float HALFW = D.DTH / 2.0f;

  A4 RFMT[16];
  rec::doing("reading the receptor format card");
  READ(D.IREAD, "(16A4)", RFMT);

  Rcpt C;
  Vec<int32_t, 36> IBUF;
  for (int32_t n = 1;; ++n) {
    clear_accumulators(D, R);
    rec::doing("reading a receptor record");
    if (!READ_END(D.IREAD, text_of(RFMT), C.XREC, C.YREC, IBUF(9), IBUF(10), C.KFLAG)) STOP();

    R.IWARN = 0;
    R.XR = static_cast<float>((static_cast<long double>(C.XREC) - D.XG) / D.RAT + HALF);
    R.YR = static_cast<float>((static_cast<long double>(C.YREC) - D.YG) / D.RAT + HALF);

    if (C.KFLAG < 1) {
      P.LINE = P.LINE + 1;
      if (P.LINE >= 44) {
        P.LINE = 0;
        HEADNG(D);
      }
    }

    DIRECT(D, R, HALFW);
    if (R.IWARN == 1) arc_warning(D, R);

    Vec<float, 2> CT, CC;
    for (int p = 1; p <= 2; ++p) {
      CT(p) = R.CONP(p) + R.CONA(p);
      CC(p) = static_cast<float>(static_cast<long double>(CT(p)) * D.CALB(p) + D.CALA(p));
    }

    if (C.KFLAG >= 1) HEADNG(D);
    RLINE(D, R, C, CT, CC, IBUF);
    if (C.KFLAG >= 1) {
      DETAIL(D, R, C, IBUF);
      WRITE(D.IPRNT, "(1X,119('*'))");
      P.LINE = 70;
    }
  }
}

}  // namespace zeb
