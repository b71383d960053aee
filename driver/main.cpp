// The program zeb2.  Its process policy lives here and nowhere in the
// libraries: on SIGTERM, SIGINT and SIGHUP every finished record still held
// in an output buffer is written out, and the process then ends by the
// signal itself (status 128 + n to a shell); SIGPIPE and SIGXFSZ are
// ignored, so that a write they would end shows as a run-time error.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "driver/driver.h"

namespace {

// The runtime of the run, for the signal handler.
std::atomic<zeb::rec::Runtime*> the_run{nullptr};

extern "C" void end_on_signal(int sig) {
  zeb::rec::Runtime* io = the_run.load();
  // While the runtime writes a unit out, the signal waits for the end of
  // that write; the runtime then raises it again.
  if (io != nullptr && !io->write_out_finished(sig)) return;
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, sig);
  pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  raise(sig);
}

// A signal the process was started to ignore (nohup, a background job)
// stays ignored.
void on_end_signals() {
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = end_on_signal;
    sigemptyset(&act.sa_mask);
    for (int other : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&act.sa_mask, other);
    act.sa_flags = SA_RESTART;
    sigaction(sig, &act, nullptr);
  }
}

// A closed pipe, or a file grown to the size limit of the process, is
// reported by the runtime as a failed write, not a silent death.
void on_write_signals() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

constexpr const char* USAGE = "usage: zeb2 [DECK]\n";

constexpr const char* HELP =
    "usage: zeb2 [DECK]\n"
    "\n"
    "Runs the deck DECK (without DECK, or with -, the deck on standard input)\n"
    "and writes the printed report on unit IPRNT and the punch records on unit\n"
    "IPNCH of the options card.  Unit n is the file named by the environment\n"
    "variable FORTn, else the file FORTn; unit 6 is standard output, 0 standard\n"
    "error.  For example:\n"
    "\n"
    "  FORT8=report.txt FORT7=punch.txt zeb2 my.deck\n"
    "\n"
    "Exit status: 0 the run ended (or a check of the deck failed, as the report\n"
    "says), 2 a usage error, 255 a run-time error, 128 + n ended by signal n.\n"
    "\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n";

constexpr const char* VERSION =
    "zeb2 2.0 (ZEB2 long-term concentration run, version 2.0, dated 89142)\n";

[[noreturn]] void usage_error(const std::string_view message) {
  std::fprintf(stderr, "zeb2: %.*s\n%sTry 'zeb2 --help' for more.\n",
               static_cast<int>(message.size()), message.data(), USAGE);
  std::exit(2);
}

// The command line: nothing, DECK or -, --help, --version.  Returns the
// descriptor of the deck, or -1 for standard input.
int command_line(int argc, char** argv, std::string& name) {
  if (argc <= 1) return -1;
  if (argc > 2) usage_error("one deck at most");
  const std::string_view a = argv[1];
  if (a == "--help") {
    std::fputs(HELP, stdout);
    std::exit(std::fflush(stdout) == 0 ? 0 : 2);
  }
  if (a == "--version") {
    std::fputs(VERSION, stdout);
    std::exit(std::fflush(stdout) == 0 ? 0 : 2);
  }
  if (a == "-") return -1;
  if (a.size() > 1 && a[0] == '-') usage_error("unknown option " + std::string(a));
  const int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  if (fd < 0) usage_error("cannot read the deck " + std::string(a) + ": " + std::strerror(errno));
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode))
    usage_error("cannot read the deck " + std::string(a) + ": " + std::strerror(EISDIR));
  name = a;
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  std::string name;
  const int deck = command_line(argc, argv, name);
  zeb::rec::Runtime io(zeb::rec::Policy::Exit);
  // The file is read exactly as standard input would be, and named by its
  // path in diagnostics.
  if (deck >= 0) io.input_descriptor(5, deck, name);
  the_run.store(&io);
  on_end_signals();
  on_write_signals();
  zeb::MAIN(io);
}
