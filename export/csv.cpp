// The receptor table: one CSV row per receptor.
#include "export/export.h"

namespace zeb::exports {

namespace {
constexpr const char* QUANTITY[5] = {"area", "point", "total", "calibrated", "observed"};
}

void csv_header(const Deck& D, std::string& out) {
  out += "run,receptor,x,y";
  for (int p = 1; p <= 2; ++p) {
    const std::string name = pollutant_name(D, p);
    for (const char* q : QUANTITY) {
      out += ',';
      out += csv_field(name + "_" + q);
    }
  }
  out += "\r\n";
}

void csv_receptor(const Deck& D, int64_t n, const Slot& S, std::string& out) {
  out += std::to_string(D.NRUN);
  out += ',';
  out += std::to_string(n);
  out += ',';
  out += shortest(S.C.XREC);
  out += ',';
  out += shortest(S.C.YREC);
}

void csv_row(const Deck& D, int64_t n, const Slot& S, std::string& out) {
  Vec<float, 2> CT, CC;
  TOTALS(D, S.R, CT, CC);
  csv_receptor(D, n, S, out);
  for (int p = 1; p <= 2; ++p) {
    for (float v : {S.R.CONA(p), S.R.CONP(p), CT(p), CC(p)}) {
      out += ',';
      out += shortest(v);
    }
    out += ',';
    out += std::to_string(p == 1 ? S.OBS1 : S.OBS2);
  }
  out += "\r\n";
}

}  // namespace zeb::exports
