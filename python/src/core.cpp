// zeb._core: the compiled core of the Python package, on the engine's run
// object.  What it offers is written down in python/zeb/_core_api.py:
// version(), run(), read_deck(), trace_deck() (the deck reader's cards by
// what they are), deck_geometry() and above_lid_shares(); and, for
// zeb.notation and the deck writer of zeb.deckdoc, the record layer's
// notation and shortest decimals and the deck writer (records/notation.h,
// records/shortest.h, deck/writer.h), with the exporter's groups reader.
// Every run has a runtime of its own with its units in memory; the GIL is
// released while the engine runs, so that runs on several Python threads
// proceed side by side.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "area/traps.h"
#include "deck/cards.h"
#include "deck/writer.h"
#include "engine/engine.h"
#include "export/export.h"
#include "export/geo.h"
#include "export/grid.h"
#include "export/observed.h"
#include "export/page.h"
#include "point/point.h"
#include "records/limits.h"
#include "records/notation.h"
#include "records/records.h"
#include "records/shortest.h"
#include "report/report.h"

namespace py = pybind11;
using namespace zeb;

namespace {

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
    exports::csv_header(D, csv, additions);
    exports::rose_header(roses);
    if (contributions) exports::contributions_header(contributions_csv);
    if (place != nullptr) exports::geojson_head(D, geojson, place, additions);
  }
  void computed(const Deck& D, const Slot& S) override {
    ++n_;
    exports::csv_row(D, n_, S, csv, additions);
    if (S.C.KFLAG >= 1) exports::rose_rows(D, n_, S, roses);
    if (contributions) exports::contributions_rows(D, n_, S, nullptr, contributions_csv);
    if (place != nullptr) exports::geojson_feature(D, n_, S, n_ == 1, geojson, place, additions);
    if (additions != nullptr && additions->has_observations)
      observed.receptor(additions->observations, n_, S.C.XREC, S.C.YREC);
    if (S.R.IWARN == 1) warnings.emplace_back(n_, printed_km(S.R.WARNKM));
  }
  void end(const Deck&) override {
    if (place != nullptr) exports::geojson_tail(geojson);
  }

  bool contributions = false;                        // write the contributions table
  const exports::Place* place = nullptr;             // write the GeoJSON layer in its CRS
  const exports::Additions* additions = nullptr;     // observed values, backgrounds, NO2
  exports::ObservationUse observed;                  // the rows of the observations matched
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

// The values of the receptor records, column by column: what a run keeps of
// them unless every card is asked for.
struct ReceptorColumns {
  std::vector<float> x, y;
  std::vector<int32_t> observed1, observed2, detail;
  void add(const deck_cards::Card& c) {
    const auto real = [&](size_t i) { return i < c.values.size() ? c.values[i].f : 0.0f; };
    const auto integer = [&](size_t i) { return i < c.values.size() ? c.values[i].i : 0; };
    x.push_back(real(0));
    y.push_back(real(1));
    observed1.push_back(integer(2));
    observed2.push_back(integer(3));
    detail.push_back(integer(4));
  }
};

// A flag that stops the runs it is given (run(..., stop=)): a run on any
// thread polls it and ends after the receptors under way, raising Stopped.
// Python's signal handlers run on the main thread only, so a program that
// runs decks on threads of its own stops them on Ctrl-C with this.
struct Stop {
  std::atomic<bool> raised{false};
};

// Raised by a run whose Stop was set.
struct Stopped : std::runtime_error {
  Stopped() : std::runtime_error("the run was stopped") {}
};

