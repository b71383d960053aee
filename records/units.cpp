// Units: where each unit number leads, connection on first use, buffered
// output with checked writes, and input records.
#include "records/units.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "records/errors.h"
#include "records/limits.h"
#include "records/state.h"

extern char** environ;

namespace zeb::rec {

namespace {

constexpr uint32_t OBUF = 1u << 16;  // output buffer of a unit
constexpr uint32_t IBUF = 1u << 16;  // input buffer of a unit

std::string unit_text(const Unit& u) {
  return "unit " + std::to_string(u.number) + " (" + shown(u.name) + ")";
}

// The file of a unit: the environment variable FORTn, its name matched
// without regard to letter case, else FORTn in the current directory.
std::string file_name(int32_t number) {
  char key[16];
  int klen = std::snprintf(key, sizeof key, "FORT%d", number);
  const char* found = nullptr;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const char* s = *e;
    if (std::strncmp(s, key, static_cast<size_t>(klen)) == 0 && s[klen] == '=') {
      found = s + klen + 1;  // the exact spelling wins
      break;
    }
    if (found == nullptr && strncasecmp(s, key, static_cast<size_t>(klen)) == 0 && s[klen] == '=')
      found = s + klen + 1;
  }
  // An empty value names no file: fall back on the default name.
  if (found == nullptr || found[0] == '\0') found = key;
  return found;
}

// Keeps file descriptors 0..2 for the standard streams even when one of
// them was closed when the run began.
int above_standard(int fd) {
  if (fd > 2) return fd;
  int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  int saved = errno;
  ::close(fd);
  errno = saved;
  return moved;
}

// The file name of a unit: the one named for it, else FORTn's.
void name_file(State& s, Unit& u) {
  auto it = s.path.find(u.number);
  u.name = it == s.path.end() ? file_name(u.number) : it->second;
}

Unit& checked(State& s, int32_t number) {
  if (number < 0 || number > 255)
    raise(s, Err::Unit, "unit " + std::to_string(number) + " is outside 0..255");
  std::unique_ptr<Unit>& p = s.units[number];
  if (!p) {
    p = std::make_unique<Unit>();
    p->number = number;
  }
  return *p;
}

// Two units on one file would each overwrite what the other wrote: a
// regular file may be open on one unit only (the same device and inode,
// whatever the spelling).  Checked before the file is emptied.
void claim_file(State& s, Unit& u, int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  for (const auto& p : s.units) {
    if (!p) continue;
    const Unit& o = *p;
    if (&o == &u || o.mode == Connection::None || !o.file || o.dev != st.st_dev ||
        o.ino != st.st_ino)
      continue;
    ::close(fd);
    u.fd = -1;
    u.file = false;
    raise(s, Err::SameFile,
          unit_text(u) + " names the file that " + unit_text(o) + " already has open");
  }
  u.dev = st.st_dev;
  u.ino = st.st_ino;
}

}  // namespace

Unit& unit_for_write(State& s, int32_t number) {
  Unit& u = checked(s, number);
  if (u.mode == Connection::Writing) return u;
  if (u.mode == Connection::Reading)
    raise(s, Err::Direction, unit_text(u) + " was connected for reading and cannot be written");
  if (s.in_memory) {
    u.memory = &s.memory[number];
    u.cc = number == 6 && s.memory_cc;
    // Named as when written to the process's streams or files, so that a
    // diagnostic reads the same.
    if (number == 6)
      u.name = "standard output";
    else if (number == 0)
      u.name = "standard error";
    else
      name_file(s, u);
  } else if (number == 6) {
    u.fd = 1;
    u.cc = true;
    u.name = "standard output";
  } else if (number == 0) {
    u.fd = 2;
    u.name = "standard error";
  } else {
    name_file(s, u);
    int fd = ::open(u.name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0) fd = above_standard(fd);
    auto cannot = [&]() {
      raise(s, Err::Create,
            "cannot create or empty the file \"" + shown(u.name) + "\" of unit " +
                std::to_string(number) + ": " + std::strerror(errno));
    };
    if (fd < 0) cannot();
    claim_file(s, u, fd);
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) != 0) {
      int err = errno;
      ::close(fd);
      errno = err;
      cannot();
    }
    u.fd = fd;
    u.file = true;
  }
  u.obuf = new char[OBUF];
  u.olen = 0;
  std::atomic_ref<Connection>(u.mode).store(Connection::Writing, std::memory_order_release);
  return u;
}

