// A run: the deck, the reuse tables, the receptor loop (records read in
// batches, computed on the crew, handed over in their order) and the run
// protocol shared by every front.
#include <algorithm>
#include <vector>

#include "area/area.h"
#include "deck/deck.h"
#include "engine/crew.h"
#include "engine/engine.h"
#include "point/point.h"

namespace zeb {

namespace {

// Receptors read ahead and computed together.
constexpr int NBATCH = 512;

}  // namespace

void PREPARE(const Deck& D, Tables& T, Crew& crew) {
  // The stability classes and the stacks are prepared side by side.
  prepare_area_radii(D, T.AT);
  crew.run(6 + D.NPS, [&D, &T](int i) {
    if (i < 6)
      prepare_area_sigmaz(D, T.AT, i + 1, T.EVAL, T.COUNTS);
    else
      prepare_stack(D, T.PT, i - 5, T.EVAL, T.COUNTS);
  });
  T.PT.ready = true;
}

void PREPARE(const Deck& D, Tables& T) {
  Crew crew(std::min(usable_cpus(), 6 + D.NPS));
  PREPARE(D, T, crew);
}

namespace engine {

Run::Run(rec::Runtime& io, Options options)
    : io_(io),
      options_(std::move(options)),
      deck_(std::make_unique<Deck>()),
      tables_(std::make_unique<Tables>()) {}

Run::~Run() = default;

Crew& Run::crew() {
  if (!crew_) {
    crew_ = std::make_unique<Crew>(options_.cpus > 0 ? options_.cpus : usable_cpus());
    if (options_.interrupted && options_.poll_within_batches)
      crew_->poll_between_jobs(options_.interrupted);
  }
  return *crew_;
}

int Run::threads() const {
  if (crew_) return crew_->threads();
  return options_.cpus > 0 ? options_.cpus : usable_cpus();
}

bool Run::read_deck() {
  int32_t IERR = 0;
  CLINT(io_, *deck_, paging_, IERR);
  return IERR == 0;
}

void Run::prepare() { PREPARE(*deck_, *tables_, crew()); }

void Run::read_receptor_format() {
  io_.doing("reading the receptor format card");
  READ(io_, deck_->IREAD, "(16A4)", RFMT_);
}

void Run::compute(Slot* slots, int count, std::span<Reporter* const> reporters) {
  const Deck& D = *deck_;
  crew().compute(D, *tables_, slots, count, options_.contributions);
  io_.doing("writing the results of the receptors");
  for (int i = 0; i < count; ++i)
    for (Reporter* r : reporters) r->computed(D, slots[i]);
}

namespace {
int batch_size(int threads) { return threads == 1 ? 1 : std::min(NBATCH, 32 * threads); }

// The slots of a batch.  Room for the receptors read ahead for the helper
// threads is not needed: when it cannot be had, the batch is smaller (down
// to one receptor), which changes no result.
std::vector<Slot> batch_slots(int threads) {
  for (int n = batch_size(threads);; n /= 2) {
    try {
      return std::vector<Slot>(static_cast<size_t>(n));
    } catch (const std::bad_alloc&) {
      if (n <= 1) throw;
    }
  }
}
}  // namespace

std::optional<rec::Failure> Run::receptors(std::span<Reporter* const> reporters) {
  const Deck& D = *deck_;
  const std::string_view RFMT = receptor_format();
  std::vector<Slot> SLOTS = batch_slots(crew().threads());
  const int batch = static_cast<int>(SLOTS.size());
  for (Reporter* r : reporters) r->begin(D);
  for (;;) {
    if (options_.interrupted && options_.interrupted()) throw Interrupted{};
    int n = 0;
    bool end = false;
    std::optional<rec::Failure> failure;
    {
      rec::Hold hold(io_);
      io_.doing("reading a receptor record");
      for (; n < batch; ++n) {
        Slot& S = SLOTS[static_cast<size_t>(n)];
        try {
          if (!READ_END(io_, D.IREAD, RFMT, S.C.XREC, S.C.YREC, S.OBS1, S.OBS2, S.C.KFLAG)) {
            end = true;
            break;
          }
        } catch (rec::Failure& f) {
          failure = std::move(f);
          break;
        }
      }
    }
    compute(SLOTS.data(), n, reporters);
    if (failure || end) {
      for (Reporter* r : reporters) r->end(D);
      return failure;
    }
  }
}

void Run::receptors(std::span<const ReceptorIn> list, std::span<Reporter* const> reporters) {
  const Deck& D = *deck_;
  std::vector<Slot> SLOTS = batch_slots(crew().threads());
  const int batch = static_cast<int>(SLOTS.size());
  for (Reporter* r : reporters) r->begin(D);
  for (size_t at = 0; at < list.size();) {
    if (options_.interrupted && options_.interrupted()) throw Interrupted{};
    int n = 0;
    for (; n < batch && at < list.size(); ++n, ++at) {
      Slot& S = SLOTS[static_cast<size_t>(n)];
      S.C.XREC = list[at].x;
      S.C.YREC = list[at].y;
      S.C.KFLAG = list[at].kflag;
      S.OBS1 = list[at].obs1;
      S.OBS2 = list[at].obs2;
    }
    compute(SLOTS.data(), n, reporters);
  }
  for (Reporter* r : reporters) r->end(D);
}

Outcome execute(Run& run, std::span<Reporter* const> reporters, const Protocol& protocol) {
  rec::Runtime& io = run.io();
  if (protocol.banner) WRITE(io, 6, "(21X,'ZEB2              (DATED 89142)',/)");
  bool valid = false;
  std::optional<rec::Failure> failure;
  try {
    rec::Hold hold(io);
    valid = run.read_deck();
    if (valid) {
      run.prepare();
      run.read_receptor_format();
    } else {
      WRITE(io, run.deck().IPRNT, "('0*** EXECUTION TERMINATED.')");
    }
    if (protocol.flush_deck) io.flush_all();
  } catch (rec::Failure& f) {
    failure = std::move(f);
  }
  if (failure) {
    if (protocol.before_error) protocol.before_error(true);
    io.die_with(*failure);
  }
  if (protocol.after_deck) protocol.after_deck(valid);
  if (!valid) {
    if (protocol.stop) STOP(io);
    return Outcome::CheckFailed;
  }
  failure = run.receptors(reporters);
  if (failure) {
    if (protocol.before_error) protocol.before_error(false);
    io.die_with(*failure);
  }
  if (protocol.stop) STOP(io);
  return Outcome::Done;
}

}  // namespace engine
}  // namespace zeb
