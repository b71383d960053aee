// The deck reader: reads, checks and echoes the input deck from the title card
// to the end of the source inventory and fills the deck-derived run
// parameters.
//
// CLINT is the whole job.  The pieces below it are the steps of its order of
// work, each with its own small routine, offered so that they can be tested
// one by one.
#pragma once

#include <cstdint>
#include <string_view>

#include "deck/params.h"

namespace zeb {

// IERR is 0 for a valid deck, 1 when a check failed (its messages printed).
void CLINT(rec::Runtime& io, Deck& D, Paging& P, int32_t& IERR);

// The technical options and per-class parameters that the default option
// replaces, under the names of the run parameters they replace.
struct Defaults {
  Vec<float, 2> CALA, CALB;  // calibration intercept and slope of each pollutant
  int32_t NP50 = 0, NPDH = 0, NSTDW = 0, NGRAD = 0;
  int32_t KLOW = 0;     // dispersion scheme of the area sources
  Vec<int32_t, 6> ICA;  // area-source curve of each stability class
  int32_t KHIGH = 0;    // dispersion scheme of the point sources
  Vec<int32_t, 6> ICP;  // point-source curve of each stability class
  Vec<float, 6> SZA;    // initial sigma-z of the area sources (m)
  Vec<float, 2> GB;     // decay half-life of each pollutant (hours)
  Vec<float, 6> UE;     // wind-profile exponent of each stability class
};
// The defaults, the pollutant NSO2 names (card 2) decaying as sulphur
// dioxide; they depend on nothing else.
Defaults DFAULT(int32_t NSO2);
// The defaults put in place of the deck's values of the same names;
// everything else stays as the deck gave it.
void use_defaults(Deck& D, const Defaults& F);

// ---------------------------------------------------------------------------
// Steps of CLINT.

// Values of the control cards that the deck reader keeps to itself.
struct CardVals {
  int32_t NSO2 = 0;    // pollutant that decays as sulphur dioxide (card 2)
  int32_t NPRINT = 0;  // print control (card 3)
  float TXX = 0;       // width of a basic grid square, m (card 7)
  float GRDEXT = 0;    // grid extent 50 x TXX, m
};

// Cards 1 to 6 and checks 1 to 5; IERR set to 1 by any failed check.
void read_control_cards(rec::Runtime& io, Deck& D, CardVals& C, int32_t& IERR);
// The first grid card (card 7) and check 6; false when the check failed.
bool read_grid_card(rec::Runtime& io, Deck& D, CardVals& C);
// The second grid card (card 8) and check 7; false when the check failed.
bool read_class_card(rec::Runtime& io, Deck& D);
// The profile-exponent, wind-speed and mixing-height records (9 to 11).
void read_meteorology(rec::Runtime& io, Deck& D);

// Check 6: TXX is not zero and |1 - RAT*CV/TXX| is at most 0.01.
bool grid_scale_agrees(float RAT, float CV, float TXX);

// The empty emission grid: every QA to 0, every HA to 1.0.
void clear_emission_grid(Deck& D);
// Sector directions: DTH, TANHS, ANG.
void sector_directions(Deck& D);
// Frequency format card and records, summed into UMEAN and SUMF.
void read_frequencies(rec::Runtime& io, Deck& D, Vec<float, 6>& SUMF);
// UMEAN divided by the class sums (0 for a class without frequencies).
void mean_wind_speeds(Deck& D, const Vec<float, 6>& SUMF);
// Subsector geometry: NSUB, THETA, ANG0, SINA, COSA, SUBANG.
void subsector_geometry(Deck& D);
// The derived values in their order: TOA in kelvin, DRG, the subsector
// geometry, TAU, then HFAC, HL8 and XVA in one loop.
void derive_values(Deck& D);

// The input echo report (NPRINT 0 or positive).
void echo_report(rec::Runtime& io, const Deck& D, int32_t NPRINT);

// The source inventory, from its format card to the counts line.
void read_inventory(rec::Runtime& io, Deck& D, Paging& P, const CardVals& C);

// Gas temperature in kelvin from the unit chosen by NTEMP.
float gas_kelvin(float T, int32_t NTEMP);

// The block of basic squares covered by an area source with south-west
// corner (X, Y) and width W metres, before the grid limits are applied.
struct Block {
  int32_t I1 = 0, I2 = 0, J1 = 0, J2 = 0;
};
Block area_block(const Deck& D, float TXX, float X, float Y, float W);
// The block lies on the 50 x 50 grid.
bool on_grid(const Block& B);

// One source record of the inventory, its ten values in deck order.
struct SourceRecord {
  float X = 0, Y = 0;    // map coordinates (user units)
  float W = 0;           // width of the square (m); 0 or less marks a stack
  float Q1 = 0, Q2 = 0;  // emission rates (g/s)
  float HSTK = 0;        // stack height (m)
  float DIAM = 0;        // stack diameter (m)
  float V = 0;           // exit speed (m/s)
  float T = 0;           // gas temperature, unit chosen by NTEMP
  float PRCO = 0;        // optional plume rise coefficient (m**2/s)
};
// Places an area source (X, Y, W, Q1, Q2 and HSTK of the record): fills
// its squares, widens IMAX/JMAX, counts it.  False (and nothing changed)
// when its block is off the grid.
bool place_area_source(Deck& D, float TXX, const SourceRecord& S);
// The factors of a stack's emission terms, from the number of sectors.
struct EmissionFactors {
  float C1 = 0;  // N1636 / 2pi
  float C2 = 0;  // C1 SQ2PI
};
EmissionFactors emission_factors(const Deck& D);
// Stores one more point source with its derived terms.  False (nothing
// stored) when the arrays are full.
bool store_point_source(Deck& D, const EmissionFactors& F, const SourceRecord& S);

// The page heading of the echo report and the inventory table.
inline constexpr std::string_view ECHO_PAGE_HEADING =
    "('1',35X,'LONG-TERM ZEB CONCENTRATION RUN - VERSION 2.0',/1X,53X,'RUN ',I5,//,1X,20A4,/)";

// Curve labels of the echo's curve table, by curve class 1..7.
extern const A4 CURVE_LABELS[7];

}  // namespace zeb
