// Run control and reports: the program entry, the receptor loop, the
// concentration table, the detail pages and every punch record.
#pragma once

#include <cstdint>

#include "deck/params.h"

namespace zeb {

// The whole run: banner, deck, receptors to the end of input.  Never returns.
[[noreturn]] void MAIN();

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

}  // namespace zeb
