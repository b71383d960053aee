// The receptor table: one CSV row per receptor.
#include "export/export.h"
#include "export/observed.h"

namespace zeb::exports {

namespace {
// The order here must match the values csv_row writes for a pollutant, since nothing else ties
// headings to cells.
constexpr const char* QUANTITY[5] = {"area", "point", "total", "calibrated", "observed"};
}

// Writes 4 receptor columns, 5 for each of two pollutants, then the extra ones: 14 without extras.
void csv_header(const Deck& D, std::string& out, const Additions* A) {
  out += "run,receptor,x,y";
  for (int p = 1; p <= 2; ++p) {
    const std::string name = pollutant_name(D, p);
    for (const char* q : QUANTITY) {
      out += ',';
      out += csv_field(name + "_" + q);
    }
  }
  for (const ExtraColumn& c : extra_columns(D, A)) {
    out += ',';
    out += csv_field(c.name);
  }
  out += "\r\n";
}

// Ends without a comma, so callers put one before each field they add.
void csv_receptor(const Deck& D, int64_t n, const Slot& S, std::string& out) {
  out += std::to_string(D.NRUN);
  out += ',';
  out += std::to_string(n);
  out += ',';
  out += shortest(S.C.XREC);
  out += ',';
  out += shortest(S.C.YREC);
}

void csv_row(const Deck& D, int64_t n, const Slot& S, std::string& out, const Additions* A) {
  const Values V = values_of(D, A, S, n);
  csv_receptor(D, n, S, out);
  for (int p = 0; p < 2; ++p) {
    for (float v : {V.area[p], V.point[p], V.total[p], V.calibrated[p]}) {
      out += ',';
      out += shortest(v);
    }
    out += ',';
    out += observed_text(A, V.observed[p], p == 0 ? S.OBS1 : S.OBS2);
  }
  // The same extra_columns call as in the header keeps both in step. A must not be null when it
  // lists a column other than No2Observed, because A is dereferenced for those.
  for (const ExtraColumn& c : extra_columns(D, A)) {
    out += ',';
    out += c.kind == ExtraColumn::No2Observed ? observed_text(A, V.observed[2], 0)
                                              : shortest(extra_value(*A, V, c));
  }
  out += "\r\n";
}

}  // namespace zeb::exports