struct Job {
  // `every_card`: the read trace keeps the receptor records' cards too (else
  // only their values, in `receptors`).  `stop`: a flag that ends the run.
  explicit Job(const std::string& deck, const std::map<int32_t, std::string>& units, int cpus,
               bool every_card = false, std::shared_ptr<Stop> stop = nullptr)
      : io(rec::Policy::Throw) {
    io.input(5, deck);
    for (const auto& [n, bytes] : units) io.input(n, bytes);
    io.keep_outputs_in_memory();
    io.trace_reads([this, every_card](const rec::TracedRead& t) {
      deck_cards::Card c = deck_cards::card_of(t);
      if (!every_card && c.what == deck_cards::What::ReceptorRecord)
        receptors.add(c);
      else
        cards.push_back(std::move(c));
    });
    engine::Options options;
    options.cpus = cpus;
    // Ctrl-C: Python runs its signal handlers on the main thread only, so a
    // run there polls them, briefly holding the GIL, at most every 10 ms; a
    // KeyboardInterrupt (or any exception a handler raises) stops the run
    // after the receptors under way.  A run given a Stop, on whatever
    // thread, looks at it too (an atomic load, without the GIL).
    const bool main_thread = PyThread_get_thread_ident() == main_thread_ident;
    if (main_thread || stop) {
      options.interrupted = [this, main_thread, stop = std::move(stop)] {
        if (stop && stop->raised.load(std::memory_order_relaxed)) {
          stopped = true;
          return true;
        }
        if (!main_thread) return false;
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

  rec::Runtime io;                      // the run's units, all in memory
  std::unique_ptr<engine::Run> run;     // the run object
  std::vector<deck_cards::Card> cards;  // every READ of the run, by what it reads (see Job())
  ReceptorColumns receptors;            // the receptor records' values, unless in `cards`
  bool valid = true;                    // false: a check of the deck failed
  bool ended = false;                   // the run ended (program end or error)
  int status = 0;                       // 0 the program end, 255 a run-time error
  bool interrupted = false;             // a Python exception is pending
  bool stopped = false;                 // its Stop was set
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
py::str text_of_bytes(std::string_view s) {
  bool ascii = true;
  for (unsigned char c : s) ascii = ascii && c < 0x80;
  if (ascii) return py::str(s.data(), s.size());  // no second copy of a large table
  return py::str(latin1(s));
}
// The text of `s`, which is emptied once the text is made.
py::str text_taken(std::string& s) {
  py::str t = text_of_bytes(s);
  std::string().swap(s);
  return t;
}

// Every unit written, as units_written gives them, handed over unit by unit
// so that each unit's bytes are held once.
py::dict units_taken(rec::Runtime& io) {
  py::dict d;
  for (int32_t unit = 0; unit < 256; ++unit) {
    if (unit == 0 || unit == 6 || !io.output(unit).empty()) {
      const std::string b = io.take_output(unit);
      d[py::int_(unit)] = bytes_of(b);
    }
  }
  return d;
}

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

const deck_cards::Card* find_card(const Job& job, deck_cards::What what) {
  for (const deck_cards::Card& c : job.cards)
    if (c.what == what) return &c;
  return nullptr;
}

bool options_read(const Job& job) { return find_card(job, deck_cards::What::Options) != nullptr; }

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

py::object value_of(const rec::notation::Value& v) {
  switch (v.kind) {
    case rec::Kind::Int: return py::int_(v.i);
    case rec::Kind::Real: return py::float_(v.f);
    case rec::Kind::Text: return text_of_bytes(v.t.view());
  }
  return py::none();
}

// The values of a card's items (those it did not store as 0).
py::list values_of(const deck_cards::Card& c) {
  py::list l;
  for (const rec::notation::Value& v : c.values) l.append(value_of(v));
  return l;
}

// The text a card's text items make together (a template card, the title).
std::string text_read(const deck_cards::Card& c) {
  std::string out;
  for (const rec::notation::Value& v : c.values) out += std::string(v.t.view());
  return out;
}

// The value of the card's item `name` (index `index`, 0 for a scalar).
py::object card_value(const deck_cards::Card& c, std::string_view name, int32_t index = 0) {
  for (size_t i = 0; i < c.names.size(); ++i)
    if (c.names[i] == name && c.indexes[i] == index) return value_of(c.values[i]);
  return py::none();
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
  using deck_cards::What;
  const auto card = [&](What w) -> const deck_cards::Card& {
    const deck_cards::Card* c = find_card(job, w);
    if (c == nullptr) throw std::logic_error("a valid deck without its cards");
    return *c;
  };
  py::dict P;
  std::string title;
  for (const A4& a : D.TITLE) title += std::string(a.view());
  P["TITLE"] = text_of_bytes(title);
  P["NSO2"] = card_value(card(What::Pollutants), "NSO2");
  P["POLNAM"] = texts(D.POLNAM);
  P["LBL1"] = texts(D.LBL1);
  P["LBL2"] = texts(D.LBL2);
  P["NRUN"] = D.NRUN;
  P["NPRINT"] = card_value(card(What::Options), "NPRINT");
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
  P["TOA"] = card_value(card(What::FirstGrid), "TOA");
  P["TXX"] = card_value(card(What::FirstGrid), "TXX");
  P["DINT"] = D.DINT;
  P["YD"] = D.YD;
  P["YN"] = D.YN;
  P["SZA"] = list_of(D.SZA);
  P["GB"] = list_of(D.GB);
  P["UE"] = list_of(D.UE);
  P["U"] = list_of(D.U);
  P["HL"] = list_of(D.HL);

  P["frequency_format"] = text_of_bytes(text_read(card(What::FrequencyFormat)));
  P["source_format"] = text_of_bytes(text_read(card(What::SourceFormat)));
  const deck_cards::Card* receptor_format = find_card(job, What::ReceptorFormat);
  P["receptor_format"] =
      receptor_format != nullptr ? text_of_bytes(text_read(*receptor_format)) : py::str("");
  py::list sources;
  ReceptorColumns traced;  // receptor cards kept with every card
  for (const deck_cards::Card& c : job.cards) {
    if (c.what == What::SourceRecord) sources.append(values_of(c));
    if (c.what == What::ReceptorRecord) traced.add(c);
  }
  const ReceptorColumns& R = traced.x.empty() ? job.receptors : traced;
  py::dict receptors;
  receptors["x"] = py::array_t<float>(R.x.size(), R.x.data());
  receptors["y"] = py::array_t<float>(R.y.size(), R.y.data());
  receptors["observed1"] = py::array_t<int32_t>(R.observed1.size(), R.observed1.data());
  receptors["observed2"] = py::array_t<int32_t>(R.observed2.size(), R.observed2.data());
  receptors["detail"] = py::array_t<int32_t>(R.detail.size(), R.detail.data());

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
  if (job.stopped) throw Stopped();
}

// Observed values, backgrounds and NO2 as zeb2-export takes --observed,
// --background and --no2; ValueError with its message for a bad one.
std::unique_ptr<exports::Additions> additions_of(const py::object& observed,
                                                 const std::string& observed_name,
                                                 const std::vector<std::string>& backgrounds,
                                                 const py::object& no2) {
  auto additions = std::make_unique<exports::Additions>();
  std::string problem;
  for (const std::string& b : backgrounds)
    if (!exports::parse_background(b, *additions, problem)) throw py::value_error(problem);
  if (!no2.is_none() && !exports::parse_no2(no2.cast<std::string>(), *additions, problem))
    throw py::value_error(problem);
  if (!observed.is_none()) {
    if (!exports::read_observations(std::string(observed.cast<py::bytes>()), observed_name,
                                    additions->observations, problem))
      throw py::value_error(problem);
    additions->has_observations = true;
  }
  return additions;
}

// Notes which rows of the file of observations some receptor matched.
class ObservationUser final : public Reporter {
 public:
  explicit ObservationUser(const exports::Additions& A) : A_(A) {}
  void computed(const Deck&, const Slot& S) override {
    if (A_.has_observations) use.receptor(A_.observations, ++n_, S.C.XREC, S.C.YREC);
  }
  exports::ObservationUse use;

 private:
  const exports::Additions& A_;
  int64_t n_ = 0;
};

// A CRS that does not fit the deck's map unit, found once the deck is read.
struct CrsMisfit {};

py::dict run(const py::bytes& deck, const py::dict& units, const py::object& cpus,
             bool contributions, const py::object& crs, bool geojson, const py::object& observed,
             const std::string& observed_name, const std::vector<std::string>& backgrounds,
             const py::object& no2, const std::shared_ptr<Stop>& stop) {
  const Inputs in = inputs_of(deck, units);
  const int ncpus = cpus.is_none() ? 0 : cpus.cast<int>();
  std::string problem;
  const auto additions = additions_of(observed, observed_name, backgrounds, no2);
  // The CRS as zeb2-export takes its --crs.
  auto place = std::make_unique<exports::Place>();
  if (!crs.is_none() && !place->parse(crs.cast<std::string>(), problem))
    throw py::value_error(problem);
  auto job = std::make_unique<Job>(in.deck, in.units, ncpus, false, stop);
  job->run->contributions(contributions);
  Report report(job->io, job->run->paging());
  Tables tables;
  tables.contributions = contributions;
  if (geojson || !crs.is_none()) tables.place = place.get();
  tables.additions = additions.get();
  Reporter* reporters[] = {&report, &tables};
  engine::Protocol protocol;
  protocol.after_deck = [&](bool valid) {
    job->valid = valid;
    if (valid && (!place->fit(job->run->deck().CV, problem) ||
                  !exports::bind(job->run->deck(), *additions, problem)))
      throw CrsMisfit{};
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

  if (additions->has_observations && error_of(*job).is_none() &&
      !exports::all_observations_used(additions->observations, tables.observed, problem)) {
    {
      py::gil_scoped_release release;
      job.reset();
    }
    throw py::value_error(problem);
  }

  // Each output is handed over to Python and freed here at once, so that
  // no output is held twice for long.
  py::dict out;
  py::object error = error_of(*job);
  out["error"] = error;
  out["deck"] = error.is_none() ? py::object(deck_of(*job)) : py::none();
  out["units"] = units_taken(job->io);
  const bool has_options = options_read(*job);
  out["printer_unit"] = has_options ? py::object(py::int_(job->run->deck().IPRNT)) : py::none();
  out["punch_unit"] = has_options ? py::object(py::int_(job->run->deck().IPNCH)) : py::none();
  out["receptors_csv"] = text_taken(tables.csv);
  out["roses_csv"] = text_taken(tables.roses);
  out["contributions_csv"] =
      contributions ? py::object(text_taken(tables.contributions_csv)) : py::none();
  out["geojson"] = tables.place != nullptr ? py::object(text_taken(tables.geojson)) : py::none();
  out["crs"] = place->defined() ? py::object(py::str(place->wkt())) : py::none();
  py::list warnings;
  for (const auto& [n, km] : tables.warnings) warnings.append(py::make_tuple(n, km));
  out["warnings"] = warnings;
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
                const std::vector<std::pair<std::string, std::string>>& scenarios,
                const py::object& observed, const std::string& observed_name,
                const std::vector<std::string>& backgrounds, const py::object& no2) {
  const Inputs in = inputs_of(deck, units);
  const auto additions = additions_of(observed, observed_name, backgrounds, no2);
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
  exports::ResultsCollector collect(results, additions.get());
  ObservationUser observed_use(*additions);
  Reporter* reporters[] = {&collect, &observed_use};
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
    if (additions->no2) names.columns.push_back("NO2");  // a limit of NO2 too
    std::vector<int> columns;
    if (!place->fit(D.CV, late) ||
        (grid > 0 && !exports::grid_spec(D, grid, has_extent ? extent4 : nullptr, G, late)) ||
        !exports::bind(D, *additions, late) ||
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
      std::string unused;
      if (additions->has_observations &&
          !exports::all_observations_used(additions->observations, observed_use.use, unused))
        throw LateProblem{unused};
      for (const exports::Scenario& sc : settings.scenarios)
        if (sc.results.receptors.size() != results.receptors.size())
          throw LateProblem{"scenario " + sc.name + " has " +
                            std::to_string(sc.results.receptors.size()) + " receptors, the deck " +
                            std::to_string(results.receptors.size())};
      job->run->contributions(false);  // the grid's cells carry no shares
      exports::GridRaster R;
      if (grid > 0) {
        exports::grid_raster(job->run->deck(), G, R, additions.get());
        exports::compute_grid(*job->run, G, false, R, additions.get());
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
std::string statistics(const std::string& receptors_csv, bool observed_file) {
  exports::Results R;
  std::string problem;
  if (!exports::results_from_csv(receptors_csv, R, problem, observed_file))
    throw py::value_error(problem);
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

py::dict card_dict(const deck_cards::Card& c, bool with_fields) {
  py::dict d;
  d["card"] = deck_cards::name_of(c.what);
  d["number"] = c.number;
  d["class"] = c.stability;
  d["sector"] = c.sector;
  d["unit"] = c.unit;
  d["records"] = py::cast(c.records);
  d["doing"] = text_of_bytes(c.doing);
  d["template"] = c.free_format ? py::object(py::none()) : py::object(text_of_bytes(c.fmt));
  py::list items;
  for (size_t i = 0; i < c.values.size(); ++i) {
    py::dict it;
    it["name"] = std::string(c.names[i]);
    it["index"] = c.indexes[i];
    it["kind"] = kind_name(c.values[i].kind);
    it["value"] = value_of(c.values[i]);
    items.append(it);
  }
  d["items"] = items;
  if (!with_fields) return d;
  py::list fields;
  for (const deck_cards::Field& f : c.fields) {
    py::dict fd;
    fd["item"] = f.item;
    const bool named = f.item >= 1 && static_cast<size_t>(f.item) <= c.names.size();
    fd["name"] =
        named ? py::object(py::str(std::string(c.names[f.item - 1]))) : py::object(py::none());
    fd["index"] = named ? c.indexes[f.item - 1] : 0;
    fd["kind"] = kind_name(f.kind);
    fd["record"] = f.record;
    fd["column"] = f.column;
    fd["width"] = f.width;
    fd["value"] = value_of(f.value);
    fields.append(fd);
  }
  d["fields"] = fields;
  return d;
}

py::dict trace_deck(const py::bytes& deck, const py::dict& units, bool fields) {
  const Inputs in = inputs_of(deck, units);
  auto job = std::make_unique<Job>(in.deck, in.units, 1, true);
  run_released(*job, [&] { read_only(*job); });
  deck_cards::number_receptors(job->cards);
  py::list cards;
  for (const deck_cards::Card& c : job->cards) cards.append(card_dict(c, fields));
  py::dict out;
  out["cards"] = cards;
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

// The geometry of a deck's traps: for each source record in deck order
// whether it lies on the emission grid (an area source as the deck reader
// places it, a stack within the grid's extent), for each receptor record
// the radius (km) where the area model runs out of arcs, or None; None for
// a deck that cannot be read to its receptors.
py::object deck_geometry(const py::bytes& deck, const py::dict& units) {
  const Inputs in = inputs_of(deck, units);
  auto job = std::make_unique<Job>(in.deck, in.units, 1);
  run_released(*job, [&] { read_only(*job); });
  if (job->status != 0 || !job->valid) return py::none();
  const Deck& D = job->run->deck();
  using deck_cards::What;
  const deck_cards::Card* grid = find_card(*job, What::FirstGrid);
  const float TXX = grid != nullptr ? grid->values.at(6).f : 0.0f;
  py::list on_grid;
  std::vector<std::pair<float, float>> receptors;
  for (const deck_cards::Card& c : job->cards) {
    if (c.what == What::SourceRecord) {
      const float X = c.values[0].f, Y = c.values[1].f, W = c.values[2].f;
      on_grid.append(W > 0 ? traps::area_source_on_grid(D, TXX, X, Y, W)
                           : traps::stack_on_grid(D, X, Y));
    }
  }
  for (size_t i = 0; i < job->receptors.x.size(); ++i)
    receptors.emplace_back(job->receptors.x[i], job->receptors.y[i]);
  std::vector<std::optional<float>> km(receptors.size());
  {
    py::gil_scoped_release release;
    for (size_t i = 0; i < receptors.size(); ++i)
      km[i] = traps::arc_limit_km(D, receptors[i].first, receptors[i].second);
  }
  py::list arcs;
  for (const std::optional<float>& k : km)
    arcs.append(k ? py::object(py::float_(*k)) : py::object(py::none()));
  const traps::GridExtent e = traps::grid_extent(D);
  py::dict out;
  out["on_grid"] = on_grid;
  out["arc_limit_km"] = arcs;
  out["extent"] = py::make_tuple(e.x0, e.x1, e.y0, e.y1);
  out["area_sources"] = D.NAS;
  return out;
}

// ---------------------------------------------------------------------------
// The record notation and the deck writer.

// The characters of a Python text (UTF-8) as the Latin-1 bytes of a card.
std::string latin1_bytes(const std::string& utf8, const char* what) {
  std::string bytes;
  bytes.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      bytes +=
          static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      throw py::value_error(std::string(what) + " holds Latin-1 characters only");
    }
  }
  return bytes;
}

rec::Kind kind_of_name(const std::string& k) {
  if (k == "int") return rec::Kind::Int;
  if (k == "real") return rec::Kind::Real;
  if (k == "text") return rec::Kind::Text;
  throw py::value_error("a kind is \"int\", \"real\" or \"text\", not \"" + k + "\"");
}

std::vector<rec::Kind> kinds_of(const py::object& kinds) {
  std::vector<rec::Kind> out;
  for (auto k : kinds) out.push_back(kind_of_name(k.cast<std::string>()));
  return out;
}

// A Python value as an item: int an integer, float a real (stored as a
// single-precision value first), str a text of at most 4 characters.
// A Python value as an item: an integer (int, or any value with __index__,
// as numpy's integers) an int32_t, a real (float, or a value with
// __float__, as numpy's float32) a float, stored as single precision first,
// str a text of at most 4 characters.  With the item's kind given, a real
// item takes an integer value too.
rec::notation::Value item_of(const py::handle& v, const rec::Kind* kind = nullptr) {
  // The common case first: a Python float for a real item (what the
  // general path below makes of it too).
  if (PyFloat_CheckExact(v.ptr()) && (kind == nullptr || *kind == rec::Kind::Real))
    return rec::notation::Value::of(static_cast<float>(PyFloat_AS_DOUBLE(v.ptr())));
  if (py::isinstance<py::bool_>(v)) throw py::type_error("an item is an int, a float or a str");
  if (py::isinstance<py::str>(v)) {
    const std::string bytes = latin1_bytes(v.cast<std::string>(), "a text item");
    if (bytes.size() > 4) throw py::value_error("a text item holds at most 4 characters");
    A4 t;
    std::memcpy(t.c, bytes.data(), bytes.size());
    return rec::notation::Value::of(t);
  }
  const bool integer = PyIndex_Check(v.ptr()) != 0;
  const bool real = !integer && PyNumber_Check(v.ptr()) != 0;
  if (!integer && !real) throw py::type_error("an item is an int, a float or a str");
  if (kind != nullptr ? *kind == rec::Kind::Real : real) {
    const double d = py::float_(py::reinterpret_borrow<py::object>(v)).cast<double>();
    return rec::notation::Value::of(static_cast<float>(d));
  }
  if (!integer)
    throw py::type_error("an integer item takes an int, not " +
                         std::string(py::str(py::type::of(v).attr("__name__"))));
  const py::int_ n(py::reinterpret_borrow<py::object>(v));
  int overflow = 0;
  const long long i = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
  if (overflow != 0 || i < INT32_MIN || i > INT32_MAX)
    throw py::value_error("an integer item is a 32-bit integer");
  return rec::notation::Value::of(static_cast<int32_t>(i));
}

std::vector<rec::notation::Value> items_of(const py::object& values,
                                           const std::vector<rec::Kind>* kinds = nullptr) {
  std::vector<rec::notation::Value> out;
  size_t i = 0;
  for (auto v : values) {
    const rec::Kind* k = kinds != nullptr && i < kinds->size() ? &(*kinds)[i] : nullptr;
    out.push_back(item_of(v, k));
    ++i;
  }
  return out;
}

template <class F>
auto notation_call(F&& f) {
  try {
    return f();
  } catch (const rec::notation::Problem& e) {
    throw py::value_error(e.what());
  } catch (const deck_writer::CardProblem& e) {
    throw py::value_error(e.what());
  }
}

py::str notation_write(const std::string& fmt, const py::object& values) {
  const std::vector<rec::notation::Value> v = items_of(values);
  return text_of_bytes(notation_call([&] { return rec::notation::write(fmt, v); }));
}

std::vector<rec::Kind> kinds_or_template(const std::string& fmt, const py::object& kinds) {
  if (kinds.is_none()) return notation_call([&] { return rec::notation::kinds_of(fmt); });
  return kinds_of(kinds);
}

py::list notation_read(const std::string& fmt, const std::string& record, const py::object& kinds) {
  const std::vector<rec::Kind> k = kinds_or_template(fmt, kinds);
  const std::string bytes = latin1_bytes(record, "a record");
  const std::vector<rec::notation::Value> v =
      notation_call([&] { return rec::notation::read(fmt, bytes, k); });
  py::list out;
  for (const rec::notation::Value& x : v) out.append(value_of(x));
  return out;
}

py::dict placed_dict(const rec::notation::Placed& p) {
  py::dict d;
  d["item"] = p.item;
  d["kind"] = kind_name(p.kind);
  d["descriptor"] = p.descriptor;
  d["letter"] = std::string(1, p.letter);
  d["width"] = p.width;
  d["decimals"] = p.decimals;
  d["exponent"] = p.exponent;
  d["minimum"] = p.minimum;
  d["scale"] = p.scale;
  d["blank_zero"] = p.blank_zero;
  d["plus"] = p.plus;
  d["record"] = p.record;
  d["first"] = p.column;
  d["last"] = p.column + p.width - 1;
  return d;
}

py::dict notation_layout(const std::string& fmt, const py::object& kinds) {
  const std::vector<rec::Kind> k = kinds_or_template(fmt, kinds);
  int32_t records = 1;
  const std::vector<rec::notation::Placed> placed =
      notation_call([&] { return rec::notation::layout(fmt, k, &records); });
  py::list items;
  for (const rec::notation::Placed& p : placed) items.append(placed_dict(p));
  py::dict out;
  out["items"] = items;
  out["records"] = records;
  return out;
}

py::list lines_of(const std::vector<std::string>& lines) {
  py::list out;
  for (const std::string& l : lines) out.append(text_of_bytes(l));
  return out;
}

py::list write_card(const std::string& fmt, const py::object& kinds, const py::object& values,
                    const std::vector<std::string>& names) {
  const std::vector<rec::Kind> k = kinds_of(kinds);
  const std::vector<rec::notation::Value> v = items_of(values, &k);
  if (v.size() != k.size()) throw py::value_error("one kind for each value");
  for (size_t i = 0; i < v.size(); ++i)
    if (v[i].kind != k[i]) throw py::type_error("a value of another kind than its item's");
  return lines_of(notation_call([&] { return deck_writer::write_card(fmt, v, names); }));
}

// The records of many rows under one template (deck_writer::write_rows):
// the lines, and for each row that cannot be written its message with the
// item named by paths[row] + fields[item].
py::tuple write_rows(const std::string& fmt, const py::object& kinds, const py::object& rows,
                     const std::vector<std::string>& paths, const std::vector<std::string>& fields,
                     bool first_only) {
  const std::vector<rec::Kind> k = kinds_of(kinds);
  std::vector<std::vector<rec::notation::Value>> r;
  for (auto row : rows) {
    r.push_back(items_of(py::reinterpret_borrow<py::object>(row), &k));
    if (r.back().size() != k.size()) throw py::value_error("one value for each kind in a row");
  }
  std::vector<deck_writer::RowProblem> problems;
  const std::vector<std::string> lines =
      notation_call([&] { return deck_writer::write_rows(fmt, k, r, problems, first_only); });
  py::list messages;
  for (const deck_writer::RowProblem& p : problems) {
    std::vector<std::string> names;
    names.reserve(fields.size());
    for (const std::string& f : fields)
      names.push_back((p.row < paths.size() ? paths[p.row] : std::string()) + f);
    std::string what = p.what;
    try {
      deck_writer::write_card(fmt, r[p.row], names);
    } catch (const deck_writer::CardProblem& e) {
      what = e.what();
    }
    messages.append(text_of_bytes(what));
  }
  return py::make_tuple(lines_of(lines), messages);
}

// q scaled by the decimal factor n x 10^k, exactly, rounded once to single
// precision; None where the core's evaluation cannot be shown exact.
py::object scaled(float q, const py::int_& n, int32_t k) {
  const unsigned long long u = PyLong_AsUnsignedLongLong(n.ptr());
  if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred() != nullptr) {
    PyErr_Clear();
    return py::none();
  }
  const std::optional<float> v = deck_writer::scaled(q, u, k);
  return v ? py::object(py::float_(*v)) : py::object(py::none());
}

py::list free_card(const py::object& values) {
  const std::vector<rec::notation::Value> v = items_of(values);
  return lines_of(notation_call([&] { return deck_writer::free_card(v); }));
}

std::string standard_template(const py::object& kinds, const py::object& rows,
                              const std::vector<int32_t>& minimum) {
  const std::vector<rec::Kind> k = kinds_of(kinds);
  std::vector<std::vector<rec::notation::Value>> r;
  for (auto row : rows) {
    r.push_back(items_of(py::reinterpret_borrow<py::object>(row), &k));
    if (r.back().size() != k.size()) throw py::value_error("one value for each kind in a row");
  }
  return notation_call([&] { return deck_writer::standard_template(k, r, minimum); });
}

float single(double x) { return static_cast<float>(x); }

// The groups file of --groups as zeb2-export reads it: the group names in
// the order they first appear, each with its stacks (numbers in deck order).
py::list read_groups(const std::string& path) {
  exports::Groups G;
  std::string problem;
  if (!exports::read_groups(path, G, problem)) {
    // The message quotes the file's bytes: UTF-8 as its characters, any
    // other byte as \xNN, so that the message is never lost.
    PyObject* text = PyUnicode_DecodeUTF8(problem.data(), static_cast<Py_ssize_t>(problem.size()),
                                          "backslashreplace");
    if (text == nullptr) throw py::error_already_set();
    PyErr_SetObject(PyExc_ValueError, text);
    Py_DECREF(text);
    throw py::error_already_set();
  }
  py::list out;
  for (size_t g = 0; g < G.names.size(); ++g) {
    py::list stacks;
    for (const exports::Groups::Entry& e : G.entries)
      if (e.group == static_cast<int32_t>(g)) stacks.append(e.stack);
    out.append(py::make_tuple(text_of_bytes(G.names[g]), stacks));
  }
  return out;
}

// ---------------------------------------------------------------------------
// Grids on a cluster: the cells of a block computed on a worker's prepared
// run (zeb2-grid, zeb.grid), and zeb.grid's grid and its NetCDF file.

// Reads and checks the deck only (CLINT), without the receptor records;
// with `prepare` the models' reuse tables too.
void read_checked(Job& job, bool prepare) {
  rec::Runtime& io = job.io;
  std::optional<rec::Failure> failure;
  try {
    rec::Hold hold(io);
    job.valid = job.run->read_deck();
    if (job.valid && prepare) job.run->prepare();
    io.flush_all();
  } catch (rec::Failure& f) {
    failure = std::move(f);
  }
  if (failure) io.die_with(*failure);
}

// What changes a grid's bands besides its deck, as zeb2-export takes it:
// the backgrounds (NAME=VALUE) and NO2 (NAME[=RATIO]) of --background and
// --no2, whether the cells carry the stacks' shares (--contributions with
// a raster or the GeoPackage) and the bytes of the groups file of --groups
// (None: none) with its name for the messages.
struct GridOptions {
  std::vector<std::string> backgrounds;
  py::object no2 = py::none();
  bool contributions = false;
  py::object groups = py::none();
  std::string groups_name = "groups";
};

// The options made into the export's own: the Additions and the groups,
// checked against the deck; ValueError with the export's message for a bad
// one.
struct GridAdditions {
  std::unique_ptr<exports::Additions> additions;
  std::unique_ptr<exports::Groups> groups;  // null without a groups file
  bool contributions = false;

  GridAdditions(const GridOptions& o, const Deck& D) : contributions(o.contributions) {
    additions = additions_of(py::none(), "observations", o.backgrounds, o.no2);
    std::string problem;
    if (!exports::bind(D, *additions, problem)) throw py::value_error(problem);
    if (!o.groups.is_none()) {
      groups = std::make_unique<exports::Groups>();
      if (!exports::read_groups_text(std::string(o.groups.cast<py::bytes>()), o.groups_name,
                                     *groups, problem) ||
          !exports::check_groups(*groups, D.NPS, problem))
        throw py::value_error(problem);
    }
  }
  // The raster's layout for the grid G (its values 0).
  void raster(const Deck& D, const exports::GridSpec& G, exports::GridRaster& R) const {
    exports::grid_raster(D, G, R, additions.get(), groups.get(), contributions);
  }
};

GridOptions grid_options(const std::vector<std::string>& backgrounds, const py::object& no2,
                         bool contributions, const py::object& groups,
                         const std::string& groups_name) {
  GridOptions o;
  o.backgrounds = backgrounds;
  o.no2 = no2;
  o.contributions = contributions;
  o.groups = groups;
  o.groups_name = groups_name;
  return o;
}

// A deck read and checked, with the grid of `dx` over `extent` (None: the
// emission grid) in the CRS `crs` (None: none), as zeb2-export --grid,
// --extent and --crs make it.
struct GridOfDeck {
  std::unique_ptr<Job> job;
  std::unique_ptr<exports::Place> place = std::make_unique<exports::Place>();
  exports::GridSpec G;
  ~GridOfDeck() {
    py::gil_scoped_release release;
    job.reset();
  }
};

// None, or the deck's error as data (as "error" of read_deck); ValueError
// for a grid or CRS that cannot be.
py::object grid_of_deck(const py::bytes& deck, const py::dict& units, double dx,
                        const py::object& extent, const py::object& crs, GridOfDeck& g) {
  std::string problem;
  if (!crs.is_none() && !g.place->parse(crs.cast<std::string>(), problem))
    throw py::value_error(problem);
  double e[4] = {0, 0, 0, 0};
  if (!extent.is_none()) {
    const std::vector<double> v = extent.cast<std::vector<double>>();
    if (v.size() != 4 || !(v[0] < v[2]) || !(v[1] < v[3]))
      throw py::value_error("extent is four numbers x0, y0, x1, y1 with x0 < x1 and y0 < y1");
    std::copy(v.begin(), v.end(), e);
  }
  if (!(dx > 0) || !std::isfinite(dx))
    throw py::value_error("dx is a cell width in metres above 0");
  const Inputs in = inputs_of(deck, units);
  g.job = std::make_unique<Job>(in.deck, in.units, 1);
  run_released(*g.job, [&] { read_checked(*g.job, false); });
  py::object error = error_of(*g.job);
  if (!error.is_none()) return error;
  const Deck& D = g.job->run->deck();
  if (!g.place->fit(D.CV, problem) ||
      !exports::grid_spec(D, dx, extent.is_none() ? nullptr : e, g.G, problem))
    throw py::value_error(problem);
  return py::none();
}

py::dict grid_layout(const py::bytes& deck, const py::dict& units, double dx,
                     const py::object& extent, const py::object& crs,
                     const std::vector<std::string>& backgrounds, const py::object& no2,
                     bool contributions, const py::object& groups, const std::string& groups_name) {
  GridOfDeck g;
  py::dict out;
  out["error"] = grid_of_deck(deck, units, dx, extent, crs, g);
  if (!out["error"].is_none()) return out;
  const GridAdditions add(grid_options(backgrounds, no2, contributions, groups, groups_name),
                          g.job->run->deck());
  exports::GridRaster layout;
  exports::grid_bands(g.job->run->deck(), layout, add.additions.get(), add.groups.get(),
                      add.contributions);
  py::list bands;
  for (const std::string& name : layout.names) bands.append(text_of_bytes(name));
  out["bands"] = bands;
  py::array_t<float> xs(g.G.columns), ys(g.G.rows);
  for (int32_t c = 0; c < g.G.columns; ++c) xs.mutable_at(c) = g.G.x(c);
  for (int32_t r = 0; r < g.G.rows; ++r) ys.mutable_at(r) = g.G.y(r);
  out["columns"] = g.G.columns;
  out["rows"] = g.G.rows;
  out["x"] = xs;
  out["y"] = ys;
  return out;
}

using FloatArray = py::array_t<float, py::array::c_style | py::array::forcecast>;

void grid_netcdf(const py::bytes& deck, const py::dict& units, double dx, const py::object& extent,
                 const py::object& crs, const FloatArray& values, const std::string& path,
                 const std::vector<std::string>& backgrounds, const py::object& no2,
                 bool contributions, const py::object& groups, const std::string& groups_name) {
  GridOfDeck g;
  py::object error = grid_of_deck(deck, units, dx, extent, crs, g);
  if (!error.is_none()) throw py::value_error("the deck does not run");
  const Deck& D = g.job->run->deck();
  const GridAdditions add(grid_options(backgrounds, no2, contributions, groups, groups_name), D);
  exports::GridRaster R;
  add.raster(D, g.G, R);
  const size_t cells = static_cast<size_t>(g.G.cells());
  if (values.ndim() != 3 || values.shape(0) != static_cast<py::ssize_t>(R.bands.size()) ||
      values.shape(1) != g.G.rows || values.shape(2) != g.G.columns)
    throw py::value_error("the values are not those of the grid");
  for (size_t b = 0; b < R.bands.size(); ++b)
    std::copy(values.data() + b * cells, values.data() + (b + 1) * cells, R.bands[b].begin());
  std::string failed;
  {
    py::gil_scoped_release release;
    exports::OutFile file;
    try {
      file.open(path, "nc");
      exports::write_netcdf(D, R, g.G, *g.place, file);
      file.commit();
    } catch (const exports::OutputError& e) {
      failed = "writing " + e.path +
               " failed: " + (e.message.empty() ? std::string(std::strerror(e.err)) : e.message);
    }
  }
  if (!failed.empty()) throw py::value_error(failed);
}

// A deck read, checked and prepared once, on which blocks of cells are
// computed as receptors: a worker keeps one for every block of the grid.
// The blocks' bands are those zeb2-export lays out for the same options.
class GridCells {
 public:
  GridCells(const py::bytes& deck, const py::dict& units, const py::object& cpus,
            const std::vector<std::string>& backgrounds, const py::object& no2, bool contributions,
            const py::object& groups, const std::string& groups_name) {
    const Inputs in = inputs_of(deck, units);
    job_ = std::make_unique<Job>(in.deck, in.units, cpus.is_none() ? 0 : cpus.cast<int>());
    run_released(*job_, [&] { read_checked(*job_, true); });
    if (job_->status != 0 || !job_->valid) {
      const std::string why = job_->status != 0 ? job_->io.output(0) : "a check failed";
      release();
      throw py::value_error("the deck does not run: " + why);
    }
    try {
      add_ = std::make_unique<GridAdditions>(
          grid_options(backgrounds, no2, contributions, groups, groups_name), job_->run->deck());
    } catch (...) {
      release();
      throw;
    }
    job_->run->contributions(add_->contributions);
    exports::GridRaster layout;
    exports::grid_bands(job_->run->deck(), layout, add_->additions.get(), add_->groups.get(),
                        add_->contributions);
    names_ = layout.names;
  }
  ~GridCells() { release(); }
  GridCells(const GridCells&) = delete;
  GridCells& operator=(const GridCells&) = delete;

  // The names of the bands, in their order.
  py::list bands() const {
    py::list out;
    for (const std::string& name : names_) out.append(text_of_bytes(name));
    return out;
  }

  // The cells at (x[i], y[i]) computed as receptor records with observed
  // values 0: shape (bands, n), the bands of the grid's raster in their
  // order.
  py::array_t<float> compute(const FloatArray& x, const FloatArray& y) {
    if (x.ndim() != 1 || y.ndim() != 1 || x.size() != y.size())
      throw py::value_error("x and y are two 1-D arrays of the same length");
    const size_t n = static_cast<size_t>(x.size());
    std::vector<engine::ReceptorIn> cells(n);
    for (size_t i = 0; i < n; ++i) cells[i] = engine::ReceptorIn{x.data()[i], y.data()[i], 0, 0, 0};
    exports::GridRaster R;
    run_released(*job_, [&] {
      exports::compute_block(*job_->run, cells, R, add_->additions.get(), add_->groups.get());
    });
    if (job_->status != 0) throw py::value_error("run-time error: " + job_->io.output(0));
    if (R.names != names_) throw py::value_error("the block's bands are not the grid's");
    py::array_t<float> out({static_cast<py::ssize_t>(R.bands.size()), static_cast<py::ssize_t>(n)});
    float* to = out.mutable_data();
    for (size_t b = 0; b < R.bands.size(); ++b)
      std::copy(R.bands[b].begin(), R.bands[b].end(), to + b * n);
    return out;
  }

 private:
  void release() {
    py::gil_scoped_release release;
    job_.reset();
  }

  std::unique_ptr<Job> job_;
  std::unique_ptr<GridAdditions> add_;
  std::vector<std::string> names_;
};

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of zeb (see zeb._core_api).";
  main_thread_ident =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  m.def(
      "version", [] { return "zeb 2.0 (ZEB2 long-term concentration run, version 2.0)"; },
      "The version of the engine the core was built from.");
  py::class_<Stop, std::shared_ptr<Stop>>(
      m, "Stop", "A flag that stops the runs given it (run(..., stop=)) on any thread.")
      .def(py::init<>())
      .def(
          "set", [](Stop& s) { s.raised.store(true); }, "Stops the runs given this flag.")
      .def("is_set", [](const Stop& s) { return s.raised.load(); });
  py::register_exception<Stopped>(m, "Stopped");
  m.def("run", &run, py::arg("deck"), py::arg("units"), py::arg("cpus"),
        py::arg("contributions") = false, py::arg("crs") = py::none(), py::arg("geojson") = false,
        py::arg("observed") = py::none(), py::arg("observed_name") = "observations",
        py::arg("backgrounds") = std::vector<std::string>{}, py::arg("no2") = py::none(),
        py::arg("stop") = py::none(), "Runs a deck in memory (see zeb._core_api).");
  m.def("report", &report, py::arg("deck"), py::arg("units"), py::arg("cpus"), py::arg("path"),
        py::arg("crs"), py::arg("grid") = 0.0, py::arg("extent") = py::none(),
        py::arg("contours") = std::vector<double>{},
        py::arg("limits") = std::vector<std::pair<std::string, double>>{},
        py::arg("tiles") = std::string(), py::arg("tiles_attribution") = std::string(),
        py::arg("contributions") = false, py::arg("options") = std::vector<std::string>{},
        py::arg("scenarios") = std::vector<std::pair<std::string, std::string>>{},
        py::arg("observed") = py::none(), py::arg("observed_name") = "observations",
        py::arg("backgrounds") = std::vector<std::string>{}, py::arg("no2") = py::none(),
        "Runs a deck and writes its report page (see zeb._core_api).");
  m.def("statistics", &statistics, py::arg("receptors_csv"), py::arg("observed_file") = false,
        "The statistics table of a receptor table (see zeb._core_api).");
  m.def("grid_layout", &grid_layout, py::arg("deck"), py::arg("units"), py::arg("dx"),
        py::arg("extent") = py::none(), py::arg("crs") = py::none(), py::kw_only(),
        py::arg("backgrounds") = std::vector<std::string>{}, py::arg("no2") = py::none(),
        py::arg("contributions") = false, py::arg("groups") = py::none(),
        py::arg("groups_name") = "groups",
        "The grid of zeb2-export --grid on a deck (see zeb._core_api).");
  m.def("grid_netcdf", &grid_netcdf, py::arg("deck"), py::arg("units"), py::arg("dx"),
        py::arg("extent"), py::arg("crs"), py::arg("values"), py::arg("path"), py::kw_only(),
        py::arg("backgrounds") = std::vector<std::string>{}, py::arg("no2") = py::none(),
        py::arg("contributions") = false, py::arg("groups") = py::none(),
        py::arg("groups_name") = "groups",
        "The grid's NetCDF file from its values (see zeb._core_api).");
  py::class_<GridCells>(m, "GridCells", "A deck prepared for computing grid cells.")
      .def(py::init<const py::bytes&, const py::dict&, const py::object&,
                    const std::vector<std::string>&, const py::object&, bool, const py::object&,
                    const std::string&>(),
           py::arg("deck"), py::arg("units"), py::arg("cpus") = py::none(), py::kw_only(),
           py::arg("backgrounds") = std::vector<std::string>{}, py::arg("no2") = py::none(),
           py::arg("contributions") = false, py::arg("groups") = py::none(),
           py::arg("groups_name") = "groups")
      .def_property_readonly("bands", &GridCells::bands, "The names of the bands, in order.")
      .def("compute", &GridCells::compute, py::arg("x"), py::arg("y"),
           "The cells at x, y: float32 array of shape (bands, n).");
  m.def("read_deck", &read_deck, py::arg("deck"), py::arg("units"),
        "Reads and checks a deck and its receptor records (see zeb._core_api).");
  m.def("above_lid_shares", &above_lid_shares, py::arg("deck"), py::arg("units"),
        "Each stack's share of frequency whose plume ends above the lid (see zeb._core_api).");
  m.def("trace_deck", &trace_deck, py::arg("deck"), py::arg("units"), py::arg("fields") = true,
        "Every card the deck reader reads, by what it is, and the outcome (see zeb._core_api).");
  m.def("deck_geometry", &deck_geometry, py::arg("deck"), py::arg("units"),
        "The geometry of a deck's traps (see zeb._core_api).");
  m.def("notation_write", &notation_write, py::arg("template"), py::arg("values"));
  m.def("notation_read", &notation_read, py::arg("template"), py::arg("record"),
        py::arg("kinds") = py::none());
  m.def("notation_layout", &notation_layout, py::arg("template"), py::arg("kinds") = py::none());
  m.def("write_card", &write_card, py::arg("template"), py::arg("kinds"), py::arg("values"),
        py::arg("names"));
  m.def("free_card", &free_card, py::arg("values"));
  m.def("write_rows", &write_rows, py::arg("template"), py::arg("kinds"), py::arg("rows"),
        py::arg("paths"), py::arg("fields"), py::arg("first_only") = false);
  m.def("scaled", &scaled, py::arg("q"), py::arg("n"), py::arg("k"));
  m.def("standard_template", &standard_template, py::arg("kinds"), py::arg("rows"),
        py::arg("minimum"));
  m.def(
      "real_texts",
      [](float x, int32_t scale) {
        return notation_call([&] { return deck_writer::real_texts(x, scale); });
      },
      py::arg("x"), py::arg("scale") = 0);
  m.def("free_real_text",
        [](float x) { return notation_call([&] { return deck_writer::free_real_text(x); }); });
  m.def("json_number",
        [](float x) { return notation_call([&] { return deck_writer::json_number(x); }); });
  m.def("shortest", [](float x) { return rec::shortest(x); });
  m.def("csv_field", [](const std::string& s) { return exports::csv_field(s); });
  m.def("csv_text", [](const std::string& s) { return exports::csv_text(s); });
  m.def("single", &single);
  m.def("record_limit", [] { return rec::RECMAX; });
  m.def("read_groups", &read_groups, py::arg("path"));
}
