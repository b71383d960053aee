// The program entry and the receptor loop.
#include "driver/driver.h"

#include <algorithm>
#include <string_view>

#include "area/area.h"
#include "deck/deck.h"
#include "driver/crew.h"
#include "point/point.h"

namespace zeb {

namespace {

// The run parameters: one record for the whole run (the receptors being
// computed are in the batch slots).
Deck D;
Paging P;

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

namespace {

// Receptors read ahead and computed together.
constexpr int NBATCH = 512;
Slot SLOTS[NBATCH];

// Prints and punches one computed receptor, in the order of a one-receptor
// run: paging, the arc-limit warning, the table line, the detail page.
void REPORT(const Deck& D, Paging& P, Slot& S, Vec<int32_t, 36>& IBUF) {
  const Rcpt& C = S.C;
  const Receptor& R = S.R;
  if (C.KFLAG < 1) {
    P.LINE = P.LINE + 1;
    if (P.LINE >= 44) {
      P.LINE = 0;
      HEADNG(D);
    }
  }
  if (R.IWARN == 1) arc_warning(D, R);

  Vec<float, 2> CT, CC;
  for (int p = 1; p <= 2; ++p) {
    CT(p) = R.CONP(p) + R.CONA(p);
    CC(p) = static_cast<float>(static_cast<long double>(CT(p)) * D.CALB(p) + D.CALA(p));
  }

  if (C.KFLAG >= 1) HEADNG(D);
  IBUF(9) = S.OBS1;
  IBUF(10) = S.OBS2;
  RLINE(D, R, C, CT, CC, IBUF);
  if (C.KFLAG >= 1) {
    DETAIL(D, R, C, IBUF);
    WRITE(D.IPRNT, "(1X,119('*'))");
    P.LINE = 70;
  }
}

// The receptor loop: receptor records are read in batches, computed on every
// usable CPU, and reported in their order.  Returns at the end of the input;
// a record that cannot be read ends the run once every receptor before it
// has been written.
void RECEPTORS(const Deck& D, Paging& P, std::string_view RFMT) {
  const float HALFW = D.DTH / 2.0f;
  Crew crew(usable_cpus());
  const int batch = crew.threads() == 1 ? 1 : std::min(NBATCH, 8 * crew.threads());
  Vec<int32_t, 36> IBUF;
  for (;;) {
    int n = 0;
    bool end = false;
    bool failed = false;
    rec::Failure failure;
    {
      rec::Hold hold;
      rec::doing("reading a receptor record");
      for (; n < batch; ++n) {
        Slot& S = SLOTS[n];
        try {
          if (!READ_END(D.IREAD, RFMT, S.C.XREC, S.C.YREC, S.OBS1, S.OBS2, S.C.KFLAG)) {
            end = true;
            break;
          }
        } catch (rec::Failure& f) {
          failure = std::move(f);
          failed = true;
          break;
        }
      }
    }
    crew.compute(D, HALFW, SLOTS, n);
    for (int i = 0; i < n; ++i) REPORT(D, P, SLOTS[i], IBUF);
    if (failed) rec::die_with(failure);
    if (end) return;
  }
}

}  // namespace

void MAIN() {
  // A fresh run record, so that MAIN can also be run more than once in one
  // process (the whole-program tests do).
  D = Deck{};
  P = Paging{};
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

  A4 RFMT[16];
  rec::doing("reading the receptor format card");
  READ(D.IREAD, "(16A4)", RFMT);
  RECEPTORS(D, P, text_of(RFMT));
  STOP();
}

}  // namespace zeb
