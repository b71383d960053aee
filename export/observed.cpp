// Observed values from a file, backgrounds and NO2 by the ambient ratio
// method: what the export adds to the model's values at a receptor.
#include "export/observed.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "engine/engine.h"
#include "export/export.h"
#include "records/convert.h"

namespace zeb::exports {

namespace {

using LD = long double;

std::string stripped(std::string_view s) {
  const size_t a = s.find_first_not_of(" \t");
  // Text of nothing but blanks has no first character to cut from and gives an empty string.
  if (a == std::string_view::npos) return "";
  return std::string(s.substr(a, s.find_last_not_of(" \t") - a + 1));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Checks the form first, then lets get_F convert. "5", ".5", "5." and "-1.2e-3" pass; "", ".",
// "1e", "nan" and a number with blanks around it do not. v is written only on success.
bool decimal_number(std::string_view t, float& v) {
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // Counts the digits on both sides of the point together, so either side may be empty but not
  // both.
  size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    size_t e = 0;
    while (i < t.size() && is_digit(t[i])) ++i, ++e;
    if (e == 0) return false;
  }
  if (i != t.size()) return false;
  // Read as a real field of a card is read, its point given.
  rec::DataEdit ed;
  ed.letter = 'F';
  // The field is as wide as the text, so the whole of it is converted.
  ed.w = static_cast<int32_t>(t.size());
  rec::InputError err;
  float x = 0;
  if (!rec::get_F(t.data(), ed, x, err)) return false;
  v = x;
  return true;
}

// Returns the index into rows, or -1. Coordinates must match exactly as floats, with no tolerance.
int Observations::find(int64_t n, float x, float y) const {
  if (by_xy) {
    // Minus zero compares equal to 0 and is replaced by plain 0, just as read_observations does
    // when it stores the key.
    const auto it = by_place_.find({x == 0 ? 0.0f : x, y == 0 ? 0.0f : y});
    return it == by_place_.end() ? -1 : it->second;
  }
  const auto it = by_number_.find(n);
  return it == by_number_.end() ? -1 : it->second;
}

// Takes the first record that is not blank as the header and each later one as a row. It stops at
// the first error with the line in problem, and O may then be partly filled.
bool read_observations(std::string_view text, const std::string& path, Observations& O,
                       std::string& problem) {
  O = Observations{};
  O.path = path;
  // Skips a UTF-8 byte order mark, which would otherwise become part of the first column name and
  // spoil the header test.
  size_t at = text.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0;
  int line = 0;
  std::vector<std::string> f;
  std::string why;
  const auto bad = [&](int where, const std::string& what) {
    problem = "--observed " + path + ", line " + std::to_string(where) + ": " + what;
    return false;
  };
  bool header = false;
  size_t keys = 1;  // receptor, or x and y
  for (;;) {
    // csv_record moves line on, so the line a record begins on is noted first; messages and rows
    // refer to that one.
    const int first = line + 1;
    // False has two meanings: with a reason in why the record is malformed, without one the text
    // has ended.
    if (!csv_record(text, at, line, f, why)) {
      if (!why.empty()) return bad(first, why);
      break;
    }
    if (f.size() == 1 && stripped(f[0]).empty()) continue;  // an empty line
    if (!header) {
      header = true;
      if (!f.empty() && stripped(f[0]) == "receptor") {
        keys = 1;
      } else if (f.size() >= 2 && stripped(f[0]) == "x" && stripped(f[1]) == "y") {
        keys = 2;
        O.by_xy = true;
      } else {
        return bad(first,
                   "the header must begin with receptor or x,y, then one column per pollutant");
      }
      // What follows the key columns names pollutants. Whether the deck has them is checked later,
      // in bind.
      for (size_t i = keys; i < f.size(); ++i) {
        const std::string name = stripped(f[i]);
        if (name.empty()) return bad(first, "column " + std::to_string(i + 1) + " has no name");
        for (const std::string& c : O.columns)
          if (c == name) return bad(first, "the column " + name + " is there twice");
        O.columns.push_back(name);
      }
      if (O.columns.empty())
        return bad(first, "no pollutant column after the header's " +
                              std::string(keys == 1 ? "receptor" : "x,y"));
      continue;
    }
    // Short rows are not filled up: under receptor,SO2,NO2 a row needs three fields, and a value
    // not measured is written as an empty one.
    if (f.size() != keys + O.columns.size())
      return bad(first, std::to_string(f.size()) + " fields where the header has " +
                            std::to_string(keys + O.columns.size()));
    Observations::Row row;
    row.line = first;
    if (keys == 1) {
      const std::string number = stripped(f[0]);
      // Digits only, which rules out signs and points, and at most 12 of them, so that stoll
      // cannot overflow.
      bool digits = !number.empty() && number.size() <= 12;
      for (char c : number) digits = digits && is_digit(c);
      if (digits) row.receptor = std::stoll(number);
      if (!digits || row.receptor < 1)
        return bad(first, "the receptor \"" + number + "\" is not a receptor number (1, 2, ...)");
      // The index stored is the place the row will take when it is pushed at the end of the loop,
      // so nothing may be added to rows in between. For a repeated receptor emplace keeps the
      // earlier entry, whose line the message names.
      const auto [it, fresh] = O.by_number_.emplace(row.receptor, static_cast<int>(O.rows.size()));
      if (!fresh)
        return bad(first, "receptor " + number + " is on line " +
                              std::to_string(O.rows[static_cast<size_t>(it->second)].line) +
                              " already");
    } else {
      const std::string x = stripped(f[0]), y = stripped(f[1]);
      std::string xy = x;
      xy += ',';
      xy += y;
      if (!decimal_number(x, row.x) || !decimal_number(y, row.y))
        return bad(first, "the coordinates \"" + xy + "\" are not two numbers");
      // The key is made of the floats, not the text, so "1.0" and "1" are the same place and count
      // as a repeat.
      const std::pair<float, float> key{row.x == 0 ? 0.0f : row.x, row.y == 0 ? 0.0f : row.y};
      const auto [it, fresh] = O.by_place_.emplace(key, static_cast<int>(O.rows.size()));
      if (!fresh)
        return bad(first, "the receptor at " + xy + " is on line " +
                              std::to_string(O.rows[static_cast<size_t>(it->second)].line) +
                              " already");
    }
    for (size_t i = 0; i < O.columns.size(); ++i) {
      const std::string cell = stripped(f[keys + i]);
      Observed o;
      if (!cell.empty()) {
        if (!decimal_number(cell, o.value))
          return bad(first, O.columns[i] + " \"" + cell +
                                "\" is not a number (decimal digits, a point, an optional "
                                "exponent; empty for not measured)");
        o.measured = true;
      }
      // An empty cell is pushed too, as not measured, so that values[i] always belongs to
      // columns[i].
      row.values.push_back(o);
    }
    O.rows.push_back(std::move(row));
  }
  // Reached without a header only if the text had nothing but blank lines; a header without rows
  // is accepted.
  if (!header)
    return bad(1,
               "the file is empty: it needs a header, receptor or x,y, then the "
               "pollutants");
  return true;
}

bool read_observations_file(const std::string& path, Observations& O, std::string& problem) {
  // Binary mode leaves the line ends as they are in the file for csv_record to deal with.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    problem = "cannot read the observations " + path + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream all;
  all << in.rdbuf();
  return read_observations(all.str(), path, O, problem);
}

// Splits at the first equals sign. The name is only stored here; bind finds out whether it is a
// pollutant.
bool parse_background(std::string_view arg, Additions& A, std::string& problem) {
  const size_t eq = arg.find('=');
  const std::string name = eq == std::string_view::npos ? "" : stripped(arg.substr(0, eq));
  float v = 0;
  if (eq == std::string_view::npos || name.empty() || !decimal_number(arg.substr(eq + 1), v) ||
      !(v >= 0)) {
    problem = "--background " + std::string(arg) +
              ": NAME=VALUE, a pollutant and its background in ug/m3 (a number, 0 or more)";
    return false;
  }
  for (const Additions::Background& b : A.backgrounds)
    if (b.name == name) {
      problem = "--background " + name + " given twice";
      return false;
    }
  A.backgrounds.push_back({name, v});
  return true;
}

bool parse_no2(std::string_view arg, Additions& A, std::string& problem) {
  if (A.no2) {
    problem = "option --no2 given twice";
    return false;
  }
  const size_t eq = arg.find('=');
  // Without an equals sign eq is npos, so substr takes the whole argument as the name and the
  // ratio keeps the value it had.
  A.no2_from = stripped(arg.substr(0, eq));
  if (eq != std::string_view::npos) {
    float r = 0;
    if (!decimal_number(arg.substr(eq + 1), r) || !(r > 0 && r <= 1)) {
      problem = "--no2 " + std::string(arg) +
                ": the ratio of NO2 to NOx must be a number above 0 and at most 1";
      return false;
    }
    A.no2_ratio = r;
  }
  if (A.no2_from.empty()) {
    problem = "--no2 " + std::string(arg) + ": NAME or NAME=RATIO, NAME the deck's NOx pollutant";
    return false;
  }
  // Set last, so that no2 is true only after the whole argument was accepted.
  A.no2 = true;
  return true;
}

// Turns the names of the options into indexes: 0 and 1 are the deck's pollutants, 2 is the derived
// NO2. values_of and extra_columns read these results, so bind has to succeed before them.
bool bind(const Deck& D, Additions& A, std::string& problem) {
  const std::string names[2] = {pollutant_name(D, 1), pollutant_name(D, 2)};
  const std::string deck_names = names[0] + " and " + names[1];
  // Counts from 1, with 0 for no NO2 wanted; values_of subtracts 1 to get its index.
  A.no2_pollutant = 0;
  if (A.no2) {
    for (int p = 1; p <= 2; ++p)
      if (names[p - 1] == A.no2_from) A.no2_pollutant = p;
    if (A.no2_pollutant == 0) {
      problem = "--no2 " + A.no2_from + ": the deck's pollutants are " + deck_names;
      return false;
    }
    // A derived NO2 next to the deck's own would give two sets of columns with the same names.
    for (const std::string& n : names)
      if (n == "NO2") {
        problem =
            "--no2: the deck has a pollutant named NO2 already, whose columns NO2_total "
            "and NO2_calibrated are its own";
        return false;
      }
  }
  const auto index_of = [&](const std::string& name) {
    for (int p = 0; p < 2; ++p)
      if (names[p] == name) return p;
    // NO2 is a valid name for a background or an observed column only when --no2 derives it.
    return A.no2 && name == "NO2" ? 2 : -1;
  };
  const std::string valid = deck_names + (A.no2 ? ", and NO2 with --no2" : "");
  for (int i = 0; i < 3; ++i) {
    A.has_background[i] = false;
    A.background[i] = 0;
    // -1 means that the file has no column for this pollutant.
    A.observed_column[i] = -1;
  }
  for (const Additions::Background& b : A.backgrounds) {
    const int i = index_of(b.name);
    if (i < 0) {
      problem = "--background " + b.name + "=" + shortest(b.value) +
                ": the deck's pollutants are " + valid;
      return false;
    }
    A.has_background[i] = true;
    A.background[i] = b.value;
  }
  if (A.has_observations) {
    const Observations& O = A.observations;
    for (size_t c = 0; c < O.columns.size(); ++c) {
      const int i = index_of(O.columns[c]);
      if (i < 0) {
        problem = "--observed " + O.path + ", line " + std::to_string(1) + ": the column " +
                  O.columns[c] + " is not a pollutant of the deck, whose pollutants are " + valid;
        return false;
      }
      A.observed_column[i] = static_cast<int>(c);
    }
  }
  return true;
}

// Starts from the model's values and the deck's observations, then applies the additions in an
// order that matters: backgrounds, NO2 from the totals, observations from the file. Without
// additions it stops after the first step.
Values values_of(const Deck& D, const Additions* A, const Receptor& R, int64_t n, float x, float y,
                 int32_t OBS1, int32_t OBS2) {
  Values V;
  Vec<float, 2> CT, CC;
  TOTALS(D, R, CT, CC);
  for (int p = 1; p <= 2; ++p) {
    V.area[p - 1] = R.CONA(p);
    V.point[p - 1] = R.CONP(p);
    V.total[p - 1] = CT(p);
    V.calibrated[p - 1] = CC(p);
    const int32_t obs = p == 1 ? OBS1 : OBS2;
    // In the deck an observed value of 0 stands for not measured.
    V.observed[p - 1] = {obs != 0, static_cast<float>(obs)};
  }
  if (A == nullptr) return V;
  // The background joins the sum of the two models, rounded once.
  for (int p = 0; p < 2; ++p)
    if (A->has_background[p])
      V.total[p] =
          static_cast<float>(static_cast<LD>(R.CONP(p + 1)) + R.CONA(p + 1) + A->background[p]);
  if (A->no2_pollutant != 0) {
    const int p = A->no2_pollutant - 1;
    // The total already includes the background of the NOx pollutant, and NO2's own is added after
    // the ratio. With ratio 0.75, a modelled 40 and backgrounds of 20 and 5, this is 0.75 * 60 + 5
    // = 50.
    V.no2_total = static_cast<float>(static_cast<LD>(A->no2_ratio) * V.total[p] +
                                     (A->has_background[2] ? A->background[2] : 0.0f));
    // The calibrated value gets no background, neither before the ratio nor after it.
    V.no2_calibrated = static_cast<float>(static_cast<LD>(A->no2_ratio) * V.calibrated[p]);
  }
  if (A->has_observations) {
    const int row = A->observations.find(n, x, y);
    for (int i = 0; i < 3; ++i) {
      // Once there is a file the deck's observed values no longer count, even for a receptor or
      // pollutant the file leaves out.
      V.observed[i] = Observed{};
      if (row >= 0 && A->observed_column[i] >= 0)
        V.observed[i] = A->observations.rows[static_cast<size_t>(row)]
                            .values[static_cast<size_t>(A->observed_column[i])];
    }
  }
  return V;
}

Values values_of(const Deck& D, const Additions* A, const Slot& S, int64_t n) {
  return values_of(D, A, S.R, n, S.C.XREC, S.C.YREC, S.OBS1, S.OBS2);
}

// Lists the added columns in output order. Each carries the kind and index by which extra_value
// later picks its number, so the heading and the value come from the same entry.
std::vector<ExtraColumn> extra_columns(const Deck& D, const Additions* A, bool grid) {
  std::vector<ExtraColumn> out;
  if (A == nullptr) return out;
  for (int p = 0; p < 2; ++p)
    if (A->has_background[p])
      out.push_back({pollutant_name(D, p + 1) + "_background", ExtraColumn::Background, p});
  if (A->no2_pollutant != 0) {
    out.push_back({"NO2_total", ExtraColumn::No2Total, 2});
    out.push_back({"NO2_calibrated", ExtraColumn::No2Calibrated, 2});
    if (A->has_background[2]) out.push_back({"NO2_background", ExtraColumn::Background, 2});
    // The observed column is left out for a grid and where the file has no NO2 column.
    if (!grid && A->observed_column[2] >= 0)
      out.push_back({"NO2_observed", ExtraColumn::No2Observed, 2});
  }
  return out;
}

float extra_value(const Additions& A, const Values& V, const ExtraColumn& c) {
  switch (c.kind) {
    case ExtraColumn::Background: return A.background[c.index];
    case ExtraColumn::No2Total: return V.no2_total;
    case ExtraColumn::No2Calibrated: return V.no2_calibrated;
    case ExtraColumn::No2Observed: return V.observed[2].value;
  }
  return 0;
}

// Without a file the deck's integer is written as it stands, 0 included; with one, a value not
// measured becomes empty text.
std::string observed_text(const Additions* A, const Observed& o, int32_t deck_value) {
  if (A == nullptr || !A->has_observations) return std::to_string(deck_value);
  return o.measured ? shortest(o.value) : std::string();
}

// Call it once per receptor: it marks the row that matches and counts the receptors for the
// message of all_observations_used.
void ObservationUse::receptor(const Observations& O, int64_t n, float x, float y) {
  // One mark per row; after the first call the size is already right and earlier marks stay.
  seen.resize(O.rows.size());
  ++receptors;
  const int row = O.find(n, x, y);
  if (row >= 0) seen[static_cast<size_t>(row)] = 1;
}

// Meaningful only after every receptor went through ObservationUse::receptor, since a row not yet
// marked is reported as matching none.
bool all_observations_used(const Observations& O, const ObservationUse& U, std::string& problem) {
  std::vector<std::string> lines;
  for (size_t i = 0; i < O.rows.size(); ++i) {
    // If no receptor was handed over, seen is still empty and every row counts as unused.
    if (i < U.seen.size() && U.seen[i]) continue;
    const Observations::Row& r = O.rows[i];
    std::string why =
        O.by_xy ? "no receptor of the deck is at " + shortest(r.x) + "," + shortest(r.y) +
                      " (x,y as a receptor record reads them)"
                : "receptor " + std::to_string(r.receptor) + " is not in the deck, which has " +
                      std::to_string(U.receptors) + (U.receptors == 1 ? " receptor" : " receptors");
    lines.push_back("--observed " + O.path + ", line " + std::to_string(r.line) + ": " + why);
  }
  if (lines.empty()) return true;
  problem.clear();
  // At most ten rows are named: 13 unused ones give ten lines and "(and 3 more lines that match no
  // receptor)".
  const size_t shown = std::min<size_t>(lines.size(), 10);
  for (size_t i = 0; i < shown; ++i) problem += (i > 0 ? "\n" : "") + lines[i];
  if (lines.size() > shown)
    problem +=
        "\n(and " + std::to_string(lines.size() - shown) + " more lines that match no receptor)";
  return false;
}

}  // namespace zeb::exports
