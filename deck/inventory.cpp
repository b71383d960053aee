// The source inventory: its format card, the source records up to the end
// record, the printed inventory table and the source counts.
#include <cstdio>
#include <string>

#include "deck/deck.h"

namespace zeb {

namespace {

// Four heading records of an inventory page.
void table_heading(rec::Runtime& io, const Deck& D) {
  const int32_t IPRNT = D.IPRNT;
  WRITE(io, IPRNT, ECHO_PAGE_HEADING, D.NRUN, D.TITLE);
  WRITE(
      io, IPRNT,
      "(1X,42X,'AREA AND POINT SOURCE INVENTORY',//,1X,84X,'STACK     STACK      OPTIONAL',/,1X,27X,'WIDTH OF     ----EMISSION RATE----    SOURCE    ','STACK    EXIT       GAS      PLUME RISE')");
  WRITE(
      io, IPRNT,
      "(1X,'  X MAP        Y MAP      GRID SQUARE',5X,A4,9X,A4,6X,'HEIGHT    DIAM     SPEED     TEMP     COEFFICIENT')",
      D.POLNAM(1), D.POLNAM(2));
  // Picks the unit by the same sign test as gas_kelvin. The table prints the temperature as read,
  // so the heading must name the deck's unit and not kelvin.
  const A4& UNIT = D.NTEMP < 0 ? TUNIT[0] : D.NTEMP == 0 ? TUNIT[1] : TUNIT[2];
  WRITE(
      io, IPRNT,
      "(1X,'COORDINATE   COORDINATE       (M)        (G/SEC)','      (G/SEC)      (M)      (M)    (M/SEC)   (DEG',A4,'   (M**2/SEC)',/)",
      UNIT);
}

// One line of the inventory table, 44 lines a page.
void table_line(rec::Runtime& io, const Deck& D, Paging& P, const SourceRecord& S) {
  // LINE starts at 70, so the first source line brings out a heading. After 44 lines the test
  // holds again and a new page begins.
  if (P.LINE >= 44) {
    P.LINE = 0;
    table_heading(io, D);
  }
  P.LINE = P.LINE + 1;
  WRITE(io, D.IPRNT,
        "(1X,1X,F7.2,6X,F7.2,7X,F6.0,6X,F8.2,5X,F8.2,4X,F6.2,4X,F5.2,4X,F5.2,5X,F5.1,7X,F6.2)", S.X,
        S.Y, S.W, S.Q1, S.Q2, S.HSTK, S.DIAM, S.V, S.T, S.PRCO);
}

void rejection_note(rec::Runtime& io, const Deck& D, const CardVals& C, const SourceRecord& S) {
  WRITE(
      io, D.IPRNT,
      "('0',7X,'NOTE:  AREA SOURCE WITH X COORD ',F10.2,' AND Y COORD ',F10.2,', VIOLATES',/,15X,'AREA SOURCE ARRAY LIMITS.  AREA SOURCES MUST LIE ENTIRELY ','WITHIN A ',F11.2,' BY ',F11.2,/,15X,'METER SQUARE WITH SOUTHWEST CORNER AT THE USER-DEFINED ','ORIGIN (XG,YG).  THIS',/,15X,'SOURCE  WILL NOT BE INCLUDED IN THIS CALCULATION.',/)",
      S.X, S.Y, C.GRDEXT, C.GRDEXT);
}

}  // namespace

// Reads until the end record, sending each source to the grid or to the stack arrays. It needs
// TXX, GRDEXT and NPRINT in C, and TOA in kelvin for the buoyancy terms of the stacks.
void read_inventory(rec::Runtime& io, Deck& D, Paging& P, const CardVals& C) {
  constexpr float MINHS = 1.0f;
  A4 SFMT[16];
  io.doing("reading the source format card (columns 1-64)");
  // The 16 pieces of 4 characters hold the format that reads every source record below.
  READ(io, D.IREAD, "(16A4)", SFMT);
  const EmissionFactors F = emission_factors(D);

  char what[120];
  for (int32_t NREC = 1;; ++NREC) {
    std::snprintf(what, sizeof what, "reading source record %d with the source format card", NREC);
    io.doing(what);
    // A new record on each pass, so no value is carried over from the source before.
    SourceRecord S;
    READ(io, D.IREAD, text_of(SFMT), S.X, S.Y, S.W, S.Q1, S.Q2, S.HSTK, S.DIAM, S.V, S.T, S.PRCO);
    // Cleared before printing, so the table shows the coefficient the run uses.
    if (D.NDEF > 0) S.PRCO = 0;
    // The end record: no emissions.
    if (static_cast<long double>(S.Q1) + S.Q2 <= 0) break;
    std::snprintf(what, sizeof what, "printing and storing source record %d", NREC);
    io.doing(what);
    // Comes before the height is raised, so the table keeps the deck's value: a height of 0 prints
    // as 0.00 but is stored as 1.0.
    if (C.NPRINT == 0) table_line(io, D, P, S);
    if (S.HSTK < 1) S.HSTK = MINHS;
    // An area source off the grid gets a note and the reading goes on, while a stack beyond the
    // array limit goes to io.fail.
    if (S.W > 0) {
      if (!place_area_source(D, C.TXX, S)) rejection_note(io, D, C, S);
    } else if (!store_point_source(D, F, S)) {
      io.fail("source record " + std::to_string(NREC) + " is the " + std::to_string(MAXPS + 1) +
              "st point source; a deck may hold at most " + std::to_string(MAXPS) +
              " point sources");
    }
  }

  io.doing("printing the source counts");
  // Back to the starting value, past the 44-line limit, so the next line counted against it calls
  // for a new heading.
  P.LINE = 70;
  // The bounds wait for the end of the loop because each placed area source can widen IMAX and
  // JMAX. With IMAX 12 the columns run from 0.4999 to 12.5001.
  D.GXMIN = static_cast<long double>(0.5f) - Deck::EPS;
  D.GXMAX = static_cast<long double>(D.IMAX) + 0.5f + Deck::EPS;
  D.GYMAX = static_cast<long double>(D.JMAX) + 0.5f + Deck::EPS;
  WRITE(io, D.IPRNT, "('0',I10,' AREA SOURCES.',I10,' POINT SOURCES.')", D.NAS, D.NPS);
}

}  // namespace zeb
