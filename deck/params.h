// The run parameters: everything read from the input deck or derived from
// it.  The deck reader writes a Deck once; afterwards it is read-only.
// Paging is the line counter of the printed report (inventory and table).
//
// Each model keeps its own prepared tables (area/area.h, point/point.h);
// what the models add up for a receptor and their working values are in
// model/model.h.
#pragma once

#include <cstdint>

#include "deck/arrays.h"
#include "records/records.h"

namespace zeb {

struct Deck {
  // Fixed constants.
  static constexpr float RAD = 57.2958f;     // degrees per radian
  static constexpr float EPS = 1.0E-4f;      // margin of the occupied-grid bounds
  static constexpr float SQ2PI = 0.797885f;  // square root of 2/pi
  static constexpr float UGFAC = 1.0E6f;     // micrograms per gram
  static constexpr int32_t IMIN = 1;         // lowest column of the area-source region
  static constexpr int32_t JMIN = 1;         // lowest row of the area-source region
  // Arc-index step by distance class (radius below 2500 m, 5000, 7500, more).
  static constexpr int32_t ISTEP_[4] = {1, 2, 4, 4};
  static constexpr int32_t ISTEP(int m) { return ISTEP_[m - 1]; }
  // IOFF(sample n, column c): grid-index offsets of the four samples taken
  // around a ray point, one column per case of where the point lies.
  static constexpr int32_t IOFF_[5][4] = {
      {0, 0, 1, 1}, {0, 1, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 1, 1, 0}};
  static constexpr int32_t IOFF(int n, int c) { return IOFF_[c - 1][n - 1]; }

  // Control, units and titles.
  A4 TITLE[20];        // run title (card 1)
  Vec<A4, 2> POLNAM;   // names of the two pollutants (card 2)
  int32_t NRUN = 0;    // run number, in every page heading and punch record
  int32_t IREAD = 0;   // input unit of every card after the options card
  int32_t IPRNT = 0;   // printer unit
  int32_t IPNCH = 0;   // punch unit
  Vec<float, 2> CALA;  // calibration intercept (micrograms per cubic metre)
  Vec<float, 2> CALB;  // calibration slope
  Vec<A4, 2> LBL1;     // label of the area-source stability and rose records
  Vec<A4, 2> LBL2;     // label of the point-source stability and rose records

  // Technical options.
  int32_t N1636 = 0;    // number of direction sectors, 16 or 36
  int32_t NP50 = 0;     // initial dispersion option (stacks below 50 m)
  int32_t NPDH = 0;     // buoyancy-induced dispersion option
  int32_t NSTDW = 0;    // stack downwash option: 0 none, > 0 on the height, < 0 on the rise
  int32_t NGRAD = 0;    // gradual plume rise option
  float FAC = 0;        // effluent rise for area sources, 0 to 1
  float RCEPTZ = 0;     // height of every receptor above ground (m)
  int32_t NTEMP = 0;    // stack gas temperature unit: < 0 F, 0 C, > 0 K
  int32_t NDEF = 0;     // default option: > 0 replaces the listed values by defaults
  int32_t KLOW = 0;     // dispersion scheme of the area sources, 1..7
  int32_t KHIGH = 0;    // dispersion scheme of the point sources, 1..7
  Vec<int32_t, 6> ICA;  // area-source curve 1..7 of each stability class
  Vec<int32_t, 6> ICP;  // point-source curve 1..7 of each stability class

