// The printed report and punch records of one computed receptor.
#include "report/report.h"

namespace zeb {

namespace {

void arc_warning(rec::Runtime& io, const Deck& D, const Receptor& R) {
  WRITE(io, D.IPRNT,
        "('0',9X,'WARNING:  MORE THAN',I4,'ARCS ARE REQUIRED FOR ','CALCULATION OF AREA "
        "CONTRIBUTION.',/,20X,'AREA SOURCES BEYOND',1X,F5.1,'KM ARE NOT INCLUDED IN THIS "
        "CALCULATION.')",
        100, R.WARNKM);
}

}  // namespace

// Table paging comes first and the arc-limit warning after it, where a
// one-receptor run prints them (the warning of a detail receptor falls
// before its own heading).
void Report::computed(const Deck& D, const Slot& S) {
  const Rcpt& C = S.C;
  const Receptor& R = S.R;
  if (C.KFLAG < 1) {
    P_.LINE = P_.LINE + 1;
    if (P_.LINE >= 44) {
      P_.LINE = 0;
      table_heading(io_, D);
    }
  }
  if (R.IWARN == 1) arc_warning(io_, D, R);

  Vec<float, 2> CT, CC;
  TOTALS(D, R, CT, CC);

  if (C.KFLAG >= 1) table_heading(io_, D);
  IBUF_(9) = S.OBS1;
  IBUF_(10) = S.OBS2;
  table_line_and_punch(io_, D, R, C, CT, CC, IBUF_);
  if (C.KFLAG >= 1) {
    detail_page(io_, D, R, C, IBUF_);
    WRITE(io_, D.IPRNT, "(1X,119('*'))");
    P_.LINE = 70;
  }
}

}  // namespace zeb
