// Output files written beside their final name and renamed into place when
// complete; every failure is an OutputError.  The temporaries of the run are
// listed where a signal handler can find them: SIGTERM, SIGINT and SIGHUP
// remove them and end the process with 128 + the signal number.
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "export/export.h"

namespace zeb::exports {

namespace {

// The temporaries a signal may have to remove: fixed storage, so that the
// handler needs neither the heap nor a lock.  An entry is in use while its
// flag is set; the name is complete before the flag is set.
constexpr int NTEMPS = 32;
struct TempName {
  std::atomic<bool> used{false};
  char path[PATH_MAX + 16];
};
TempName TEMPS[NTEMPS];

// Side files a library may make beside a temporary (the journal of a
// database file, the metadata file of a raster).
constexpr const char* SIDE_FILES[] = {"-journal", "-wal", "-shm", ".aux.xml"};

int remember(const std::string& path) {
  if (path.size() > PATH_MAX) return -1;
  for (int i = 0; i < NTEMPS; ++i) {
    if (TEMPS[i].used.load()) continue;
    std::memcpy(TEMPS[i].path, path.c_str(), path.size() + 1);
    TEMPS[i].used.store(true);
    return i;
  }
  return -1;
}

void forget(int slot) {
  if (slot >= 0) TEMPS[slot].used.store(false);
}

// Removes a temporary and the side files a library may have left beside it
// (async-signal-safe: no allocation).
void remove_temporary(const char* path) {
  ::unlink(path);
  char side[PATH_MAX + 32];
  const size_t n = std::strlen(path);
  for (const char* s : SIDE_FILES) {
    const size_t m = std::strlen(s);
    if (n + m + 1 > sizeof side) continue;
    std::memcpy(side, path, n);
    std::memcpy(side + n, s, m + 1);
    ::unlink(side);
  }
}

void on_signal(int sig) {
  for (auto& t : TEMPS)
    if (t.used.load()) remove_temporary(t.path);
  ::_exit(128 + sig);
}

mode_t creation_mask() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

std::string folder_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string base_of(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

void remove_temporaries_on_signals() {
  creation_mask();
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_handler = on_signal;
  sigfillset(&sa.sa_mask);
  // A signal the caller has the process ignore (nohup, a background job)
  // stays ignored.
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old;
    if (::sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
    ::sigaction(sig, &sa, nullptr);
  }
}

std::string final_path(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    // A link that leads to a device or a pipe (/dev/stdout on a pipe leads
    // to "pipe:[n]", a name that is no file) is written through the link.
    struct stat to;
    if (::stat(p.c_str(), &to) == 0 && !S_ISREG(to.st_mode) && !S_ISDIR(to.st_mode)) break;
    char target[PATH_MAX + 1];
    const ssize_t n = ::readlink(p.c_str(), target, PATH_MAX);
    if (n <= 0) break;
    target[n] = 0;
    if (target[0] == '/')
      p = target;
    else
      p = folder_of(p) + "/" + target;
  }
  return p;
}

bool output_identity(const std::string& path, std::string& key, std::string& problem) {
  const std::string p = final_path(path);
  char dir[PATH_MAX + 1];
  if (::realpath(folder_of(p).c_str(), dir) == nullptr) {
    problem = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string d = dir;
  key = (d == "/" ? "" : d) + "/" + base_of(p);
  return true;
}

OutFile::~OutFile() { discard(); }

void OutFile::open(const std::string& path, std::string_view extension) {
  path_ = path;
  final_ = final_path(path);
  struct stat st;
  const bool exists = ::stat(final_.c_str(), &st) == 0;
  direct_ = exists && !S_ISREG(st.st_mode);
  if (direct_ && !extension.empty())
    throw OutputError{path, EINVAL, "a library writes it, so it must be a regular file"};
  if (direct_) {
    // A device or a pipe is written as it is: there is nothing to replace.
    fd_ = ::open(final_.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd_ < 0) throw OutputError{path, errno};
    return;
  }
  if (exists && ::access(final_.c_str(), W_OK) != 0) throw OutputError{path, errno};
  mode_ = exists ? (st.st_mode & 07777) : (0666 & ~creation_mask());
  std::string tmpl = folder_of(final_) + "/." + base_of(final_) + ".XXXXXX";
  const int suffix = static_cast<int>(extension.size()) + (extension.empty() ? 0 : 1);
  if (!extension.empty()) tmpl += "." + std::string(extension);
  std::string name = tmpl;
  fd_ = ::mkostemps(name.data(), suffix, O_CLOEXEC);
  if (fd_ < 0) throw OutputError{path, errno};
  temp_ = name;
  slot_ = remember(temp_);
  if (::fchmod(fd_, mode_) != 0) throw OutputError{path, errno};
}

void OutFile::begin() {
  if (fd_ < 0 || f_ != nullptr) return;
  f_ = ::fdopen(fd_, "wb");
  if (f_ == nullptr) throw OutputError{path_, errno};
  std::setvbuf(f_, buf_, _IOFBF, sizeof buf_);
}

const std::string& OutFile::library_path() {
  library_wrote_ = true;
  // The library makes the file itself under the temporary name.
  if (fd_ >= 0 && f_ == nullptr && !direct_) {
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
  }
  return temp_;
}

void OutFile::write(std::string_view s) {
  if (f_ == nullptr) return;
  errno = 0;
  if (std::fwrite(s.data(), 1, s.size(), f_) != s.size()) throw OutputError{path_, errno};
}

void OutFile::close() {
  complete();
  commit();
}

void OutFile::complete() {
  if (f_ != nullptr) {
    errno = 0;
    bool bad = std::fflush(f_) != 0 || std::ferror(f_) != 0;
    int err = errno;
    if (!bad && !direct_ && ::fsync(fd_) != 0 && errno != EINVAL) {
      bad = true;
      err = errno;
    }
    const bool closed = std::fclose(f_) == 0;
    if (!bad && !closed) err = errno;
    f_ = nullptr;
    fd_ = -1;
    if (bad || !closed) throw OutputError{path_, err};
  } else if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

void OutFile::commit() {
  if (temp_.empty()) return;
  if (library_wrote_ && ::chmod(temp_.c_str(), mode_) != 0) throw OutputError{path_, errno};
  if (::rename(temp_.c_str(), final_.c_str()) != 0) throw OutputError{path_, errno};
  forget(slot_);
  slot_ = -1;
  temp_.clear();
}

void OutFile::discard() {
  if (f_ != nullptr)
    std::fclose(f_);
  else if (fd_ >= 0)
    ::close(fd_);
  f_ = nullptr;
  fd_ = -1;
  if (!temp_.empty()) remove_temporary(temp_.c_str());
  forget(slot_);
  slot_ = -1;
  temp_.clear();
}

}  // namespace zeb::exports
