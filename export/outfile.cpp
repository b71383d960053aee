// Output files with a fixed buffer; every failure is an OutputError.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "export/export.h"

namespace zeb::exports {

OutFile::~OutFile() {
  if (f_ != nullptr)
    std::fclose(f_);
  else if (fd_ >= 0)
    ::close(fd_);
}

void OutFile::open(const std::string& path) {
  path_ = path;
  struct stat st;
  const bool existed = ::lstat(path.c_str(), &st) == 0;
  fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  if (fd_ < 0) throw OutputError{path, errno};
  created_ = !existed;
}

void OutFile::begin() {
  if (fd_ < 0 || f_ != nullptr) return;
  struct stat st;
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd_, 0) != 0)
    throw OutputError{path_, errno};
  f_ = ::fdopen(fd_, "wb");
  if (f_ == nullptr) throw OutputError{path_, errno};
  std::setvbuf(f_, buf_, _IOFBF, sizeof buf_);
}

void OutFile::write(std::string_view s) {
  if (f_ == nullptr) return;
  errno = 0;
  if (std::fwrite(s.data(), 1, s.size(), f_) != s.size()) throw OutputError{path_, errno};
}

void OutFile::close() {
  if (f_ == nullptr) return;
  errno = 0;
  const bool bad = std::fflush(f_) != 0 || std::ferror(f_) != 0;
  const int err = errno;
  const bool closed = std::fclose(f_) == 0;
  f_ = nullptr;
  fd_ = -1;
  if (bad || !closed) throw OutputError{path_, bad ? err : errno};
  created_ = false;  // complete: no longer ours to remove
}

void OutFile::discard() {
  if (f_ != nullptr)
    std::fclose(f_);
  else if (fd_ >= 0)
    ::close(fd_);
  f_ = nullptr;
  fd_ = -1;
  struct stat st;
  if (created_ && ::lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode))
    ::unlink(path_.c_str());
  created_ = false;
}

}  // namespace zeb::exports
