// The command zeb2-export: its options, its outputs and the run of one
// export job (job.cpp): the options checked, the outputs opened, the deck
// run into the exporter and the further outputs, the grid, every output
// renamed into place.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "export/export.h"
#include "export/grid.h"

namespace zeb::exports {

struct Options {
  std::string deck;
  std::string csv, geojson, roses;        // files named on the command line
  std::string gpkg, kmz;                  // --gpkg FILE, --kmz FILE
  std::string grid_csv, geotiff, netcdf;  // the grid's files
  std::string out;                        // --out DIR
  std::string crs;                        // --crs CRS, as given
  std::string contributions;              // --contributions FILE
  std::string groups;                     // --groups FILE (an input: stack to group)
  double grid = 0;                        // --grid DX (metres), 0 for none
  bool has_extent = false;                // --extent given
  double extent[4] = {0, 0, 0, 0};        // --extent X0,Y0,X1,Y1 (map units)
  std::vector<double> contours;           // --contours L1,L2,... (ug/m3), increasing
  std::string html, stats;                // --html FILE (the report page), --stats FILE
  std::string tiles, tiles_attribution;   // --tiles URL, --tiles-attribution TEXT
  std::vector<std::string> limits;        // each --limit NAME=VALUE, as given
  std::vector<std::string> args;          // the command line after the program's name
  std::string observed;                   // --observed FILE (an input: observed values)
  std::vector<std::string> backgrounds;   // --background NAME=VALUE, each as given
  std::string no2;                        // --no2 NAME[=RATIO], as given
  bool help = false, version = false;
};

// The command line; false with `problem` set for a usage error.
bool parse_options(int argc, const char* const* argv, Options& O, std::string& problem);
std::string usage_text();
// What a usage error shows on standard error: the problem, the usage line
// and where to find more.
std::string usage_error_text(std::string_view problem);

// The outputs to write: the files named, and with --out DIR (or with no
// output named at all, in the current directory) each one not named there,
// as <deck name>.csv, <deck name>.geojson and <deck name>-roses.csv.
struct Targets {
  std::string csv, geojson, roses;  // empty: not written
  std::string grid_csv, geotiff, netcdf, gpkg, kmz;
  std::string contributions;  // only where named
  std::string html, stats;    // likewise
};
Targets targets(const Options& O);

// Exit statuses of the command.
constexpr int EXIT_DECK = 1;   // a check of the deck failed
constexpr int EXIT_USAGE = 2;  // usage error, missing deck, unwritable output
// A run-time error of the deck or record layer ends with 255, as zeb2 does.

// The grid of --grid and --extent (grid_spec of the export library).
bool grid_spec(const Deck& D, const Options& O, GridSpec& G, std::string& problem);

// Runs the whole command; returns its exit status, or ends the process with
// status 255 after a run-time error.  SIGTERM, SIGINT and SIGHUP meanwhile
// remove every temporary of its outputs and end the process with 128 + the
// signal number; the program ignores SIGPIPE and SIGXFSZ (main.cpp), so
// that a write they would end fails as any other write.
int run(const Options& O);

}  // namespace zeb::exports
