// The KMZ for Google Earth: KML in a zip (GDAL's /vsizip/).
#pragma once

#include <vector>

#include "export/contours.h"

namespace zeb::exports {

// Receptors coloured by the total concentration of each pollutant with
// their values in the balloon, the stacks, the contour bands and a legend.
// The receptors are kept (position and values) until `finish` writes the
// file, complete for its rename.
class Keyhole final : public Reporter {
 public:
  // With Additions (observed.h) the totals carry their backgrounds and the
  // observed values are the file's.
  Keyhole(OutFile& file, const Place& P, const std::vector<double>& levels,
          const struct Additions* A = nullptr);
  void computed(const Deck& D, const Slot& S) override { receptor(D, ++n_, S); }
  void add_contours(const std::vector<Contours>& C);
  void finish(const Deck& D);

 private:
  void receptor(const Deck& D, int64_t n, const Slot& S);
  struct Point {
    int64_t n = 0;
    float x = 0, y = 0;
    float v[8] = {};  // area, point, total, calibrated of pollutants 1 and 2
    int32_t obs[2] = {};
    std::string observed[2];  // as the receptor table writes them
  };
  OutFile& file_;
  const Place& P_;
  std::vector<double> levels_;
  const struct Additions* A_ = nullptr;
  std::vector<Point> points_;
  std::string bands_;  // the KML folders of the contour bands
  int64_t n_ = 0;      // receptors handed over so far
};

}  // namespace zeb::exports