Unit& unit_for_read(State& s, int32_t number) {
  Unit& u = checked(s, number);
  if (u.mode == Connection::Reading) return u;
  if (u.mode == Connection::Writing)
    raise(s, Err::Direction, unit_text(u) + " was connected for writing and cannot be read");
  auto it = s.given.find(number);
  if (it != s.given.end() && it->second.fd >= 0) {
    u.fd = it->second.fd;  // not the unit's own: never closed here
    u.name = it->second.name;
    if (u.name.empty()) name_file(s, u);
  } else if (it != s.given.end()) {
    std::string& bytes = it->second.bytes;
    u.name = it->second.name;
    if (u.name.empty()) name_file(s, u);
    u.icap = static_cast<uint32_t>(bytes.size());
    u.ibuf = new char[bytes.size() + 1];
    std::memcpy(u.ibuf, bytes.data(), bytes.size());
    std::string().swap(it->second.bytes);  // the unit holds them now
    u.ipos = 0;
    u.iend = u.icap;
    u.rec = new char[RECMAX + 1];
    u.reclen = 0;
    u.mode = Connection::Reading;
    return u;
  } else if (number == 5 && !s.path.count(5)) {
    u.fd = 0;
    u.name = "standard input";
  } else {
    name_file(s, u);
    int fd = ::open(u.name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) fd = above_standard(fd);
    if (fd < 0) {
      raise(s, errno == ENOENT ? Err::NoFile : Err::Read,
            "cannot open the input file \"" + shown(u.name) + "\" of unit " +
                std::to_string(number) + ": " + std::strerror(errno) + " (set FORT" +
                std::to_string(number) + " to name the file)");
    }
    u.file = true;
    claim_file(s, u, fd);
    u.fd = fd;
  }
  u.ibuf = new char[IBUF];
  u.icap = IBUF;
  u.ipos = u.iend = 0;
  u.rec = new char[RECMAX + 1];
  u.reclen = 0;
  u.mode = Connection::Reading;
  return u;
}

namespace {

// The buffered length of a unit, as a signal handler on this thread sees it.
uint32_t finished_length(const Unit& u) {
  return std::atomic_ref<uint32_t>(const_cast<uint32_t&>(u.olen)).load(std::memory_order_acquire);
}
void publish_length(Unit& u, uint32_t n) {
  std::atomic_ref<uint32_t>(u.olen).store(n, std::memory_order_release);
}

// Writes the pieces out in full (to memory, or to the descriptor); 0 or the
// errno of the failed write.  A signal that comes meanwhile waits for the
// end of the write and is then raised again (see write_out_finished).
int write_pieces(State& s, Unit& u, iovec* v, int n) {
  if (u.memory != nullptr) {
    for (int i = 0; i < n; ++i)
      u.memory->append(static_cast<const char*>(v[i].iov_base), v[i].iov_len);
    return 0;
  }
  s.writing.store(1);
  int err = 0;
  while (n > 0) {
    if (v->iov_len == 0) {
      ++v;
      --n;
      continue;
    }
    ssize_t w = ::writev(u.fd, v, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      err = w < 0 ? errno : ENOSPC;
      break;
    }
    for (size_t done = static_cast<size_t>(w); done > 0;) {
      const size_t k = done < v->iov_len ? done : v->iov_len;
      v->iov_base = static_cast<char*>(v->iov_base) + k;
      v->iov_len -= k;
      done -= k;
      if (v->iov_len == 0) {
        ++v;
        --n;
      }
    }
  }
  return err;
}

// The end of a write: the unit's state is whole again, and a signal held
// back meanwhile is raised again.
void end_write(State& s) {
  s.writing.store(0);
  if (int sig = s.deferred.exchange(0)) ::raise(sig);
}

}  // namespace

