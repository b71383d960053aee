/*
 * Runs a program as a child process with a given input, directory and environment, and collects
 * its two output streams, exit status and peak memory. One poll loop feeds the input and drains
 * both outputs until both are closed, and only then is the child waited for. Environment and
 * directory change in the child alone, so the calling test keeps its own. The remaining helpers
 * handle scratch directories, whole files and paths.
 */
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zeb::test {

RunResult run_command(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                      const std::string& cwd, const std::map<std::string, std::string>& env) {
  int in[2], out[2], err[2];
  if (pipe(in) != 0 || pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must not keep its copy of in[1]: while any write end is open, its standard input
    // would not come to an end.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
    for (const auto& [k, v] : env) {
      if (v == "<unset>")
        unsetenv(k.c_str());
      else
        setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    // Reached only if execv fails. _exit skips the exit handlers and stream buffers copied from
    // the test process.
    _exit(127);
  }
  // With these write ends left open here, the reads below would not see end of file after the
  // child ends.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  // A child may end without reading its input. With SIGPIPE ignored, the write fails with -1 and
  // the loop closes the pipe, where the signal would end the test process.
  signal(SIGPIPE, SIG_IGN);
  RunResult r;
  size_t sent = 0;
  if (stdin_bytes.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  bool out_open = true, err_open = true;
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {out[0], POLLIN, 0};
    if (err_open) fds[n++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    if (poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = write(in[1], stdin_bytes.data() + sent, stdin_bytes.size() - sent);
        if (w > 0) sent += static_cast<size_t>(w);
        if (w < 0 || sent == stdin_bytes.size()) {
          close(in[1]);
          in[1] = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      std::string& dst = fds[i].fd == out[0] ? r.out : r.err;
      // A hang-up can be reported while bytes are still in the pipe, so a stream counts as closed
      // only when read returns none.
      if (got > 0) {
        dst.append(buf, static_cast<size_t>(got));
      } else {
        if (fds[i].fd == out[0])
          out_open = false;
        else
          err_open = false;
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int st = 0;
  rusage ru{};
  wait4(pid, &st, 0, &ru);
  r.max_rss_kb = ru.ru_maxrss;
  // A child ended by a signal gets 128 plus its number, so SIGKILL (9) gives 137.
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  return r;
}

RunResult run_zeb2(const std::string& stdin_bytes, const std::string& cwd,
                   const std::map<std::string, std::string>& env) {
  return run_command({ZEB2_EXE}, stdin_bytes, cwd, env);
}

std::string fresh_dir(const std::string& name) {
  std::filesystem::path p = std::filesystem::path(ZEB_BINARY_DIR) / "test-scratch" / name;
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

// A file that cannot be opened reads as an empty string; file_exists tells the two apart.
std::string read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

void write_file(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary);
  f << bytes;
}

bool file_exists(const std::string& path) { return std::filesystem::exists(path); }

std::string crlf(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\r\n";
  return s;
}

std::string source_path(const std::string& rel) {
  return (std::filesystem::path(ZEB_SOURCE_DIR) / rel).string();
}

}  // namespace zeb::test
