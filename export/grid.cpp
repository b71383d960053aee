// The grid of receptors: its cells, the engine computing them in batches of
// rows, and the grid CSV.
#include "export/grid.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "export/geo.h"

namespace zeb::exports {

namespace {

constexpr const char* QUANTITY[4] = {"area", "point", "total", "calibrated"};
constexpr const char* QUANTITY_LONG[4] = {"from area sources", "from point sources", "total",
                                          "calibrated total"};

// Cells computed together, as many as the receptor loop reads ahead: a few
// rows, or part of a wide row.
constexpr int64_t BATCH_CELLS = 512;

long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void to_stderr(const std::string& s) {
  if (::write(2, s.data(), s.size()) < 0) return;
}

// Writes each computed cell into the CSV and the raster, in cell order.
class GridReporter final : public Reporter {
 public:
  GridReporter(const GridSpec& G, OutFile& csv, GridRaster& R) : G_(G), csv_(csv), R_(R) {}
  void computed(const Deck& D, const Slot& S) override {
    const int32_t row = static_cast<int32_t>(next_ / G_.columns);
    const int32_t column = static_cast<int32_t>(next_ % G_.columns);
    Vec<float, 2> CT, CC;
    TOTALS(D, S.R, CT, CC);
    const float v[8] = {S.R.CONA(1), S.R.CONP(1), CT(1), CC(1),
                        S.R.CONA(2), S.R.CONP(2), CT(2), CC(2)};
    for (int b = 0; b < 8; ++b) R_.bands[static_cast<size_t>(b)][static_cast<size_t>(next_)] = v[b];
    if (csv_.is_open()) {
      rec_.clear();
      rec_ += std::to_string(row);
      rec_ += ',';
      rec_ += std::to_string(column);
      rec_ += ',';
      rec_ += shortest(S.C.XREC);
      rec_ += ',';
      rec_ += shortest(S.C.YREC);
      for (float f : v) {
        rec_ += ',';
        rec_ += shortest(f);
      }
      rec_ += "\r\n";
      csv_.write(rec_);
    }
    ++next_;
  }

 private:
  const GridSpec& G_;
  OutFile& csv_;
  GridRaster& R_;
  int64_t next_ = 0;
  std::string rec_;
};

}  // namespace

float GridSpec::x(int32_t column) const {
  return static_cast<float>(static_cast<long double>(x0) + (column + 0.5L) * step);
}

float GridSpec::y(int32_t row) const {
  return static_cast<float>(static_cast<long double>(y1) - (row + 0.5L) * step);
}

void compute_receptors(engine::Run& run, std::span<const engine::ReceptorIn> cells, Reporter& out) {
  Reporter* reporters[] = {&out};
  run.receptors(cells, reporters);
}

void compute_grid(engine::Run& run, const GridSpec& G, OutFile& csv, bool progress, GridRaster& R) {
  const Deck& D = run.deck();
  R.columns = G.columns;
  R.rows = G.rows;
  R.names.clear();
  R.long_names.clear();
  for (int p = 1; p <= 2; ++p)
    for (int q = 0; q < 4; ++q) {
      R.names.push_back(pollutant_name(D, p) + "_" + QUANTITY[q]);
      R.long_names.push_back(pollutant_name(D, p) + " concentration " + QUANTITY_LONG[q]);
    }
  R.bands.assign(8, std::vector<float>(static_cast<size_t>(G.cells())));
  if (csv.is_open()) {
    csv.begin();
    std::string head = "row,column,x,y";
    for (const std::string& n : R.names) head += "," + csv_field(n);
    head += "\r\n";
    csv.write(head);
  }
  GridReporter out(G, csv, R);
  const int32_t rows_at_once =
      static_cast<int32_t>(std::max<int64_t>(1, BATCH_CELLS / std::max<int32_t>(1, G.columns)));
  std::vector<engine::ReceptorIn> cells;
  long long last = now_ms();
  bool shown = false;
  for (int32_t r0 = 0; r0 < G.rows; r0 += rows_at_once) {
    const int32_t r1 = std::min(G.rows, r0 + rows_at_once);
    cells.clear();
    for (int32_t r = r0; r < r1; ++r)
      for (int32_t c = 0; c < G.columns; ++c)
        cells.push_back(engine::ReceptorIn{G.x(c), G.y(r), 0, 0, 0});
    // A wide row is handed over in parts so that the batch stays small.
    for (size_t at = 0; at < cells.size(); at += BATCH_CELLS)
      compute_receptors(run,
                        std::span<const engine::ReceptorIn>(cells).subspan(
                            at, std::min<size_t>(BATCH_CELLS, cells.size() - at)),
                        out);
    if (progress && (now_ms() - last >= 200 || r1 == G.rows)) {
      last = now_ms();
      shown = true;
      to_stderr("\rzeb2-export: grid row " + std::to_string(r1) + " of " + std::to_string(G.rows) +
                " computed");
    }
  }
  if (shown) to_stderr("\n");
  if (csv.is_open()) csv.complete();
}

bool grid_spec(const Deck& D, double dx, const double* extent, GridSpec& G, std::string& problem) {
  G.dx = dx;
  if (extent != nullptr) {
    G.x0 = extent[0];
    G.y0 = extent[1];
    G.x1 = extent[2];
    G.y1 = extent[3];
  } else {
    G.x0 = decimal(D.XG);
    G.y0 = decimal(D.YG);
    G.x1 = decimal(static_cast<float>(static_cast<long double>(D.XG) +
                                      static_cast<long double>(MAXGRD) * D.RAT));
    G.y1 = decimal(static_cast<float>(static_cast<long double>(D.YG) +
                                      static_cast<long double>(MAXGRD) * D.RAT));
  }
  if (!(D.CV > 0)) {
    problem = "--grid: the deck's CV is not above 0";
    return false;
  }
  G.step = static_cast<long double>(G.dx) / D.CV;
  // A cell more only where the extent is not a whole number of cells (to
  // a millionth of a cell).
  const auto count = [&](double span) {
    const long double n = static_cast<long double>(span) / G.step;
    return std::ceil(n - 1e-6L);
  };
  const long double nc = count(G.x1 - G.x0), nr = count(G.y1 - G.y0);
  if (!(nc >= 1 && nr >= 1 && nc * nr <= 1e8L)) {
    problem = "--grid " + shortest_double(G.dx) + " gives " +
              (nc * nr > 1e8L ? "more than 100000000 cells" : std::string("no cell")) +
              " over the extent";
    return false;
  }
  G.columns = static_cast<int32_t>(nc);
  G.rows = static_cast<int32_t>(nr);
  return true;
}

}  // namespace zeb::exports
