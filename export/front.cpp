// The command: the deck as a whole from its file, the report of zeb2 kept
// in memory, the receptor loop into the exporter, and the exit status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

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
  auto owned = std::make_unique<Deck>();
  Deck& D = *owned;
  Paging P;
  A4 RFMT[16];
  // Unit 5 reads the deck file, the whole deck when IREAD is 5.
  if (fd != 0) {
    ::dup2(fd, 0);
    ::close(fd);
  }

  Exporter X(CSV, GEOJSON, ROSES, ::isatty(2) == 1);
  bool valid = false;
  std::optional<rec::Failure> failure;
  try {
    rec::Hold hold(io);
    valid = DECKRD(io, D, P);
    if (valid)
      RFMTRD(io, D, RFMT);
    else
      WRITE(io, D.IPRNT, "('0*** EXECUTION TERMINATED.')");
    io.flush_all();
  } catch (rec::Failure& f) {
    failure = std::move(f);
  }
  if (failure || !valid) discard_outputs();
  if (failure) io.die_with(*failure);
  if (!valid) {
    // The units in the order they were flushed into memory.
    for (int32_t unit = 0; unit < 256; ++unit) to_fd(2, io.output(unit));
    return EXIT_DECK;
  }
  io.clear_outputs();

  try {
    X.start(D);
    failure = RECEPTORS(io, D, text_of(RFMT), X);
    X.finish();
  } catch (const OutputError& e) {
    // An output that cannot be written leaves none behind half made.
    X.end_progress();
    discard_outputs();
    to_fd(2, "zeb2-export: writing " + e.path + " failed: " + std::strerror(e.err) + "\n");
    return EXIT_USAGE;
  }
  if (failure) io.die_with(*failure);
  return 0;
}

}  // namespace zeb::exports
