// The breakdowns of the detail receptors: one CSV row per value, in the
// order of their punch records (stability: area then point of pollutant 1,
// then of pollutant 2; roses: area of pollutants 1 and 2, then point).
#include "export/export.h"

namespace zeb::exports {

namespace {

void row(const Deck& D, int64_t n, const Slot& S, int p, const char* source, const char* breakdown,
         int index, const std::string& label, float value, std::string& out) {
  const bool sector = breakdown[0] == 's' && breakdown[1] == 'e';
  csv_receptor(D, n, S, out);
  out += ',';
  out += csv_field(pollutant_name(D, p));
  out += ',';
  out += source;
  out += ',';
  out += breakdown;
  out += ',';
  out += std::to_string(index);
  out += ',';
  out += csv_field(label);
  out += ',';
  out += shortest(value);
  out += ',';
  if (sector) {
    float from = 0, to = 0;
    sector_span(D, index, from, to);
    out += shortest(from);
    out += ',';
    out += shortest(to);
  } else {
    out += ',';
  }
  out += "\r\n";
}

}  // namespace

void rose_header(std::string& out) {
  out += "run,receptor,x,y,pollutant,source,breakdown,index,label,value,from_deg,to_deg\r\n";
}

void sector_span(const Deck& D, int k, float& from, float& to) {
  // Sector k is centred (k - 1) widths clockwise from north, a width being
  // 22.5 or 10 degrees (both exact, as are their multiples and halves).
  const long double width = D.N1636 == 36 ? 10.0L : 22.5L;
  long double a = (k - 1) * width - width / 2;
  if (a < 0) a += 360;
  long double b = (k - 1) * width + width / 2;
  if (b >= 360) b -= 360;
  from = static_cast<float>(a);
  to = static_cast<float>(b);
}

void rose_rows(const Deck& D, int64_t n, const Slot& S, std::string& out) {
  if (S.C.KFLAG < 1) return;
  const Receptor& R = S.R;
  for (int p = 1; p <= 2; ++p) {
    for (int s = 1; s <= 6; ++s)
      row(D, n, S, p, "area", "stability", s, std::to_string(s), R.STABA(p, s), out);
    for (int s = 1; s <= 6; ++s)
      row(D, n, S, p, "point", "stability", s, std::to_string(s), R.STABP(p, s), out);
  }
  for (int p = 1; p <= 2; ++p)
    for (int k = 1; k <= D.N1636; ++k)
      row(D, n, S, p, "area", "sector", k, direction_label(D, k), R.ROSEA(k, p), out);
  for (int p = 1; p <= 2; ++p)
    for (int k = 1; k <= D.N1636; ++k)
      row(D, n, S, p, "point", "sector", k, direction_label(D, k), R.ROSEP(k, p), out);
}

}  // namespace zeb::exports
