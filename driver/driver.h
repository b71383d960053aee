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

// The direction loop of one receptor: every sector, area then point model.
void DIRECT(const Deck& D, const Tables& T, Receptor& R);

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
