// The command: the deck as a whole from its file, the report of zeb2 kept
// in memory, the receptor loop into the exporter, and the exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/engine.h"
#include "export/contours.h"
#include "export/export.h"
#include "export/gpkg.h"
#include "export/grid.h"
#include "export/kmz.h"
#include "export/observed.h"
#include "export/page.h"

namespace zeb::exports {

namespace {

void to_fd(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

int usage_error(const std::string& problem) {
  to_fd(2, usage_error_text(problem));
  return EXIT_USAGE;
}

// Creates DIR and its missing parents.
bool make_dirs(const std::string& dir, std::string& problem) {
  for (size_t at = 1; at <= dir.size(); ++at) {
    if (at < dir.size() && dir[at] != '/') continue;
    const std::string part = dir.substr(0, at);
    struct stat st;
    if (::stat(part.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) continue;
      problem = "the output folder " + part + " is not a folder";
      return false;
    }
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      problem = "cannot create the output folder " + part + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

struct FileId {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
};

FileId id_of(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  return {true, st.st_dev, st.st_ino};
}

bool same(const FileId& a, const FileId& b) {
  return a.exists && b.exists && a.dev == b.dev && a.ino == b.ino;
}

// The output files of the export (closed or discarded on the way out, and
// by the signal handler that removes their temporaries).
OutFile CSV, GEOJSON, ROSES, GRID_CSV, GEOTIFF, NETCDF, GPKG, KMZ, CONTRIBUTIONS, HTML, STATS;
OutFile* const OUTPUTS[] = {&CSV,  &GEOJSON, &ROSES,         &GRID_CSV, &GEOTIFF, &NETCDF,
                            &GPKG, &KMZ,     &CONTRIBUTIONS, &HTML,     &STATS};

// A usage error that shows only once the deck has been read (the CRS's unit
// against CV, the grid over the deck's extent).
struct LateUsage {
  std::string problem;
};

// The exporter as the run's Reporter: its files begin with the run's
// receptors and are finished after the last.
class ExportRun final : public Reporter {
 public:
  explicit ExportRun(Exporter& X) : X_(X) {}
  void begin(const Deck& D) override { X_.start(D); }
  void computed(const Deck& D, const Slot& S) override { X_.computed(D, S); }
  void end(const Deck&) override { X_.finish(); }

 private:
  Exporter& X_;  // the open output files
};

// Notes which rows of the file of observations some receptor matched.
class ObservationSink final : public ReceptorSink {
 public:
  explicit ObservationSink(const Observations& O) : O_(O) {}
  void start(const Deck&) override {}
  void receptor(const Deck&, int64_t n, const Slot& S) override {
    use.receptor(O_, n, S.C.XREC, S.C.YREC);
  }
  ObservationUse use;

 private:
  const Observations& O_;
};

// Every --limit names one of the deck's pollutants.
bool page_limits_fit(const Deck& D, const Options& O, std::string& problem) {
  Results names;
  names.columns = {pollutant_name(D, 1), pollutant_name(D, 2)};
  std::vector<Limit> limits;
  for (const std::string& text : O.limits) {
    limits.emplace_back();
    parse_limit(text, limits.back(), problem);  // checked with the options
  }
  std::vector<int> columns;
  return limit_columns(names, limits, columns, problem);
}

// The page's settings from the options, the SHA-256 of the deck file's bytes
// (read again from its descriptor where it is a regular file).
PageSettings page_settings(const Options& O, int fd) {
  PageSettings S;
  S.tiles = O.tiles;
  S.tiles_attribution = O.tiles_attribution;
  S.contours = O.contours;
  for (const std::string& text : O.limits) {
    std::string problem;
    S.limits.emplace_back();
    parse_limit(text, S.limits.back(), problem);
  }
  S.options = O.args;
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    std::string bytes;
    char buf[1 << 16];
    off_t at = 0;
    for (;;) {
      const ssize_t n = ::pread(fd, buf, sizeof buf, at);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      bytes.append(buf, static_cast<size_t>(n));
      at += n;
    }
    S.deck_sha256 = sha256_hex(bytes);
  }
  return S;
}

void discard_outputs() {
  for (OutFile* f : OUTPUTS) f->discard();
}

int output_failed(const OutputError& e) {
  discard_outputs();
  to_fd(2, "zeb2-export: writing " + e.path + " failed: " +
               (e.message.empty() ? std::string(std::strerror(e.err)) : e.message) + "\n");
  return EXIT_USAGE;
}

}  // namespace

int run(const Options& O) {
  if (O.help) {
    to_fd(1, usage_text());
    return 0;
  }
  if (O.version) {
    to_fd(1, version_text());
    return 0;
  }

  const int fd = ::open(O.deck.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return usage_error("cannot read the deck " + O.deck + ": " + std::strerror(errno));
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return usage_error("the deck " + O.deck + " is a folder, not a file");
  }
  const FileId deck{true, st.st_dev, st.st_ino};

  std::string problem;
  static Place place;  // lives to the end of the process, as the deck does
  if (!O.crs.empty() && !place.parse(O.crs, problem)) return usage_error(problem);
  if (!O.kmz.empty() && !place.has_lonlat())
    return usage_error("--kmz needs a CRS with longitude and latitude: --crs " + O.crs +
                       " has none");
  if (!O.html.empty() && !place.has_lonlat())
    return usage_error("--html needs a CRS with longitude and latitude: --crs " + O.crs +
                       " has none");

  static Groups groups;  // the groups file's, read before anything is written
  if (!O.groups.empty() && !read_groups(O.groups, groups, problem)) return usage_error(problem);
  const FileId groups_file = O.groups.empty() ? FileId{} : id_of(O.groups);

  // What the export adds: observed values from a file, backgrounds, NO2.
  static Additions additions;
  for (const std::string& b : O.backgrounds)
    if (!parse_background(b, additions, problem)) return usage_error(problem);
  if (!O.no2.empty() && !parse_no2(O.no2, additions, problem)) return usage_error(problem);
  if (!O.observed.empty()) {
    if (!read_observations_file(O.observed, additions.observations, problem))
      return usage_error(problem);
    additions.has_observations = true;
  }
  const FileId observed_file = O.observed.empty() ? FileId{} : id_of(O.observed);

  const Targets T = targets(O);
  if (O.grid > 0 && T.grid_csv.empty() && T.geotiff.empty() && T.netcdf.empty() &&
      O.contours.empty() && T.html.empty())
    return usage_error(
        "--grid needs an output: --grid-csv, --geotiff, --netcdf, --contours, --html or --out");
  if (!O.out.empty() && !make_dirs(O.out, problem)) return usage_error(problem);
  // Every output names a file of its own, and none is the deck, whatever
  // the spelling: a link, a hard link, "./a" for "a".
  const struct {
    const std::string& path;
    OutFile& file;
    const char* extension;  // kept on the temporary, for libraries that go by it
  } outputs[] = {
      {T.csv, CSV, ""},           {T.geojson, GEOJSON, ""},    {T.roses, ROSES, ""},
      {T.grid_csv, GRID_CSV, ""}, {T.geotiff, GEOTIFF, "tif"}, {T.netcdf, NETCDF, "nc"},
      {T.gpkg, GPKG, "gpkg"},     {T.kmz, KMZ, "kmz"},         {T.contributions, CONTRIBUTIONS, ""},
      {T.html, HTML, ""},         {T.stats, STATS, ""}};
  constexpr int N = sizeof outputs / sizeof outputs[0];
  std::string keys[N];
  for (int i = 0; i < N; ++i) {
    if (outputs[i].path.empty()) continue;
    if (!output_identity(outputs[i].path, keys[i], problem)) return usage_error(problem);
    if (same(id_of(keys[i]), deck))
      return usage_error("the output " + outputs[i].path + " is the deck");
    if (same(id_of(keys[i]), groups_file))
      return usage_error("the output " + outputs[i].path + " is the groups file");
    if (same(id_of(keys[i]), observed_file))
      return usage_error("the output " + outputs[i].path + " is the file of observations");
    for (int j = 0; j < i; ++j)
      if (!outputs[j].path.empty() && (keys[j] == keys[i] || same(id_of(keys[j]), id_of(keys[i]))))
        return usage_error("the outputs " + outputs[j].path + " and " + outputs[i].path +
                           " are the same file");
  }
  // A grid CSV that --out names after the deck, there from an earlier run:
  // what it held, to say so when another grid replaces it.
  const std::string earlier_grid = O.grid > 0 && O.grid_csv.empty() && !T.grid_csv.empty()
                                       ? grid_csv_description(T.grid_csv)
                                       : std::string();
  remove_temporaries_on_signals();
  try {
    for (const auto& o : outputs)
      if (!o.path.empty()) o.file.open(o.path, o.extension);
  } catch (const OutputError& e) {
    discard_outputs();
    return usage_error("cannot write " + e.path + ": " +
                       (e.message.empty() ? std::string(std::strerror(e.err)) : e.message));
  }

  // Everything zeb2 would print or punch goes to memory: no report or punch
  // file is made, and the deck's messages can be shown when a check fails.
  rec::Runtime io(rec::Policy::Exit);
  io.keep_outputs_in_memory(false);
  // Unit 5 reads the deck file as zeb2 reads its standard input, the whole
  // deck when IREAD is 5.
  io.input_descriptor(5, fd, "standard input");

  // The page's settings, with the deck's SHA-256 read before the run.
  const PageSettings settings = O.html.empty() ? PageSettings{} : page_settings(O, fd);
  const bool progress = ::isatty(2) == 1;
  try {
    GeoPackage gpkg(GPKG, place, &additions);
    Keyhole kmz(KMZ, place, O.contours, &additions);
    ObservationSink observed(additions.observations);
    Sinks more;
    if (GPKG.is_open()) more.add(&gpkg);
    if (KMZ.is_open()) more.add(&kmz);
    ContributionsTable contributions(CONTRIBUTIONS, O.groups.empty() ? nullptr : &groups);
    if (CONTRIBUTIONS.is_open()) more.add(&contributions);
    if (additions.has_observations) more.add(&observed);
    Results results;  // for the page and the statistics
    ResultsCollector collect(results, &additions);
    if (HTML.is_open() || STATS.is_open()) more.add(&collect);
    Exporter X(CSV, GEOJSON, ROSES, progress, &place, &more, &additions);
    ExportRun reporter(X);
    Reporter* reporters[] = {&reporter};
    engine::Run run(io);
    run.contributions(CONTRIBUTIONS.is_open());
    GridSpec G;
    engine::Protocol protocol;
    protocol.banner = false;
    protocol.stop = false;
    protocol.flush_deck = true;
    // A run that ends with a run-time error replaces no file.
    protocol.before_error = [&X](bool) {
      X.end_progress();
      discard_outputs();
    };
    protocol.after_deck = [&](bool valid) {
      if (!valid) {
        discard_outputs();
        // The units in the order they were flushed into memory.
        for (int32_t unit = 0; unit < 256; ++unit) to_fd(2, io.output(unit));
        return;
      }
      io.clear_outputs();
      // What needs the deck: the CRS's unit against CV, the grid.
      std::string late;
      if (!place.fit(run.deck().CV, late) || (O.grid > 0 && !grid_spec(run.deck(), O, G, late)) ||
          (!O.groups.empty() && !check_groups(groups, run.deck().NPS, late)) ||
          !bind(run.deck(), additions, late) || !page_limits_fit(run.deck(), O, late))
        throw LateUsage{late};
    };
    if (engine::execute(run, reporters, protocol) == engine::Outcome::CheckFailed) return EXIT_DECK;
    const Deck& D = run.deck();
    // Every row of the file of observations is some receptor's.
    if (additions.has_observations &&
        !all_observations_used(additions.observations, observed.use, problem))
      throw LateUsage{problem};
    CONTRIBUTIONS.complete();
    // The grid's cells carry the shares where a raster or the GeoPackage
    // holds them.
    const bool grid_shares =
        CONTRIBUTIONS.is_open() && (GEOTIFF.is_open() || NETCDF.is_open() || GPKG.is_open());
    run.contributions(grid_shares);
    std::string grid_now;
    GridRaster R;
    if (O.grid > 0) {
      grid_now = grid_description(G);
      compute_grid(run, G, GRID_CSV, progress, R, &additions, O.groups.empty() ? nullptr : &groups);
      if (R.stacks_left_out)
        to_fd(2, "zeb2-export: note: the grid has share bands of the groups only: the deck has " +
                     std::to_string(D.NPS) + " stacks, more than " +
                     std::to_string(GRID_STACK_BANDS) + "\n");
      if (GPKG.is_open() && grid_shares && !O.groups.empty())
        gpkg.add_group_layers(D, R, G, groups);
      if (GEOTIFF.is_open()) write_geotiff(R, G, place, GEOTIFF);
      if (NETCDF.is_open()) write_netcdf(D, R, G, place, NETCDF);
      if (!O.contours.empty()) {
        const std::vector<Contours> C = contours_of(D, R, G, place, O.contours);
        if (GPKG.is_open()) gpkg.add_contours(C);
        if (KMZ.is_open()) kmz.add_contours(C);
      }
    }
    if (GPKG.is_open()) gpkg.finish();
    if (KMZ.is_open()) kmz.finish(D);
    if (STATS.is_open()) {
      std::string table;
      statistics_csv(evaluate(results), table);
      STATS.begin();
      STATS.write(table);
      STATS.complete();
    }
    if (HTML.is_open()) {
      write_page(run, place, results, O.grid > 0 ? &R : nullptr, O.grid > 0 ? &G : nullptr,
                 settings, HTML);
    }
    // Every output is complete: each is renamed into place.
    for (OutFile* f : OUTPUTS) f->commit();
    if (!earlier_grid.empty() && earlier_grid != grid_now)
      to_fd(2, "zeb2-export: note: " + T.grid_csv + " held another grid (" + earlier_grid +
                   "), replaced by this one (" + grid_now +
                   "); name each grid's CSV with --grid-csv FILE to keep both\n");
  } catch (const LateUsage& u) {
    discard_outputs();
    return usage_error(u.problem);
  } catch (const OutputError& e) {
    // An output that cannot be written leaves none behind half made.
    return output_failed(e);
  }
  return 0;
}

}  // namespace zeb::exports
