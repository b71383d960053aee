// The program zeb2.  Its process policy lives here and nowhere in the
// libraries: on SIGTERM, SIGINT and SIGHUP every finished record still held
// in an output buffer is written out, and the process then ends by the
// signal itself (status 128 + n to a shell).
#include <pthread.h>
#include <signal.h>

#include <atomic>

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

}  // namespace

int main() {
  zeb::rec::Runtime io(zeb::rec::Policy::Exit);
  the_run.store(&io);
  on_end_signals();
  zeb::MAIN(io);
}
