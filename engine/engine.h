// The engine: one run of the program as a value.  A run reads its deck
// through a record-layer runtime (rec::Runtime: files, standard streams or
// memory), prepares the models' reuse tables, reads the receptor format card
// and computes receptors (those of the deck to the end of its input, or a
// list handed in) on a crew of threads, handing each computed receptor, in
// order, to one or more Reporters.  Runs share nothing: several may run at
// once on different threads of one process, each on a runtime of its own.
//
//   rec::Runtime io(rec::Policy::Throw);
//   io.input(5, deck_bytes);
//   io.keep_outputs_in_memory();
//   engine::Run run(io);
//   Report report(io, run.paging());          // zeb2's printed report (report/report.h)
//   Reporter* reporters[] = {&report, &mine};
//   engine::execute(run, reporters);          // banner .. termination
//
// The run protocol (banner, deck, a failed check and its termination line,
// receptor format card, receptors, the program end) is execute(), shared by
// zeb2, zeb2-export and every embedding front.  Only the models run on the
// crew's threads: every read and write is done on the calling thread.  The
// steps of the receptor loop itself (PLACE, RECEPT, DIRECT, the stacks'
// shares, TOTALS) are in engine/receptor.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "deck/params.h"
#include "engine/receptor.h"
#include "records/records.h"

namespace zeb {

// What is done with the computed receptors.  `begin` before the first
// receptor, `computed` once per receptor in the order of the receptors,
// `end` after the last (also when a receptor record could not be read and
// the run is about to end with that error), all on the thread of the run.
class Reporter {
 public:
  virtual ~Reporter() = default;
  virtual void begin(const Deck&) {}
  virtual void computed(const Deck& D, const Slot& S) = 0;
  virtual void end(const Deck&) {}
};

class Crew;

// Fills the reuse tables of the models from the deck just read: what they
// would otherwise compute again for every receptor.  The first form uses a
// crew of its own.
void PREPARE(const Deck& D, Tables& T);
void PREPARE(const Deck& D, Tables& T, Crew& crew);

namespace engine {

// How a run computes.
struct Options {
  int cpus = 0;  // threads computing receptors, the run's own included; 0: the process's CPUs
  // Polled on the run's own thread once for every window of receptors read
  // ahead (32 a thread, at most 512; every receptor on one CPU): true ends
  // the reading, the receptors already read are handed over, and the run
  // ends by throwing Interrupted (what was handed to the Reporters stays
  // handed over).
  std::function<bool()> interrupted;
  // Also polled on the run's own thread before each job of the crew it
  // takes (a receptor, a stack's or stability class's reuse tables), before
  // each receptor it hands over and every 10 ms while it waits, so that a
  // long run stops after the receptors under way; a true answer then ends
  // the run at once, wherever it is asked (the receptors not yet handed
  // over never are).
  bool poll_within_batches = false;
  // Every computed receptor also carries each stack's share of its
  // point-source concentration (Slot::SHARE); off, nothing of it is done.
  bool contributions = false;
};

// Thrown by a run whose `interrupted` poll answered true.
struct Interrupted {};

// A receptor handed in: what a receptor record holds.
struct ReceptorIn {
  float x = 0, y = 0;          // position in map units (XREC, YREC)
  int32_t obs1 = 0, obs2 = 0;  // observed values
  int32_t kflag = 0;           // 1 or more: a detail page
};

class Run {
 public:
  explicit Run(rec::Runtime& io, Options options = {});
  ~Run();
  Run(const Run&) = delete;
  Run& operator=(const Run&) = delete;

  // Reads, checks and echoes the deck from unit 5 (CLINT).  False when a
  // check failed: its messages are on the printer unit.
  bool read_deck();
  // Prepares the reuse tables (after a valid deck).
  void prepare();
  // Reads the receptor format card from IREAD.
  void read_receptor_format();

  // The receptor records of the deck, read ahead, to the end of the input.
  // When a record cannot be read, its run-time error is held back until
  // every receptor before it has been reported, then returned.
  std::optional<rec::Failure> receptors(std::span<Reporter* const> reporters);
  // The receptors handed in, in their order.
  void receptors(std::span<const ReceptorIn> list, std::span<Reporter* const> reporters);

  const Deck& deck() const { return *deck_; }        // read-only once read
  const Tables& tables() const { return *tables_; }  // the models' reuse tables, once prepared
  Paging& paging() { return paging_; }               // the printer unit's page and line
  rec::Runtime& io() { return io_; }
  std::string_view receptor_format() const { return text_of(RFMT_); }
  int threads() const;  // threads computing receptors
  // The program ends after the next receptors: once the last of them is
  // read, each thread of the crew that finds none left to compute ends at
  // once, rather than be ended with the program.
  void ends_after_receptors() { last_ = true; }
  // Each stack's share computed for the receptors from now on, or not.
  void contributions(bool on) { options_.contributions = on; }
  bool contributions() const { return options_.contributions; }

 private:
  Crew& crew();
  // The receptors `next` fills in (false: no more), computed on the crew
  // and handed to the Reporters in their order.
  void stream(const std::function<bool(Slot&)>& next, std::span<Reporter* const> reporters);

  rec::Runtime& io_;                // the run's units
  Options options_;                 // CPU count, interruption poll, contributions
  std::unique_ptr<Deck> deck_;      // the run parameters
  std::unique_ptr<Tables> tables_;  // the models' reuse tables (empty until prepared)
  Paging paging_;                   // page and line of the printer unit
  A4 RFMT_[16];                     // the receptor format card
  std::unique_ptr<Crew> crew_;      // made on first use, once per run
  bool last_ = false;               // the next receptors are the run's last work
};

// The run protocol, for every front.
struct Protocol {
  bool banner = true;       // zeb2's banner on unit 6 first
  bool stop = true;         // the program end (STOP) closes the run, also after a failed check
  bool flush_deck = false;  // every unit flushed after the deck, for a front that looks at them
  // After the deck (and, when it is valid, the receptor format card) has
  // been read; `valid` false when a check failed.
  std::function<void(bool valid)> after_deck;
  // Before a run-time error ends the run; `in_deck` true when it came
  // before the receptors.
  std::function<void(bool in_deck)> before_error;
};

// What a run that did not end the process came to.
enum class Outcome : uint8_t { Done, CheckFailed };

// Banner, deck, prepared tables, receptor format card, the receptors of the
// deck to the end of input, the program end.  With Protocol::stop the
// program end (or a run-time error) ends the run as the runtime's policy
// says and execute does not return.
Outcome execute(Run& run, std::span<Reporter* const> reporters, const Protocol& protocol = {});

}  // namespace engine
}  // namespace zeb
