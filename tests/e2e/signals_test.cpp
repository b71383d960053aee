// SIGTERM, SIGINT or SIGHUP during a long run: zeb2 writes out every record
// it has finished and ends by the signal (status 128 + n).  What each unit
// holds then is whole records only, and the same bytes as the beginning of
// that unit in an uninterrupted run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/support/test_support.h"

namespace zeb::test {
namespace {

// The heavy benchmark deck cut after its first `n` receptor records.
std::string heavy_deck(int n) {
  std::string deck = read_file(source_path("examples/bench-heavy.deck"));
  size_t at = deck.find("(2F10.1,3I5)\r\n");
  EXPECT_NE(at, std::string::npos);
  at += 14;
  for (int i = 0; i < n; ++i) at = deck.find("\r\n", at) + 2;
  deck.resize(at);
  return deck;
}

struct Files {
  int status = -1;  // exit status, or 128 + the signal that ended it
  std::string out, err, report, punch;
};

// zeb2 with the deck on standard input; with `sig`, on one CPU (one
// receptor after another, so that records come out steadily) and the signal
// is sent
// once the first punch records are out of the program's hands or in its
// buffer (the punch file exists), a little later.
Files run_zeb2(const std::string& name, const std::string& deck, int sig) {
  const std::string dir = fresh_dir(name);
  write_file(dir + "/deck", deck);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open((dir + "/deck").c_str(), O_RDONLY);
    const int out = open((dir + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open((dir + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    setenv("FORT7", "punch", 1);
    setenv("FORT8", "report", 1);
    if (sig == 0)  // the same bytes on every CPU, sooner
      execl(ZEB2_EXE, ZEB2_EXE, static_cast<char*>(nullptr));
    else
      execl("/usr/bin/taskset", "taskset", "-c", "0", ZEB2_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (sig != 0) {
    using namespace std::chrono_literals;
    for (int i = 0; i < 2000 && !file_exists(dir + "/punch"); ++i) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(300ms);
    kill(pid, sig);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  Files f;
  f.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : WIFSIGNALED(ws) ? 128 + WTERMSIG(ws) : -1;
  f.out = read_file(dir + "/out");
  f.err = read_file(dir + "/err");
  f.report = read_file(dir + "/report");
  f.punch = read_file(dir + "/punch");
  return f;
}

bool is_prefix(const std::string& part, const std::string& whole) {
  return part.size() <= whole.size() && whole.compare(0, part.size(), part) == 0;
}

TEST(Signals, FinishedRecordsAreWrittenAndTheSignalEndsTheRun) {
  const std::string deck = heavy_deck(120);
  const Files whole = run_zeb2("signals-whole", deck, 0);
  ASSERT_EQ(whole.status, 0) << whole.err;
  const struct {
    int sig;
    const char* name;
  } cases[] = {{SIGTERM, "TERM"}, {SIGINT, "INT"}, {SIGHUP, "HUP"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Files cut = run_zeb2(std::string("signals-") + c.name, deck, c.sig);
    EXPECT_EQ(cut.status, 128 + c.sig);
    // The run was cut short, after some receptors had been finished.
    EXPECT_LT(cut.punch.size(), whole.punch.size());
    EXPECT_FALSE(cut.punch.empty()) << "the punch records finished before the signal were lost";
    // Whole records, the beginning of the uninterrupted run's, on every unit.
    for (const std::string* file : {&cut.report, &cut.punch}) {
      EXPECT_TRUE(is_prefix(*file, file == &cut.report ? whole.report : whole.punch));
      ASSERT_GE(file->size(), 2u);
      EXPECT_EQ(file->substr(file->size() - 2), "\r\n");
    }
    EXPECT_TRUE(is_prefix(cut.out, whole.out)) << cut.out;
    EXPECT_FALSE(cut.out.empty()) << "the banner was lost";
    EXPECT_EQ(cut.err, "");
  }
}

// The signal comes while zeb2 is itself writing its report out, into a pipe
// of one page that nobody reads yet: it waits for the end of that write, and
// then every finished record is written, each once.
TEST(Signals, ASignalDuringAWriteWaitsForItsEnd) {
  const std::string deck = read_file(source_path("examples/bench-medium.deck"));
  const Files whole = run_zeb2("signals-fifo-whole", deck, 0);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_GT(whole.report.size(), 65536u) << "the report must outgrow the buffer";
  const std::string dir = fresh_dir("signals-fifo");
  write_file(dir + "/deck", deck);
  ASSERT_EQ(mkfifo((dir + "/report").c_str(), 0644), 0);
  const int reader = open((dir + "/report").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  const int pipe_size = fcntl(reader, F_SETPIPE_SZ, 4096) > 0 ? fcntl(reader, F_GETPIPE_SZ) : -1;
  ASSERT_GT(pipe_size, 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open((dir + "/deck").c_str(), O_RDONLY);
    const int null = open("/dev/null", O_WRONLY);
    if (in < 0 || null < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(null, 1);
    setenv("FORT7", "/dev/null", 1);
    setenv("FORT8", "report", 1);
    execl(ZEB2_EXE, ZEB2_EXE, static_cast<char*>(nullptr));
    _exit(127);
  }
  using namespace std::chrono_literals;
  // A full pipe: the program writes its buffer out (64 KiB at once) and waits.
  int queued = 0;
  for (int i = 0; i < 6000 && queued < pipe_size; ++i) {
    std::this_thread::sleep_for(5ms);
    if (ioctl(reader, FIONREAD, &queued) != 0) queued = 0;
  }
  ASSERT_EQ(queued, pipe_size);
  kill(pid, SIGTERM);
  std::this_thread::sleep_for(200ms);
  int ws = 0;
  EXPECT_EQ(waitpid(pid, &ws, WNOHANG), 0) << "the signal did not wait for the write under way";
  fcntl(reader, F_SETFL, 0);
  std::string got;
  char buf[65536];
  for (ssize_t n; (n = read(reader, buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got.append(buf, static_cast<size_t>(n));
  }
  close(reader);
  waitpid(pid, &ws, 0);
  EXPECT_TRUE(WIFSIGNALED(ws) && WTERMSIG(ws) == SIGTERM);
  EXPECT_TRUE(is_prefix(got, whole.report)) << got.size() << " bytes, not the report's first";
  EXPECT_GT(got.size(), 65536u - 82);  // the whole buffer, and the record that did not fit
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.substr(got.size() - 2), "\r\n");
}

}  // namespace
}  // namespace zeb::test
