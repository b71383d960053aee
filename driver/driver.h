// zeb2's own front: the program entry, the concentration table, the detail
// pages and every punch record; and the direction loop of one receptor.
#pragma once

#include <cstdint>
#include <string_view>

#include "deck/params.h"
#include "engine/engine.h"
#include "records/records.h"

namespace zeb {

// The whole run of zeb2 on a runtime: banner, deck, receptors to the end of
// input, the program end.  Never returns (see rec::Policy).
[[noreturn]] void MAIN(rec::Runtime& io);

// How the area-source region lies as seen from one receptor (driver working
// state, valid for one receptor).
struct Region {
  int32_t IFLAG = 0;  // 1 inside the region, 2 outside
  Vec<float, 4> CX, CY;
  float RMAX = 0, RMIN = 0;
  float AMAX = 0, AMIN = 0, ASPAN = 0;
};

// Region geometry, once per receptor (NAS >= 1): sets G, R.MAXARC, R.RNEAR,
// R.ANGC, and R.MINARC = 1 for a receptor inside the region.
void REGION(const Deck& D, Receptor& R, Region& G);

// Sector test and first arc of sector R.IDIR for a receptor outside the
// region: true when the sector can carry area emissions to the receptor, in
// which case R.MINARC is set.
bool SECTOR(const Deck& D, Receptor& R, const Region& G, float HALFW);

// The direction loop of one receptor: every sector, area then point model.
void DIRECT(const Deck& D, Receptor& R, float HALFW);

// Reports of one receptor (IBUF(9), IBUF(10) hold the observed values).
void table_heading(rec::Runtime& io, const Deck& D);
void table_line_and_punch(rec::Runtime& io, const Deck& D, const Receptor& R, const Rcpt& C,
           const Vec<float, 2>& CT, const Vec<float, 2>& CC, Vec<int32_t, 36>& IBUF);
void detail_page(rec::Runtime& io, const Deck& D, const Receptor& R, const Rcpt& C,
            Vec<int32_t, 36>& IBUF);

// The printed report and the punch records of each receptor, in the order of
// a one-receptor run: table paging, the arc-limit warning, the table line and
// receptor record, the detail page and its records.
class Report final : public Reporter {
 public:
  Report(rec::Runtime& io, Paging& P) : io_(io), P_(P) {}
  void computed(const Deck& D, const Slot& S) override;

 private:
  rec::Runtime& io_;  // the units of the run
  Paging& P_;
  Vec<int32_t, 36> IBUF_;
};

}  // namespace zeb
