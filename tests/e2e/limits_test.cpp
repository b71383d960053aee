// Runs under process limits: a helper thread that cannot be started (no
// address space for its stack, the per-user process limit reached) changes
// nothing, neither in zeb2 nor in zeb2-export; the run goes on with the
// threads it has, down to the calling thread alone.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_support.h"

namespace zeb::test {
namespace {

// The programs, the example deck and the run folders in a folder of /tmp
// that every user can reach: the runs as the user "nobody" below cannot enter
// a build tree that lies under a folder only its owner may open (a clone in
// a folder made by mktemp -d).
struct Place {
  std::string dir, zeb2, zeb2_export, deck;
  Place() {
    namespace fs = std::filesystem;
    char tmpl[] = "/tmp/zeb-limits-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (made == nullptr) return;  // the runs then fail, saying what is missing
    dir = made;
    chmod(dir.c_str(), 0755);
    zeb2 = dir + "/zeb2";
    zeb2_export = dir + "/zeb2-export";
    deck = dir + "/city.deck";
    fs::copy_file(ZEB2_EXE, zeb2);
    fs::copy_file(ZEB2_EXPORT_EXE, zeb2_export);
    fs::copy_file(source_path("examples/city.deck"), deck);
  }
  ~Place() {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
};
const Place& reachable() {
  static const Place p;
  return p;
}
// A run folder in that place that every user may write.
std::string run_dir(const std::string& name) {
  const std::string dir = reachable().dir + "/" + name;
  std::filesystem::create_directory(dir);
  chmod(dir.c_str(), 0777);
  return dir;
}

struct Outputs {
  RunResult r;
  std::string report, punch;
};

// zeb2 on the example deck, through /bin/sh so that `limit` (shell commands
// before the program, e.g. "ulimit -v 32768;") applies to it alone.
Outputs zeb2_under(const std::string& name, const std::string& limit,
                   const std::vector<std::string>& wrap = {}) {
  const std::string dir = run_dir(name);  // a run as another user writes here too
  std::vector<std::string> argv = wrap;
  if (argv.empty())
    argv = {"/bin/sh", "-c", limit + " exec \"$0\"", reachable().zeb2};
  else
    argv.push_back(reachable().zeb2);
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
  if (geteuid() == 0) w = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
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
  if (access("/usr/bin/prlimit", X_OK) != 0 ||
      (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0))
    GTEST_SKIP() << "prlimit (and setpriv as root) needed";
  const std::string deck = reachable().deck;
  auto run = [&](const std::string& name, std::vector<std::string> wrap) {
    const std::string dir = run_dir(name);
    wrap.insert(wrap.end(), {reachable().zeb2_export, deck, "--out", dir});
    RunResult r = run_command(wrap, "", dir);
    EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
    return std::vector<std::string>{read_file(dir + "/city.csv"), read_file(dir + "/city.geojson"),
                                    read_file(dir + "/city-roses.csv"), r.out, r.err};
  };
  const auto free = run("limits-export-free", {});
  const auto one = run("limits-export-nproc", one_process_wrap());
  ASSERT_EQ(free.size(), one.size());
  for (size_t i = 0; i < free.size(); ++i)
    EXPECT_TRUE(free[i] == one[i]) << "output " << i << " differs";
  EXPECT_FALSE(free[0].empty());
}

}  // namespace
}  // namespace zeb::test
