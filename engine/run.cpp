// A run: the deck, the reuse tables, the receptor loop (records read ahead,
// computed on the crew, handed over in their order as they are done) and
// the run protocol shared by every front.
#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "area/area.h"
#include "deck/deck.h"
#include "engine/crew.h"
#include "engine/engine.h"
#include "point/point.h"

namespace zeb {

namespace {

// The most receptors read ahead of the one handed over.
constexpr int NWINDOW = 512;

// The preparation's jobs: each stability class's sigma-z in NPARTS parts (a
// class alone is the longest of these jobs), then each stack.
constexpr int NPARTS = 4, SPAN = NSZTAB / NPARTS, NCLASS = 6 * NPARTS;
static_assert(NSZTAB % NPARTS == 0);

}  // namespace

void PREPARE(const Deck& D, Tables& T, Crew& crew) {
  // The parts of the stability classes and the stacks are prepared side
  // by side.
  prepare_area_radii(D, T.AT);
  crew.run(NCLASS + D.NPS, [&D, &T](int i) {
    if (i < NCLASS) {
      const int first = i % NPARTS * SPAN + 1;
      prepare_area_sigmaz_part(D, T.AT, i / NPARTS + 1, first, first + SPAN - 1, T.EVAL, T.COUNTS);
    } else {
      prepare_stack(D, T.PT, i - NCLASS + 1, T.EVAL, T.COUNTS);
    }
  });
  for (int L = 1; L <= 6; ++L) mark_area_sigmaz(D, T.AT, L);
  prepare_point_sectors(D, T.PT);
  T.PT.ready = true;
}

void PREPARE(const Deck& D, Tables& T) {
  Crew crew(std::min(usable_cpus(), NCLASS + D.NPS));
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

namespace {
// Receptors read ahead of the one to be handed over: room for every
// thread to go on computing while the calling thread waits for the oldest.
int window_size(int threads) { return threads == 1 ? 1 : std::min(NWINDOW, 32 * threads); }

// One receptor of the window, on lines of the cache of its own: the thread
// that computes it writes there alone.
struct alignas(CACHE_LINE) Cell {
  Slot S;
};

// The window's receptors and the stream that computes them.  Room for the
// receptors read ahead for the other threads is not needed: when it cannot
// be had, the window is smaller (down to one receptor), which changes no
// result.  Each cell is made when the reader first comes to it, so that the
// window's memory is first touched while the crew already computes.
struct Window {
  std::vector<Cell> cells;               // room for the whole window, made one by one
  Cell* base = nullptr;                  // cells.data(), which making a cell leaves as it is
  std::unique_ptr<Crew::Stream> stream;  // closed before the cells go
  Window(Crew& crew, const std::function<void(int64_t)>& job) {
    for (int n = window_size(crew.threads());; n /= 2) {
      try {
        cells.reserve(static_cast<size_t>(n));
        base = cells.data();
        stream = std::make_unique<Crew::Stream>(crew, n, job);
        return;
      } catch (const std::bad_alloc&) {
        cells = {};
        if (n <= 1) throw;
      }
    }
  }
  ~Window() { stream.reset(); }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  Slot& operator[](int64_t k) { return base[k % stream->window()].S; }
  // The slot the reader fills for job k (not yet published).
  Slot& to_fill(int64_t k) {
    const auto i = static_cast<size_t>(k % stream->window());
    if (i == cells.size()) cells.emplace_back();
    return base[i].S;
  }
};
}  // namespace

void Run::stream(const std::function<bool(Slot&)>& next, std::span<Reporter* const> reporters) {
  const Deck& D = *deck_;
  const Tables& T = *tables_;
  const bool shares = options_.contributions;
  Window* at = nullptr;
  const std::function<void(int64_t)> job = [&D, &T, shares, &at](int64_t k) {
    Slot& S = (*at)[k];
    RECEPT(D, T, S);
    if (shares) STACK_SHARES(D, T, S);
  };
  Window w(crew(), job);
  at = &w;
  Crew::Stream& stream = *w.stream;
  const int64_t window = stream.window();
  for (Reporter* r : reporters) r->begin(D);
  // The calling thread reads ahead as far as the window goes, hands over
  // each receptor as soon as it and every one before it are computed, and
  // computes receptors itself when it has nothing else to do.  The poll is
  // asked once every window of receptors read; when it answers true, no
  // more are read and those read are handed over before the run ends
  // (unless it is polled within the window too: the run then ends at once).
  bool more = true, interrupted = false;
  for (;;) {
    while (more && stream.room()) {
      const int64_t k = stream.published();
      if (k % window == 0 && options_.interrupted && options_.interrupted()) {
        // Polled within the window too, the run ends at once.
        if (options_.poll_within_batches) throw Interrupted{};
        more = false;
        interrupted = true;
        break;
      }
      if (!next(w.to_fill(k))) {
        more = false;
        if (last_) stream.last_published();
        break;
      }
      stream.publish();
    }
    if (stream.collected() == stream.published()) break;
    const int64_t k = stream.collected();
    stream.collect();
    io_.doing("writing the results of the receptors");
    for (Reporter* r : reporters) r->computed(D, w[k]);
  }
  if (interrupted) throw Interrupted{};
  for (Reporter* r : reporters) r->end(D);
}

std::optional<rec::Failure> Run::receptors(std::span<Reporter* const> reporters) {
  const Deck& D = *deck_;
  const std::string_view RFMT = receptor_format();
  std::optional<rec::Failure> failure;
  // A record that cannot be read ends the reading: every receptor before
  // it is handed over, then its run-time error is returned.
  stream(
      [&](Slot& S) {
        rec::Hold hold(io_);
        io_.doing("reading a receptor record");
        try {
          return READ_END(io_, D.IREAD, RFMT, S.C.XREC, S.C.YREC, S.OBS1, S.OBS2, S.C.KFLAG);
        } catch (rec::Failure& f) {
          failure = std::move(f);
          return false;
        }
      },
      reporters);
  return failure;
}

void Run::receptors(std::span<const ReceptorIn> list, std::span<Reporter* const> reporters) {
  size_t at = 0;
  stream(
      [&](Slot& S) {
        if (at == list.size()) return false;
        const ReceptorIn& in = list[at++];
        S.C.XREC = in.x;
        S.C.YREC = in.y;
        S.C.KFLAG = in.kflag;
        S.OBS1 = in.obs1;
        S.OBS2 = in.obs2;
        return true;
      },
      reporters);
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
  if (protocol.stop) run.ends_after_receptors();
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
