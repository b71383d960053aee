// Builds input decks for the end-to-end tests: every card with its columns,
// sensible values by default, each field open to a test.
#pragma once

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace zeb::test {

// A value in a fixed-column real field: as many decimals as fit.
inline std::string fixed(double v, int w) {
  // Decimals are dropped one at a time until the text fits, since printf widens a field rather
  // than cut it: 1500 in 6 columns fails from 1500.000000 down to 1500.00 and comes back as
  // 1500.0.
  for (int d = 6; d >= 0; --d) {
    char buf[64];
    snprintf(buf, sizeof buf, "%*.*f", w, d, v);
    if (static_cast<int>(std::string(buf).size()) <= w) return buf;
  }
  // Not even the whole number fits, as with 1000000 in 6 columns; asterisks keep the width, as
  // Fortran output does.
  return std::string(static_cast<size_t>(w), '*');
}

// A value as an Fw.d field prints it (for values that are no rounding tie).
inline std::string F(double v, int w, int d) {
  char buf[64];
  snprintf(buf, sizeof buf, "%*.*f", w, d, v);
  return buf;
}

// Right-justified, but w is only a minimum: 123456 in 5 columns takes 6 and shifts every field
// after it.
inline std::string ifield(long v, int w) {
  char buf[64];
  snprintf(buf, sizeof buf, "%*ld", w, v);
  return buf;
}

// Cuts or pads to exactly w characters, so that the fields joined on behind it keep their columns.
inline std::string text(const std::string& s, int w) {
  std::string t = s.substr(0, static_cast<size_t>(w));
  t.resize(static_cast<size_t>(w), ' ');
  return t;
}

// Tests fill this by position in braces, so the member order matters; values left off the end take
// their defaults.
struct Source {
  double x, y, w, q1, q2, h, d = 0, v = 0, t = 0, prc = 0;
};

struct Receptor {
  double x, y;
  int obs1 = 0, obs2 = 0, kflag = 0;
};

// Plain values with no checks, so a test can build a faulty deck too. The cards are made from
// whatever the fields hold when cards() is called.
struct DeckBuilder {
  std::string title = "END-TO-END TEST DECK";
  int nso2 = 0;
  std::string pol1 = "SO2", pol2 = "PART";
  std::string lbl = "SA1 SA2 SP1 SP2 ";
  int nrun = 1, nprint = -1, iread = 5, iprnt = 8, ipnch = 7;
  double cala[2] = {0, 0}, calb[2] = {1, 1};
  int n1636 = 16, np50 = 0, npdh = 0, nstdw = 0, ngrad = 0;
  double fac = 1, rceptz = 0;
  int ntemp = 0, ndef = 0;
  int klow = 1, ica[6] = {1, 2, 3, 4, 6, 7};
  int khigh = 1, icp[6] = {1, 2, 3, 4, 6, 7};
  double delr = 100, rat = 1, cv = 1000, xg = 0, yg = 0, toa = 20, txx = 1000;
  double dint = 4, yd = 1, yn = 1, sza[6] = {0, 0, 0, 0, 0, 0}, gb[2] = {999999, 999999};
  double ue[6] = {0.15, 0.15, 0.2, 0.25, 0.25, 0.3};
  double u[6] = {1.5, 2.5, 4.3, 6.8, 9.5, 12.5};
  double hl[6] = {1500, 1200, 1000, 800, 400, 200};
  std::string freq_format = "(6F10.6)";
  double freq[6][6][36] = {};  // (stability, speed, sector), 0-based
  std::string source_format = "(2F10.3,8F8.2)";
  std::vector<Source> sources;
  std::string receptor_format = "(2F10.3,3I5)";
  std::vector<Receptor> receptors;
  bool with_receptor_format = true;

  // Every class pair of every sector equally likely.
  void uniform_freq() {
    // The 36 class pairs times n1636 sectors add up to 1, each being 1/576 for 16 sectors. Set
    // n1636 before the call, as only that many sectors are filled.
    for (auto& s : freq)
      for (auto& m : s)
        for (int k = 0; k < n1636; ++k) m[k] = 1.0 / (36.0 * n1636);
  }

  // The program reads the cards by position, so their order is fixed. With 16 sectors, no sources
  // and two receptors there are 113, which is why the lone-sign test in readings_test.cpp expects
  // its added line to be record 114.
  std::vector<std::string> cards() const {
    std::vector<std::string> c;
    c.push_back(text(title, 80));
    // The remainder keeps a count of 0 or more to one digit, so the first name starts in column 5.
    c.push_back(std::to_string(nso2 % 10) + "   " + text(pol1, 4) + text(pol2, 4));
    c.push_back(text(lbl, 16) + ifield(nrun, 5) + ifield(nprint, 5) + ifield(iread, 5) +
                ifield(iprnt, 5) + ifield(ipnch, 5) + fixed(cala[0], 9) + fixed(cala[1], 9) +
                fixed(calb[0], 9) + fixed(calb[1], 9));
    // These values are separated by blanks, not set in columns; %g keeps six significant digits of
    // the two reals.
    char b[256];
    snprintf(b, sizeof b, "%d %d %d %d %d %g %g %d %d", n1636, np50, npdh, nstdw, ngrad, fac,
             rceptz, ntemp, ndef);
    c.push_back(b);
    auto ints7 = [](int k, const int* a) {
      std::string s = std::to_string(k);
      for (int i = 0; i < 6; ++i) s += " " + std::to_string(a[i]);
      return s;
    };
    c.push_back(ints7(klow, ica));
    c.push_back(ints7(khigh, icp));
    c.push_back(fixed(delr, 6) + fixed(rat, 6) + fixed(cv, 6) + fixed(xg, 6) + fixed(yg, 6) +
                fixed(toa, 6) + fixed(txx, 6));
    std::string g2 = fixed(dint, 6) + fixed(yd, 6) + fixed(yn, 6);
    for (double s : sza) g2 += fixed(s, 6);
    g2 += fixed(gb[0], 6) + fixed(gb[1], 6);
    c.push_back(g2);
    auto reals6 = [](const double* a) {
      std::string s;
      for (int i = 0; i < 6; ++i) {
        char v[32];
        snprintf(v, sizeof v, "%s%g", i ? " " : "", a[i]);
        s += v;
      }
      return s;
    };
    c.push_back(reals6(ue));
    c.push_back(reals6(u));
    c.push_back(reals6(hl));
    c.push_back(freq_format);
    // One card for each stability and sector, holding the six speeds, so the middle index of freq
    // runs fastest: 96 cards for 16 sectors, 216 for 36.
    for (int s = 0; s < 6; ++s)
      for (int k = 0; k < n1636; ++k) {
        std::string r;
        for (int m = 0; m < 6; ++m) r += fixed(freq[s][m][k], 10);
        c.push_back(r);
      }
    // The format is only text to the deck: the widths below are written out separately, so a test
    // that changes one must keep the other in step.
    c.push_back(source_format);
    for (const auto& s : sources)
      c.push_back(fixed(s.x, 10) + fixed(s.y, 10) + fixed(s.w, 8) + fixed(s.q1, 8) +
                  fixed(s.q2, 8) + fixed(s.h, 8) + fixed(s.d, 8) + fixed(s.v, 8) + fixed(s.t, 8) +
                  fixed(s.prc, 8));
    c.push_back("");  // the end record: no emissions
    // Without this card the receptors follow the blank end record directly.
    if (with_receptor_format) c.push_back(receptor_format);
    for (const auto& r : receptors)
      c.push_back(fixed(r.x, 10) + fixed(r.y, 10) + ifield(r.obs1, 5) + ifield(r.obs2, 5) +
                  ifield(r.kflag, 5));
    return c;
  }

  // Receptors come last in the deck, which lets tests append receptor lines of their own to this
  // text.
  std::string text_deck() const { return crlf(cards()); }
};

// Splits a unit file into its records (each ended by CR LF).
inline std::vector<std::string> records_of(const std::string& bytes) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < bytes.size()) {
    size_t e = bytes.find("\r\n", at);
    // Bytes after the last CR LF still count as a record, while a closing CR LF adds no empty one.
    if (e == std::string::npos) {
      out.push_back(bytes.substr(at));
      break;
    }
    out.push_back(bytes.substr(at, e - at));
    at = e + 2;
  }
  return out;
}

