// What the export adds to the model's values at a receptor, in one place
// for every output that lists them:
//
//   observed values   from a file of observations (--observed FILE) with
//                     decimals, an empty cell not measured and 0 a
//                     measured 0; without it the deck's integers, 0 not
//                     measured;
//   a background      added to a pollutant's total (--background
//                     NAME=VALUE), the sum rounded once; the calibrated
//                     value stays as the deck's calibration gives it;
//   NO2               annual-mean NO2 from the NOx pollutant by the ambient
//                     ratio method (--no2 NAME[=RATIO]): RATIO times the
//                     NOx total (its background included), then NO2's own
//                     background; NO2_calibrated is RATIO times the
//                     calibrated NOx.
//
// A receptor's values are `values_of`, and the columns that follow the
// pollutants' own five are `extra_columns` with `extra_value`.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/engine.h"

namespace zeb::exports {

// An observed value: whether it was measured, and the value.
struct Observed {
  bool measured = false;
  float value = 0;
};

// A file of observations: the header `receptor` (the receptor's number in
// the deck, from 1) or `x,y` (equal, as read, to a receptor's coordinates),
// then one column per pollutant, named as the deck names it (NO2 with
// --no2); one row per monitor.
struct Observations {
  std::string path;
  bool by_xy = false;                // the header x,y; else receptor
  std::vector<std::string> columns;  // the pollutant columns, as in the header
  struct Row {
    int line = 0;                  // the line of the file it begins on
    int64_t receptor = 0;          // by number: the receptor, from 1
    float x = 0, y = 0;            // by coordinates: as a receptor record reads them
    std::vector<Observed> values;  // one per column
  };
  std::vector<Row> rows;  // in file order
  // The row of a receptor, or -1.
  int find(int64_t n, float x, float y) const;

  std::map<int64_t, int> by_number_;                 // receptor -> row
  std::map<std::pair<float, float>, int> by_place_;  // x, y -> row
};

// Reads a file of observations from its text; false with `problem` naming
// the file, the line and what is wrong with it.
bool read_observations(std::string_view text, const std::string& path, Observations& O,
                       std::string& problem);
bool read_observations_file(const std::string& path, Observations& O, std::string& problem);

// A number as a modeller writes it in a table: decimal ASCII digits with
// an optional sign, point and exponent (no blanks inside, no hexadecimal,
// no inf or nan), read as a real field of a card is read.  False for
// anything else.
bool decimal_number(std::string_view text, float& v);

// What the options ask for, then (after `bind`) what it means for the deck.
struct Additions {
  // --observed FILE
  bool has_observations = false;
  Observations observations;
  // --background NAME=VALUE, in the order given
  struct Background {
    std::string name;  // as given
    float value = 0;   // ug/m3
  };
  std::vector<Background> backgrounds;
  // --no2 NAME[=RATIO]
  bool no2 = false;
  std::string no2_from;     // the NOx pollutant, as given
  float no2_ratio = 0.75f;  // the ambient ratio (the method's annual default)

  // After bind: index 0 and 1 pollutants 1 and 2, 2 NO2.
  bool has_background[3] = {false, false, false};
  float background[3] = {0, 0, 0};
  int no2_pollutant = 0;                  // the NOx pollutant, 1 or 2; 0 without --no2
  int observed_column[3] = {-1, -1, -1};  // the file's column of each, -1 none

  bool any() const { return has_observations || !backgrounds.empty() || no2; }
};

// The value of --background (NAME=VALUE) and of --no2 (NAME or
// NAME=RATIO), added to `A`; false with `problem` set.
bool parse_background(std::string_view arg, Additions& A, std::string& problem);
bool parse_no2(std::string_view arg, Additions& A, std::string& problem);
// The names against the deck's pollutants; false with `problem` set.
bool bind(const Deck& D, Additions& A, std::string& problem);

// One receptor's values as every output lists them.
struct Values {
  float area[2] = {0, 0}, point[2] = {0, 0};
  float total[2] = {0, 0};       // with the background, if any
  float calibrated[2] = {0, 0};  // as the deck's calibration gives it
  Observed observed[3];          // pollutants 1 and 2, then NO2
  float no2_total = 0, no2_calibrated = 0;
};
// The model's values with the additions; the observed values of receptor
// `n` (from 1) at (x, y) from the file, or else the deck's OBS1 and OBS2.
// A null `A` gives the model's values and the deck's observations.
Values values_of(const Deck& D, const Additions* A, const Receptor& R, int64_t n, float x, float y,
                 int32_t OBS1, int32_t OBS2);
Values values_of(const Deck& D, const Additions* A, const Slot& S, int64_t n);

// The columns after each pollutant's five: NAME_background per pollutant
// with a background, then NO2_total, NO2_calibrated, NO2_background and
// NO2_observed as asked for.  `grid`: only those a grid cell has (no
// observed value).
struct ExtraColumn {
  std::string name;
  enum Kind { Background, No2Total, No2Calibrated, No2Observed } kind;
  int index = 0;  // of a background: 0, 1 or 2
};
std::vector<ExtraColumn> extra_columns(const Deck& D, const Additions* A, bool grid = false);
// The value of an extra column (NO2_observed: observed[2]).
float extra_value(const Additions& A, const Values& V, const ExtraColumn& c);
// An observed value as the tables write it: the deck's integer without a
// file of observations; with one, the shortest decimal, empty when not
// measured.
std::string observed_text(const Additions* A, const Observed& o, int32_t deck_value);

// Feeds each receptor's match into `seen`, so that the rows of the file
// that matched no receptor can be named once the run is done.
struct ObservationUse {
  std::vector<char> seen;  // per row
  int64_t receptors = 0;   // receptors seen
  void receptor(const Observations& O, int64_t n, float x, float y);
};
// False with `problem` naming the file and each line that matched no
// receptor, and why.
bool all_observations_used(const Observations& O, const ObservationUse& U, std::string& problem);

}  // namespace zeb::exports