  // Grid, sectors and integration parameters.
  float XG = 0, YG = 0;    // south-west corner of the emission grid (user units)
  float RAT = 0;           // width of a basic grid square (user units)
  float CV = 0;            // metres per user unit
  float DELR = 0;          // radial increment between integration arcs (m)
  float DRG = 0;           // derived: DELR in grid units, DELR / (RAT CV)
  float DINT = 0;          // number of subsectors per sector, 2 to 20
  int32_t NSUB = 0;        // derived: rays (subsector boundaries) per sector, INT(DINT + 1)
  float DTH = 0;           // derived: width of a sector (degrees), 22.5 or 10
  float THETA = 0;         // derived: subsector width DTH / DINT (degrees), printed by the echo
  float TANHS = 0;         // derived: tangent of half a sector width
  float ANG0 = 0;          // derived: 90 - DTH/2 (degrees), the first ray of sector 1 from +x
  Vec<float, MAXSEC> ANG;  // derived: centre direction of each sector (degrees, 0 north, clockwise)
  Vec<float, MAXSEC> SINA;  // derived: sine of ANG
  Vec<float, MAXSEC> COSA;  // derived: cosine of ANG
  Mat<float, MAXSEC, MAXSUB>
      SUBANG;  // derived: (sector, ray) ray direction (radians, counter-clockwise from +x)
  int32_t IMAX = 1, JMAX = 1;  // derived: last column and row that hold an area source
  // Derived: bounds of the occupied grid (grid units): 0.5 - EPS on both
  // axes, IMAX + 0.5 + EPS and JMAX + 0.5 + EPS.
  float GXMIN = 0, GXMAX = 0, GYMAX = 0;

  // Meteorology.
  float TOA = 0;       // ambient air temperature (K; the deck gives degrees C)
  Vec<float, 6> U;     // central wind speed of each wind-speed class (m/s)
  Vec<float, 6> UE;    // wind-profile exponent of each stability class
  Vec<float, 6> HL;    // mixing height of each stability class (m)
  Vec<float, 6> HL8;   // derived: 0.8 HL (m), where a plume counts as mixed
  Vec<float, 6> SZA;   // initial sigma-z of the area sources (m)
  Vec<float, 6> XVA;   // derived: virtual distance (m) giving SZA on the area curve, 0 for none
  Vec<float, 6> HFAC;  // derived: area-source rise factor FAC + (1 - FAC) 5/U per wind-speed class
  float YD = 0, YN = 0;            // emission weights of classes 1 to 4 (day) and 5, 6 (night)
  Cube<float, 6, 6, MAXSEC> FREQ;  // joint frequency (stability, wind speed, sector)
  Vec<float, 6> UMEAN;             // derived: mean wind speed of each stability class (m/s)

  // Decay.
  Vec<float, 2> GB;   // decay half-life of each pollutant (hours)
  Vec<float, 2> TAU;  // derived: e-folding time GB 3600 / 0.693 (s); 0 adds nothing

  // Area sources (emission grid).
  Cube<float, MAXGRD, MAXGRD, 2> QA;  // half the flux density (g/s/m2), (column, row, pollutant)
  Mat<float, MAXGRD, MAXGRD> HA;      // emission height (m; 1.0 without source), (column, row)
  int32_t NAS = 0;                    // area sources placed on the grid

  // Point sources.
  int32_t NPS = 0;  // point sources, at most 200
  // Per stack: position (grid units), height (m), diameter (m), exit speed
  // (m/s), gas temperature (K), derived squared Froude number VS**2 TOA /
  // (g DS (TS - TOA)), derived buoyancy flux (m**4/s**3), rise coefficient.
  Vec<float, MAXPS> PX, PY, HS, DS, VS, TS, FRS, BFX, PRC;
  Mat<float, MAXPS, 2> QPG;  // derived: rate (g/s) SQ2PI N1636 / 2 pi, (stack, pollutant)
  Mat<float, MAXPS, 2> QPM;  // derived: rate (g/s) N1636 / 2 pi, (stack, pollutant)
};

// Fixed text tables.
extern const A4 DIRLBL[16][2];  // compass labels of the 16 sectors
extern const A4 SECLBL[36][2];  // "000-010 " ... "350-360 "
extern const A4 SCHNAM[7][8];   // names of the dispersion schemes
extern const A4 TUNIT[3];       // " F) ", " C) ", " K) "

struct Paging {
  int32_t LINE = 70;  // lines printed on the current report page
};

// Some class pair of stability class L has a frequency in sector K.
inline bool any_frequency(const Deck& D, int32_t L, int32_t K) {
  for (int32_t M = 1; M <= 6; ++M)
    if (D.FREQ(L, M, K) > 0) return true;
  return false;
}

}  // namespace zeb
