// The command: the deck as a whole from its file, the report of zeb2 kept
// in memory, the receptor loop into the exporter, and the exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "engine/engine.h"
#include "export/export.h"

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

// The output files of the export (closed or discarded on the way out).
OutFile CSV, GEOJSON, ROSES;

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

void discard_outputs() {
  CSV.discard();
  GEOJSON.discard();
  ROSES.discard();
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

  const Targets T = targets(O);
  std::string problem;
  if (!O.out.empty() && !make_dirs(O.out, problem)) return usage_error(problem);
  const std::string* paths[3] = {&T.csv, &T.geojson, &T.roses};
  for (int i = 0; i < 3; ++i) {
    if (paths[i]->empty()) continue;
    if (same(id_of(*paths[i]), deck)) return usage_error("the output " + *paths[i] + " is the deck");
    for (int j = 0; j < i; ++j)
      if (*paths[j] == *paths[i] || same(id_of(*paths[j]), id_of(*paths[i])))
        return usage_error("the output " + *paths[i] + " is named twice");
  }
  try {
    if (!T.csv.empty()) CSV.open(T.csv);
    if (!T.geojson.empty()) GEOJSON.open(T.geojson);
    if (!T.roses.empty()) ROSES.open(T.roses);
  } catch (const OutputError& e) {
    discard_outputs();
    return usage_error("cannot write " + e.path + ": " + std::strerror(e.err));
  }

  // Everything zeb2 would print or punch goes to memory: no report or punch
  // file is made, and the deck's messages can be shown when a check fails.
  rec::Runtime io(rec::Policy::Exit);
  io.keep_outputs_in_memory(false);
  // Unit 5 reads the deck file as zeb2 reads its standard input, the whole
  // deck when IREAD is 5.
  io.input_descriptor(5, fd, "standard input");

  Exporter X(CSV, GEOJSON, ROSES, ::isatty(2) == 1);
  ExportRun reporter(X);
  Reporter* reporters[] = {&reporter};
  engine::Run run(io);
  engine::Protocol protocol;
  protocol.banner = false;
  protocol.stop = false;
  protocol.flush_deck = true;
  protocol.before_error = [](bool in_deck) {
    if (in_deck) discard_outputs();  // an error before the receptors makes no output
  };
  protocol.after_deck = [&io](bool valid) {
    if (valid) {
      io.clear_outputs();
      return;
    }
    discard_outputs();
    // The units in the order they were flushed into memory.
    for (int32_t unit = 0; unit < 256; ++unit) to_fd(2, io.output(unit));
  };
  try {
    if (engine::execute(run, reporters, protocol) == engine::Outcome::CheckFailed) return EXIT_DECK;
  } catch (const OutputError& e) {
    // An output that cannot be written leaves none behind half made.
    X.end_progress();
    discard_outputs();
    to_fd(2, "zeb2-export: writing " + e.path + " failed: " + std::strerror(e.err) + "\n");
    return EXIT_USAGE;
  }
  return 0;
}

}  // namespace zeb::exports
