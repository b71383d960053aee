// The run parameters: the one shared state of a run.
//
// Deck     everything read from the input deck or derived from it.  The deck
//          reader writes it once; afterwards it is read-only.
// Paging   the line counter of the printed report (inventory and table).
// Receptor the receptor position, the hand-over values between the driver and
//          the area model, and the accumulators the models add into.  One
//          Receptor per receptor being computed; the model routines touch no
//          other mutable state.
//
// Arrays are 1-based through operator(), laid out with the first index
// varying fastest.  Every entry without a fixed value starts at zero.
#pragma once

#include <atomic>
#include <cstdint>

#include "dispersion/fastpath.h"
#include "records/records.h"

namespace zeb {

// INT of a real value: truncation toward zero, as the x87 conversion does it
// (a value outside the int32_t range, or NaN, gives INT32_MIN), so that no
// deck can make a conversion undefined.
//
// On x87 a plain conversion switches the control word to truncation and back
// around its store, which stalls the pipeline (and more in some processes
// than in others).  So there the value is stored rounded in the current mode,
// which leaves the control word alone and is within 1 of v, and the result
// is stepped toward zero when it lies beyond v: the same integer, exactly.
inline int32_t INT(long double v) {
  if (!(v > -2147483649.0L && v < 2147483648.0L)) return INT32_MIN;
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
  long long n;
  __asm__("fistpll %0" : "=m"(n) : "t"(v) : "st");
  const long double t = static_cast<long double>(n);
  if (v >= 0) {
    if (t > v) --n;
  } else if (t < v) {
    ++n;
  }
  return static_cast<int32_t>(n);
#else
  return static_cast<int32_t>(v);
#endif
}

// 1-based fixed-size arrays.
template <class T, int N>
struct Vec {
  T v[N]{};
  T& operator()(int i) { return v[i - 1]; }
  const T& operator()(int i) const { return v[i - 1]; }
  T* data() { return v; }
  const T* data() const { return v; }
  static constexpr int size() { return N; }
};

template <class T, int N1, int N2>
struct Mat {
  T v[N2][N1]{};
  T& operator()(int i, int j) { return v[j - 1][i - 1]; }
  const T& operator()(int i, int j) const { return v[j - 1][i - 1]; }
};

template <class T, int N1, int N2, int N3>
struct Cube {
  T v[N3][N2][N1]{};
  T& operator()(int i, int j, int k) { return v[k - 1][j - 1][i - 1]; }
  const T& operator()(int i, int j, int k) const { return v[k - 1][j - 1][i - 1]; }
};

// Limits of the system.
constexpr int MAXSEC = 36;  // direction sectors
constexpr int MAXSUB = 21;  // subsector boundaries per sector
constexpr int MAXGRD = 50;  // emission grid columns and rows
constexpr int MAXPS = 200;  // point sources
constexpr int NARCS = 100;  // integration arcs (99 built, one more radius)

// The plume of one point source in one stability class and wind-speed class,
// as far as it does not depend on the receptor: the wind at stack height, the
// final rise and its distance, the stack height after downwash and the
// effective height.
struct Rise {
  float US = 0, DH = 0, XF = 0, HH = 0, HE = 0;
};

// Values the models would otherwise compute again, from the same inputs by
// the same operations, for every receptor and sector.  Made once after the
// deck has been read and read-only afterwards (the models take them const);
// a model whose table is not prepared computes the values itself, with the
// same result.
constexpr int NSZTAB = 4096;  // arc indices with a tabulated sigma-z

struct PointTab {
  bool ready = false;            // every entry below is filled
  Mat<float, MAXPS, 6> PF;       // wind-profile factor (0.1 HS)**UE(I), (stack, class)
  Mat<float, MAXPS, 6> XV;       // virtual distance of a low stack (m), 0 for none
  Cube<Rise, MAXPS, 6, 6> RS;    // (stack, stability class, wind-speed class)
  Vec<long double, MAXPS> BFX3;  // BFX**0.333333, extended as in the gradual rise
};

struct AreaTab {
  // Sigma-z of stability class L at the radius of arc index K, valid for
  // the scheme, option, curve and virtual distance it was made with.
  Vec<bool, 6> ready;          // class L is tabulated
  Vec<int32_t, 6> KS, NB, KC;  // scheme, buoyancy option and curve it was made with
  Vec<float, 6> XVA;           // virtual distance (m) it was made with
  Vec<float, NSZTAB> RADIUS;   // radius (m) of arc index K
  Mat<float, NSZTAB, 6> SZ;    // sigma-z (m), (arc index, stability class)
  // Cosine and sine of every ray direction, extended as in the ray points.
  bool rays = false;                            // COSR and SINR are filled
  Mat<long double, MAXSEC, MAXSUB> COSR, SINR;  // (sector, ray)
};

// Counts of the fast evaluation (dispersion/fastpath.h), added up over a
// run when asked for.
struct EvalCounts {
  std::atomic<int64_t> settled{0};   // stored values the double result settled
  std::atomic<int64_t> fallback{0};  // values left to the extended evaluation
  std::atomic<int64_t> differ{0};    // CHECKED: settled values unlike the extended ones
  void add(const Tally& t) {
    if (t.settled) settled.fetch_add(t.settled, std::memory_order_relaxed);
    if (t.fallback) fallback.fetch_add(t.fallback, std::memory_order_relaxed);
    if (t.differ) differ.fetch_add(t.differ, std::memory_order_relaxed);
  }
};

// The prepared tables of a run and the way its formulas are evaluated:
// made once after the deck is read, passed const to the models.
struct Tables {
  PointTab PT;                         // the stacks' plume terms
  AreaTab AT;                          // area sigma-z by arc index, ray directions
  Evaluation EVAL = Evaluation::FAST;  // how the stored floats are evaluated
  EvalCounts* COUNTS = nullptr;        // where to count, or nowhere
};

// Tables with nothing prepared: the models compute every value themselves,
// in extended precision throughout.
const Tables& no_tables();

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

// A computed receptor: its position and what the models added up for it.
// The accumulators keep the names the reports and fronts read them by.
struct Receptor {
  float XR = 0, YR = 0;  // position in grid units
  // Arc limit: CALQ sets IWARN to 1 the first time a sector of this receptor
  // needs a 100th arc and leaves the radius to print (km) in WARNKM; the
  // driver prints the warning once the receptor's sectors are done, which is
  // exactly where it falls among the printed lines.
  int32_t IWARN = 0;
  float WARNKM = 0;
  // Accumulators (micrograms per cubic metre), area and point sources.
  Vec<float, 2> CONA, CONP;            // (pollutant)
  Mat<float, 2, 6> STABA, STABP;       // (pollutant, stability)
  Mat<float, MAXSEC, 2> ROSEA, ROSEP;  // (sector, pollutant)
};

// Where a receptor stands against the area-source region.
enum class Side : int32_t {
  INSIDE,   // within the region or on its edge: every sector starts at arc 1
  OUTSIDE,  // outside it: only the sectors that see the region count
};

// How the area-source region lies as seen from one receptor (valid for one
// receptor).
struct Region {
  Side IFLAG = Side::INSIDE;  // inside or outside the region
  Vec<float, 4> CX, CY;       // offsets of the four corners from the receptor (grid units)
  float RMAX = 0, RMIN = 0;   // farthest and nearest corner (grid units)
  float AMAX = 0, AMIN = 0;   // largest and smallest corner direction (degrees)
  float ASPAN = 0;            // AMAX - AMIN (degrees)
};

// The working values of the models while they compute one receptor: the
// sector under way, the region geometry, the arcs CALQ builds for AREA and
// the decay divisors.  Nothing in it is a result.
struct Scratch {
  int32_t IDIR = 0;    // the direction sector being computed
  Region G;            // the area-source region seen from the receptor
  int32_t IARC1 = 0;   // first arc handed to CALQ, which advances it
  int32_t MAXARC = 0;  // arc index that reaches the farthest corner of the region
  int32_t MINARC = 0;  // first arc of the current sector
  float RNEAR = 0;     // nearest corner of the region, in radial increments
  Vec<float, 4> ANGC;  // directions of the four corners (degrees, counter-clockwise from +x)
  int32_t NARC = 0;    // arcs built for the current sector (at most 99)
  Mat<float, NARCS, 3>
      QARC;                // (arc, 1..3): halved flux density of both pollutants, mean height (m)
  Vec<float, NARCS> RARC;  // arc radius (m); entry NARC + 1 the first arc not built
  Vec<float, 2> DECAY;     // decay divisor of the term being computed, per pollutant
};

// Some class pair of stability class L has a frequency in sector K.
inline bool any_frequency(const Deck& D, int32_t L, int32_t K) {
  for (int32_t M = 1; M <= 6; ++M)
    if (D.FREQ(L, M, K) > 0) return true;
  return false;
}

}  // namespace zeb
