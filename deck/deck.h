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

// Replaces the technical options and per-class parameters by the defaults.
void DFAULT(int32_t NSO2, Vec<float, 2>& CALA, Vec<float, 2>& CALB, int32_t& NP50, int32_t& NPDH,
            int32_t& NSTDW, int32_t& NGRAD, int32_t& KLOW, Vec<int32_t, 6>& ICA, int32_t& KHIGH,
            Vec<int32_t, 6>& ICP, Vec<float, 6>& SZA, Vec<float, 2>& GB, Vec<float, 6>& UE);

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
// Places an area source: fills its squares, widens IMAX/JMAX, counts it.
// False (and nothing changed) when its block is off the grid.
bool place_area_source(Deck& D, float TXX, float X, float Y, float W, float Q1, float Q2,
                       float HSTK);
// Stores one more point source with its derived terms (C1 = N1636/2pi,
// C2 = C1*SQ2PI).  False (nothing stored) when the arrays are full.
bool store_point_source(Deck& D, float C1, float C2, float X, float Y, float Q1, float Q2,
                        float HSTK, float DIAM, float V, float T, float PRCO);

// The page heading of the echo report and the inventory table.
inline constexpr std::string_view ECHO_PAGE_HEADING =
    "('1',35X,'LONG-TERM ZEB CONCENTRATION RUN - VERSION 2.0',/1X,53X,'RUN ',I5,//,1X,20A4,/)";

// Curve labels of the echo's curve table, by curve class 1..7.
extern const A4 CURVE_LABELS[7];

}  // namespace zeb
