// Output files with a fixed buffer; every failure is an OutputError.
#include <cerrno>
#include <cstdio>

#include "export/export.h"

namespace zeb::exports {

OutFile::~OutFile() {
  if (f_ != nullptr) std::fclose(f_);
}

void OutFile::open(const std::string& path) {
  path_ = path;
  errno = 0;
  f_ = std::fopen(path.c_str(), "wb");
  if (f_ == nullptr) throw OutputError{path, errno};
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
  if (bad || !closed) throw OutputError{path_, bad ? err : errno};
}

void OutFile::discard() {
  if (f_ == nullptr) return;
  std::fclose(f_);
  f_ = nullptr;
  std::remove(path_.c_str());
}

}  // namespace zeb::exports
