// The grid of receptors: its cells, the engine computing them in batches of
// rows, and the grid CSV.
#include "export/grid.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "export/geo.h"

namespace zeb::exports {

namespace {

// Lays out a grid of receptors, computes it through the engine and writes it as CSV. A GridSpec
// settled by grid_spec gives the cells, grid_bands decides which bands exist and in what order,
// and GridReporter stores each result as the engine hands it over. Results carry no cell number
// and are matched by arrival order alone, so cells must be submitted row by row from the north.
// The raster must be laid out before computing, with the same Additions and groups. The
// description functions sum up a grid in one line, from its spec or from a finished CSV.
constexpr const char* QUANTITY[4] = {"area", "point", "total", "calibrated"};
// Matches QUANTITY entry for entry. The order also matters to GridRaster::total_band, which
// expects the total third in each group of four.
constexpr const char* QUANTITY_LONG[4] = {"from area sources", "from point sources", "total",
                                          "calibrated total"};

// Cells computed together, as many as the receptor loop reads ahead: a few
// rows, or part of a wide row.
constexpr int64_t BATCH_CELLS = 512;

// The steady clock is not moved by changes to the system time, so the progress interval stays
// even.
long long now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A failed write is dropped, since a progress message is no reason to stop the computation.
void to_stderr(const std::string& s) {
  if (::write(2, s.data(), s.size()) < 0) return;
}

// Writes each computed cell into the raster, in cell order.
class GridReporter final : public Reporter {
 public:
  GridReporter(GridRaster& R, const Additions* A, const Groups* groups)
      : R_(R), A_(A), groups_(groups) {}
  void computed(const Deck& D, const Slot& S) override {
    const Values V = values_of(D, A_, S.R, 0, S.C.XREC, S.C.YREC, 0, 0);
    // Must follow the order in which grid_bands names the bands. The two NO2 values are always put
    // in the array but are stored only when share_first is 10.
    const float v[10] = {V.area[0],   V.point[0],      V.total[0], V.calibrated[0],
                         V.area[1],   V.point[1],      V.total[1], V.calibrated[1],
                         V.no2_total, V.no2_calibrated};
    const size_t own = R_.share_first;  // 8, or 10 with NO2
    const size_t cell = static_cast<size_t>(next_);
    for (size_t b = 0; b < own; ++b) R_.bands[b][cell] = v[b];
    for (size_t i = 0; i < R_.shares.size(); ++i) {
      const GridRaster::Share& sh = R_.shares[i];
      // Stays 0 when the slot has no share for that stack number, or when a group band is met
      // without groups.
      float x = 0;
      // Positive sources are stacks counted from 1, so stack 3 is SHARE[2]. Negative ones are
      // groups: -3 gives index -1 + 3 = 2.
      if (sh.source > 0) {
        if (static_cast<size_t>(sh.source) <= S.SHARE.size())
          x = S.SHARE[static_cast<size_t>(sh.source - 1)](sh.pollutant);
      } else if (groups_ != nullptr) {
        x = group_share(*groups_, static_cast<size_t>(-1 - sh.source), S, sh.pollutant);
      }
      R_.bands[own + i][cell] = x;
    }
    // Advances once per receptor and is never reset, so one reporter has to serve all batches of a
    // raster.
    ++next_;
  }