namespace {
// Writes the buffer out and empties it, the write left marked as under way
// (for a unit on a descriptor) until the caller's end_write.
int write_buffer(State& s, Unit& u) {
  iovec v{u.obuf, u.olen};
  const int err = write_pieces(s, u, &v, 1);
  publish_length(u, 0);
  if (err != 0) u.broken = true;
  return err;
}
}  // namespace

int flush_unit(State& s, Unit& u) {
  if (u.mode != Connection::Writing || u.broken) return 0;
  const int err = write_buffer(s, u);
  if (u.memory == nullptr) end_write(s);
  return err;
}

namespace {
[[noreturn]] void write_failed(State& s, const Unit& u, int err) {
  raise(s, Err::Write, "writing " + unit_text(u) + " failed: " + std::strerror(err));
}

// Appends whole records' bytes to a unit's buffer, writing it out first
// when they do not fit; bytes longer than the buffer are written straight.
void put(State& s, Unit& u, iovec* v, int n) {
  uint32_t total = 0;
  for (int i = 0; i < n; ++i) total += static_cast<uint32_t>(v[i].iov_len);
  // A signal that comes while the buffer is written out waits until these
  // bytes are in the buffer too: they are a finished record.
  const bool fd = u.memory == nullptr;
  bool wrote = false;
  if (u.olen + total > OBUF) {
    wrote = true;
    if (int err = write_buffer(s, u)) {
      if (fd) end_write(s);
      write_failed(s, u, err);
    }
  }
  if (total > OBUF) {
    const int err = write_pieces(s, u, v, n);
    if (err != 0) u.broken = true;
    if (fd) end_write(s);
    if (err != 0) write_failed(s, u, err);
    return;
  }
  uint32_t at = u.olen;
  for (int i = 0; i < n; ++i) {
    std::memcpy(u.obuf + at, v[i].iov_base, v[i].iov_len);
    at += static_cast<uint32_t>(v[i].iov_len);
  }
  publish_length(u, at);  // the record is whole in the buffer
  if (wrote && fd) end_write(s);
}
}  // namespace

void emit_record(State& s, Unit& u, const char* r, int32_t len) {
  if (u.broken) return;
  // The record's bytes: the carriage control of unit 6 before it, or the
  // line end after it.
  const char* head = "";
  size_t hn = 0;
  const char* body = r;
  size_t bn = static_cast<size_t>(len);
  const char* tail = "";
  size_t tn = 0;
  if (u.cc) {
    if (len == 0) {
      head = "\r\n";
      hn = 2;
    } else {
      switch (r[0]) {
        case '1':
          head = "\f\r";
          hn = 2;
          break;
        case '0':
          head = "\r\n\r\n";
          hn = 4;
          break;
        case '+':
          head = "\r";
          hn = 1;
          break;
        default:
          head = "\r\n";
          hn = 2;
          break;
      }
      ++body;
      --bn;
    }
  } else {
    tail = "\r\n";
    tn = 2;
  }
  iovec v[3] = {
      {const_cast<char*>(head), hn}, {const_cast<char*>(body), bn}, {const_cast<char*>(tail), tn}};
  put(s, u, v, 3);
  ++u.nrec;
  // Standard error is not held back: its lines go out as they are made.
  if (u.number == 0 && u.memory == nullptr) {
    if (int err = flush_unit(s, u)) write_failed(s, u, err);
  }
}

