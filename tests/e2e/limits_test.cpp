// Runs under process limits: a helper thread that cannot be started (no
// address space for its stack, the per-user process limit reached) changes
// nothing, neither in zeb2 nor in zeb2-export; the run goes on with the
// threads it has, down to the calling thread alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/support/test_support.h"

namespace zeb::test {
namespace {

struct Outputs {
  RunResult r;
  std::string report, punch;
};

// zeb2 on the example deck, through /bin/sh so that `limit` (shell commands
// before the program, e.g. "ulimit -v 32768;") applies to it alone.
Outputs zeb2_under(const std::string& name, const std::string& limit,
                   const std::vector<std::string>& wrap = {}) {
  const std::string dir = fresh_dir(name);
  chmod(dir.c_str(), 0777);  // a run as another user writes here too
  std::vector<std::string> argv = wrap;
  if (argv.empty()) argv = {"/bin/sh", "-c", limit + " exec \"$0\"", ZEB2_EXE};
  else argv.push_back(ZEB2_EXE);
  Outputs o;
  o.r = run_command(argv, read_file(source_path("examples/city.deck")), dir,
                    {{"FORT8", dir + "/report"}, {"FORT7", dir + "/punch"}});
  o.report = read_file(dir + "/report");
  o.punch = read_file(dir + "/punch");
  return o;
}

void expect_same(const Outputs& a, const Outputs& b, const std::string& what) {
  EXPECT_EQ(a.r.status, 0) << what << "\n" << a.r.err;
  EXPECT_EQ(b.r.status, 0) << what << "\n" << b.r.err;
  EXPECT_TRUE(a.r.out == b.r.out) << what << ": standard output differs";
  EXPECT_TRUE(a.r.err == b.r.err) << what << ": standard error differs\n" << b.r.err;
  EXPECT_TRUE(a.report == b.report) << what << ": report differs";
  EXPECT_TRUE(a.punch == b.punch) << what << ": punch records differ";
  EXPECT_FALSE(b.report.empty()) << what;
}

// A per-user process limit of 1: as root the limit is not applied, so the
// run is made as the user "nobody".
std::vector<std::string> one_process_wrap() {
  std::vector<std::string> w;
  if (geteuid() == 0)
    w = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  w.insert(w.end(), {"/usr/bin/prlimit", "--nproc=1"});
  return w;
}

TEST(Limits, Zeb2WithoutRoomForThreadsGivesTheSameBytes) {
  const Outputs free = zeb2_under("limits-free", "");
#ifndef ZEB_SANITIZED  // the sanitizers' shadow memory needs more address space than this
  // 32 MiB of address space: room for the program, not for the stacks of
  // its helper threads.
  expect_same(free, zeb2_under("limits-as", "ulimit -v 32768;"), "ulimit -v 32768");
#endif
  if (access("/usr/bin/prlimit", X_OK) == 0 &&
      (geteuid() != 0 || access("/usr/bin/setpriv", X_OK) == 0))
    expect_same(free, zeb2_under("limits-nproc", "", one_process_wrap()), "prlimit --nproc=1");
}

TEST(Limits, ExportWithoutRoomForThreadsGivesTheSameFiles) {
  if (access("/usr/bin/prlimit", X_OK) != 0 || (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0))
    GTEST_SKIP() << "prlimit (and setpriv as root) needed";
  const std::string deck = source_path("examples/city.deck");
  auto run = [&](const std::string& name, std::vector<std::string> wrap) {
    const std::string dir = fresh_dir(name);
    chmod(dir.c_str(), 0777);
    wrap.insert(wrap.end(), {ZEB2_EXPORT_EXE, deck, "--out", dir});
    RunResult r = run_command(wrap, "", dir);
    EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
    return std::vector<std::string>{read_file(dir + "/city.csv"), read_file(dir + "/city.geojson"),
                                    read_file(dir + "/city-roses.csv"), r.out, r.err};
  };
  const auto free = run("limits-export-free", {});
  const auto one = run("limits-export-nproc", one_process_wrap());
  ASSERT_EQ(free.size(), one.size());
  for (size_t i = 0; i < free.size(); ++i) EXPECT_TRUE(free[i] == one[i]) << "output " << i << " differs";
  EXPECT_FALSE(free[0].empty());
}

}  // namespace
}  // namespace zeb::test