 private:
  GridRaster& R_;
  const Additions* A_;
  const Groups* groups_;
  int64_t next_ = 0;
};

}  // namespace

// The half puts the point in the middle of the cell: with x0 = 0 and a step of 10, column 2 is at
// 25. The sum is kept in long double and rounded to float only at the end.
float GridSpec::x(int32_t column) const {
  return static_cast<float>(static_cast<long double>(x0) + (column + 0.5L) * step);
}

// Counts down from the northern edge: with y1 = 100 and a step of 10, row 0 is at 95.
float GridSpec::y(int32_t row) const {
  return static_cast<float>(static_cast<long double>(y1) - (row + 0.5L) * step);
}

void compute_receptors(engine::Run& run, std::span<const engine::ReceptorIn> cells, Reporter& out) {
  Reporter* reporters[] = {&out};
  run.receptors(cells, reporters);
}

void grid_raster(const Deck& D, const GridSpec& G, GridRaster& R, const Additions* A,
                 const Groups* groups, bool contributions) {
  R.columns = G.columns;
  R.rows = G.rows;
  grid_bands(D, R, A, groups, contributions);
  // Has to follow grid_bands, as there is one band per name. Values from an earlier use of R are
  // replaced by zeros.
  R.bands.assign(R.names.size(), std::vector<float>(static_cast<size_t>(G.cells())));
}

void grid_bands(const Deck& D, GridRaster& R, const Additions* A, const Groups* groups,
                bool contributions) {
  // Everything is emptied first, so a raster can be laid out again without keeping old bands.
  R.names.clear();
  R.long_names.clear();
  R.backgrounds.clear();
  R.shares.clear();
  for (int p = 1; p <= 2; ++p)
    for (int q = 0; q < 4; ++q) {
      R.names.push_back(pollutant_name(D, p) + "_" + QUANTITY[q]);
      R.long_names.push_back(pollutant_name(D, p) + " concentration " + QUANTITY_LONG[q]);
    }
  R.no2_ratio = 0;
  for (const ExtraColumn& c : extra_columns(D, A, true)) {
    // A background is a single value for the whole grid, so it is kept as a name and a number
    // instead of filling a band.
    if (c.kind == ExtraColumn::Background) {
      R.backgrounds.emplace_back(c.name, A->background[c.index]);
    } else {
      R.names.push_back(c.name);
      R.no2_ratio = A->no2_ratio;
      R.long_names.push_back(c.kind == ExtraColumn::No2Total
                                 ? "NO2 concentration total, " + shortest(A->no2_ratio) +
                                       " of the NOx total"
                                 : "NO2 concentration calibrated, " + shortest(A->no2_ratio) +
                                       " of the calibrated NOx");
    }
  }
  // The 11 characters cut off are the length of "_background": "SO2_background" leaves "SO2",
  // which then picks out the band "SO2_total".
  for (const auto& bg : R.backgrounds) {
    // A total with a background says so in its long name.
    const std::string name = bg.first.substr(0, bg.first.size() - 11);
    for (size_t b = 0; b < R.names.size(); ++b)
      if (R.names[b] == name + "_total")
        R.long_names[b] += " with a background of " + shortest(bg.second) + " ug m-3";
  }
  // Taken after the quantity and NO2 names and before any share is added, so it marks where the
  // share bands begin.
  R.share_first = R.names.size();
  R.stacks_left_out = false;
  if (contributions) {
    for (int p = 1; p <= 2; ++p) {
      const std::string name = pollutant_name(D, p);
      // Two pollutants with 50 stacks already make 100 bands. From 51 stacks on none gets its own
      // band and the flag records it, while the groups below still get theirs.
      if (D.NPS <= GRID_STACK_BANDS) {
        for (int J = 1; J <= D.NPS; ++J) {
          R.names.push_back(name + "_stack_" + std::to_string(J));
          R.long_names.push_back(name + " concentration from stack " + std::to_string(J));
          // Names, long names and shares grow together, so that shares[i] describes band
          // share_first + i.
          R.shares.push_back({p, J});
        }
      } else {
        R.stacks_left_out = true;
      }
      if (groups != nullptr)
        for (size_t g = 0; g < groups->names.size(); ++g) {
          R.names.push_back(name + "_group_" + groups->names[g]);
          R.long_names.push_back(name + " concentration from the group " + groups->names[g]);
          // Counting down from -1 keeps groups apart from stacks by sign alone, and 0 is not used.
          R.shares.push_back({p, -1 - static_cast<int>(g)});
        }
    }
  }
}

void compute_grid(engine::Run& run, const GridSpec& G, bool progress, GridRaster& R,
                  const Additions* A, const Groups* groups) {
  GridReporter out(R, A, groups);
  // With 88 columns this gives 512 / 88 = 5 rows, or 440 cells. With 2000 columns the division
  // gives 0, raised to one row, which is then handed over as 512, 512, 512 and 464 cells. The
  // inner maximum avoids a division by zero.
  const int32_t rows_at_once =
      static_cast<int32_t>(std::max<int64_t>(1, BATCH_CELLS / std::max<int32_t>(1, G.columns)));
  std::vector<engine::ReceptorIn> cells;
  long long last = now_ms();
  bool shown = false;
  for (int32_t r0 = 0; r0 < G.rows; r0 += rows_at_once) {
    const int32_t r1 = std::min(G.rows, r0 + rows_at_once);
    cells.clear();
    // Row by row and west to east, the order in which GridReporter fills the bands and
    // GridRaster::at finds them.
    for (int32_t r = r0; r < r1; ++r)
      for (int32_t c = 0; c < G.columns; ++c)
        cells.push_back(engine::ReceptorIn{G.x(c), G.y(r), 0, 0, 0});
    // A wide row is handed over in parts so that the batch stays small.
    for (size_t at = 0; at < cells.size(); at += BATCH_CELLS)
      compute_receptors(run,
                        std::span<const engine::ReceptorIn>(cells).subspan(
                            at, std::min<size_t>(BATCH_CELLS, cells.size() - at)),
                        out);
    // At most one message every 200 ms, except that the last row is always reported. The carriage
    // return makes each message overwrite the one before.
    if (progress && (now_ms() - last >= 200 || r1 == G.rows)) {
      last = now_ms();
      shown = true;
      to_stderr("\rzeb2-export: grid row " + std::to_string(r1) + " of " + std::to_string(G.rows) +
                " computed");
    }
  }
  if (shown) to_stderr("\n");
}

void compute_block(engine::Run& run, std::span<const engine::ReceptorIn> cells, GridRaster& R,
                   const Additions* A, const Groups* groups) {
  // The list is treated as one row, so cell i is read back as at(band, 0, i).
  R.columns = static_cast<int32_t>(cells.size());
  R.rows = 1;
  // The layout follows the run's own setting, so share bands exist exactly when the run computes
  // contributions.
  grid_bands(run.deck(), R, A, groups, run.contributions());
  R.bands.assign(R.names.size(), std::vector<float>(cells.size()));
  GridReporter out(R, A, groups);
  // In batches of the size the whole grid's are handed over in.
  for (size_t at = 0; at < cells.size(); at += BATCH_CELLS)
    compute_receptors(run, cells.subspan(at, std::min<size_t>(BATCH_CELLS, cells.size() - at)),
                      out);
}

void write_grid_csv(const GridRaster& R, const GridSpec& G, OutFile& csv) {
  // A CSV that is not open was not asked for, and the raster alone is the result.
  if (!csv.is_open()) return;
  csv.begin();
  std::string rec = "row,column,x,y";
  // Stops at share_first: the stack and group shares do not go into the CSV.
  for (size_t b = 0; b < R.share_first; ++b) rec += "," + csv_field(R.names[b]);
  for (const auto& bg : R.backgrounds) rec += "," + csv_field(bg.first);
  rec += "\r\n";
  csv.write(rec);
  for (int32_t row = 0; row < R.rows; ++row) {
    // The same for the whole row, so it is formatted once.
    const std::string y = shortest(G.y(row));
    for (int32_t column = 0; column < R.columns; ++column) {
      rec.clear();
      rec += std::to_string(row);
      rec += ',';
      rec += std::to_string(column);
      rec += ',';
      rec += shortest(G.x(column));
      rec += ',';
      rec += y;
      for (size_t b = 0; b < R.share_first; ++b) {
        rec += ',';
        rec += shortest(R.at(static_cast<int>(b), row, column));
      }
      // The same number on every line, so that each record shows the background of its totals.
      for (const auto& bg : R.backgrounds) {
        rec += ',';
        rec += shortest(bg.second);
      }
      rec += "\r\n";
      csv.write(rec);
    }
  }
  csv.complete();
}

void compute_grid(engine::Run& run, const GridSpec& G, OutFile& csv, bool progress, GridRaster& R,
                  const Additions* A, const Groups* groups) {
  grid_raster(run.deck(), G, R, A, groups, run.contributions());
  compute_grid(run, G, progress, R, A, groups);
  write_grid_csv(R, G, csv);
}

namespace {

std::string cells_text(const std::string& columns, const std::string& rows, const std::string& x0,
                       const std::string& y0, const std::string& x1, const std::string& y1) {
  return columns + " x " + rows + " cells, centres (" + x0 + ", " + y0 + ") to (" + x1 + ", " + y1 +
         ")";
}

}  // namespace

std::string grid_csv_description(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "";
  // The header and the first row from the start, the last row from the end.
  std::string head(4096, '\0');
  head.resize(std::fread(head.data(), 1, head.size(), f));
  std::string tail;
  if (std::fseek(f, 0, SEEK_END) == 0) {
    const long size = std::ftell(f);
    // A file under 4096 bytes is read whole again, so head and tail may overlap without harm.
    const long from = size > 4096 ? size - 4096 : 0;
    if (std::fseek(f, from, SEEK_SET) == 0) {
      tail.assign(static_cast<size_t>(size - from), '\0');
      tail.resize(std::fread(tail.data(), 1, tail.size(), f));
    }
  }
  std::fclose(f);
  // Splits at every comma without regard to quotes. That suits the numeric data rows; the header,
  // whose names may be quoted, is not passed through it.
  const auto fields = [](const std::string& line) {
    std::vector<std::string> v;
    size_t at = 0;
    for (;;) {
      const size_t c = line.find(',', at);
      v.push_back(line.substr(at, c == std::string::npos ? std::string::npos : c - at));
      if (c == std::string::npos) break;
      at = c + 1;
    }
    return v;
  };
  if (head.rfind("row,column,x,y", 0) != 0) return "";
  const size_t e1 = head.find("\r\n");
  // A missing first line end is passed on, so the one test below covers both a missing header end
  // and a first row that does not finish within the 4096 bytes.
  const size_t e2 = e1 == std::string::npos ? e1 : head.find("\r\n", e1 + 2);
  if (e2 == std::string::npos) return "";
  const std::vector<std::string> first = fields(head.substr(e1 + 2, e2 - e1 - 2));
  while (!tail.empty() && (tail.back() == '\n' || tail.back() == '\r')) tail.pop_back();
  // Works only because the closing line ends were removed above; otherwise it would find the end
  // of the last row instead of its start.
  const size_t nl = tail.rfind('\n');
  if (nl == std::string::npos) return "";
  const std::vector<std::string> last = fields(tail.substr(nl + 1));
  if (first.size() < 4 || last.size() < 4 || first[0] != "0" || first[1] != "0") return "";
  // Only digits may reach std::stoll below, which throws on text that is no number.
  for (const std::string& n : {last[0], last[1]})
    if (n.empty() || n.find_first_not_of("0123456789") != std::string::npos) return "";
  // Rows and columns count from 0, so a last record starting "63,87" means 88 x 64 cells.
  return cells_text(std::to_string(std::stoll(last[1]) + 1),
                    std::to_string(std::stoll(last[0]) + 1), first[2], first[3], last[2], last[3]);
}

// Uses the same number format and corner cells as the CSV, so both descriptions read alike for the
// same grid.
std::string grid_description(const GridSpec& G) {
  return cells_text(std::to_string(G.columns), std::to_string(G.rows), shortest(G.x(0)),
                    shortest(G.y(0)), shortest(G.x(G.columns - 1)), shortest(G.y(G.rows - 1)));
}

bool grid_spec(const Deck& D, double dx, const double* extent, GridSpec& G, std::string& problem) {
  G.dx = dx;
  if (extent != nullptr) {
    G.x0 = extent[0];
    G.y0 = extent[1];
    G.x1 = extent[2];
    G.y1 = extent[3];
  } else {
    // Without an extent the grid covers MAXGRD squares of side RAT in each direction from XG, YG.
    G.x0 = decimal(D.XG);
    G.y0 = decimal(D.YG);
    G.x1 = decimal(static_cast<float>(static_cast<long double>(D.XG) +
                                      static_cast<long double>(MAXGRD) * D.RAT));
    G.y1 = decimal(static_cast<float>(static_cast<long double>(D.YG) +
                                      static_cast<long double>(MAXGRD) * D.RAT));
  }
  // Written as a negation so that a NaN is refused too, before CV is used as a divisor.
  if (!(D.CV > 0)) {
    problem = "--grid: the deck's CV is not above 0";
    return false;
  }
  // Metres divided by metres per map unit: a dx of 250 with a CV of 1000 is a step of 0.25.
  G.step = static_cast<long double>(G.dx) / D.CV;
  // A cell more only where the extent is not a whole number of cells (to
  // a millionth of a cell).
  const auto count = [&](double span) {
    const long double n = static_cast<long double>(span) / G.step;
    return std::ceil(n - 1e-6L);
  };
  const long double nc = count(G.x1 - G.x0), nr = count(G.y1 - G.y0);
  // Tested on the long double counts, before they are narrowed to 32 bits. As both are at least 1,
  // the limit on the product bounds each of them, and the negation also turns away a NaN.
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