bool write_out_finished(State& s, int sig) noexcept {
  if (s.writing.load() != 0) {
    s.deferred.store(sig);
    return false;
  }
  for (const auto& p : s.units) {
    const Unit* u = p.get();
    if (u == nullptr) continue;
    const Connection mode = std::atomic_ref<Connection>(const_cast<Connection&>(u->mode))
                                .load(std::memory_order_acquire);
    if (mode != Connection::Writing || u->memory != nullptr || u->broken || u->fd < 0) continue;
    const uint32_t n = finished_length(*u);
    for (uint32_t done = 0; done < n;) {
      ssize_t w = ::write(u->fd, u->obuf + done, n - done);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) break;
      done += static_cast<uint32_t>(w);
    }
  }
  return true;
}

void flush_units(State& s) {
  for (auto& p : s.units) {
    if (!p || p->mode != Connection::Writing) continue;
    Unit& u = *p;
    if (int err = flush_unit(s, u)) write_failed(s, u, err);
  }
}

std::string flush_units_quietly(State& s) {
  std::string what;
  for (auto& p : s.units) {
    if (!p || p->mode != Connection::Writing) continue;
    Unit& u = *p;
    if (int err = flush_unit(s, u)) {
      if (!what.empty()) what += "; ";
      what += "writing " + unit_text(u) + " failed: " + std::strerror(err);
    }
  }
  return what;
}

void end_standard_output(State& s) {
  if (!s.units[6]) return;
  Unit& u = *s.units[6];
  if (u.mode != Connection::Writing || !u.cc) return;
  iovec v{const_cast<char*>("\r\n"), 2};
  put(s, u, &v, 1);
  if (int err = flush_unit(s, u)) write_failed(s, u, err);
}

namespace {
// More bytes into the input buffer; false when none are left.
bool refill(State& s, Unit& u) {
  u.ipos = u.iend = 0;
  if (u.fd < 0) return false;
  for (;;) {
    ssize_t n = ::read(u.fd, u.ibuf, u.icap);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) raise(s, Err::Read, "reading " + unit_text(u) + " failed: " + std::strerror(errno));
    u.iend = static_cast<uint32_t>(n);
    return n > 0;
  }
}
}  // namespace

bool next_record(State& s, Unit& u) {
  if (u.at_end) return false;
  int32_t len = 0;
  bool any = false;
  for (;;) {
    if (u.ipos == u.iend && !refill(s, u)) {
      if (!any) {
        u.at_end = true;
        return false;
      }
      break;  // a last record without its line end
    }
    if (!any) {
      any = true;
      if (u.ibuf[u.ipos] == 0x1A) {  // control-Z: the end of a text file
        u.at_end = true;
        return false;
      }
    }
    const char* p = u.ibuf + u.ipos;
    uint32_t avail = u.iend - u.ipos;
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', avail));
    uint32_t n = lf != nullptr ? static_cast<uint32_t>(lf - p) : avail;
    if (static_cast<int64_t>(len) + n > RECMAX + 1) {  // +1: room for the CR of CR LF
      s.stmt.record = u.nrec + 1;
      raise(s, Err::Limit,
            "record " + std::to_string(u.nrec + 1) + " of " + unit_text(u) + " is longer than " +
                std::to_string(RECMAX) + " characters");
    }
    std::memcpy(u.rec + len, p, n);
    len += static_cast<int32_t>(n);
    u.ipos += n;
    if (lf != nullptr) {
      ++u.ipos;
      break;
    }
  }
  if (len > 0 && u.rec[len - 1] == '\r') --len;
  if (len > RECMAX) {
    s.stmt.record = u.nrec + 1;
    raise(s, Err::Limit,
          "record " + std::to_string(u.nrec + 1) + " of " + unit_text(u) + " is longer than " +
              std::to_string(RECMAX) + " characters");
  }
  // A tab stays in the record: it counts as a blank in numeric fields and
  // between free-format values, and is itself in text read with A editing.
  u.reclen = len;
  ++u.nrec;
  return true;
}

void release(State& s, Unit& u) {
  if (u.mode == Connection::Writing) flush_unit(s, u);
  delete[] u.obuf;
  delete[] u.ibuf;
  delete[] u.rec;
  if (u.file && u.fd >= 0) ::close(u.fd);
  u = Unit{};
}

}  // namespace zeb::rec
