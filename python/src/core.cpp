// zeb._core: the compiled core of the Python package, on the engine's run
// object.  What it offers is written down in python/zeb/_core_api.py:
// version(), run(), read_deck() and trace_deck().  Every run has a runtime
// of its own with its units in memory; the GIL is released while the engine
// runs, so that runs on several Python threads proceed side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "export/export.h"
#include "export/geo.h"
#include "export/page.h"
#include "point/point.h"
#include "records/records.h"
#include "report/report.h"

namespace py = pybind11;
using namespace zeb;

namespace {

// ---------------------------------------------------------------------------
// The read trace, copied out of the runtime as each statement completes.

struct Statement {
  int32_t unit = 0;                    // the unit read
  std::vector<int64_t> records;        // record numbers consumed, from 1
  std::string doing;                   // what the program was doing
  std::string fmt;                     // the template, empty for free format
  bool free_format = false;            // a free-format READ
  std::vector<rec::TracedItem> items;  // every item stored
};

bool starts_with(const std::string& s, std::string_view p) {
  return s.compare(0, p.size(), p) == 0;
}

// The radius of an arc-limit warning as the report prints it (F5.1), NaN
// where the field is all asterisks.
double printed_km(float km) {
  rec::Runtime io(rec::Policy::Throw);
  io.keep_outputs_in_memory();
  WRITE(io, 1, "(F5.1)", km);
  io.flush_all();
  const std::string& text = io.output(1);
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  return end == text.c_str() ? std::nan("") : v;
}

// ---------------------------------------------------------------------------
// The exporter's receptor CSV and rose CSV written into memory, and the
// arc-limit warnings by receptor; when asked for, its contributions table
// and its GeoJSON layer (in the CRS of `place`).

class Tables final : public Reporter {
 public:
  void begin(const Deck& D) override {
    csv.clear();
    roses.clear();
    exports::csv_header(D, csv);
    exports::rose_header(roses);
    if (contributions) exports::contributions_header(contributions_csv);
    if (place != nullptr) exports::geojson_head(D, geojson, place);
  }
  void computed(const Deck& D, const Slot& S) override {
    ++n_;
    exports::csv_row(D, n_, S, csv);
    if (S.C.KFLAG >= 1) exports::rose_rows(D, n_, S, roses);
    if (contributions) exports::contributions_rows(D, n_, S, nullptr, contributions_csv);
    if (place != nullptr) exports::geojson_feature(D, n_, S, n_ == 1, geojson, place);
    if (S.R.IWARN == 1) warnings.emplace_back(n_, printed_km(S.R.WARNKM));
  }
  void end(const Deck&) override {
    if (place != nullptr) exports::geojson_tail(geojson);
  }

  bool contributions = false;                        // write the contributions table
  const exports::Place* place = nullptr;             // write the GeoJSON layer in its CRS
  std::string csv;                                   // the receptor CSV
  std::string roses;                                 // the rose CSV
  std::string contributions_csv;                     // the contributions table
  std::string geojson;                               // the receptor layer
  std::vector<std::pair<int64_t, double>> warnings;  // receptor number, radius (km) as printed

 private:
  int64_t n_ = 0;  // receptors handed over so far
};

// ---------------------------------------------------------------------------
// One run on a runtime of its own, kept together so that its results can be
// turned into Python values once the GIL is held again.

// The thread Python runs its signal handlers on (set when the module loads).
unsigned long main_thread_ident = 0;

struct Job {
  explicit Job(const std::string& deck, const std::map<int32_t, std::string>& units, int cpus)
      : io(rec::Policy::Throw) {
    io.input(5, deck);
    for (const auto& [n, bytes] : units) io.input(n, bytes);
    io.keep_outputs_in_memory();
    io.trace_reads([this](const rec::TracedRead& t) {
      Statement s;
      s.unit = t.unit;
      s.records = t.records;
      s.doing = std::string(t.doing);
      s.fmt = std::string(t.fmt);
      s.free_format = t.fmt.empty();
      s.items = t.items;
      trace.push_back(std::move(s));
    });
    engine::Options options;
    options.cpus = cpus;
    // Ctrl-C: Python runs its signal handlers on the main thread only, so a
    // run there polls them, briefly holding the GIL, at most every 10 ms; a
    // KeyboardInterrupt (or any exception a handler raises) stops the run
    // after the receptors under way.
    if (PyThread_get_thread_ident() == main_thread_ident) {
      options.interrupted = [this] {
        const auto now = std::chrono::steady_clock::now();
        if (now - last_poll < std::chrono::milliseconds(10)) return false;
        last_poll = now;
        py::gil_scoped_acquire hold;
        if (PyErr_CheckSignals() == 0) return false;
        interrupted = true;
        return true;
      };
      options.poll_within_batches = true;
    }
    run = std::make_unique<engine::Run>(io, std::move(options));
  }

