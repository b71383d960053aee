// The command: one export job.  Its steps are the options checked (the
// deck, the CRS, the groups file, the outputs named), the outputs opened
// under their temporary names, the deck run with the report of zeb2 kept in
// memory and every output fed with the receptors, the grid, and every
// output renamed into place.  While a job runs, SIGTERM, SIGINT and SIGHUP
// remove the temporaries of its outputs and end the process with 128 + the
// signal number.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "engine/engine.h"
#include "export/contours.h"
#include "export/export.h"
#include "export/gpkg.h"
#include "export/grid.h"
#include "export/kmz.h"
#include "export/observed.h"
#include "export/page.h"
#include "exportcli/command.h"

namespace zeb::exports {

namespace {

// False when not every byte could be written (a pipe nobody reads).
bool to_fd(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The help or the version on standard output; one that cannot be written
// is no success.
int print(const std::string& text) {
  if (to_fd(1, text)) return 0;
  const int err = errno;
  to_fd(2,
        std::string("zeb2-export: writing standard output failed: ") + std::strerror(err) + "\n");
  return EXIT_USAGE;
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

// A usage error that shows only once the deck has been read (the CRS's unit
// against CV, the grid over the deck's extent).
struct LateUsage {
  std::string problem;
};

// Every --limit names one of the deck's pollutants.
bool page_limits_fit(const Deck& D, const Options& O, std::string& problem) {
  Results names;
  names.columns = {pollutant_name(D, 1), pollutant_name(D, 2)};
  if (!O.no2.empty()) names.columns.push_back("NO2");  // a limit of NO2 too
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

// The deck read and its grid's plan written (zeb2-grid's first step).
struct PlanWritten {};

// zeb2-grid's plan of the grid: its size, each column's and row's centre
// (the bits of the float a receptor record holds), the deck's IREAD, the
// grid's bands (their names, as laid out for these options) and what the
// workers lay them out from (the backgrounds and NO2 as given, whether the
// cells carry the stacks' shares, the groups file), and the cluster's
// options, as one JSON object.
void write_plan(const std::string& path, const Deck& D, const GridSpec& G, const Options& O,
                const GridRaster& layout, bool shares) {
  std::string j = "{\"columns\":" + std::to_string(G.columns) +
                  ",\"rows\":" + std::to_string(G.rows) + ",\"IREAD\":" + std::to_string(D.IREAD) +
                  ",\"deck\":" + json_string(O.deck);
  const auto strings = [](const std::vector<std::string>& v) {
    std::string a = "[";
    for (size_t i = 0; i < v.size(); ++i) a += (i ? "," : "") + json_string(v[i]);
    return a + "]";
  };
  j += ",\"bands\":" + strings(layout.names) + ",\"backgrounds\":" + strings(O.backgrounds) +
       ",\"no2\":" + json_string(O.no2) + ",\"contributions\":" + (shares ? "true" : "false") +
       ",\"groups\":" + json_string(shares ? O.groups : std::string());
  const auto bits = [](float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, sizeof u);
    return std::to_string(u);
  };
  j += ",\"x\":[";
  for (int32_t c = 0; c < G.columns; ++c) j += (c ? "," : "") + bits(G.x(c));
  j += "],\"y\":[";
  for (int32_t r = 0; r < G.rows; ++r) j += (r ? "," : "") + bits(G.y(r));
  j += "],\"scheduler\":" + json_string(O.scheduler) + ",\"workers\":" + json_string(O.workers) +
       ",\"block\":" + json_string(O.block) + ",\"checkpoint\":" + json_string(O.checkpoint) +
       "}\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) throw OutputError{path, errno};
  size_t done = 0;
  while (done < j.size()) {
    const ssize_t n = ::write(fd, j.data() + done, j.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int err = errno;
      ::close(fd);
      throw OutputError{path, err};
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw OutputError{path, errno};
}

// The grid's values of zeb2-grid's cluster: the line "zeb2-grid values
// COLUMNS ROWS BANDS", then every band of R in its order, rows from the
// north, as float32 of this machine.  A file that is not this grid's is a
// usage error.
void read_grid_values(const std::string& path, const GridSpec& G, GridRaster& R);

// Notes which rows of the file of observations some receptor matched.
class ObservationUser final : public Reporter {
 public:
  explicit ObservationUser(const Observations& O) : O_(O) {}
  void computed(const Deck&, const Slot& S) override { use.receptor(O_, ++n_, S.C.XREC, S.C.YREC); }
  ObservationUse use;

 private:
  const Observations& O_;
  int64_t n_ = 0;  // receptors handed over so far
};

// What a step answers: go on with the next one, or end with an exit status.
constexpr int GO = -1;

class Job {
 public:
  explicit Job(const Options& O) : O_(O) {}
  ~Job();
  Job(const Job&) = delete;
  Job& operator=(const Job&) = delete;

  // The steps in their order; the exit status.
  int run();
  // For the signal handler: every temporary of the outputs removed.
  void remove_temporaries() const noexcept {
    for (const OutFile* f : outputs_) f->remove_temporary();
  }

 private:
  // Each step answers GO, or the exit status it ends the job with; an
  // output that cannot be written throws OutputError.
  int check_options();  // the deck, the CRS, the groups file, the outputs named
  int open_outputs();   // every output under its temporary name
  int run_deck();       // the deck and its receptors into the outputs
  void grid();          // the grid, its rasters and contours
  void page();          // the statistics and the report page
  void commit();        // every output renamed into place
  void discard();       // every temporary removed
  int output_failed(const OutputError& e);
  // The grid's cells carry the stacks' shares where a raster or the
  // GeoPackage holds them.
  bool grid_shares() const {
    return !T_.contributions.empty() &&
           (!T_.geotiff.empty() || !T_.netcdf.empty() || !T_.gpkg.empty());
  }

  const Options& O_;
  int deck_fd_ = -1;
  FileId deck_, groups_file_, observed_file_;
  // What the export adds: observed values from a file, backgrounds, NO2.
  Additions additions_;
  // A grid CSV that --out names after the deck, there from an earlier run:
  // what it held, to say so when another grid replaces it; and this grid.
  std::string earlier_grid_, grid_now_;
  Place place_;            // the CRS of --crs
  Groups groups_;          // the groups file's, read before anything is written
  Targets T_;              // the outputs to write
  GridSpec G_;             // the grid of --grid, once the deck is read
  GridRaster R_;           // the grid's values, for the page
  PageSettings settings_;  // the page's, with the deck's SHA-256 read before the run
  Results results_;        // every receptor, for the page and the statistics
  // The output files (closed or discarded on the way out, and by the signal
  // handler that removes their temporaries).
  OutFile CSV_, GEOJSON_, ROSES_, GRID_CSV_, GEOTIFF_, NETCDF_, GPKG_, KMZ_, CONTRIBUTIONS_, HTML_,
      STATS_;
  OutFile* const outputs_[11] = {&CSV_,           &GEOJSON_, &ROSES_, &GRID_CSV_,
                                 &GEOTIFF_,       &NETCDF_,  &GPKG_,  &KMZ_,
                                 &CONTRIBUTIONS_, &HTML_,    &STATS_};
  // The outputs fed with the receptors, made once the files are open.
  std::unique_ptr<GeoPackage> gpkg_;
  std::unique_ptr<Keyhole> kmz_;
  // Everything zeb2 would print or punch goes to memory: no report or
  // punch file is made, and the deck's messages can be shown when a check
  // fails.
  rec::Runtime io_{rec::Policy::Exit};
  std::unique_ptr<engine::Run> run_;
  bool progress_ = false;  // a progress line on standard error (a terminal)
};

// The export job under way, for the signal handler: the command's one
// mutable object of static storage.
std::atomic<Job*> running_job{nullptr};

Job::~Job() {
  Job* self = this;
  running_job.compare_exchange_strong(self, nullptr);
  if (deck_fd_ >= 0) ::close(deck_fd_);
}

extern "C" void remove_temporaries_and_end(int sig) {
  if (const Job* job = running_job.load()) job->remove_temporaries();
  ::_exit(128 + sig);
}

// A signal the caller has the process ignore (nohup, a background job)
// stays ignored.
void on_end_signals() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = remove_temporaries_and_end;
  sigfillset(&sa.sa_mask);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

// The deck, the CRS and the groups file read; the outputs named, each a
// file of its own and none the deck, whatever the spelling: a link, a hard
// link, "./a" for "a".
int Job::check_options() {
  deck_fd_ = ::open(O_.deck.c_str(), O_RDONLY | O_CLOEXEC);
  if (deck_fd_ < 0)
    return usage_error("cannot read the deck " + O_.deck + ": " + std::strerror(errno));
  struct stat st;
  if (::fstat(deck_fd_, &st) != 0 || S_ISDIR(st.st_mode))
    return usage_error("the deck " + O_.deck + " is a folder, not a file");
  deck_ = FileId{true, st.st_dev, st.st_ino};

  std::string problem;
  if (!O_.crs.empty() && !place_.parse(O_.crs, problem)) return usage_error(problem);
  if (!O_.kmz.empty() && !place_.has_lonlat())
    return usage_error("--kmz needs a CRS with longitude and latitude: --crs " + O_.crs +
                       " has none");
  if (!O_.html.empty() && !place_.has_lonlat())
    return usage_error("--html needs a CRS with longitude and latitude: --crs " + O_.crs +
                       " has none");

  if (!O_.groups.empty() && !read_groups(O_.groups, groups_, problem)) return usage_error(problem);
  groups_file_ = O_.groups.empty() ? FileId{} : id_of(O_.groups);
  for (const std::string& b : O_.backgrounds)
    if (!parse_background(b, additions_, problem)) return usage_error(problem);
  if (!O_.no2.empty() && !parse_no2(O_.no2, additions_, problem)) return usage_error(problem);
  if (!O_.observed.empty()) {
    if (!read_observations_file(O_.observed, additions_.observations, problem))
      return usage_error(problem);
    additions_.has_observations = true;
  }
  observed_file_ = O_.observed.empty() ? FileId{} : id_of(O_.observed);

  T_ = targets(O_);
  if (O_.grid > 0 && T_.grid_csv.empty() && T_.geotiff.empty() && T_.netcdf.empty() &&
      O_.contours.empty() && T_.html.empty())
    return usage_error(
        "--grid needs an output: --grid-csv, --geotiff, --netcdf, --contours, --html or --out");
  if (!O_.out.empty() && !make_dirs(O_.out, problem)) return usage_error(problem);
  const std::string* paths[] = {&T_.csv,           &T_.geojson, &T_.roses, &T_.grid_csv,
                                &T_.geotiff,       &T_.netcdf,  &T_.gpkg,  &T_.kmz,
                                &T_.contributions, &T_.html,    &T_.stats};
  constexpr int N = sizeof paths / sizeof paths[0];
  std::string keys[N];
  for (int i = 0; i < N; ++i) {
    const std::string& path = *paths[i];
    if (path.empty()) continue;
    if (!output_identity(path, keys[i], problem)) return usage_error(problem);
    if (same(id_of(keys[i]), deck_)) return usage_error("the output " + path + " is the deck");
    if (same(id_of(keys[i]), groups_file_))
      return usage_error("the output " + path + " is the groups file");
    if (same(id_of(keys[i]), observed_file_))
      return usage_error("the output " + path + " is the file of observations");
    for (int j = 0; j < i; ++j)
      if (!paths[j]->empty() && (keys[j] == keys[i] || same(id_of(keys[j]), id_of(keys[i]))))
        return usage_error("the outputs " + *paths[j] + " and " + path + " are the same file");
  }
  if (O_.grid > 0 && O_.grid_csv.empty() && !T_.grid_csv.empty())
    earlier_grid_ = grid_csv_description(T_.grid_csv);
  return GO;
}

// Every output under its temporary name; none is left behind when one
// cannot be made.
int Job::open_outputs() {
  const struct {
    const std::string& path;
    OutFile& file;
    const char* extension;  // kept on the temporary, for libraries that go by it
  } outputs[] = {{T_.csv, CSV_, ""},
                 {T_.geojson, GEOJSON_, ""},
                 {T_.roses, ROSES_, ""},
                 {T_.grid_csv, GRID_CSV_, ""},
                 {T_.geotiff, GEOTIFF_, "tif"},
                 {T_.netcdf, NETCDF_, "nc"},
                 {T_.gpkg, GPKG_, "gpkg"},
                 {T_.kmz, KMZ_, "kmz"},
                 {T_.contributions, CONTRIBUTIONS_, ""},
                 {T_.html, HTML_, ""},
                 {T_.stats, STATS_, ""}};
  try {
    for (const auto& o : outputs)
      if (!o.path.empty()) o.file.open(o.path, o.extension);
  } catch (const OutputError& e) {
    discard();
    return usage_error("cannot write " + e.path + ": " +
                       (e.message.empty() ? std::string(std::strerror(e.err)) : e.message));
  }
  return GO;
}

// The run protocol on the deck, the report of zeb2 kept in memory, every
// receptor into the exporter and the further outputs.
int Job::run_deck() {
  io_.keep_outputs_in_memory(false);
  if (HTML_.is_open()) settings_ = page_settings(O_, deck_fd_);
  // Unit 5 reads the deck file as zeb2 reads its standard input, the whole
  // deck when IREAD is 5.
  io_.input_descriptor(5, deck_fd_, "standard input");
  deck_fd_ = -1;  // the runtime's now
  progress_ = ::isatty(2) == 1;

  Exporter exporter(CSV_, GEOJSON_, ROSES_, progress_, &place_, &additions_);
  ContributionsTable contributions(CONTRIBUTIONS_, O_.groups.empty() ? nullptr : &groups_);
  std::vector<Reporter*> reporters{&exporter};
  if (GPKG_.is_open()) {
    gpkg_ = std::make_unique<GeoPackage>(GPKG_, place_, &additions_);
    reporters.push_back(gpkg_.get());
  }
  if (KMZ_.is_open()) {
    kmz_ = std::make_unique<Keyhole>(KMZ_, place_, O_.contours, &additions_);
    reporters.push_back(kmz_.get());
  }
  if (CONTRIBUTIONS_.is_open()) reporters.push_back(&contributions);
  ResultsCollector collect(results_, &additions_);
  if (HTML_.is_open() || STATS_.is_open()) reporters.push_back(&collect);
  ObservationUser observed(additions_.observations);
  if (additions_.has_observations) reporters.push_back(&observed);

  run_ = std::make_unique<engine::Run>(io_);
  run_->contributions(CONTRIBUTIONS_.is_open());
  engine::Protocol protocol;
  protocol.banner = false;
  protocol.stop = false;
  protocol.flush_deck = true;
  // A run that ends with a run-time error replaces no file.
  protocol.before_error = [&](bool) {
    exporter.end_progress();
    discard();
  };
  protocol.after_deck = [&](bool valid) {
    if (!valid) {
      discard();
      // The units in the order they were flushed into memory.
      for (int32_t unit = 0; unit < 256; ++unit) to_fd(2, io_.output(unit));
      return;
    }
    io_.clear_outputs();
    // What needs the deck: the CRS's unit against CV, the grid.
    const Deck& D = run_->deck();
    std::string late;
    if (!place_.fit(D.CV, late) || (O_.grid > 0 && !grid_spec(D, O_, G_, late)) ||
        (!O_.groups.empty() && !check_groups(groups_, D.NPS, late)) || !bind(D, additions_, late) ||
        !page_limits_fit(D, O_, late))
      throw LateUsage{late};
    if (!O_.grid_plan.empty()) {
      GridRaster layout;
      grid_bands(D, layout, &additions_, O_.groups.empty() ? nullptr : &groups_, grid_shares());
      write_plan(O_.grid_plan, D, G_, O_, layout, grid_shares());
      throw PlanWritten{};
    }
  };
  if (engine::execute(*run_, reporters, protocol) == engine::Outcome::CheckFailed) return EXIT_DECK;
  // Every row of the file of observations is some receptor's.
  std::string problem;
  if (additions_.has_observations &&
      !all_observations_used(additions_.observations, observed.use, problem))
    throw LateUsage{problem};
  run_->contributions(grid_shares());
  return GO;
}

// The grid, its rasters and contours; the further outputs finished.
void Job::grid() {
  const Deck& D = run_->deck();
  if (O_.grid > 0) {
    GridRaster& R = R_;
    grid_now_ = grid_description(G_);
    const Groups* groups = O_.groups.empty() ? nullptr : &groups_;
    grid_raster(D, G_, R, &additions_, groups, run_->contributions());
    // Every output of the grid is written from R below, computed here or
    // handed in by zeb2-grid: an output added here is zeb2-grid's too.
    if (O_.grid_values.empty())
      compute_grid(*run_, G_, progress_, R, &additions_, groups);
    else
      read_grid_values(O_.grid_values, G_, R);
    write_grid_csv(R, G_, GRID_CSV_);
    if (R.stacks_left_out)
      to_fd(2, "zeb2-export: note: the grid has share bands of the groups only: the deck has " +
                   std::to_string(D.NPS) + " stacks, more than " +
                   std::to_string(GRID_STACK_BANDS) + "\n");
    if (gpkg_ && run_->contributions() && !O_.groups.empty())
      gpkg_->add_group_layers(D, R, G_, groups_);
    if (GEOTIFF_.is_open()) write_geotiff(R, G_, place_, GEOTIFF_);
    if (NETCDF_.is_open()) write_netcdf(D, R, G_, place_, NETCDF_);
    if (!O_.contours.empty()) {
      const std::vector<Contours> C = contours_of(D, R, G_, place_, O_.contours);
      if (gpkg_) gpkg_->add_contours(C);
      if (kmz_) kmz_->add_contours(C);
    }
  }
  if (gpkg_) gpkg_->finish();
  if (kmz_) kmz_->finish(D);
}

// The statistics against the observations, and the report page.
void Job::page() {
  if (STATS_.is_open()) {
    std::string table;
    statistics_csv(evaluate(results_), table);
    STATS_.begin();
    STATS_.write(table);
    STATS_.complete();
  }
  if (HTML_.is_open())
    write_page(*run_, place_, results_, O_.grid > 0 ? &R_ : nullptr, O_.grid > 0 ? &G_ : nullptr,
               settings_, HTML_);
}

// Every output is complete: each is renamed into place.
void Job::commit() {
  for (OutFile* f : outputs_) f->commit();
}

void Job::discard() {
  // The libraries' writers let go of their files first, so that no side
  // file of theirs comes back once the temporaries are removed.
  gpkg_.reset();
  kmz_.reset();
  for (OutFile* f : outputs_) f->discard();
}

// An output that cannot be written leaves none behind half made.
int Job::output_failed(const OutputError& e) {
  discard();
  to_fd(2, "zeb2-export: writing " + e.path + " failed: " +
               (e.message.empty() ? std::string(std::strerror(e.err)) : e.message) + "\n");
  return EXIT_USAGE;
}

int Job::run() {
  if (const int status = check_options(); status != GO) return status;
  running_job.store(this);
  on_end_signals();
  if (O_.grid_plan.empty())
    if (const int status = open_outputs(); status != GO) return status;
  try {
    if (const int status = run_deck(); status != GO) return status;
    grid();
    page();
    commit();
    if (!earlier_grid_.empty() && earlier_grid_ != grid_now_)
      to_fd(2, "zeb2-export: note: " + T_.grid_csv + " held another grid (" + earlier_grid_ +
                   "), replaced by this one (" + grid_now_ +
                   "); name each grid's CSV with --grid-csv FILE to keep both\n");
  } catch (const PlanWritten&) {
    return 0;
  } catch (const LateUsage& u) {
    discard();
    return usage_error(u.problem);
  } catch (const OutputError& e) {
    return output_failed(e);
  }
  return 0;
}

void read_grid_values(const std::string& path, const GridSpec& G, GridRaster& R) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    throw LateUsage{"cannot read the grid's values " + path + ": " + std::strerror(errno)};
  const std::string head = "zeb2-grid values " + std::to_string(G.columns) + " " +
                           std::to_string(G.rows) + " " + std::to_string(R.bands.size()) + "\n";
  const size_t cells = static_cast<size_t>(G.cells());
  // Reads exactly n bytes; false at an early end or an error.
  const auto read_all = [fd](char* at, size_t n) {
    while (n > 0) {
      const ssize_t got = ::read(fd, at, n);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      at += got;
      n -= static_cast<size_t>(got);
    }
    return true;
  };
  std::string seen(head.size(), '\0');
  bool ok = read_all(seen.data(), seen.size()) && seen == head;
  for (size_t b = 0; ok && b < R.bands.size(); ++b)
    ok = read_all(reinterpret_cast<char*>(R.bands[b].data()), cells * sizeof(float));
  char more = 0;
  ok = ok && ::read(fd, &more, 1) == 0;
  ::close(fd);
  if (!ok)
    throw LateUsage{"the grid's values " + path + " are not those of the grid of " +
                    std::to_string(G.columns) + " x " + std::to_string(G.rows) + " cells and " +
                    std::to_string(R.bands.size()) + " bands"};
}

}  // namespace

int run(const Options& O) {
  if (O.help) return print(usage_text());
  if (O.version) return print(version_text());
  // A run-time error ends the process from within the job, which the
  // signal handler reaches until then.
  Job job(O);
  return job.run();
}

}  // namespace zeb::exports
