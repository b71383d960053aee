// The command line: options, usage, version and the outputs it names.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>
#include <utility>

#include "export/observed.h"
#include "export/page.h"
#include "exportcli/command.h"

namespace zeb::exports {

// Turns the argument vector into checked Options, and those Options into the files and the grid of
// a run. parse_options stores the option values as text, then check_values converts the numbers
// and refuses combinations that do not work together. A failed check returns false with its reason
// in `problem`, which usage_error_text puts above the first line of the usage text, so that line
// has to make sense by itself. targets and grid_spec read the filled Options and belong after a
// successful parse. hand_to_grid takes another path: it replaces the process with zeb2-grid and
// passes the same arguments on.
std::string usage_text() {
  return "usage: zeb2-export DECK [--csv FILE] [--geojson FILE] [--rose-csv FILE] [--out DIR]\n"
         "                  [--crs CRS] [--gpkg FILE] [--kmz FILE] [--grid DX [--extent X0,Y0,X1,Y1]\n"
         "                  [--grid-csv FILE] [--geotiff FILE] [--netcdf FILE] [--contours L1,L2,...]]\n"
         "                  [--contributions FILE [--groups FILE]] [--stats FILE]\n"
         "                  [--html FILE [--tiles URL [--tiles-attribution TEXT]] [--limit NAME=VALUE]...]\n"
         "                  [--scheduler ADDRESS | --workers N] [--block CELLS] [--checkpoint DIR]\n"
         "                  [--observed FILE] [--background NAME=VALUE ...] [--no2 NAME[=RATIO]]\n"
         "\n"
         "Runs every receptor of the deck DECK and writes the results at full precision:\n"
         "  --csv FILE       one row per receptor (CSV)\n"
         "  --geojson FILE   one Point feature per receptor: longitude and latitude with\n"
         "                   --crs; without it the deck's map units, WHICH GIS READERS\n"
         "                   TAKE FOR DEGREES (give --crs)\n"
         "  --rose-csv FILE  stability averages and roses of the detail receptors (CSV)\n"
         "  --out DIR        write the outputs not named above into DIR, as\n"
         "                   NAME.csv, NAME.geojson and NAME-roses.csv (and with --grid\n"
         "                   NAME-grid.csv; NAME: the deck's file name without its\n"
         "                   extension); DIR is created if missing\n"
         "  --crs CRS        the coordinate reference system of the map units (EPSG:n,\n"
         "                   WKT or a PROJ string); a map unit is CV metres\n"
         "  --gpkg FILE      GeoPackage: receptors, stacks, area_sources, region, roses,\n"
         "                   run (and contours)\n"
         "  --kmz FILE       Google Earth (needs --crs): receptors, stacks, contour bands\n"
         "  --grid DX        a grid of receptors DX metres apart, at the cell centres\n"
         "  --extent X0,Y0,X1,Y1  the grid's extent in map units (default: the 50 x 50\n"
         "                   emission grid)\n"
         "  --grid-csv FILE  one row per grid cell (CSV, row 0 the northern edge)\n"
         "  --geotiff FILE   the grid as a GeoTIFF, one float32 band per pollutant and type\n"
         "  --netcdf FILE    the grid as CF-1.8 NetCDF\n"
         "  --contours L1,L2,...  contour lines and bands (ug/m3) of each pollutant's total\n"
         "                   from the grid, into the GeoPackage, the KMZ and the page\n"
         "  --contributions FILE  per receptor and pollutant the area sources' value and\n"
         "                   each stack's share of the point-source value (CSV; only\n"
         "                   where named)\n"
         "  --groups FILE    a CSV stack,group: the contributions add each group's total\n"
         "                   (with --grid also on the grid: a band per stack or group)\n"
         "  --observed FILE  observed values with decimals instead of the deck's: a CSV\n"
         "                   with the header receptor (its number, from 1) or x,y, then\n"
         "                   one column per pollutant as the deck names it; an empty\n"
         "                   cell is not measured, 0 a measured 0\n"
         "  --background NAME=VALUE  a background (ug/m3) added to the pollutant's total\n"
         "                   everywhere, with a NAME_background column (repeatable)\n"
         "  --no2 NAME[=RATIO]  NO2 from the NOx pollutant NAME by the ambient ratio\n"
         "                   (default 0.75): NO2_total and NO2_calibrated columns\n"
         "  --stats FILE     the statistics of the totals and calibrated values against\n"
         "                   the observed values, per pollutant (CSV)\n"
         "  --html FILE      the report page (needs --crs): one HTML file with the run on\n"
         "                   a map, its panel and the statistics, opened with no network\n"
         "  --tiles URL      a base map for the page from a tile server ({z}/{x}/{y})\n"
         "  --tiles-attribution TEXT  the tiles' attribution, shown on the page\n"
         "  --limit NAME=VALUE  a limit of the pollutant NAME (ug/m3) on the page: its\n"
         "                   line, the grid cells and receptors above it (repeatable)\n"
         "  --scheduler ADDRESS  the grid's cells computed on the Dask cluster of this\n"
         "                   scheduler (tcp://HOST:PORT) by zeb2-grid, the same outputs\n"
         "  --workers N      the same on a cluster of N worker processes of this machine\n"
         "  --block CELLS    cells per task on the cluster (default: from the grid and the\n"
         "                   workers)\n"
         "  --checkpoint DIR finished blocks kept in DIR: the same command again computes\n"
         "                   only the missing ones\n"
         "  --help           show this text and exit\n"
         "  --version        show the version and exit\n"
         "With no output named, the three are written in the current directory.\n"
         "The deck is read from DECK as a whole; the printed report and punch records\n"
         "of zeb2 are not written.\n"
         "\n"
         "Every output is renamed into place only when complete.\n"
         "\n"
         "Exit status: 0 done, 1 a check of the deck failed, 2 usage error, missing deck\n"
         "or unwritable output, 255 a run-time error (a card that cannot be read),\n"
         "128 + n the signal n ended the run.\n";
}

std::string usage_error_text(std::string_view problem) {
  // The cut is just after the first newline, so an error shows the opening usage line and the
  // pointer to --help, not the whole text.
  const std::string u = usage_text();
  return "zeb2-export: " + std::string(problem) + "\n" + u.substr(0, u.find('\n') + 1) +
         "Try 'zeb2-export --help' for more.\n";
}

namespace {

// A number of an option: a decimal ASCII number (an optional sign, digits
// with an optional point, an optional exponent) and nothing else, no larger
// in magnitude than the largest single-precision value.  `why` says what is
// wrong, and at which character.
bool number(std::string_view t, double& v, std::string& why) {
  // Compared with the characters themselves, so the locale has no say in what counts as a digit.
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  size_t i = 0;
  // Turns the 0-based index into a 1-based position and shows the character there. An index at the
  // end of the text is named as such: a lone "+" gives "character 2 (the end)".
  const auto at = [&](size_t k) {
    return "character " + std::to_string(k + 1) +
           (k < t.size() ? std::string(" (") + t[k] + ")" : std::string(" (the end)"));
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // Counts the digits on both sides of the point together, so "5." and ".5" are numbers while "."
  // alone is not.
  size_t digits = 0;
  while (i < t.size() && digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) {
    why = at(i) + " is not a digit of a decimal number";
    return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // The end is tested before t[i] is read. "1e" stops here with "character 3 (the end) is not a
    // digit of the exponent".
    if (i == t.size() || !digit(t[i])) {
      why = at(i) + " is not a digit of the exponent";
      return false;
    }
    while (i < t.size() && digit(t[i])) ++i;
  }
  // The scan has to use up the whole text. In "1e5.2" it stops at the point after the exponent,
  // and the message names character 4 (.).
  if (i != t.size()) {
    why = at(i) + " is not part of a decimal number";
    return false;
  }
  // strtod reads the digits in time proportional to their length, whatever
  // the exponent; beyond the largest float it gives a value above FLT_MAX.
  const std::string s(t);
  // strtod needs a terminated string, and t may be a slice out of a longer list, hence the copy.
  // The scan above has already refused what strtod would also take, such as leading blanks,
  // hexadecimal, "inf" and "nan".
  v = std::strtod(s.c_str(), nullptr);
  // Written as a negated <= so that an infinity is refused along with finite values that are too
  // large: 1e39 fits a double but is above FLT_MAX, and 1e400 overflows to infinity.
  if (!(std::fabs(v) <= static_cast<double>(FLT_MAX))) {
    why = "its magnitude is beyond the largest single-precision value";
    return false;
  }
  return true;
}

// Reads a comma-separated list into `out`, replacing what was there. Empty pieces are errors, so
// "1,,2" and a trailing comma both fail; on failure `out` keeps the numbers read before the bad
// one.
bool numbers(std::string_view t, std::vector<double>& out, std::string& why) {
  out.clear();
  // Where the rest of the list starts in the original text. For "10,20,x" it is 6 at the third
  // piece, and the message begins "number 3 (from character 7): character 1 (x)".
  size_t offset = 0;
  for (;;) {
    const size_t c = t.find(',');
    double v;
    if (!number(t.substr(0, c), v, why)) {
      std::string where = "number ";
      where += std::to_string(out.size() + 1);
      where += " (from character ";
      where += std::to_string(offset + 1);
      where += "): ";
      where += why;
      // Replaces the reason only now, because `where` had to take in the old one first.
      why = std::move(where);
      return false;
    }
    out.push_back(v);
    // Without a comma, substr(0, c) above took all that was left, so this piece was the last.
    if (c == std::string_view::npos) return true;
    t = t.substr(c + 1);
    offset += c + 1;
  }
}

// The values of --grid, --extent and --contours, checked.
bool check_values(Options& O, const std::string& grid, const std::string& extent,
                  const std::string& contours, std::string& problem) {
  std::string why;
  // Reads `why` when it is called, not when it is defined. It adds nothing if the text parsed but
  // broke a later rule: "--grid 0" is a valid number, so only the rule about the cell width is
  // printed.
  const auto because = [&why] { return why.empty() ? std::string() : " (" + why + ")"; };
  if (!grid.empty() && (!number(grid, O.grid, why) || !(O.grid > 0))) {
    problem = "--grid " + grid + ": the cell width must be a number of metres above 0" + because();
    return false;
  }
  if (!extent.empty()) {
    std::vector<double> v;
    // The count is tested before the elements are used, so a short list never indexes past its
    // end. Both comparisons are strict: an extent without width or height is refused.
    if (!numbers(extent, v, why) || v.size() != 4 || !(v[0] < v[2]) || !(v[1] < v[3])) {
      problem =
          "--extent " + extent + ": four numbers X0,Y0,X1,Y1 with X0 < X1 and Y0 < Y1" + because();
      return false;
    }
    O.has_extent = true;
    for (int i = 0; i < 4; ++i) O.extent[i] = v[static_cast<size_t>(i)];
  }
  if (!contours.empty()) {
    if (!numbers(contours, O.contours, why)) {
      problem = "--contours " + contours + ": numbers separated by commas" + because();
      return false;
    }
    // The levels must rise strictly, so "10,10" fails as well as "20,10". A single level has
    // nothing to be compared with and passes.
    for (size_t i = 1; i < O.contours.size(); ++i)
      if (!(O.contours[i - 1] < O.contours[i])) {
        problem = "--contours " + contours + ": the levels must increase";
        return false;
      }
  }
  const bool grid_outputs = !O.grid_csv.empty() || !O.geotiff.empty() || !O.netcdf.empty();
  // A grid of 0 means that --grid was not given, since a given width has passed the test for being
  // above 0. This check has to come after the extent and the contours are read, because it looks
  // at what they stored.
  if (O.grid == 0 && (grid_outputs || O.has_extent || !O.contours.empty())) {
    problem = "--extent, --grid-csv, --geotiff, --netcdf and --contours need --grid";
    return false;
  }
  if (!O.contours.empty() && O.gpkg.empty() && O.kmz.empty() && O.html.empty()) {
    problem = "--contours needs --gpkg or --kmz (or --html) to hold them";
    return false;
  }
  if (!O.html.empty() && O.crs.empty()) {
    problem = "--html needs --crs: the page's map places longitude and latitude";
    return false;
  }
  if (O.html.empty() && (!O.tiles.empty() || !O.limits.empty())) {
    problem = "--tiles and --limit need --html";
    return false;
  }
  if (!O.tiles_attribution.empty() && O.tiles.empty()) {
    problem = "--tiles-attribution needs --tiles";
    return false;
  }
  if (!O.groups.empty() && O.contributions.empty()) {
    problem = "--groups needs --contributions";
    return false;
  }
  if (!O.grid_plan.empty() && O.grid == 0) {
    problem = "zeb2-grid needs --grid DX: it computes a grid's cells";
    return false;
  }
  // These options stay text in Options; here they are only checked. The two counts are tested
  // before the rules on combinations, so a bad number is reported first.
  if (!O.scheduler.empty() || !O.workers.empty() || !O.block.empty() || !O.checkpoint.empty()) {
    long long n = 0;
    const auto count = [&n](const std::string& t) {
      char* end = nullptr;
      // strtoll reports overflow only through errno and leaves it alone on success, so an old
      // value has to be cleared first.
      errno = 0;
      n = std::strtoll(t.c_str(), &end, 10);
      // The test for an empty text protects t[0], and *end must be the terminator, so "4x" fails.
      // The upper bound keeps the count within 32 bits: 3000000000 is refused although strtoll can
      // read it.
      return !t.empty() && t[0] != '-' && t[0] != '+' && *end == '\0' && errno == 0 && n >= 1 &&
             n <= INT32_MAX;
    };
    if (!O.workers.empty() && !count(O.workers)) {
      problem = "--workers " + O.workers + ": a number of worker processes, 1 or more";
      return false;
    }
    if (!O.block.empty() && !count(O.block)) {
      problem = "--block " + O.block + ": a number of cells, 1 or more";
      return false;
    }
    if (!O.scheduler.empty() && !O.workers.empty()) {
      problem = "--scheduler and --workers do not go together: --workers starts a cluster here";
      return false;
    }
    if (O.grid == 0) {
      problem =
          "--scheduler, --workers, --block and --checkpoint need --grid: the cluster "
          "computes the grid's cells";
      return false;
    }
  }
  // A is dropped on return. The backgrounds and the NO2 ratio are parsed here for their errors
  // alone, so that a bad one ends as a usage error before the run starts.
  Additions A;
  for (const std::string& b : O.backgrounds)
    if (!parse_background(b, A, problem)) return false;
  if (!O.no2.empty() && !parse_no2(O.no2, A, problem)) return false;
  if (!O.kmz.empty() && O.crs.empty()) {
    problem = "--kmz needs --crs: Google Earth places longitude and latitude";
    return false;
  }
  return true;
}

}  // namespace

// Goes over the arguments twice: first to collect O.args, then to fill the fields. On false
// `problem` holds the reason and O may be partly filled, so it should not be used.
bool parse_options(int argc, const char* const* argv, Options& O, std::string& problem) {
  // An empty field stands for "not given", and the test for repeated options relies on it. Values
  // left from an earlier call would be reported as given twice.
  O = Options{};
  // The command line as the page shows it: without the cluster's options,
  // which change where the grid's cells are computed, not what they are.
  for (int i = 1, decks = 0; i < argc; ++i) {
    const std::string_view a = argv[i];
    const std::string_view name = a.substr(0, a.find('='));
    if (decks == 0 &&
        (name == "--scheduler" || name == "--workers" || name == "--block" ||
         name == "--checkpoint" || name == "--grid-plan" || name == "--grid-values")) {
      // Equal sizes mean there was no '=', so "--workers 4" drops two arguments while
      // "--workers=4" drops one.
      if (name.size() == a.size()) ++i;  // its value follows
      continue;
    }
    // After "--" the arguments are decks, so one that looks like a cluster option is kept from
    // here on.
    if (a == "--") decks = 1;
    O.args.emplace_back(argv[i]);
  }
  std::string grid, extent, contours;  // as given
  bool decks_only = false;             // after "--"
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    // A lone "-" is too short to be an option and is taken as the deck's name. A deck whose name
    // starts with a dash has to follow "--".
    if (!decks_only && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        decks_only = true;
        continue;
      }
      // Parsing goes on after --help and --version, so an unknown option elsewhere on the line is
      // still an error.
      if (a == "--help" || a == "-h") {
        O.help = true;
        continue;
      }
      if (a == "--version") {
        O.version = true;
        continue;
      }
      std::string_view name = a, value;
      bool has_value = false;
      // Splits at the first '=' only, so the value may contain more of them: "--limit=A=5" gives
      // the name "--limit" and the value "A=5".
      if (const size_t eq = a.find('='); eq != std::string_view::npos) {
        name = a.substr(0, eq);
        value = a.substr(eq + 1);
        has_value = true;
      }
      // Points to the text that receives the value, and stays null for an unknown name.
      // --background points to a fresh element of its list, which is empty, so the test for a
      // repeated option does not stop it from being given again.
      std::string* dest = nullptr;
      if (name == "--csv")
        dest = &O.csv;
      else if (name == "--geojson")
        dest = &O.geojson;
      else if (name == "--rose-csv")
        dest = &O.roses;
      else if (name == "--out")
        dest = &O.out;
      else if (name == "--crs")
        dest = &O.crs;
      else if (name == "--gpkg")
        dest = &O.gpkg;
      else if (name == "--kmz")
        dest = &O.kmz;
      else if (name == "--grid")
        dest = &grid;
      else if (name == "--extent")
        dest = &extent;
      else if (name == "--grid-csv")
        dest = &O.grid_csv;
      else if (name == "--geotiff")
        dest = &O.geotiff;
      else if (name == "--netcdf")
        dest = &O.netcdf;
      else if (name == "--contours")
        dest = &contours;
      else if (name == "--contributions")
        dest = &O.contributions;
      else if (name == "--groups")
        dest = &O.groups;
      else if (name == "--scheduler")
        dest = &O.scheduler;
      else if (name == "--workers")
        dest = &O.workers;
      else if (name == "--block")
        dest = &O.block;
      else if (name == "--checkpoint")
        dest = &O.checkpoint;
      else if (name == "--grid-plan")
        dest = &O.grid_plan;
      else if (name == "--grid-values")
        dest = &O.grid_values;
      else if (name == "--observed")
        dest = &O.observed;
      else if (name == "--no2")
        dest = &O.no2;
      else if (name == "--background")
        dest = &O.backgrounds.emplace_back();
      else if (name == "--html")
        dest = &O.html;
      else if (name == "--stats")
        dest = &O.stats;
      else if (name == "--tiles")
        dest = &O.tiles;
      else if (name == "--tiles-attribution")
        dest = &O.tiles_attribution;
      std::string limit;  // --limit may be given again and again
      if (name == "--limit") dest = &limit;
      if (dest == nullptr) {
        problem = "unknown option " + std::string(name);
        return false;
      }
      if (!has_value) {
        if (i + 1 >= argc) {
          problem = "option " + std::string(name) + " needs a value";
          return false;
        }
        // The next argument is taken whatever it starts with, which lets "--extent -100,0,100,50"
        // work. The increment keeps the loop from reading it again as an option.
        value = argv[++i];
      }
      // "--csv=" is refused because an empty text would later look like an option that was not
      // given.
      if (value.empty()) {
        problem = "option " + std::string(name) + " needs a value";
        return false;
      }
      if (!dest->empty()) {
        problem = "option " + std::string(name) + " given twice";
        return false;
      }
      *dest = std::string(value);
      // The address tells that the value went to the local `limit`. L serves only to check it;
      // O.limits keeps the text as given.
      if (dest == &limit) {
        Limit L;
        if (!parse_limit(limit, L, problem)) return false;
        O.limits.push_back(limit);
      }
      continue;
    }
    if (!O.deck.empty()) {
      problem = "more than one deck: " + O.deck + " and " + std::string(a);
      return false;
    }
    O.deck = std::string(a);
  }
  // Help and version need neither a deck nor consistent options, so they return before those
  // checks.
  if (O.help || O.version) return true;
  if (O.deck.empty()) {
    problem = "no deck named";
    return false;
  }
  // Runs after the loop because its rules join several options, which may come in any order.
  return check_values(O, grid, extent, contours, problem);
}

