// Helpers of the deck reader's end-to-end tests: the fixture decks as lists
// of cards, card builders, running zeb2 with the printer on a file, and the
// pieces that expected report lines are written with.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace zeb::test {

using Lines = std::vector<std::string>;

// Records of a file, each ended by CR LF (a missing last CR LF is kept as an
// unterminated last entry so that a test sees it).
inline Lines records_of(const std::string& bytes) {
  Lines out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t e = bytes.find("\r\n", at);
    if (e == std::string::npos) {
      out.push_back(bytes.substr(at) + "<no CR LF>");
      break;
    }
    out.push_back(bytes.substr(at, e - at));
    at = e + 2;
  }
  return out;
}

// A fixture deck of tests/decks as its cards.
inline Lines fixture(const std::string& name) {
  return records_of(read_file(source_path("tests/decks/" + name)));
}

// Card positions in the fixture decks.
constexpr int TITLE = 0, POLCRD = 1, OPTCRD = 2, OPTREC = 3, AREREC = 4, PNTREC = 5, GRID1 = 6,
              GRID2 = 7, UEREC = 8, UREC = 9, HLREC = 10, FFMT = 11, FREQ1 = 12;
inline int source_format(int n1636) { return FREQ1 + 6 * n1636; }

inline std::string sp(int n) { return std::string(static_cast<size_t>(n), ' '); }
inline std::string dots(int n) { return std::string(static_cast<size_t>(n), '.'); }
inline std::string pad(std::string s, size_t n) {
  s.resize(n, ' ');
  return s;
}
inline std::string right(const std::string& s, int w) {
  return s.size() >= static_cast<size_t>(w) ? s : sp(w - static_cast<int>(s.size())) + s;
}

// Options card: (4A4,5I5,4F9.0).
inline std::string options_card(int nrun, int nprint, int iread, int iprnt, int ipnch,
                                const char* cala1 = "1.5", const char* cala2 = "-2.0",
                                const char* calb1 = "1.1", const char* calb2 = "0.9") {
  char buf[128];
  std::snprintf(buf, sizeof buf, "ASO2APARPSO2PPAR%5d%5d%5d%5d%5d%9s%9s%9s%9s", nrun, nprint, iread,
                iprnt, ipnch, cala1, cala2, calb1, calb2);
  return buf;
}

// A card of 6-column fields: (12F6.0).
inline std::string f6(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += right(x, 6);
  return s;
}

// Source record of the fixture decks: (2F8.0,F7.0,2F8.0,5F7.0).
inline std::string source(const std::string& x, const std::string& y, const std::string& w,
                          const std::string& q1, const std::string& q2, const std::string& hs,
                          const std::string& d = "", const std::string& v = "",
                          const std::string& t = "", const std::string& prc = "") {
  return right(x, 8) + right(y, 8) + right(w, 7) + right(q1, 8) + right(q2, 8) + right(hs, 7) +
         right(d, 7) + right(v, 7) + right(t, 7) + right(prc, 7);
}

// A line of the inventory table:
// (1X,1X,F7.2,6X,F7.2,7X,F6.0,6X,F8.2,5X,F8.2,4X,F6.2,4X,F5.2,4X,F5.2,5X,F5.1,7X,F6.2)
inline std::string table_line(const char* x, const char* y, const char* w, const char* q1,
                              const char* q2, const char* hs, const char* d, const char* v,
                              const char* t, const char* prc) {
  return "  " + right(x, 7) + sp(6) + right(y, 7) + sp(7) + right(w, 6) + sp(6) + right(q1, 8) +
         sp(5) + right(q2, 8) + sp(4) + right(hs, 6) + sp(4) + right(d, 5) + sp(4) + right(v, 5) +
         sp(5) + right(t, 5) + sp(7) + right(prc, 6);
}

struct DeckRun {
  RunResult run;
  Lines report;  // the printer file (unit 8), record by record
  std::string punch;
};

// Runs a deck whose printer is unit 8 and punch unit 7, in a fresh directory.
inline DeckRun run_deck(const std::string& name, const Lines& cards) {
  const std::string dir = fresh_dir("deck-" + name);
  DeckRun d;
  d.run =
      run_zeb2(crlf(cards), dir, {{"FORT8", dir + "/report.txt"}, {"FORT7", dir + "/punch.txt"}});
  d.report = records_of(read_file(dir + "/report.txt"));
  d.punch = read_file(dir + "/punch.txt");
  return d;
}

// The banner as it reaches the standard output.
inline std::string banner_bytes() {
  return "\r\n" + sp(20) + "ZEB2              (DATED 89142)" + "\r\n";
}

}  // namespace zeb::test
