// The control cards ahead of the joint frequency function and their checks.
#include <cmath>

#include "deck/deck.h"

namespace zeb {

namespace {

// Both ends are valid, and the same range serves the single scheme number and the six per-class
// ones.
bool in_range(int32_t v) { return v >= 1 && v <= 7; }

// Check 4 (KLOW, ICA) or check 5 (KHIGH, ICP): every bad value is reported.
void check_scheme(rec::Runtime& io, const Deck& D, int32_t K, const Vec<int32_t, 6>& IC,
                  std::string_view kmsg, std::string_view cmsg, int32_t& IERR) {
  // A bad K does not end the check, so the six entries of IC are still examined and reported.
  if (!in_range(K)) {
    WRITE(io, D.IPRNT, kmsg, K);
    IERR = 1;
  }
  for (int32_t I = 1; I <= 6; ++I) {
    if (!in_range(IC(I))) {
      WRITE(io, D.IPRNT, cmsg, I, IC(I));
      IERR = 1;
    }
  }
}

}  // namespace

// IERR is only ever raised to 1 here, never cleared, so the caller must zero it first, as CLINT
// does. A failed check does not stop the reading: the later cards are still read and checked, and
// CLINT gives up only afterwards.
void read_control_cards(rec::Runtime& io, Deck& D, CardVals& C, int32_t& IERR) {
  io.doing("reading the title card (card 1)");
  READ(io, 5, "(20A4)", D.TITLE);
  io.doing("reading the pollutant card (card 2: NSO2 in column 1, names in columns 5-12)");
  READ(io, 5, "(I1,3X,2A4)", C.NSO2, D.POLNAM(1), D.POLNAM(2));
  io.doing("checking the pollutant card (card 2)");
  if (C.NSO2 < 0 || C.NSO2 > 2) {
    // Goes to unit 6 because IPRNT is not known until the options card has been read.
    WRITE(io, 6, "('0*** VALID VALUES FOR NSO2 ARE 0, 1, OR 2.',/,' *** USER INPUT NSO2 = ',I4)",
          C.NSO2);
    IERR = 1;
  }

  io.doing("reading the options card (card 3)");
  // Sets IREAD and IPRNT, the units that the later reads and messages use, so this card must come
  // before them.
  READ(io, 5, "(4A4,5I5,4F9.0)", D.LBL1(1), D.LBL1(2), D.LBL2(1), D.LBL2(2), D.NRUN, C.NPRINT,
       D.IREAD, D.IPRNT, D.IPNCH, D.CALA(1), D.CALA(2), D.CALB(1), D.CALB(2));

  io.doing(
      "reading the options record (record 4: N1636 NP50 NPDH NSTDW NGRAD FAC RCEPTZ NTEMP NDEF)");
  // NDEF, the last value here, decides whether the two scheme records below are checked.
  READ_FREE(io, D.IREAD, D.N1636, D.NP50, D.NPDH, D.NSTDW, D.NGRAD, D.FAC, D.RCEPTZ, D.NTEMP,
            D.NDEF);
  io.doing("checking the options record (record 4)");
  if (D.N1636 != 16 && D.N1636 != 36) {
    WRITE(io, D.IPRNT,
          "('0*** VALID VALUES FOR N1636 ARE 16 OR 36.',/' *** USER INPUT N1636 =',I4)", D.N1636);
    IERR = 1;
  }
  if (D.FAC < 0 || D.FAC > 1) {
    WRITE(io, D.IPRNT,
          "('0*** VALID VALUES FOR FAC RANGE FROM 0 TO 1.',/' *** USER INPUT FAC =',F6.2)", D.FAC);
    IERR = 1;
  }

  io.doing("reading the area-scheme record (record 5: KLOW, ICA(1) to ICA(6))");
  // Seven integers in one statement: KLOW, then the whole of ICA.
  READ_FREE(io, D.IREAD, D.KLOW, D.ICA.v);
  io.doing("checking the area-scheme record (record 5)");
  // With NDEF above 0 the schemes go unchecked, and CLINT later calls use_defaults. The record is
  // read all the same, so it must be present in the deck.
  if (D.NDEF <= 0)
    check_scheme(
        io, D, D.KLOW, D.ICA,
        "('0*** VALID VALUES FOR KLOW RANGE FROM 1 TO 7.',/' *** USER INPUT KLOW =',I4)",
        "('0*** VALID VALUES FOR ICA RANGE FROM 1 TO 7.',/' *** USER INPUT ICA(',I1,') =',I4)",
        IERR);

  io.doing("reading the point-scheme record (record 6: KHIGH, ICP(1) to ICP(6))");
  READ_FREE(io, D.IREAD, D.KHIGH, D.ICP.v);
  io.doing("checking the point-scheme record (record 6)");
  // The same exemption as for the area schemes.
  if (D.NDEF <= 0)
    check_scheme(
        io, D, D.KHIGH, D.ICP,
        "('0*** VALID VALUES FOR KHIGH RANGE FROM 1 TO 7.',/' *** USER INPUT KHIGH =',I4)",
        "('0*** VALID VALUES FOR ICP RANGE FROM 1 TO 7.',/' *** USER INPUT ICP(',I1,') =',I4)",
        IERR);
}

bool grid_scale_agrees(float RAT, float CV, float TXX) {
  // Rejects a zero TXX before it becomes the divisor below.
  if (TXX == 0) return false;
  // The tolerance is relative, about one percent: RAT = 2, CV = 0.5 and TXX = 1 give 0 and pass,
  // while CV = 0.51 gives 0.02 and fails.
  return std::fabs(1.0L - static_cast<long double>(RAT) * CV / TXX) <= 0.01f;
}

// On false the message is already written; CLINT sets IERR and stops, since this function does not
// touch it.
bool read_grid_card(rec::Runtime& io, Deck& D, CardVals& C) {
  io.doing("reading the first grid card (card 7: DELR RAT CV XG YG TOA TXX, 6 columns each)");
  // The template allows twelve fields, of which seven are used.
  READ(io, D.IREAD, "(12F6.0)", D.DELR, D.RAT, D.CV, D.XG, D.YG, D.TOA, C.TXX);
  io.doing("checking the first grid card (card 7)");
  if (!grid_scale_agrees(D.RAT, D.CV, C.TXX)) {
    WRITE(
        io, D.IPRNT,
        "('0*** THE PRODUCT OF RAT AND CV MUST EQUAL TXX.',/' *** THE VALUES PROVIDED BY THE USER DO NOT CONFORM TO ','THIS RELATIONSHIP.')");
    return false;
  }
  // Fifty cells of TXX, in step with MAXGRD: TXX = 2 gives 100. It is set only when the card
  // passes the check.
  C.GRDEXT = 50.0L * C.TXX;
  return true;
}

bool read_class_card(rec::Runtime& io, Deck& D) {
  io.doing(
      "reading the second grid card (card 8: DINT YD YN SZA(1) to SZA(6) GB(1) GB(2), 6 columns each)");
  // Eleven values: DINT, YD, YN, six of SZA and two of GB.
  READ(io, D.IREAD, "(12F6.0)", D.DINT, D.YD, D.YN, D.SZA.v, D.GB.v);
  io.doing("checking the second grid card (card 8)");
  // The limits 2 and 20 are themselves accepted.
  if (D.DINT < 2 || D.DINT > 20) {
    WRITE(io, D.IPRNT,
          "('0*** VALID VALUES FOR DINT RANGE FROM 2 TO 20.',/' *** USER INPUT DINT = ',F5.1)",
          D.DINT);
    return false;
  }
  return true;
}

// Three records of six values each, taken in deck order. Nothing is checked here, so there is no
// result to test.
void read_meteorology(rec::Runtime& io, Deck& D) {
  io.doing("reading the profile-exponent record (record 9: UE(1) to UE(6))");
  READ_FREE(io, D.IREAD, D.UE.v);
  io.doing("reading the wind-speed record (record 10: U(1) to U(6))");
  READ_FREE(io, D.IREAD, D.U.v);
  io.doing("reading the mixing-height record (record 11: HL(1) to HL(6))");
  READ_FREE(io, D.IREAD, D.HL.v);
}

}  // namespace zeb
