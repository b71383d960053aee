// zeb2's command line: a deck named on it is read as standard input would
// be; --help and --version; anything else is a usage error (status 2).
#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace zeb::test {
namespace {

// The exit status and both streams are in r; report and punch hold the two unit files, so two runs
// can be compared in everything checked here.
struct Outputs {
  RunResult r;
  std::string report, punch;
};

// Units 8 and 7 are sent to files in this run's directory through FORT8 and FORT7, and the files
// are read back only after the command has returned.
Outputs run(const std::string& name, const std::vector<std::string>& args, const std::string& in) {
  const std::string dir = fresh_dir(name);
  std::vector<std::string> argv = {ZEB2_EXE};
  argv.insert(argv.end(), args.begin(), args.end());
  Outputs o;
  o.r = run_command(argv, in, dir, {{"FORT8", dir + "/report"}, {"FORT7", dir + "/punch"}});
  o.report = read_file(dir + "/report");
  o.punch = read_file(dir + "/punch");
  return o;
}

TEST(CommandLine, ADeckNamedIsReadAsStandardInputWouldBe) {
  const std::string deck = source_path("examples/city.deck");
  // The piped run is the reference for the others. Its status is asserted first, since two runs
  // failing alike would otherwise agree.
  const Outputs piped = run("cmdline-stdin", {}, read_file(deck));
  ASSERT_EQ(piped.r.status, 0) << piped.r.err;
  for (const auto& [name, args, in] :
       std::vector<std::tuple<std::string, std::vector<std::string>, std::string>>{
           {"cmdline-file", {deck}, ""}, {"cmdline-dash", {"-"}, read_file(deck)}}) {
    SCOPED_TRACE(name);
    const Outputs o = run(name, args, in);
    EXPECT_EQ(o.r.status, 0) << o.r.err;
    // The comparison sits inside EXPECT_TRUE, so a mismatch does not print both texts in full.
    EXPECT_TRUE(o.r.out == piped.r.out);
    EXPECT_TRUE(o.r.err == piped.r.err);
    EXPECT_TRUE(o.report == piped.report);
    EXPECT_TRUE(o.punch == piped.punch);
  }
  // Standard input is not read when a deck is named.
  const Outputs named = run("cmdline-file-and-input", {deck}, "NOT A DECK\r\n");
  EXPECT_TRUE(named.report == piped.report);
}

TEST(CommandLine, ARunTimeErrorNamesTheDeckFile) {
  const std::string dir = fresh_dir("cmdline-short");
  // This deck can be opened but ends after its title, so the failure comes during the run, with
  // status 255 and not the 2 of a usage error.
  write_file(dir + "/short.deck", "TITLE\r\n");
  const RunResult r = run_command({ZEB2_EXE, dir + "/short.deck"}, "", dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("short.deck"), std::string::npos) << r.err;
}

TEST(CommandLine, HelpVersionAndUsageErrors) {
  const std::string dir = fresh_dir("cmdline-usage");
  // An empty out or err matches every text, so the rows with an empty err put no condition on
  // standard error.
  const struct {
    std::vector<std::string> args;
    int status;
    const char* out;  // the beginning of standard output
    const char* err;  // a part of standard error
  } cases[] = {
      {{"--help"}, 0, "usage: zeb2 [DECK]\n", ""},
      {{"--version"}, 0, "zeb2 2.0 ", ""},
      {{"a.deck", "b.deck"}, 2, "", "usage: zeb2 [DECK]"},
      {{"--bogus"}, 2, "", "unknown option --bogus"},
      {{"-h"}, 2, "", "unknown option -h"},
      {{dir + "/missing.deck"}, 2, "", "cannot read the deck"},
      {{dir}, 2, "", "cannot read the deck"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0]);
    std::vector<std::string> argv = {ZEB2_EXE};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    const RunResult r = run_command(argv, "", dir);
    EXPECT_EQ(r.status, c.status) << r.err;
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << r.out;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    if (c.status != 0) {
      EXPECT_EQ(r.out, "");  // no banner: the run never began
    }
  }
  EXPECT_FALSE(file_exists(dir + "/FORT8"));
}

}  // namespace
}  // namespace zeb::test
