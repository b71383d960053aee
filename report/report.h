// zeb2's printed report and punch records: the concentration table, the
// detail pages and every punch record of the computed receptors, as a
// Reporter of the run.  The zeb2 front writes them to its units; an
// embedding front (the Python package's core) keeps them in memory.
#pragma once

#include <cstdint>

#include "deck/params.h"
#include "engine/engine.h"
#include "records/records.h"

namespace zeb {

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
