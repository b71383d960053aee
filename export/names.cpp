// Column names: pollutants and direction sectors.
#include "export/export.h"

namespace zeb::exports {

std::string version_text() {
  return "zeb2-export 1.0 (ZEB2 long-term concentration run, version 2.0)\n";
}

std::string pollutant_name(const Deck& D, int p) {
  std::string n = trimmed(D.POLNAM(p).view());
  if (n.empty()) return "pollutant" + std::to_string(p);
  // 3 - p is the other pollutant, so two that are both called SO2 become SO2_1 and SO2_2.
  if (n == trimmed(D.POLNAM(3 - p).view())) n += "_" + std::to_string(p);
  return n;
}

// k counts from 1. With 36 sectors the label is joined from two parts of SECLBL.
std::string direction_label(const Deck& D, int k) {
  if (D.N1636 == 36) {
    const std::string t =
        std::string(SECLBL[k - 1][0].view()) + std::string(SECLBL[k - 1][1].view());
    return trimmed(t);
  }
  return trimmed(DIRLBL[k - 1][0].view());
}

}  // namespace zeb::exports
