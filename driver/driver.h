// Run control and reports: the program entry, the receptor loop, the
// concentration table, the detail pages and every punch record.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "deck/params.h"

namespace zeb {

// The whole run: banner, deck, receptors to the end of input.  Never returns.
[[noreturn]] void MAIN();

// The direction loop of one receptor: every sector, area then point model.
void DIRECT(const Deck& D, const Tables& T, Receptor& R);

// One receptor as read: position, observed values and detail flag.
struct Rcpt {
  float XREC = 0, YREC = 0;
  int32_t KFLAG = 0;
};

// Reports of one receptor (IBUF(9), IBUF(10) hold the observed values).
void HEADNG(const Deck& D);
void RLINE(const Deck& D, const Receptor& R, const Rcpt& C, const Vec<float, 2>& CT,
           const Vec<float, 2>& CC, Vec<int32_t, 36>& IBUF);
void DETAIL(const Deck& D, const Receptor& R, const Rcpt& C, Vec<int32_t, 36>& IBUF);

// ---------------------------------------------------------------------------
// The engine shared by the fronts: the deck, the receptor loop and what is
// done with each receptor once it has been computed.

// One receptor of the loop: the record as read and the receptor computed.
struct Slot {
  Rcpt C;
  int32_t OBS1 = 0, OBS2 = 0;  // observed values, IBUF(9) and IBUF(10)
  Receptor R;
};

// Totals and calibrated values of a computed receptor, per pollutant:
// CT = CONP + CONA, CC = CT*CALB + CALA.
void TOTALS(const Deck& D, const Receptor& R, Vec<float, 2>& CT, Vec<float, 2>& CC);

// What is done with each computed receptor.  The receptor loop calls
// `computed` once per receptor, in the order of the receptor records, on the
// thread that runs the loop.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void computed(const Deck& D, const Slot& S) = 0;
};

// The printed report and the punch records of each receptor, in the order of
// a one-receptor run: table paging, the arc-limit warning, the table line and
// receptor record, the detail page and its records.
class Report final : public Reporter {
 public:
  explicit Report(Paging& P) : P_(P) {}
  void computed(const Deck& D, const Slot& S) override;

 private:
  Paging& P_;
  Vec<int32_t, 36> IBUF_;
};

// Fills the reuse tables of the models from the deck just read: what they
// would otherwise compute again for every receptor.
void PREPARE(const Deck& D, Tables& T);

// Reads, checks and echoes the deck (CLINT).  False when a check failed: its
// messages are on the printer unit.
bool DECKRD(Deck& D, Paging& P);

// Reads the receptor format card from IREAD.
void RFMTRD(const Deck& D, A4 (&RFMT)[16]);

// The receptor loop: receptor records laid out by RFMT are read in batches,
// computed on every usable CPU and handed to `out` in their order.  Returns
// at the end of the input, or, when a record cannot be read, with its
// run-time error held back once every receptor before it has been handed
// over; the caller ends the run with it.
std::optional<rec::Failure> RECEPTORS(const Deck& D, const Tables& T, std::string_view RFMT,
                                      Reporter& out);
// The same with the tables prepared first (PREPARE).
std::optional<rec::Failure> RECEPTORS(const Deck& D, std::string_view RFMT, Reporter& out);

}  // namespace zeb