// Returns only on failure, since a successful execv replaces this program. The caller then gets
// EXIT_USAGE and the reason is already on standard error.
int hand_to_grid(int argc, const char* const* argv) {
  // zeb2-grid beside this program's own file, whatever name it was run by.
  std::string self(PATH_MAX + 1, '\0');
  // readlink returns a length and adds no terminator, so the buffer is cut to n below; otherwise
  // its zero bytes would stay in the path.
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), PATH_MAX);
  std::string problem;
  if (n > 0) {
    self.resize(static_cast<size_t>(n));
    const std::string grid = self.substr(0, self.find_last_of('/') + 1) + "zeb2-grid";
    // The path of zeb2-grid takes the place of argv[0], the other arguments follow unchanged, and
    // execv needs the null pointer at the end. The pointers refer to `grid` and argv, which must
    // outlive the call.
    std::vector<const char*> args{grid.c_str()};
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    ::execv(grid.c_str(), const_cast<char* const*>(args.data()));
    problem = "the cluster's options need zeb2-grid beside zeb2-export: cannot run " + grid + ": " +
              std::strerror(errno);
  } else {
    problem = std::string("cannot find zeb2-export's own folder: ") + std::strerror(errno);
  }
  const std::string text = "zeb2-export: " + problem + "\n";
  if (::write(2, text.data(), text.size()) < 0) return EXIT_USAGE;
  return EXIT_USAGE;
}

