// Helpers of the export tests: running zeb2 and zeb2-export on one deck,
// reading CSV, and the printed form of a value by the report's own rules.
#pragma once

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/deck_builder.h"

namespace zeb::test {

// The Python that runs the checks written in Python (Debian's, where it is).
inline std::string python() {
  return file_exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

inline RunResult run_export(const std::vector<std::string>& args, const std::string& cwd,
                            const std::map<std::string, std::string>& env = {}) {
  std::vector<std::string> argv = {ZEB2_EXPORT_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_command(argv, "", cwd, env);
}

// Rows of a CSV file with CR LF record ends and no quoted fields.
inline std::vector<std::vector<std::string>> csv_rows(const std::string& bytes) {
  std::vector<std::vector<std::string>> rows;
  for (const std::string& rec : records_of(bytes)) {
    std::vector<std::string> f;
    size_t at = 0;
    for (;;) {
      const size_t c = rec.find(',', at);
      f.push_back(rec.substr(at, c == std::string::npos ? std::string::npos : c - at));
      if (c == std::string::npos) break;
      at = c + 1;
    }
    rows.push_back(f);
  }
  return rows;
}

// The names of every file and folder below `dir`, relative to it.
inline std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    names.insert(e.path().lexically_relative(dir).string());
  return names;
}

inline float to_float(const std::string& s) { return std::strtof(s.c_str(), nullptr); }

// A value as the report prints it under Fw.d: turned into 18 significant
// digits, then rounded to d decimals with an exact half going toward zero, a
// minus sign only when a printed digit is not zero, asterisks when it does
// not fit.
inline std::string printed_F(float v, int w, int d) {
  char e[64];
  std::snprintf(e, sizeof e, "%.17e", static_cast<double>(v));
  const bool neg = e[0] == '-';
  const char* m = neg ? e + 1 : e;
  std::string digits;  // the 18 significant digits
  digits += m[0];
  digits.append(m + 2, 17);
  const int exp10 = std::atoi(std::strchr(m, 'e') + 1);
  // value = 0.digits * 10^(exp10 + 1); keep the digits down to 10^-d
  const int keep = exp10 + 1 + d;
  std::string kept;
  if (keep > 0) {
    kept = digits.substr(0, static_cast<size_t>(std::min(keep, 18)));
    if (keep > 18) kept.append(static_cast<size_t>(keep - 18), '0');
    const std::string rest = keep < 18 ? digits.substr(static_cast<size_t>(keep)) : "";
    const bool above_half =
        !rest.empty() &&
        (rest[0] > '5' || (rest[0] == '5' && rest.find_first_not_of('0', 1) != std::string::npos));
    if (above_half) {
      int i = static_cast<int>(kept.size()) - 1;
      for (; i >= 0 && kept[static_cast<size_t>(i)] == '9'; --i) kept[static_cast<size_t>(i)] = '0';
      if (i >= 0)
        ++kept[static_cast<size_t>(i)];
      else
        kept.insert(kept.begin(), '1');
    }
  } else {
    const bool above_half =
        keep == 0 && (digits[0] > '5' ||
                      (digits[0] == '5' && digits.find_first_not_of('0', 1) != std::string::npos));
    kept = above_half ? "1" : "0";
  }
  if (kept.size() < static_cast<size_t>(d) + 1)
    kept.insert(0, static_cast<size_t>(d) + 1 - kept.size(), '0');
  std::string ip = kept.substr(0, kept.size() - static_cast<size_t>(d));
  const std::string fp = kept.substr(kept.size() - static_cast<size_t>(d));
  ip.erase(0, std::min(ip.find_first_not_of('0'), ip.size()));
  const bool zero = ip.empty() && fp.find_first_not_of('0') == std::string::npos;
  std::string s = (neg && !zero ? "-" : "") + ip + "." + fp;
  if (ip.empty() && static_cast<int>(s.size()) < w) s.insert(s.size() - fp.size() - 1, "0");
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<size_t>(w), '*');
  return std::string(static_cast<size_t>(w) - s.size(), ' ') + s;
}

// A value as punched or printed as an integer: plus 0.5, truncated.
inline long rounded(float v) {
  return static_cast<long>(std::trunc(static_cast<long double>(v) + 0.5L));
}

// The outputs of zeb2 and of zeb2-export on one deck whose cards all come
// from the deck (IREAD 5).
struct Both {
  RunResult legacy, exp;
  std::string report, punch;  // zeb2's printer and punch units
  std::string csv, geojson, roses, dir;
};

inline int unit_of(const std::string& deck, int col) {
  const size_t l1 = deck.find('\n'), l2 = deck.find('\n', l1 + 1);
  return std::atoi(deck.substr(l2 + 1 + static_cast<size_t>(col - 1), 5).c_str());
}

inline Both run_both(const std::string& deck, const std::string& name,
                     const std::vector<std::string>& wrap = {}) {
  Both b;
  b.dir = fresh_dir("export-" + name);
  const std::string legacy_dir = b.dir + "/zeb2";
  std::filesystem::create_directories(legacy_dir);
  std::map<std::string, std::string> env = {
      {"FORT" + std::to_string(unit_of(deck, 32)), legacy_dir + "/report"},
      {"FORT" + std::to_string(unit_of(deck, 37)), legacy_dir + "/punch"}};
  b.legacy = run_zeb2(deck, legacy_dir, env);
  b.report = read_file(legacy_dir + "/report");
  b.punch = read_file(legacy_dir + "/punch");
  write_file(b.dir + "/run.deck", deck);
  std::vector<std::string> argv = wrap;
  argv.push_back(ZEB2_EXPORT_EXE);
  for (const char* a : {"run.deck", "--out", "out"}) argv.push_back(a);
  b.exp = run_command(argv, "", b.dir);
  b.csv = read_file(b.dir + "/out/run.csv");
  b.geojson = read_file(b.dir + "/out/run.geojson");
  b.roses = read_file(b.dir + "/out/run-roses.csv");
  return b;
}

}  // namespace zeb::test
