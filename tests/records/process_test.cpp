// The record layer in a whole process: the bytes of standard output and
// standard error, unit files named by FORTn, the program end and the exit
// status of run-time errors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "tests/support/test_support.h"

namespace zeb::test {
namespace {

// readlink writes no terminating zero, so the length it returns sets the end of the string; a
// failed call gives an empty path.
std::string self() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return std::string(buf, n > 0 ? static_cast<size_t>(n) : 0);
}

RunResult scenario(const std::string& name, const std::string& input = "",
                   const std::string& cwd = "", std::map<std::string, std::string> env = {}) {
  env["ZEB_RECORDS_SCENARIO"] = name;
  // The child inherits this process's environment, where a FORTn variable would send a unit to
  // another file. Each listed name the test has not set itself gets the mark that run_command
  // turns into unsetenv.
  for (const char* v : {"FORT5", "FORT6", "FORT7", "FORT8", "FORT9", "FORT12", "fort7", "Fort8"})
    if (!env.count(v)) env[v] = "<unset>";
  return run_command({self()}, input, cwd, env);
}

// The same, with the shell redirecting or closing standard output first.
RunResult scenario_in_shell(const std::string& name, const std::string& redirect) {
  // The path of the test program is the shell's $0, and the quotes keep it one word. With exec it
  // takes the shell's place, so the status seen is its own.
  return run_command({"/bin/sh", "-c", "exec \"$0\" " + redirect, self()}, "", "",
                     {{"ZEB_RECORDS_SCENARIO", name}});
}

const std::string kEnd = "\r\nExecution terminated : 0\r\n";

TEST(Process, UnitSixCarriageControlAndTheProgramEnd) {
  RunResult r = scenario("report");
  EXPECT_EQ(r.status, 0);
  // The first character of a record becomes motion before its text: blank gives "\r\n", 1 gives
  // "\f\r", 0 gives two line ends and + gives "\r" alone. The empty record gives the next "\r\n"
  // and the program end the last one.
  EXPECT_EQ(r.out, "\r\nFIRST\f\rPAGE  0\r\n\r\nSPACED\rOVER\r\n\r\n");
  EXPECT_EQ(r.err, " TO STANDARD ERROR\r\n" + kEnd);
}

TEST(Process, StopWithoutOutputWritesOnlyTheTerminationLine) {
  RunResult r = scenario("stop");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, kEnd);
}

TEST(Process, UnitFilesNamedByTheEnvironmentInAnyLetterCase) {
  const std::string dir = fresh_dir("records_files");
  // Read with (I5,F6.2,2A4): "   42" gives 42, "  1.5 " gives 1.5 because a written point
  // overrides the .2, and the texts are "NAME" and "ONE ".
  write_file(dir + "/deck.txt", "   42  1.5 NAMEONE \r\n");
  // Longer than the new record of five bytes, so a file that was not emptied first would show
  // leftovers.
  write_file(dir + "/FORT12", "old contents that must go\r\n");
  RunResult r =
      scenario("files", "", dir, {{"Fort8", dir + "/deck.txt"}, {"fort7", dir + "/punch.txt"}});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir + "/punch.txt"),
            "0*** EXECUTION TERMINATED.\r\n    42   1.500NAMEONE \r\n");
  EXPECT_EQ(read_file(dir + "/FORT12"), " 42\r\n");  // no variable: FORTn in the directory
  EXPECT_FALSE(file_exists(dir + "/FORT7"));
}

TEST(Process, UnitFilesByDefaultName) {
  const std::string dir = fresh_dir("records_default_names");
  write_file(dir + "/FORT8", "    7  2.5 AB  CD  \r\n");
  RunResult r = scenario("files", "", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(read_file(dir + "/FORT7"), "0*** EXECUTION TERMINATED.\r\n     7   2.500AB  CD  \r\n");
}

TEST(Process, WhatASignalHandlerWritesOutIsEveryFinishedRecord) {
  const std::string dir = fresh_dir("records_finished");
  RunResult r = scenario("finished_records", "", dir, {{"FORT9", dir + "/file"}});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string wide;
  for (int i = 0; i < 16384; ++i) wide += "WIDE";
  // On failure EXPECT_EQ would print both texts of more than 65536 bytes; EXPECT_TRUE prints only
  // the expression.
  EXPECT_TRUE(read_file(dir + "/file") ==
              " LINE 1\r\n LINE 2\r\n LINE 3\r\n" + wide + "\r\n LAST\r\n");
  EXPECT_EQ(r.out, "\f\rPAGE\r\nLINE");  // no final line end: the run did not end
  EXPECT_EQ(r.err, "");
}

TEST(Process, StandardInputAndTheEndBranch) {
  // The free-format READ takes 3 from record 2 and goes on to record 3 for 4.5. The loop then
  // reads 1, ended by a bare "\n", and 2; the byte 1A ends the input, so the 3 behind it is not
  // read.
  RunResult r = scenario("stdin", "   12\r\n 3,\r\n 4.5\r\n    1\n    2\r\n\x1A    3\r\n");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "\r\n   12    3   4.500\r\n    1\r\n    2\r\nEND\r\n");
}