// The outputs of one run of zeb2 on a deck, IPRNT and IPNCH sent to files.
struct Outputs {
  RunResult run;
  std::string report, punch;
};

inline Outputs run_deck(const DeckBuilder& d, const std::string& name) {
  const std::string dir = fresh_dir("e2e-" + name);
  // The variable names follow the deck's unit numbers. When both units are the same, the map holds
  // a single entry.
  std::map<std::string, std::string> env = {{"FORT" + std::to_string(d.iprnt), dir + "/report"},
                                            {"FORT" + std::to_string(d.ipnch), dir + "/punch"}};
  Outputs o;
  // The status is not checked here, so tests can also look at the outputs of a run that failed.
  o.run = run_zeb2(d.text_deck(), dir, env);
  o.report = read_file(dir + "/report");
  o.punch = read_file(dir + "/punch");
  return o;
}

// A deck with every option, scheme and curve drawn at random, area sources
// and stacks scattered over and beyond the grid, receptors inside and
// outside the region, some of them with a detail page.
inline DeckBuilder random_deck(std::mt19937& g) {
  // Both ends can be drawn. All draws share g, so adding or moving one changes every later value
  // for the same seed.
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(g); };
  auto real = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(g);
  };
  DeckBuilder d;
  d.nprint = pick(-1, 1);
  d.nso2 = pick(0, 2);
  d.n1636 = pick(0, 1) ? 36 : 16;
  d.np50 = pick(0, 1);
  d.npdh = pick(0, 1);
  d.nstdw = pick(-1, 1);
  d.ngrad = pick(0, 1);
  d.fac = real(0, 1);
  d.rceptz = pick(0, 1) ? 0 : real(0, 20);
  d.ntemp = pick(-1, 1);
  d.ndef = pick(0, 3) == 0 ? 1 : 0;
  d.klow = pick(1, 7);
  d.khigh = pick(1, 7);
  for (int i = 0; i < 6; ++i) {
    d.ica[i] = pick(1, 7);
    d.icp[i] = pick(1, 7);
    d.sza[i] = pick(0, 1) ? 0 : real(1, 40);
    d.hl[i] = real(100, 2000);
  }
  d.delr = pick(1, 5) * 50.0;
  d.rat = 1;
  d.cv = 500;
  d.txx = 500;
  d.dint = pick(2, 20) + (pick(0, 3) == 0 ? 0.5 : 0.0);
  d.yd = real(0.5, 1.5);
  d.yn = real(0.5, 1.5);
  // One deck in six gets 0; the rest are split evenly between 4 and 999999.
  d.gb[0] = pick(0, 5) == 0 ? 0 : (pick(0, 1) ? 4 : 999999);
  d.gb[1] = pick(0, 1) ? 999999 : 6;
  // Needs n1636 drawn already. A third of the entries are zero and the sum is not scaled to 1: it
  // averages about 0.58 for 16 sectors and 1.3 for 36.
  for (auto& s : d.freq)
    for (auto& m : s)
      for (int k = 0; k < d.n1636; ++k) m[k] = pick(0, 2) == 0 ? 0 : real(0, 0.003);
  const int nareas = pick(0, 12), nstacks = pick(0, 25);
  // Six values are given, so d, v, t and prc stay 0. Braces evaluate left to right, which keeps
  // the order of the draws fixed.
  for (int i = 0; i < nareas; ++i)
    d.sources.push_back(
        {real(-2, 45), real(-2, 45), pick(1, 6) * 500.0, real(0, 50), real(0, 30), real(1, 30)});
  for (int i = 0; i < nstacks; ++i) {
    // The range of t depends on the sign of ntemp, so ntemp has to be drawn first.
    double t = d.ntemp < 0 ? real(80, 500) : d.ntemp == 0 ? real(10, 250) : real(280, 520);
    // A width of 0 sets a stack apart from the area sources above, whose widths run from 500 to
    // 3000. One stack in five gets a non-zero prc.
    d.sources.push_back({real(-5, 55), real(-5, 55), 0, real(0, 80), real(0, 40), real(5, 200),
                         real(0, 5), real(0, 30), t, pick(0, 4) == 0 ? real(10, 300) : 0});
  }
  // At least one receptor, though the deck may have no sources at all.
  const int nrec = pick(1, 40);
  for (int i = 0; i < nrec; ++i)
    d.receptors.push_back(
        {real(-10, 60), real(-10, 60), pick(0, 99), pick(0, 99), pick(0, 9) == 0 ? 1 : 0});
  return d;
}

}  // namespace zeb::test