  rec::Runtime io;                                    // the run's units, all in memory
  std::unique_ptr<engine::Run> run;                   // the run object
  std::vector<Statement> trace;                       // every READ of the run
  bool valid = true;                                  // false: a check of the deck failed
  bool ended = false;                                 // the run ended (program end or error)
  int status = 0;                                     // 0 the program end, 255 a run-time error
  bool interrupted = false;                           // a Python exception is pending
  std::chrono::steady_clock::time_point last_poll{};  // the last look at the signals
};

const char* const TERMINATED = "*** EXECUTION TERMINATED.";

std::string rstripped(std::string_view s) {
  size_t n = s.size();
  while (n > 0 && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n'))
    --n;
  return std::string(s.substr(0, n));
}

// The records of a unit, each with whether it begins a new paragraph (the
// carriage control "0"; on unit 6, where it has been turned into bytes
// already, an empty line before it), without the carriage-control column.
std::vector<std::pair<bool, std::string>> message_records(const std::string& data, int32_t unit) {
  std::vector<std::pair<bool, std::string>> out;
  if (unit == 6) {
    std::vector<std::string> recs;
    std::string cur;
    for (size_t i = 0; i < data.size(); ++i) {
      const char c = data[i];
      const char d = i + 1 < data.size() ? data[i + 1] : '\0';
      if ((c == '\r' && d == '\n') || (c == '\f' && d == '\r')) {
        recs.push_back(cur);
        cur.clear();
        ++i;
      } else if (c == '\r') {
        recs.push_back(cur);
        cur.clear();
      } else {
        cur += c;
      }
    }
    recs.push_back(cur);
    bool blank = false;
    for (const std::string& r : recs) {
      out.emplace_back(blank, rstripped(r));
      blank = r.empty();
    }
  } else {
    size_t at = 0;
    for (;;) {
      const size_t e = data.find("\r\n", at);
      const std::string r = data.substr(at, e == std::string::npos ? std::string::npos : e - at);
      out.emplace_back(!r.empty() && r[0] == '0', rstripped(r.empty() ? r : r.substr(1)));
      if (e == std::string::npos) break;
      at = e + 2;
    }
  }
  return out;
}

// The messages of a failed check, in the order written: the check of the
// pollutant card writes on unit 6, the others on the printer unit.
std::vector<std::string> check_messages(const rec::Runtime& io, int32_t iprnt) {
  std::vector<std::string> messages;
  std::vector<int32_t> units{6};
  if (iprnt != 6) units.push_back(iprnt);
  for (int32_t unit : units) {
    for (const auto& [starts, r] : message_records(io.output(unit), unit)) {
      if (r == TERMINATED) break;
      if (!starts_with(r, "***")) continue;
      if (starts || messages.empty())
        messages.push_back(r);
      else
        messages.back() += "\n" + r;
    }
  }
  return messages;
}

py::bytes bytes_of(const std::string& s) { return py::bytes(s.data(), s.size()); }

std::string latin1(std::string_view s) {
  std::string out;
  for (unsigned char c : s) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
py::str text_of_bytes(std::string_view s) { return py::str(latin1(s)); }

// Every unit written: 6 and 0 always (as standard output and error), the
// others where something was written.
py::dict units_written(const rec::Runtime& io) {
  py::dict d;
  for (int32_t unit = 0; unit < 256; ++unit) {
    const std::string& b = io.output(unit);
    if (unit == 0 || unit == 6 || !b.empty()) d[py::int_(unit)] = bytes_of(b);
  }
  return d;
}

bool options_read(const Job& job) {
  for (const Statement& s : job.trace)
    if (starts_with(s.doing, "reading the options card")) return true;
  return false;
}

py::object error_of(const Job& job) {
  const rec::Runtime& io = job.io;
  if (job.status != 0) {
    py::dict e;
    e["kind"] = "run";
    e["diagnostic"] = text_of_bytes(io.output(0));
    e["units"] = units_written(io);
    return e;
  }
  if (!job.valid) {
    const int32_t iprnt = job.run->deck().IPRNT;
    py::dict e;
    e["kind"] = "check";
    py::list messages;
    for (const std::string& m : check_messages(io, iprnt)) messages.append(text_of_bytes(m));
    e["messages"] = messages;
    e["report"] = bytes_of(io.output(iprnt));
    e["units"] = units_written(io);
    return e;
  }
  return py::none();
}

// ---------------------------------------------------------------------------
// The deck as read: the parameters from the run's deck, what it does not
// keep (and the values as on the cards) from the read trace.

py::object value_of(const rec::TracedItem& t) {
  switch (t.kind) {
    case rec::Kind::Int: return py::int_(t.i);
    case rec::Kind::Real: return py::float_(t.f);
    case rec::Kind::Text: return text_of_bytes(t.t.view());
  }
  return py::none();
}

// The values of a statement of `count` items: those it stored, the others
// as they were before it (0 for the program's own items, `before` where the
// caller has them).
std::vector<py::object> values_of(const Statement& s, int count,
                                  const std::vector<py::object>& before = {}) {
  std::vector<py::object> v(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    v[i] = i < static_cast<int>(before.size()) ? before[i] : py::object(py::int_(0));
  for (const rec::TracedItem& t : s.items)
    if (t.item >= 1 && t.item <= count) v[t.item - 1] = value_of(t);
  return v;
}

std::string text_read(const Statement& s) {
  std::string out;
  for (const rec::TracedItem& t : s.items) out += std::string(t.t.view());
  return out;
}

template <class T, int N>
py::list list_of(const Vec<T, N>& v) {
  py::list l;
  for (int i = 1; i <= N; ++i) l.append(v(i));
  return l;
}

py::list texts(const Vec<A4, 2>& v) {
  py::list l;
  for (int i = 1; i <= 2; ++i) l.append(text_of_bytes(v(i).view()));
  return l;
}

// The "deck" value of read_deck: the whole deck was read (a valid deck).
py::dict deck_of(const Job& job) {
  const Deck& D = job.run->deck();
  const std::vector<Statement>& T = job.trace;
  py::dict P;
  std::string title;
  for (const A4& a : D.TITLE) title += std::string(a.view());
  P["TITLE"] = text_of_bytes(title);
  P["NSO2"] = values_of(T.at(1), 3)[0];
  P["POLNAM"] = texts(D.POLNAM);
  P["LBL1"] = texts(D.LBL1);
  P["LBL2"] = texts(D.LBL2);
  P["NRUN"] = D.NRUN;
  P["NPRINT"] = values_of(T.at(2), 13)[5];
  P["IREAD"] = D.IREAD;
  P["IPRNT"] = D.IPRNT;
  P["IPNCH"] = D.IPNCH;
  P["CALA"] = list_of(D.CALA);
  P["CALB"] = list_of(D.CALB);
  P["N1636"] = D.N1636;
  P["NP50"] = D.NP50;
  P["NPDH"] = D.NPDH;
  P["NSTDW"] = D.NSTDW;
  P["NGRAD"] = D.NGRAD;
  P["FAC"] = D.FAC;
  P["RCEPTZ"] = D.RCEPTZ;
  P["NTEMP"] = D.NTEMP;
  P["NDEF"] = D.NDEF;
  P["KLOW"] = D.KLOW;
  P["ICA"] = list_of(D.ICA);
  P["KHIGH"] = D.KHIGH;
  P["ICP"] = list_of(D.ICP);
  P["DELR"] = D.DELR;
  P["RAT"] = D.RAT;
  P["CV"] = D.CV;
  P["XG"] = D.XG;
  P["YG"] = D.YG;
  // The run holds TOA in kelvin; the card's degrees are the value as read.
  const std::vector<py::object> card7 = values_of(T.at(6), 7);
  P["TOA"] = card7[5];
  P["TXX"] = card7[6];
  P["DINT"] = D.DINT;
  P["YD"] = D.YD;
  P["YN"] = D.YN;
  P["SZA"] = list_of(D.SZA);
  P["GB"] = list_of(D.GB);
  P["UE"] = list_of(D.UE);
  P["U"] = list_of(D.U);
  P["HL"] = list_of(D.HL);

  size_t at = 11;
  P["frequency_format"] = text_of_bytes(text_read(T.at(at)));
  at += 1 + 6 * static_cast<size_t>(D.N1636);
  P["source_format"] = text_of_bytes(text_read(T.at(at)));
  ++at;
  py::list sources;
  for (; at < T.size() && !starts_with(T[at].doing, "reading the receptor format card"); ++at) {
    const std::vector<py::object> v = values_of(T[at], 10);
    if (v[3].cast<double>() + v[4].cast<double>() <= 0) continue;  // the end record
    sources.append(py::cast(v));
  }
  P["receptor_format"] = at < T.size() ? text_of_bytes(text_read(T[at])) : py::str("");
  ++at;
  py::list receptors;
  for (; at < T.size(); ++at) receptors.append(py::cast(values_of(T[at], 5)));

  const int n = D.N1636;
  py::array_t<float> freq({6, 6, n});
  auto f = freq.mutable_unchecked<3>();
  for (int s = 0; s < 6; ++s)
    for (int j = 0; j < 6; ++j)
      for (int k = 0; k < n; ++k) f(s, j, k) = D.FREQ(s + 1, j + 1, k + 1);

  py::dict deck;
  deck["params"] = P;
  deck["frequencies"] = freq;
  deck["sources"] = sources;
  deck["receptors"] = receptors;
  return deck;
}

// ---------------------------------------------------------------------------
// The entry points.

struct Inputs {
  std::string deck;
  std::map<int32_t, std::string> units;
};

Inputs inputs_of(const py::bytes& deck, const py::dict& units) {
  Inputs in;
  in.deck = std::string(deck);
  for (auto kv : units)
    in.units[kv.first.cast<int32_t>()] = std::string(kv.second.cast<py::bytes>());
  return in;
}

// Runs `body` on the job with the GIL released, catching the run's end.
template <class F>
void run_released(Job& job, F&& body) {
  {
    py::gil_scoped_release release;
    try {
      body();
    } catch (const rec::Error& e) {
      job.ended = true;
      job.status = e.status;
    } catch (const engine::Interrupted&) {
    }
  }
  if (job.interrupted) throw py::error_already_set();
}

// A CRS that does not fit the deck's map unit, found once the deck is read.
struct CrsMisfit {};

py::dict run(const py::bytes& deck, const py::dict& units, const py::object& cpus,
             bool contributions, const py::object& crs, bool geojson) {
  const Inputs in = inputs_of(deck, units);
  const int ncpus = cpus.is_none() ? 0 : cpus.cast<int>();
  // The CRS as zeb2-export takes its --crs.
  std::string problem;
  auto place = std::make_unique<exports::Place>();
  if (!crs.is_none() && !place->parse(crs.cast<std::string>(), problem))
    throw py::value_error(problem);
  auto job = std::make_unique<Job>(in.deck, in.units, ncpus);
  job->run->contributions(contributions);
  Report report(job->io, job->run->paging());
  Tables tables;
  tables.contributions = contributions;
  if (geojson || !crs.is_none()) tables.place = place.get();
  Reporter* reporters[] = {&report, &tables};
  engine::Protocol protocol;
  protocol.after_deck = [&](bool valid) {
    job->valid = valid;
    if (valid && !place->fit(job->run->deck().CV, problem)) throw CrsMisfit{};
  };
  bool misfit = false;
  run_released(*job, [&] {
    try {
      engine::execute(*job->run, reporters, protocol);
    } catch (const CrsMisfit&) {
      misfit = true;
    }
  });
  if (misfit) {
    {
      py::gil_scoped_release release;
      job.reset();
    }
    throw py::value_error(problem);
  }

  py::dict out;
  out["units"] = units_written(job->io);
  const bool has_options = options_read(*job);
  out["printer_unit"] = has_options ? py::object(py::int_(job->run->deck().IPRNT)) : py::none();
  out["punch_unit"] = has_options ? py::object(py::int_(job->run->deck().IPNCH)) : py::none();
  out["receptors_csv"] = text_of_bytes(tables.csv);
  out["roses_csv"] = text_of_bytes(tables.roses);
  out["contributions_csv"] =
      contributions ? py::object(text_of_bytes(tables.contributions_csv)) : py::none();
  out["geojson"] = tables.place != nullptr ? py::object(text_of_bytes(tables.geojson)) : py::none();
  out["crs"] = place->defined() ? py::object(py::str(place->wkt())) : py::none();
  py::list warnings;
  for (const auto& [n, km] : tables.warnings) warnings.append(py::make_tuple(n, km));
  out["warnings"] = warnings;
  py::object error = error_of(*job);
  out["error"] = error;
  out["deck"] = error.is_none() ? py::object(deck_of(*job)) : py::none();
  {
    py::gil_scoped_release release;
    job.reset();  // the crew's threads joined without the GIL
  }
  return out;
}

// ---------------------------------------------------------------------------
// The report page and the statistics, as zeb2-export --html and --stats
// make them.

// A usage problem found once the deck is read.
struct LateProblem {
  std::string problem;
};

py::dict report(const py::bytes& deck, const py::dict& units, const py::object& cpus,
                const std::string& path, const std::string& crs, double grid,
                const py::object& extent, const std::vector<double>& contours,
                const std::vector<std::pair<std::string, double>>& limits, const std::string& tiles,
                const std::string& tiles_attribution, bool contributions,
                const std::vector<std::string>& options,
                const std::vector<std::pair<std::string, std::string>>& scenarios) {
  const Inputs in = inputs_of(deck, units);
  const int ncpus = cpus.is_none() ? 0 : cpus.cast<int>();
  std::string problem;
  auto place = std::make_unique<exports::Place>();
  if (!place->parse(crs, problem)) throw py::value_error(problem);
  if (!place->has_lonlat())
    throw py::value_error("--html needs a CRS with longitude and latitude: --crs " + crs +
                          " has none");
  bool has_extent = false;
  double extent4[4] = {0, 0, 0, 0};  // X0, Y0, X1, Y1 (map units)
  if (!extent.is_none()) {
    const std::vector<double> e = extent.cast<std::vector<double>>();
    if (e.size() != 4 || !(e[0] < e[2]) || !(e[1] < e[3]))
      throw py::value_error("extent: four numbers X0, Y0, X1, Y1 with X0 < X1 and Y0 < Y1");
    has_extent = true;
    for (int i = 0; i < 4; ++i) extent4[i] = e[static_cast<size_t>(i)];
  }
  for (size_t i = 1; i < contours.size(); ++i)
    if (!(contours[i - 1] < contours[i]))
      throw py::value_error("contours: the levels must increase");
  exports::PageSettings settings;
  settings.tiles = tiles;
  settings.tiles_attribution = tiles_attribution;
  settings.contours = contours;
  for (const auto& [name, value] : limits) {
    if (!std::isfinite(value))
      throw py::value_error("limits: the limit of " + name + " is not a number");
    settings.limits.push_back({name, value});
  }
  settings.options = options;
  settings.deck_sha256 = exports::sha256_hex(in.deck);
  for (const auto& [name, csv] : scenarios) {
    exports::Scenario sc;
    sc.name = name;
    if (!exports::results_from_csv(csv, sc.results, problem)) {
      std::string message = "scenario " + name;
      message += ": ";
      message += problem;
      throw py::value_error(message);
    }
    settings.scenarios.push_back(std::move(sc));
  }

  exports::OutFile file;
  try {
    file.open(path);
  } catch (const exports::OutputError& e) {
    throw py::value_error("cannot write " + e.path + ": " +
                          (e.message.empty() ? std::string(std::strerror(e.err)) : e.message));
  }
  auto job = std::make_unique<Job>(in.deck, in.units, ncpus);
  job->run->contributions(contributions);
  exports::Results results;
  exports::ResultsCollector collect(results);
  Reporter* reporters[] = {&collect};
  exports::GridSpec G;
  engine::Protocol protocol;
  protocol.stop = false;       // the page is written after the last receptor
  protocol.flush_deck = true;  // a failed check's messages in the units
  protocol.after_deck = [&](bool valid) {
    job->valid = valid;
    if (!valid) return;
    const Deck& D = job->run->deck();
    std::string late;
    exports::Results names;
    names.columns = {exports::pollutant_name(D, 1), exports::pollutant_name(D, 2)};
    std::vector<int> columns;
    if (!place->fit(D.CV, late) ||
        (grid > 0 && !exports::grid_spec(D, grid, has_extent ? extent4 : nullptr, G, late)) ||
        !exports::limit_columns(names, settings.limits, columns, late))
      throw LateProblem{late};
  };
  std::string late, failed;
  run_released(*job, [&] {
    try {
      if (engine::execute(*job->run, reporters, protocol) == engine::Outcome::CheckFailed) {
        job->valid = false;
        return;
      }
      for (const exports::Scenario& sc : settings.scenarios)
        if (sc.results.receptors.size() != results.receptors.size())
          throw LateProblem{"scenario " + sc.name + " has " +
                            std::to_string(sc.results.receptors.size()) + " receptors, the deck " +
                            std::to_string(results.receptors.size())};
      job->run->contributions(false);  // the grid's cells carry no shares
      exports::GridRaster R;
      if (grid > 0) {
        exports::OutFile none;
        exports::compute_grid(*job->run, G, none, false, R);
      }
      exports::write_page(*job->run, *place, results, grid > 0 ? &R : nullptr,
                          grid > 0 ? &G : nullptr, settings, file);
      file.commit();
    } catch (const LateProblem& p) {
      late = p.problem;
    } catch (const exports::OutputError& e) {
      failed = "writing " + e.path +
               " failed: " + (e.message.empty() ? std::string(std::strerror(e.err)) : e.message);
    }
  });
  py::object error = error_of(*job);
  {
    py::gil_scoped_release release;
    job.reset();
  }
  if (!late.empty()) throw py::value_error(late);
  if (!failed.empty()) throw py::value_error(failed);
  py::dict out;
  out["error"] = error;
  return out;
}

// The statistics of a receptor table (the receptor CSV's text).
std::string statistics(const std::string& receptors_csv) {
  exports::Results R;
  std::string problem;
  if (!exports::results_from_csv(receptors_csv, R, problem)) throw py::value_error(problem);
  std::string out;
  exports::statistics_csv(exports::evaluate(R), out);
  return out;
}

// Reads and checks the deck and reads its receptor records, computing none:
// the run protocol to the receptor loop, without the reuse tables.
void read_only(Job& job) {
  rec::Runtime& io = job.io;
  engine::Run& run = *job.run;
  WRITE(io, 6, "(21X,'ZEB2              (DATED 89142)',/)");
  std::optional<rec::Failure> failure;
  try {
    rec::Hold hold(io);
    job.valid = run.read_deck();
    if (job.valid)
      run.read_receptor_format();
    else
      WRITE(io, run.deck().IPRNT, "('0*** EXECUTION TERMINATED.')");
  } catch (rec::Failure& f) {
    failure = std::move(f);
  }
  if (failure) io.die_with(*failure);
  if (!job.valid) STOP(io);
  const Deck& D = run.deck();
  const std::string_view RFMT = run.receptor_format();
  Slot S;
  {
    rec::Hold hold(io);
    io.doing("reading a receptor record");
    try {
      while (READ_END(io, D.IREAD, RFMT, S.C.XREC, S.C.YREC, S.OBS1, S.OBS2, S.C.KFLAG)) {
      }
    } catch (rec::Failure& f) {
      failure = std::move(f);
    }
  }
  if (failure) io.die_with(*failure);
}

py::dict read_deck(const py::bytes& deck, const py::dict& units) {
  const Inputs in = inputs_of(deck, units);
  auto job = std::make_unique<Job>(in.deck, in.units, 1);
  run_released(*job, [&] { read_only(*job); });
  py::dict out;
  py::object error = error_of(*job);
  out["error"] = error;
  out["deck"] = error.is_none() ? py::object(deck_of(*job)) : py::none();
  return out;
}

// Each stack's share of frequency above the mixing lid (point/point.h), in
// deck order; None when the deck cannot be read or fails its checks.
py::object above_lid_shares(const py::bytes& deck, const py::dict& units) {
  const Inputs in = inputs_of(deck, units);
  auto job = std::make_unique<Job>(in.deck, in.units, 1);
  run_released(*job, [&] { read_only(*job); });
  if (!error_of(*job).is_none()) return py::none();
  const Deck& D = job->run->deck();
  py::list out;
  for (int32_t J = 1; J <= D.NPS; ++J) out.append(above_lid_share(D, J));
  return out;
}

const char* kind_name(rec::Kind k) {
  switch (k) {
    case rec::Kind::Int: return "int";
    case rec::Kind::Real: return "real";
    case rec::Kind::Text: return "text";
  }
  return "";
}

py::dict trace_deck(const py::bytes& deck, const py::dict& units) {
  const Inputs in = inputs_of(deck, units);
  auto job = std::make_unique<Job>(in.deck, in.units, 1);
  run_released(*job, [&] { read_only(*job); });
  py::list statements;
  for (const Statement& s : job->trace) {
    py::dict d;
    d["unit"] = s.unit;
    d["records"] = py::cast(s.records);
    d["doing"] = text_of_bytes(s.doing);
    d["template"] = s.free_format ? py::object(py::none()) : py::object(text_of_bytes(s.fmt));
    py::list fields;
    for (const rec::TracedItem& t : s.items) {
      py::dict f;
      f["kind"] = kind_name(t.kind);
      f["record"] = t.record;
      f["column"] = t.column;
      f["width"] = t.width;
      f["item"] = t.item;
      f["value"] = value_of(t);
      fields.append(f);
    }
    d["fields"] = fields;
    statements.append(d);
  }
  py::dict out;
  out["statements"] = statements;
  if (job->status != 0) {
    out["outcome"] = "error";
    out["diagnostic"] = text_of_bytes(job->io.output(0));
  } else if (!job->valid) {
    out["outcome"] = "check";
    py::list messages;
    for (const std::string& m : check_messages(job->io, job->run->deck().IPRNT))
      messages.append(text_of_bytes(m));
    out["messages"] = messages;
  } else {
    out["outcome"] = "valid";
  }
  out["units"] = units_written(job->io);
  return out;
}

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of zeb (see zeb._core_api).";
  main_thread_ident =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  m.def(
      "version", [] { return "zeb 2.0 (ZEB2 long-term concentration run, version 2.0)"; },
      "The version of the engine the core was built from.");
  m.def("run", &run, py::arg("deck"), py::arg("units"), py::arg("cpus"),
        py::arg("contributions") = false, py::arg("crs") = py::none(), py::arg("geojson") = false,
        "Runs a deck in memory (see zeb._core_api).");
  m.def("report", &report, py::arg("deck"), py::arg("units"), py::arg("cpus"), py::arg("path"),
        py::arg("crs"), py::arg("grid") = 0.0, py::arg("extent") = py::none(),
        py::arg("contours") = std::vector<double>{},
        py::arg("limits") = std::vector<std::pair<std::string, double>>{},
        py::arg("tiles") = std::string(), py::arg("tiles_attribution") = std::string(),
        py::arg("contributions") = false, py::arg("options") = std::vector<std::string>{},
        py::arg("scenarios") = std::vector<std::pair<std::string, std::string>>{},
        "Runs a deck and writes its report page (see zeb._core_api).");
  m.def("statistics", &statistics, py::arg("receptors_csv"),
        "The statistics table of a receptor table (see zeb._core_api).");
  m.def("read_deck", &read_deck, py::arg("deck"), py::arg("units"),
        "Reads and checks a deck and its receptor records (see zeb._core_api).");
  m.def("above_lid_shares", &above_lid_shares, py::arg("deck"), py::arg("units"),
        "Each stack's share of frequency whose plume ends above the lid (see zeb._core_api).");
  m.def("trace_deck", &trace_deck, py::arg("deck"), py::arg("units"),
        "Every input statement of the deck reader, and the outcome (see zeb.deck_trace).");
}