TEST(Process, UnitFiveWrittenFirstIsAFileAndUnitSixReadFirstToo) {
  const std::string dir = fresh_dir("records_swapped_units");
  // The first use decides: a WRITE on unit 5 before any READ creates FORT5, and a READ on unit 6
  // opens FORT6, in place of the standard streams.
  RunResult w = scenario("unit5_written", "", dir);
  EXPECT_EQ(w.status, 0) << w.err;
  EXPECT_EQ(read_file(dir + "/FORT5"), " WRITTEN\r\n");
  write_file(dir + "/FORT6", "   66\r\n");
  RunResult r = scenario("unit6_read", "", dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(read_file(dir + "/FORT7"), "   66\r\n");
}

TEST(Process, RunTimeErrorFlushesTheOutputAndWritesOneDiagnostic) {
  const std::string dir = fresh_dir("records_error");
  RunResult r = scenario("error_after_output", "  1X3\r\n", dir);
  EXPECT_EQ(r.status, 255);
  // An error flushes unit 6 but adds no closing line end, unlike STOP.
  EXPECT_EQ(r.out, "\r\nLINE 1\r\nLINE 2\r\nLINE 3");
  EXPECT_EQ(read_file(dir + "/FORT7"), " PUNCH\r\n");
  EXPECT_EQ(r.err,
            "zeb2: run-time error 5 (unreadable input) while reading the options card: READ on "
            "unit 5, record 1, column 4: the character \"X\", which cannot stand in the I5 field "
            "\"  1X3\" (columns 1-5); template \"(I5)\"\n");
}

TEST(Process, EndOfInputWhereNoneIsExpected) {
  RunResult r = scenario("end_of_input", "    1\r\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_EQ(r.err,
            "zeb2: run-time error 6 (end of input) while reading the control cards: READ on unit "
            "5: the input ended after record 1 of standard input while the statement needed "
            "another record; template \"(I5)\"\n");
}

TEST(Process, MissingInputFile) {
  const std::string dir = fresh_dir("records_missing");
  RunResult r = scenario("missing_file", "", dir);
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(
      r.err.find("error 7 (missing input file): READ on unit 9: cannot open the input file "
                 "\"FORT9\" of unit 9: No such file or directory (set FORT9 to name the file)"),
      std::string::npos)
      << r.err;
}

TEST(Process, FileThatCannotBeCreated) {
  const std::string dir = fresh_dir("records_cannot_create");
  // The scenario reads unit 8 before it writes unit 7; without this card it would stop earlier,
  // with error 7.
  write_file(dir + "/FORT8", "    1\r\n");
  RunResult r = scenario("files", "", dir, {{"FORT7", "/nonexistent/dir/punch"}});
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("error 9 (file cannot be created): WRITE on unit 7: cannot create "
                       "or empty the file \"/nonexistent/dir/punch\" of unit 7"),
            std::string::npos)
      << r.err;
}

TEST(Process, FullOrClosedStandardOutputIsAnError) {
  // /dev/full opens normally and fails each write with ENOSPC, so the error comes from writing and
  // not from the redirection.
  RunResult full = scenario_in_shell("many_lines", ">/dev/full");
  EXPECT_EQ(full.status, 255);
  EXPECT_NE(full.err.find("error 10 (write failed)"), std::string::npos) << full.err;
  EXPECT_NE(full.err.find("unit 6 (standard output) failed: No space left on device"),
            std::string::npos)
      << full.err;
  // One line end means one diagnostic: the failed unit is not reported a second time as the run
  // ends.
  EXPECT_EQ(std::count(full.err.begin(), full.err.end(), '\n'), 1) << full.err;

  RunResult small = scenario_in_shell("report", ">/dev/full");  // found at the program end
  EXPECT_EQ(small.status, 255);
  EXPECT_NE(small.err.find("unit 6 (standard output) failed"), std::string::npos) << small.err;

  RunResult closed = scenario_in_shell("report", ">&-");
  EXPECT_EQ(closed.status, 255);
  EXPECT_NE(closed.err.find("unit 6 (standard output) failed: Bad file descriptor"),
            std::string::npos)
      << closed.err;
}

TEST(Process, UnitConnectedForReadingCannotBeWritten) {
  RunResult r = scenario("read_then_write", "    5\r\n");
  EXPECT_EQ(r.status, 255);
  EXPECT_NE(r.err.find("error 12 (unit already connected the other way): WRITE on unit 5: unit 5 "
                       "(standard input) was connected for reading"),
            std::string::npos)
      << r.err;
}

TEST(Process, BuffersAreWrittenOutEvenWithoutStop) {
  const std::string dir = fresh_dir("records_no_stop");
  RunResult r = scenario("no_stop", "", dir);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "\r\nBUFFERED");
  EXPECT_EQ(read_file(dir + "/FORT7"), " BUFFERED\r\n");
}

TEST(Process, ManyLinesReachStandardOutputInOrder) {
  RunResult r = scenario("many_lines");
  EXPECT_EQ(r.status, 0);
  // A record is 38 bytes: "\r\n", six for I6 and three times ten for F10.2. The 2 is the last line
  // end, 760002 in all. ASSERT stops the test on a short output, where size() - 40 below could
  // wrap around.
  ASSERT_EQ(r.out.size(), 20000u * 38u + 2u);
  EXPECT_EQ(r.out.substr(r.out.size() - 40), "\r\n 19999      0.00      0.00      0.00\r\n");
}

}  // namespace
}  // namespace zeb::test