namespace {

// The deck's file name without its folder and its last extension.
std::string deck_name(const std::string& deck) {
  std::string base = deck;
  if (const size_t slash = base.find_last_of('/'); slash != std::string::npos)
    base = base.substr(slash + 1);
  // The folder is already gone, so a dot in its name does no harm. "runs/site.v2.dat" gives
  // "site.v2", and a leading dot is not an extension: ".deck" stays whole.
  if (const size_t dot = base.find_last_of('.'); dot != std::string::npos && dot > 0)
    base = base.substr(0, dot);
  // A path that ends in a slash leaves nothing, and the outputs still need a name.
  return base.empty() ? "zeb2" : base;
}

}  // namespace

// Starts from the files named on the command line and fills in defaults only where they apply. The
// initialisers go by position, so their order has to stay that of the fields of Targets.
Targets targets(const Options& O) {
  Targets T{O.csv,  O.geojson, O.roses,         O.grid_csv, O.geotiff, O.netcdf,
            O.gpkg, O.kmz,     O.contributions, O.html,     O.stats};
  const bool named = !O.csv.empty() || !O.geojson.empty() || !O.roses.empty() ||
                     !O.grid_csv.empty() || !O.geotiff.empty() || !O.netcdf.empty() ||
                     !O.gpkg.empty() || !O.kmz.empty() || !O.contributions.empty() ||
                     !O.html.empty() || !O.stats.empty();
  // A named output without --out means only the named ones. With --out the defaults are added: for
  // the deck site.dat, "--csv a.csv --out res" gives a.csv, res/site.geojson and
  // res/site-roses.csv. Named paths are not moved into the folder.
  if (named && O.out.empty()) return T;
  const std::string dir = O.out.empty() ? "" : (O.out.back() == '/' ? O.out : O.out + "/");
  const std::string base = dir + deck_name(O.deck);
  if (T.csv.empty()) T.csv = base + ".csv";
  if (T.geojson.empty()) T.geojson = base + ".geojson";
  if (T.roses.empty()) T.roses = base + "-roses.csv";
  // The grid's CSV is the one default that depends on another option. The remaining formats, the
  // contributions, the page and the statistics get no default and stay empty unless named.
  if (T.grid_csv.empty() && O.grid > 0) T.grid_csv = base + "-grid.csv";
  return T;
}

// Passes the parsed options to the overload that does the work. A null extent tells it that
// --extent was not given, so the array's contents are not taken for a real extent.
bool grid_spec(const Deck& D, const Options& O, GridSpec& G, std::string& problem) {
  return grid_spec(D, O.grid, O.has_extent ? O.extent : nullptr, G, problem);
}

}  // namespace zeb::exports
