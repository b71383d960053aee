// Output files written beside their final name and renamed into place when
// complete; every failure is an OutputError.  Each file keeps its
// temporary's name where a signal handler can read it, so that a front's
// handler can remove the temporaries of its files.
#include <fcntl.h>
#include <limits.h>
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

// Side files a library may make beside a temporary (the journal of a
// database file, the metadata file of a raster).
constexpr const char* SIDE_FILES[] = {"-journal", "-wal", "-shm", ".aux.xml"};

// Removes a temporary and the side files a library may have left beside it
// (async-signal-safe: no allocation).
void remove_temporary_and_side_files(const char* path) {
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

// The file creation mask of the process, as the kernel shows it, so that
// it is read without being changed (umask(2) sets it for every thread
// while it reads it); where it is not shown, read and set back.
mode_t creation_mask() {
  const int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    char buf[4096];
    size_t n = 0;
    for (ssize_t r; n < sizeof buf - 1 && (r = ::read(fd, buf + n, sizeof buf - 1 - n)) != 0;) {
      if (r < 0 && errno == EINTR) continue;
      if (r < 0) break;
      n += static_cast<size_t>(r);
    }
    ::close(fd);
    buf[n] = 0;
    if (const char* at = std::strstr(buf, "\nUmask:"))
      return static_cast<mode_t>(std::strtoul(at + 7, nullptr, 8)) & 0777;
  }
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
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
  list_temporary();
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
  listed_.store(false);
  temp_.clear();
}

void OutFile::discard() {
  if (f_ != nullptr)
    std::fclose(f_);
  else if (fd_ >= 0)
    ::close(fd_);
  f_ = nullptr;
  fd_ = -1;
  listed_.store(false);
  if (!temp_.empty()) remove_temporary_and_side_files(temp_.c_str());
  temp_.clear();
}

void OutFile::list_temporary() {
  if (temp_.size() >= sizeof listed_path_) return;  // not made by open: mkostemps would fail first
  std::memcpy(listed_path_, temp_.c_str(), temp_.size() + 1);
  listed_.store(true);
}

void OutFile::remove_temporary() const noexcept {
  if (listed_.load()) remove_temporary_and_side_files(listed_path_);
}

}  // namespace zeb::exports
