// zeb2-export: the receptors of a deck as CSV, GeoJSON and rose tables.
#include <cstdio>
#include <string>

#include "export/export.h"

int main(int argc, char** argv) {
  zeb::exports::Options O;
  std::string problem;
  if (!zeb::exports::parse_options(argc, argv, O, problem)) {
    std::fputs(zeb::exports::usage_error_text(problem).c_str(), stderr);
    return zeb::exports::EXIT_USAGE;
  }
  return zeb::exports::run(O);
}
