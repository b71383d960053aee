// Helpers shared by the tests: run the built program (or any command) with a
// given standard input, environment and working directory, and read files.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace zeb::test {

struct RunResult {
  int status = -1;      // exit status, or 128 + signal
  std::string out;      // standard output
  std::string err;      // standard error
  long max_rss_kb = 0;  // peak resident memory of the process
};

// Runs argv[0] with the given arguments.  `env` entries are set in the
// inherited environment; the value "<unset>" removes the variable instead.
RunResult run_command(const std::vector<std::string>& argv, const std::string& stdin_bytes,
                      const std::string& cwd = "",
                      const std::map<std::string, std::string>& env = {});

// Runs the built zeb2.
RunResult run_zeb2(const std::string& stdin_bytes, const std::string& cwd = "",
                   const std::map<std::string, std::string>& env = {});

// A fresh empty directory under the build tree, removed by nobody (the build
// tree is scratch).
std::string fresh_dir(const std::string& name);

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& bytes);
bool file_exists(const std::string& path);

// Joins lines with CR LF after each one (the decks' record ends).
std::string crlf(const std::vector<std::string>& lines);

// Path of a file in the source tree.
std::string source_path(const std::string& rel);

}  // namespace zeb::test
