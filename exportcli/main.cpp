// zeb2-export: the receptors of a deck as CSV, GeoJSON and rose tables.
// SIGPIPE and SIGXFSZ are ignored, so that a write to a pipe nobody reads,
// or past the file-size limit of the process, is a failed write that
// removes the temporaries of every output and says which output failed,
// not a silent death that leaves them behind.
#include <fcntl.h>
#include <signal.h>

#include <cstdio>
#include <string>

#include "exportcli/command.h"

int main(int argc, char** argv) {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  // A standard stream closed by the caller is opened on /dev/null, so that
  // no output file takes its descriptor and receives messages meant for it.
  for (int fd = 0; fd <= 2; ++fd)
    if (::fcntl(fd, F_GETFD) == -1 && ::open("/dev/null", O_RDWR) != fd)
      return zeb::exports::EXIT_USAGE;
  zeb::exports::Options O;
  std::string problem;
  if (!zeb::exports::parse_options(argc, argv, O, problem)) {
    std::fputs(zeb::exports::usage_error_text(problem).c_str(), stderr);
    return zeb::exports::EXIT_USAGE;
  }
  return zeb::exports::run(O);
}
