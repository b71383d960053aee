// The receptors' results as the page and the statistics take them, the
// statistics against the observations, and what lies above a limit.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "export/page.h"
#include "export/observed.h"

namespace zeb::exports {

namespace {

// A level as its round decimal reads (0.3, not 0.30000000000000004).
double tidy(double v) {
  // Twelve significant digits drop the noise binary arithmetic leaves in the last places, and
  // strtod then gives the double nearest the short text. Levels are passed through here before
  // they are compared with the bounds.
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.12g", v);
  return std::strtod(buf, nullptr);
}

}  // namespace

// NAN marks a missing observation throughout: evaluate drops such pairs by testing isfinite, so a
// 0 from the deck never enters the statistics as a measured zero.
std::array<double, 2> deck_observed(const Slot& S) {
  // The receptor record's integers: 0 stands for "not measured".
  const auto one = [](int32_t v) { return v == 0 ? NAN : static_cast<double>(v); };
  return {one(S.OBS1), one(S.OBS2)};
}

// The entries of r.values stand in the order of the columns ResultsCollector::begin names:
// pollutant 1, pollutant 2, then NO2 where it is asked for. Consumers match them by index alone,
// so both places must change together.
ReceptorResult result_of(const Deck& D, int64_t n, const Slot& S, const Additions* A) {
  const Values V = values_of(D, A, S, n);
  ReceptorResult r;
  r.n = n;
  r.x = S.C.XREC;
  r.y = S.C.YREC;
  r.kflag = S.C.KFLAG;
  const std::array<double, 2> obs = deck_observed(S);
  // A file of observations replaces the deck's integers entirely: a receptor the file has no
  // measurement for gets NAN and does not fall back on OBS1 or OBS2. Without a file, index 2 (NO2)
  // is NAN, since the deck record has two observations.
  const bool file = A != nullptr && A->has_observations;
  const auto observed = [&](int i) {
    if (!file) return i < 2 ? obs[static_cast<size_t>(i)] : NAN;
    return V.observed[i].measured ? decimal(V.observed[i].value) : NAN;
  };
  for (int p = 0; p < 2; ++p)
    r.values.push_back({V.area[p], V.point[p], V.total[p], V.calibrated[p], observed(p)});
  if (A != nullptr && A->no2_pollutant != 0) {
    // no2_pollutant counts from 1, with 0 for none, while the arrays of V count from 0.
    const int p = A->no2_pollutant - 1;
    const auto times = [&](float v) {
      // The product is formed in long double and narrowed to float once, at the end.
      return static_cast<float>(static_cast<long double>(A->no2_ratio) * v);
    };
    r.values.push_back(
        {times(V.area[p]), times(V.point[p]), V.no2_total, V.no2_calibrated, observed(2)});
  }
  if (!S.SHARE.empty()) {
    for (int p = 1; p <= 2; ++p) {
      std::vector<std::pair<int32_t, float>> all;
      for (size_t j = 0; j < S.SHARE.size(); ++j)
        all.emplace_back(static_cast<int32_t>(j + 1), S.SHARE[j](p));
      // Largest first; of equal shares the first stack in deck order.
      std::stable_sort(all.begin(), all.end(),
                       [](const auto& a, const auto& b) { return a.second > b.second; });
      // At most three stacks are kept per pollutant, and fewer when the deck has fewer. Shares of
      // 5, 9, 5 and 7 leave stacks 2, 4 and 1: stack 1 goes before stack 3 because the sort is
      // stable.
      all.resize(std::min<size_t>(all.size(), 3));
      r.top.push_back(std::move(all));
    }
  }
  return r;
}

// Reads a receptor table back into R, which is emptied first and may hold part of the rows when
// the answer is false. The caller must pass `problem` empty, since the final answer is whether it
// still is.
bool results_from_csv(std::string_view text, Results& R, std::string& problem, bool observed_file) {
  R = Results{};
  size_t at = 0;
  int line = 0;
  std::vector<std::string> f;
  static constexpr const char* QUANTITY[5] = {"_area", "_point", "_total", "_calibrated",
                                              "_observed"};
  // The columns a background and NO2 add follow the fourteen.
  if (!csv_record(text, at, line, f, problem) || f.size() < 14 || f[0] != "run" ||
      f[1] != "receptor" || f[2] != "x" || f[3] != "y") {
    if (problem.empty()) problem = "not a receptor table: its header is not run,receptor,x,y,...";
    return false;
  }
  // Each pollutant has five columns in a row, from index 4 and from index 9. Its name is what
  // precedes "_area" in the first, and the other four must carry the same name with their own
  // suffixes.
  for (size_t p = 0; p < 2; ++p) {
    const std::string& first = f[4 + 5 * p];
    const size_t cut = first.size() >= 5 ? first.size() - 5 : 0;
    const std::string name = first.substr(0, cut);
    for (size_t q = 0; q < 5; ++q)
      if (f[4 + 5 * p + q] != name + QUANTITY[q]) {
        problem = "not a receptor table: column " + std::to_string(5 + 5 * p + q) + " is " +
                  f[4 + 5 * p + q];
        return false;
      }
    // The apostrophe csv_field may have put before a name is removed only here, after the suffix
    // checks compared the header cells as they were written.
    R.columns.push_back(csv_text(name));
  }
  const auto real = [](const std::string& t, float& v) {
    if (t == "nan" || t == "inf" || t == "-inf") {
      v = t == "nan" ? NAN : t == "inf" ? INFINITY : -INFINITY;
      return true;
    }
    // The whole cell must be consumed, so "12x" and an empty cell are refused, as is a number
    // outside the range of float.
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
  };
  const auto whole = [](const std::string& t, int64_t& v) {
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
  };
  // The width and the NO2 positions are taken now because the loop below reads each row into the
  // same vector f, which overwrites the header.
  const size_t width = f.size();
  // The NO2 of --no2, after the fourteen columns.
  const auto column = [&](const char* name) {
    for (size_t i = 14; i < f.size(); ++i)
      if (f[i] == name) return static_cast<int>(i);
    return -1;
  };
  const int no2_total = column("NO2_total"), no2_calibrated = column("NO2_calibrated"),
            no2_observed = column("NO2_observed");
  // NO2 counts as present only with both its total and its calibrated column; the observed one may
  // be absent, and its values are then NAN.
  const bool no2 = no2_total >= 0 && no2_calibrated >= 0;
  if (no2) R.columns.push_back("NO2");
  // An empty cell is a valid "not measured". A 0 means the same only when the observations came
  // from the deck; with observed_file set it is a measured zero.
  const auto observed_of = [&](const std::string& t, double& observed) {
    float o = 0;
    int64_t obs = 0;
    observed = NAN;
    if (t.empty()) return true;
    if (!observed_file && whole(t, obs)) {
      // The deck's integer: 0 for not measured.
      if (obs != 0) observed = static_cast<double>(obs);
      return true;
    }
    if (!real(t, o)) return false;
    observed = decimal(o);
    return true;
  };
  while (csv_record(text, at, line, f, problem)) {
    if (f.size() == 1 && f[0].empty()) continue;  // an empty last line
    ReceptorResult r;
    float v[4];
    bool ok = f.size() == width && whole(f[1], r.n) && real(f[2], r.x) && real(f[3], r.y);
    for (size_t p = 0; ok && p < 2; ++p) {
      for (size_t q = 0; ok && q < 4; ++q) ok = real(f[4 + 5 * p + q], v[q]);
      double observed = NAN;
      ok = ok && observed_of(f[8 + 5 * p], observed);
      if (ok) r.values.push_back({v[0], v[1], v[2], v[3], observed});
    }
    if (ok && no2) {
      double observed = NAN;
      ok = real(f[static_cast<size_t>(no2_total)], v[2]) &&
           real(f[static_cast<size_t>(no2_calibrated)], v[3]) &&
           (no2_observed < 0 || observed_of(f[static_cast<size_t>(no2_observed)], observed));
      // The table has no area or point part for NO2, so these are NAN; v[2] and v[3] are reused,
      // the pollutants' own values being stored already.
      if (ok) r.values.push_back({NAN, NAN, v[2], v[3], observed});
    }
    if (!ok) {
      problem = "line " + std::to_string(line) + " of the receptor table is not a receptor's row";
      return false;
    }
    R.receptors.push_back(std::move(r));
  }
  // The loop ends both at the end of the text and at a malformed record; only `problem` tells the
  // two apart.
  return problem.empty();
}

void ResultsCollector::begin(const Deck& D) {
  results_.columns = {pollutant_name(D, 1), pollutant_name(D, 2)};
  if (A_ != nullptr && A_->no2_pollutant != 0) results_.columns.push_back("NO2");
  results_.receptors.clear();
  n_ = 0;
}

// Pairs M[i] with O[i] and ignores the surplus of the longer vector. Measures that cannot be
// formed stay unset. For M = 3, 6 and O = 2, 4: MB and MGE are 1.5, NMB is 3/6 = 0.5, r is 1, COE
// is 1 - 3/2 = -0.5 and IOA is 1 - 3/4 = 0.25.
Statistics statistics_of(const std::vector<double>& M, const std::vector<double>& O) {
  Statistics s;
  const size_t n = std::min(M.size(), O.size());
  s.n = static_cast<int64_t>(n);
  if (n == 0) return s;
  const double N = static_cast<double>(n);
  double sum_d = 0, sum_abs = 0, sum_sq = 0, sum_o = 0, sum_m = 0;
  int64_t within = 0;
  for (size_t i = 0; i < n; ++i) {
    const double d = M[i] - O[i];
    sum_d += d;
    sum_abs += std::fabs(d);
    sum_sq += d * d;
    sum_o += O[i];
    sum_m += M[i];
    // M/O between 0.5 and 2; an observation of 0 has no ratio.
    if (O[i] != 0) {
      const double ratio = M[i] / O[i];
      if (ratio >= 0.5 && ratio <= 2) ++within;
    }
  }
  // The divisor is every pair, so one with an observation of 0 counts as not within the factor of
  // two.
  s.FAC2 = static_cast<double>(within) / N;
  s.MB = sum_d / N;
  s.MGE = sum_abs / N;
  s.RMSE = std::sqrt(sum_sq / N);
  if (sum_o != 0) {
    s.NMB = sum_d / sum_o;
    s.NMGE = sum_abs / sum_o;
  }
  // The deviations need the final means, hence a second pass over the pairs.
  const double mean_o = sum_o / N, mean_m = sum_m / N;
  double spread = 0, smo = 0, smm = 0, soo = 0;
  for (size_t i = 0; i < n; ++i) {
    spread += std::fabs(O[i] - mean_o);
    smo += (M[i] - mean_m) * (O[i] - mean_o);
    smm += (M[i] - mean_m) * (M[i] - mean_m);
    soo += (O[i] - mean_o) * (O[i] - mean_o);
  }
  // A correlation needs both series to vary; a constant one would make the divisor zero.
  if (n >= 2 && smm > 0 && soo > 0) s.r = smo / std::sqrt(smm * soo);
  if (spread > 0) {
    s.COE = 1 - sum_abs / spread;
    // The two forms meet at 0 where sum_abs is twice the spread, and the second keeps the index
    // above -1 for larger errors: sum_abs 8 with spread 2 gives 4/8 - 1 = -0.5.
    s.IOA = sum_abs <= 2 * spread ? 1 - sum_abs / (2 * spread) : 2 * spread / sum_abs - 1;
  }
  return s;
}

// Gives two entries per column, total then calibrated, even where no receptor has an observation;
// such an entry has n = 0 and no measures.
std::vector<Statistics> evaluate(const Results& R) {
  std::vector<Statistics> out;
  for (size_t c = 0; c < R.columns.size(); ++c) {
    for (const char* which : {"total", "calibrated"}) {
      const bool total = which[0] == 't';
      std::vector<double> M, O;
      for (const ReceptorResult& r : R.receptors) {
        if (c >= r.values.size() || !std::isfinite(r.values[c].observed)) continue;
        // The value as the receptor CSV writes it.
        M.push_back(decimal(total ? r.values[c].total : r.values[c].calibrated));
        O.push_back(r.values[c].observed);
      }
      Statistics s = statistics_of(M, O);
      s.pollutant = R.columns[c];
      s.values = which;
      out.push_back(std::move(s));
    }
  }
  return out;
}

void statistics_csv(const std::vector<Statistics>& S, std::string& out) {
  out += "pollutant,values,n,FAC2,MB,MGE,NMB,NMGE,RMSE,r,COE,IOA\r\n";
  for (const Statistics& s : S) {
    out += csv_field(s.pollutant) + "," + s.values + "," + std::to_string(s.n);
    for (const std::optional<double>& v :
         {s.FAC2, s.MB, s.MGE, s.NMB, s.NMGE, s.RMSE, s.r, s.COE, s.IOA}) {
      out += ',';
      // An unset or non-finite measure leaves its cell empty, but the comma is written regardless,
      // so the columns stay under the header. The list above must keep the header's order.
      if (v && std::isfinite(*v)) out += shortest_double(*v);
    }
    out += "\r\n";
  }
}

bool parse_limit(std::string_view text, Limit& L, std::string& problem) {
  // The last equals sign divides the text, so a name may contain one itself: "A=B=5" is the name
  // A=B with the level 5.
  const size_t eq = text.rfind('=');
  const std::string_view name = eq == std::string_view::npos ? text : text.substr(0, eq);
  const std::string_view value = eq == std::string_view::npos ? "" : text.substr(eq + 1);
  double v = 0;
  const auto r = std::from_chars(value.data(), value.data() + value.size(), v);
  // from_chars reads "inf" and "nan" as numbers, which is why isfinite is tested too. L is left
  // untouched on failure.
  if (eq == std::string_view::npos || name.empty() || value.empty() || r.ec != std::errc() ||
      r.ptr != value.data() + value.size() || !std::isfinite(v)) {
    problem =
        "--limit " + std::string(text) + ": a pollutant's name and a level in ug/m3, as NAME=VALUE";
    return false;
  }
  L.name = std::string(name);
  L.value = v;
  return true;
}

// On success column[i] is the index in R.columns of limits[i]. Names must match exactly, and the
// first unknown one ends the search.
bool limit_columns(const Results& R, const std::vector<Limit>& limits, std::vector<int>& column,
                   std::string& problem) {
  column.clear();
  for (const Limit& L : limits) {
    const auto at = std::find(R.columns.begin(), R.columns.end(), L.name);
    if (at == R.columns.end()) {
      std::string names;
      for (const std::string& c : R.columns) names += (names.empty() ? "" : ", ") + c;
      problem = "--limit " + L.name + "=" + shortest_double(L.value) +
                ": the deck's pollutants are " + names;
      return false;
    }
    column.push_back(static_cast<int>(at - R.columns.begin()));
  }
  return true;
}

Exceedance exceedance_of(const Results& R, int column, double limit, const GridRaster* raster,
                         const GridSpec* G) {
  Exceedance e;
  e.column = column;
  e.limit = limit;
  // Without a raster, a grid or a total band for this column, the cell count and the area keep
  // their defaults, and only the receptors are examined.
  if (raster != nullptr && G != nullptr && raster->total_band(static_cast<size_t>(column)) >= 0) {
    const auto& band =
        raster->bands[static_cast<size_t>(raster->total_band(static_cast<size_t>(column)))];
    int64_t cells = 0;
    // Strictly above: a value equal to the limit does not count. Cells and receptors both go
    // through decimal() because a plain widening of the float nearest 0.3 gives about 0.300000012,
    // which would exceed a limit of 0.3.
    for (float v : band)
      if (decimal(v) > limit) ++cells;
    e.cells_above = cells;
    // Cells are square with side dx in metres: 8 cells of 250 m make 8 x 0.25 x 0.25 = 0.5 km2.
    const double side_km = G->dx / 1000.0;
    e.area_km2 = static_cast<double>(cells) * side_km * side_km;
  }
  for (const ReceptorResult& r : R.receptors)
    if (static_cast<size_t>(column) < r.values.size() &&
        decimal(r.values[static_cast<size_t>(column)].total) > limit)
      e.receptors_above.push_back(r.n);
  return e;
}

// Levels lie strictly between lo and hi, in increasing order; bounds that are not finite or not
// increasing give none. A positive range spanning more than a factor of 20 gets a logarithmic
// series, any other even steps.
std::vector<double> round_levels(double lo, double hi) {
  std::vector<double> out;
  if (!std::isfinite(lo) || !std::isfinite(hi) || !(hi > lo)) return out;
  if (lo > 0 && hi / lo > 20) {
    // 1, 2, 5, 10, 20, ... above the smallest value and below the largest;
    // where that makes more than nine, the powers of ten alone, and every
    // other one of them where still more.
    std::vector<double> series, decades;
    // The exponents run from the decade at or below lo to the one at or above hi, and the test
    // inside trims the excess. From 0.3 to 40 this leaves 0.5, 1, 2, 5, 10 and 20.
    for (int e = static_cast<int>(std::floor(std::log10(lo))); e <= std::ceil(std::log10(hi)); ++e)
      for (double m : {1.0, 2.0, 5.0}) {
        const double level = tidy(m * std::pow(10.0, e));
        if (!(level > lo && level < hi)) continue;
        series.push_back(level);
        if (m == 1.0) decades.push_back(level);
      }
    if (series.size() <= 9) return series;
    // Each pass keeps the first level and every second one after it, so eleven decades become six.
    while (decades.size() > 9) {
      std::vector<double> half;
      for (size_t i = 0; i < decades.size(); i += 2) half.push_back(decades[i]);
      decades = half;
    }
    return decades;
  }
  // The step is the smallest of 1, 2, 2.5, 5 or 10 times a power of ten that is no less than a
  // sixth of the range. From 0 to 10, raw is 1.67 and the step 2, giving 2, 4, 6 and 8.
  const double raw = (hi - lo) / 6;
  const double mag = std::pow(10.0, std::floor(std::log10(raw)));
  double step = 10 * mag;
  for (double m : {1.0, 2.0, 2.5, 5.0})
    if (m * mag >= raw) {
      step = m * mag;
      break;
    }
  // Each level is a multiple of the step, not a running sum, so rounding errors do not build up.
  // The first k is the multiple just above lo; the test after tidy drops a level that rounds back
  // onto lo.
  for (double k = std::floor(lo / step) + 1; k * step < hi; ++k) {
    const double level = tidy(k * step);
    if (level > lo) out.push_back(level);
  }
  return out;
}

}  // namespace zeb::exports
