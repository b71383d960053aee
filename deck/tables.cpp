/*
 * Fixed label text cut into four-character A4 words, so a longer label runs across the words of
 * its row and blanks fill the rest. Most texts are literals; the sector labels are computed from
 * their number. Position carries the meaning: reordering rows changes what an index yields.
 */
#include "deck/deck.h"
#include "deck/params.h"

namespace zeb {

// Clockwise from north in steps of 22.5 degrees, so index 4 is east; the blank second word gives
// rows the two-word shape of SECLBL.
const A4 DIRLBL[16][2] = {{" N  ", "    "}, {" NNE", "    "}, {" NE ", "    "}, {" ENE", "    "},
                          {" E  ", "    "}, {" ESE", "    "}, {" SE ", "    "}, {" SSE", "    "},
                          {" S  ", "    "}, {" SSW", "    "}, {" SW ", "    "}, {" WSW", "    "},
                          {" W  ", "    "}, {" WNW", "    "}, {" NW ", "    "}, {" NNW", "    "}};

static constexpr A4 seclbl(int k, int half) {
  // sector k (1..36) shows "LLL-HHH ": bounds 10(k-1) and 10k
  char t[9] = {};
  int lo = 10 * (k - 1), hi = 10 * k;
  t[0] = char('0' + lo / 100);
  t[1] = char('0' + lo / 10 % 10);
  t[2] = char('0' + lo % 10);
  t[3] = '-';
  t[4] = char('0' + hi / 100);
  t[5] = char('0' + hi / 10 % 10);
  t[6] = char('0' + hi % 10);
  t[7] = ' ';
  A4 a;
  // Half 0 takes t[0..3] and half 1 takes t[4..7]: k = 11 gives "100-" and "110 ".
  for (int i = 0; i < 4; ++i) a.c[i] = t[half * 4 + i];
  return a;
}

#define ZEB_SEC(k) \
  { seclbl(k, 0), seclbl(k, 1) }
// Sector k sits at index k - 1.
const A4 SECLBL[36][2] = {
    ZEB_SEC(1),  ZEB_SEC(2),  ZEB_SEC(3),  ZEB_SEC(4),  ZEB_SEC(5),  ZEB_SEC(6),
    ZEB_SEC(7),  ZEB_SEC(8),  ZEB_SEC(9),  ZEB_SEC(10), ZEB_SEC(11), ZEB_SEC(12),
    ZEB_SEC(13), ZEB_SEC(14), ZEB_SEC(15), ZEB_SEC(16), ZEB_SEC(17), ZEB_SEC(18),
    ZEB_SEC(19), ZEB_SEC(20), ZEB_SEC(21), ZEB_SEC(22), ZEB_SEC(23), ZEB_SEC(24),
    ZEB_SEC(25), ZEB_SEC(26), ZEB_SEC(27), ZEB_SEC(28), ZEB_SEC(29), ZEB_SEC(30),
    ZEB_SEC(31), ZEB_SEC(32), ZEB_SEC(33), ZEB_SEC(34), ZEB_SEC(35), ZEB_SEC(36)};
#undef ZEB_SEC

// Words break anywhere, even inside a name, so an edit must re-cut the row into fours.
const A4 SCHNAM[7][8] = {{"BRIG", "GS-R", "URAL", ", GI", "FFOR", "D (1", "976)", "    "},
                         {"BRIG", "GS-U", "RBAN", ", GI", "FFOR", "D (1", "976)", "    "},
                         {"BNL,", " SIN", "GER ", "AND ", "SMIT", "H (1", "966)", "    "},
                         {"KLUG", ", VO", "GT (", "1977", ")   ", "    ", "    ", "    "},
                         {"ST. ", "LOUI", "S, V", "OGT ", "(197", "7)  ", "    ", "    "},
                         {"PGZE", "B, O", "RVAL", " & T", "ESSM", "ARIN", " (19", "73) "},
                         {"PGSI", "G, P", "ASQU", "ILL,", "GIFF", "ORD(", "1961", ",60)"}};

const A4 TUNIT[3] = {" F) ", " C) ", " K) "};

// D takes two entries, which puts E at index 5.
const A4 CURVE_LABELS[7] = {"  A ", "  B ", "  C ", " D1 ", " D2 ", "  E ", "  F "};

}  // namespace zeb
