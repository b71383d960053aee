// Bad decks and failing outputs, run by the built zeb2: every one ends with
// the deck-error messages and exit 0, or with one diagnostic on standard
// error that names what was being read or written (exit 255); whatever was
// written before the error is complete in the outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/e2e/deck_builder.h"

namespace zeb::test {
namespace {

const std::string TERMINATION = "\r\nExecution terminated : 0\r\n";

// A deck that reaches every part of the run: the echo and inventory table,
// one area source and one stack, two table receptors and a detail receptor.
DeckBuilder good_deck() {
  DeckBuilder d;
  d.nprint = 0;
  d.uniform_freq();
  d.sources = {{2, 2, 1000, 1, 1, 10}, {5, 5, 0, 10, 5, 50, 2, 10, 150}};
  d.receptors = {{3, 3, 10, 20, 0}, {4, 4, 0, 0, 1}, {6, 6, 1, 2, 0}};
  return d;
}

struct DeckRun {
  RunResult run;
  std::string report, punch;
};

// zeb2 on the deck, the printer unit on `report` and the punch unit on
// `punch` in a fresh directory, unless the environment names them itself.
DeckRun run_bytes(const std::string& deck, const std::string& name,
                  std::map<std::string, std::string> env = {}) {
  const std::string dir = fresh_dir("bad-" + name);
  env.emplace("FORT8", dir + "/report");
  env.emplace("FORT7", dir + "/punch");
  DeckRun r;
  r.run = run_zeb2(deck, dir, env);
  if (file_exists(dir + "/report")) r.report = read_file(dir + "/report");
  if (file_exists(dir + "/punch")) r.punch = read_file(dir + "/punch");
  return r;
}

DeckRun run_cards(const std::vector<std::string>& cards, const std::string& name,
                  std::map<std::string, std::string> env = {}) {
  return run_bytes(crlf(cards), name, std::move(env));
}

// Nothing lost: each output is whole records, each ended by CR LF.
void whole_records(const DeckRun& r, const std::string& what) {
  for (const std::string* s : {&r.report, &r.punch})
    EXPECT_TRUE(s->empty() || (s->size() >= 2 && s->compare(s->size() - 2, 2, "\r\n") == 0))
        << what << ": an output ends inside a record";
}

// Exit 255 with exactly one diagnostic line holding every expected text.
void fails_with(const DeckRun& r, const std::vector<std::string>& texts, const std::string& what) {
  EXPECT_EQ(r.run.status, 255) << what << "\n" << r.run.err;
  const std::string& e = r.run.err;
  EXPECT_EQ(e.rfind("zeb2: run-time error ", 0), 0u) << what << "\n" << e;
  EXPECT_EQ(std::count(e.begin(), e.end(), '\n'), 1) << what << "\n" << e;
  EXPECT_TRUE(!e.empty() && e.back() == '\n') << what << "\n" << e;
  for (const std::string& t : texts)
    EXPECT_NE(e.find(t), std::string::npos) << what << ": no \"" << t << "\" in\n" << e;
  whole_records(r, what);
}

void ends_normally(const DeckRun& r, const std::string& what) {
  EXPECT_EQ(r.run.status, 0) << what << "\n" << r.run.err;
  EXPECT_EQ(r.run.err, TERMINATION) << what;
  whole_records(r, what);
}

size_t punch_records(const DeckRun& r) { return records_of(r.punch).size(); }

// Card positions of good_deck().
constexpr size_t OPTCRD = 2, OPTREC = 3, GRID1 = 6, UREC = 9, FFMT = 11, FREQ1 = 12;
constexpr size_t SFMT = FREQ1 + 6 * 16, SREC1 = SFMT + 1, RFMT = SREC1 + 3, RREC1 = RFMT + 1;

// What the diagnostic must name when the deck ends just before card k.
std::string card_named(size_t k) {
  static const char* control[] = {"the title card (card 1)",
                                  "the pollutant card (card 2",
                                  "the options card (card 3)",
                                  "the options record (record 4",
                                  "the area-scheme record (record 5",
                                  "the point-scheme record (record 6",
                                  "the first grid card (card 7",
                                  "the second grid card (card 8",
                                  "the profile-exponent record (record 9",
                                  "the wind-speed record (record 10",
                                  "the mixing-height record (record 11",
                                  "the frequency format card"};
  if (k < FREQ1) return control[k];
  if (k < SFMT) {
    const size_t n = k - FREQ1;
    return "frequency record " + std::to_string(n + 1) + " (stability class " +
           std::to_string(n / 16 + 1) + ", sector " + std::to_string(n % 16 + 1) + ")";
  }
  if (k == SFMT) return "the source format card";
  if (k < RFMT) return "source record " + std::to_string(k - SFMT);  // the end record is the 3rd
  return "the receptor format card";
}

// The deck cut after each card in turn: the end of input is an error
// naming the card that was expected, except right after the receptor format
// card and between receptors, where the run ends normally.
TEST(BadDeck, EveryCardCutShortAtTheEndOfInput) {
  const std::vector<std::string> cards = good_deck().cards();
  ASSERT_EQ(cards.size(), RREC1 + 3);
  for (size_t k = 0; k <= cards.size(); ++k) {
    const std::vector<std::string> cut(cards.begin(), cards.begin() + static_cast<long>(k));
    const std::string what = "deck cut after " + std::to_string(k) + " cards";
    const DeckRun r = run_cards(cut, "cut-" + std::to_string(k));
    if (k < RREC1) {
      fails_with(r,
                 {"error 6 (end of input) while reading " + card_named(k), "READ on unit 5",
                  "the input ended after record " + std::to_string(k) + " of standard input"},
                 what);
      EXPECT_EQ(r.punch, "") << what;
    } else {
      ends_normally(r, what);
      // The receptors read so far, the detail receptor with 12 records more.
      const size_t n = k - RREC1;
      EXPECT_EQ(punch_records(r), n + (n >= 2 ? 12 : 0)) << what;
    }
  }
}

// A card cut inside its values: the fixed-column cards read blanks; a
// free-format record still needs its values.
TEST(BadDeck, CardsCutInsideTheirValues) {
  std::vector<std::string> cards = good_deck().cards();
  std::vector<std::string> cut(cards.begin(), cards.begin() + OPTREC);
  cut.push_back("16 0 1 1");
  fails_with(run_cards(cut, "cut-options-record"),
             {"end of input", "options record (record 4", "while 4 values had been read"},
             "options record of four values");
  // The last receptor record without its line end is still a receptor.
  std::string deck = crlf(cards);
  deck.resize(deck.size() - 2);
  const DeckRun r = run_bytes(deck, "cut-last-line-end");
  ends_normally(r, "no line end after the last receptor");
  EXPECT_EQ(punch_records(r), 15u);
}

// A record that begins with control-Z ends the input, whatever follows it.
TEST(BadDeck, ControlZEndsTheInput) {
  std::vector<std::string> cards = good_deck().cards();
  std::vector<std::string> at_receptor = cards;
  at_receptor.insert(at_receptor.begin() + RREC1 + 1, "\x1A     4.000     4.000    0    0    1");
  const DeckRun r = run_cards(at_receptor, "ctrl-z-receptor");
  ends_normally(r, "control-Z after the first receptor");
  EXPECT_EQ(punch_records(r), 1u);
  std::vector<std::string> at_format = cards;
  at_format[SFMT] = "\x1A(2F10.3,8F8.2)";
  fails_with(run_cards(at_format, "ctrl-z-format"),
             {"error 6 (end of input) while reading the source format card",
              "the input ended after record " + std::to_string(SFMT) + " of standard input"},
             "control-Z for the source format card");
}

struct Edit {
  const char* name;
  size_t card;                     // the card replaced
  std::string text;                // its new text
  std::vector<std::string> named;  // texts the diagnostic must hold
};

void run_edits(const std::vector<Edit>& edits) {
  for (const Edit& e : edits) {
    std::vector<std::string> cards = good_deck().cards();
    cards[e.card] = e.text;
    fails_with(run_cards(cards, e.name), e.named, e.name);
  }
}

// Replaces column `col` (1-based) of a card.
std::string with_char(std::string card, size_t col, char c) {
  if (card.size() < col) card.resize(col, ' ');
  card[col - 1] = c;
  return card;
}

TEST(BadDeck, LetterInEachKindOfNumericField) {
  const std::vector<std::string> cards = good_deck().cards();
  std::string rec4 = cards[OPTREC];  // "16 0 0 0 0 1 0 0 0": replace NPDH
  rec4[5] = 'X';
  std::string urec = cards[UREC];  // "1.5 2.5 4.3 ...": 4.3 becomes 4.X
  urec[urec.find("4.3") + 2] = 'X';
  const size_t ucol = cards[UREC].find("4.3") + 3;  // the column of the X
  run_edits({
      {"letter-i-field",
       OPTCRD,
       with_char(cards[OPTCRD], 19, 'X'),
       {"error 5 (unreadable input) while reading the options card (card 3): READ on unit 5, "
        "record 3, column 19",
        "the I5 field \"  X 1\" (columns 17-21)"}},
      {"letter-f-field",
       GRID1,
       with_char(cards[GRID1], 3, 'Q'),
       {"while reading the first grid card (card 7", "record 7, column 3",
        "the character \"Q\", which cannot stand in the F6.0 field"}},
      {"letter-free-integer",
       OPTREC,
       rec4,
       {"while reading the options record (record 4",
        "free-format READ on unit 5, record 4, column 6",
        "the value \"X\" cannot be read into item 3, an integer"}},
      {"letter-free-real",
       UREC,
       urec,
       {"while reading the wind-speed record (record 10",
        "record 10, column " + std::to_string(ucol),
        "the value \"4.X\" cannot be read into item 3, a real value"}},
      {"letter-frequency",
       FREQ1 + 20,
       with_char(cards[FREQ1 + 20], 25, 'O'),
       {"frequency record 21 (stability class 2, sector 5)", "record 33, column 25"}},
      {"letter-source",
       SREC1 + 1,
       with_char(cards[SREC1 + 1], 45, 'x'),
       {"source record 2 with the source format card", "column 45", "F8.2 field"}},
      {"letter-receptor",
       RREC1 + 1,
       with_char(cards[RREC1 + 1], 24, 'l'),
       {"while reading a receptor record: READ on unit 5", "column 24", "I5 field"}},
  });
}

// Format cards that are no valid template, or reach past the record layer's
// limits.  Only columns 1-64 of a format card are read.
TEST(BadDeck, BadFormatCards) {
  run_edits({
      {"no-open-paren",
       FFMT,
       "6F10.6)",
       {"error 1 (invalid record template) while reading frequency record 1",
        "a template must begin with \"(\""}},
      {"unbalanced-open",
       SFMT,
       "((2F10.3,8F8.2)",
       {"invalid record template) while reading source record 1",
        "the template ends before its closing \")\""}},
      {"unbalanced-no-close",
       RFMT,
       "(2F10.3,3I5",
       {"invalid record template) while reading a receptor record", "before its closing"}},
      {"close-beyond-column-64",
       SFMT,
       "(2F10.3,8F8.2" + std::string(51, ' ') + ")",
       {"while reading source record 1", "before its closing"}},
      // Interpretation stops at the first ")" that closes the template: the
      // three integers meet F10.3 again on the next record.
      {"unbalanced-early-close",
       RFMT,
       "(2F10.3),3I5)",
       {"error 4 (item and edit descriptor do not match) while reading a receptor record",
        "item 3 is an integer, which cannot be read with F10.3"}},
      {"no-width", RFMT, "(2F,3I5)", {"while reading a receptor record", "F needs a width"}},
      {"no-data-descriptor",
       RFMT,
       "(10X,'AB')",
       {"error 3 (items left but no data descriptor to take them) while reading a receptor record",
        "item 1 and those after it"}},
      {"repeat-2000000000",
       FFMT,
       "(2000000000F10.6)",
       {"error 2 (template or record beyond the record layer's limits) while reading frequency record 1",
        "the number is larger than 65536"}},
      {"t-beyond-any-record", FFMT, "(T99999,6F10.6)", {"error 2", "larger than 65536"}},
      {"t-at-the-record-limit",
       SFMT,
       "(T65536,2F10.3,8F8.2)",
       {"error 2", "while reading source record 1",
        "the record would be longer than 65536 characters"}},
      {"nesting-1000",
       FFMT,
       std::string(1000, '(') + "6F10.6" + std::string(1000, ')'),
       {"error 2", "groups are nested more than 32 deep"}},
      {"letter-no-descriptor",
       SFMT,
       "(2F10.3,8Q8.2)",
       {"column 10 of the template: \"Q\" is not an edit descriptor"}},
      {"quote-unclosed", FFMT, "(6F10.6,'AB)", {"the quoted text has no closing apostrophe"}},
  });
}

// Templates that are odd but valid read as the plain ones do.
TEST(BadDeck, OddButValidFormatCardsRunAsThePlainOnes) {
  const DeckRun plain = run_cards(good_deck().cards(), "plain");
  ends_normally(plain, "plain deck");
  const std::string deepest = std::string(29, '(') + "6F10.6" + std::string(29, ')');
  ASSERT_LE(deepest.size(), 64u);
  const struct {
    const char* name;
    size_t card;
    std::string text;
  } cases[] = {
      {"deepest", FFMT, deepest},
      {"text-after-close", RFMT, "(2F10.3,3I5)) ignored"},
      {"text-beyond-column-64", SFMT, "(2F10.3,8F8.2)" + std::string(50, ' ') + "Q)"},
      {"lower-case", SFMT, "(2f10.3, 8f8.2)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> cards = good_deck().cards();
    cards[c.card] = c.text;
    const DeckRun r = run_cards(cards, std::string("odd-") + c.name);
    ends_normally(r, c.name);
    EXPECT_EQ(r.report, plain.report) << c.name;
    EXPECT_EQ(r.punch, plain.punch) << c.name;
  }
}

TEST(BadDeck, UnitNumbersOutsideTheRange) {
  const struct {
    const char* name;
    int iread, iprnt, ipnch;
    std::vector<std::string> named;
  } cases[] = {
      {"iread-300",
       300,
       8,
       7,
       {"error 8 (unit number out of range) while reading the options record (record 4",
        "free-format READ on unit 300: unit 300 is outside 0..255"}},
      {"iread-minus-1", -1, 8, 7, {"options record", "unit -1 is outside 0..255"}},
      {"iprnt-300",
       5,
       300,
       7,
       {"while printing the input echo report: WRITE on unit 300", "unit 300 is outside"}},
      {"iprnt-minus-1", 5, -1, 7, {"WRITE on unit -1", "unit -1 is outside 0..255"}},
      {"ipnch-300", 5, 8, 300, {"WRITE on unit 300", "unit 300 is outside 0..255"}},
      {"ipnch-minus-1", 5, 8, -1, {"WRITE on unit -1", "unit -1 is outside 0..255"}},
      // The unit the deck is read from cannot also be written.
      {"iprnt-is-iread",
       5,
       5,
       7,
       {"error 12 (unit already connected the other way) while printing the input echo report",
        "unit 5 (standard input) was connected for reading and cannot be written"}},
  };
  for (const auto& c : cases) {
    DeckBuilder d = good_deck();
    d.iread = c.iread;
    d.iprnt = c.iprnt;
    d.ipnch = c.ipnch;
    const DeckRun r = run_cards(d.cards(), c.name);
    fails_with(r, c.named, c.name);
    if (c.ipnch != 7) {
      // The first receptor's line is printed before its punch record fails.
      const auto recs = records_of(r.report);
      ASSERT_FALSE(recs.empty()) << c.name;
      EXPECT_EQ(recs.back().substr(0, 18), " " + F(3, 7, 2) + "   " + F(3, 7, 2)) << c.name;
    }
  }
  // A bad printer unit in the check messages of a bad deck.
  DeckBuilder d = good_deck();
  d.iprnt = 300;
  d.n1636 = 20;
  fails_with(run_cards(d.cards(), "iprnt-300-check"),
             {"while checking the options record (record 4): WRITE on unit 300", "outside 0..255"},
             "check message to unit 300");
}

// The rest of the deck from a file of its own (IREAD): the file must exist.
TEST(BadDeck, InputUnitFile) {
  DeckBuilder d = good_deck();
  d.iread = 10;
  const std::vector<std::string> cards = d.cards();
  const std::string dir = fresh_dir("bad-iread-file");
  const std::string head = crlf({cards[0], cards[1], cards[2]});
  const DeckRun missing = run_bytes(head, "iread-missing", {{"FORT10", dir + "/no-such-file"}});
  fails_with(
      missing,
      {"error 7 (missing input file) while reading the options record (record 4",
       "free-format READ on unit 10", "cannot open the input file \"" + dir + "/no-such-file\"",
       "set FORT10 to name the file"},
      "missing IREAD file");
  EXPECT_EQ(
      missing.run.out.rfind("\r\n" + std::string(20, ' ') + "ZEB2              (DATED 89142)", 0),
      0u);
  // The file cut inside the frequency records names it and its record.
  write_file(dir + "/rest",
             crlf(std::vector<std::string>(cards.begin() + 3, cards.begin() + FREQ1 + 5)));
  fails_with(run_bytes(head, "iread-cut", {{"FORT10", dir + "/rest"}}),
             {"while reading frequency record 6 (stability class 1, sector 6)", "READ on unit 10",
              "the input ended after record 14 of " + dir + "/rest"},
             "IREAD file cut short");
  // A directory is no input file.
  fails_with(run_bytes(head, "iread-directory", {{"FORT10", dir}}),
             {"error 11 (read failed)", "reading unit 10"}, "IREAD a directory");
}

TEST(BadDeck, TwoHundredAndFirstPointSource) {
  DeckBuilder d = good_deck();
  for (int k = 0; k < 200; ++k) d.sources.push_back({6, 6, 0, 1, 1, 40, 1, 5, 80});
  const DeckRun r = run_cards(d.cards(), "point-201");
  fails_with(
      r, {"source record 202 is the 201st point source; a deck may hold at most 200 point sources"},
      "201st point source");
  EXPECT_EQ(r.punch, "");
  // 200 are fine.
  d.sources.pop_back();
  const DeckRun ok = run_cards(d.cards(), "point-200");
  ends_normally(ok, "200 point sources");
  EXPECT_NE(ok.report.find("         1 AREA SOURCES.       200 POINT SOURCES."), std::string::npos);
}

// A receptor record that does not fit its template after many good
// receptors: every earlier receptor's line and punch records are complete.
TEST(BadDeck, BadReceptorAfterManyGoodOnes) {
  DeckBuilder d = good_deck();
  d.receptors.clear();
  for (int i = 0; i < 150; ++i)
    d.receptors.push_back({1.0 + i % 9, 1.5 + i / 9, i, 2 * i, i % 50 == 7 ? 1 : 0});
  std::vector<std::string> cards = d.cards();
  cards.push_back("     7.5   ,  3.5     1    2    0");
  cards.push_back("       1.0       1.0    0    0    0");  // never read
  const DeckRun r = run_cards(cards, "receptor-151");
  fails_with(r,
             {"while reading a receptor record: READ on unit 5, record " +
                  std::to_string(RREC1 + 151) + ", column 12",
              "the character \",\", which cannot stand in the F10.3 field"},
             "receptor 151");
  // 150 receptor records, and 12 more for each of the three detail receptors.
  const auto p = records_of(r.punch);
  ASSERT_EQ(p.size(), 150u + 3 * 12);
  EXPECT_EQ(p.back().substr(0, 27), " " + F(6, 10, 2) + F(17.5, 10, 2) + "    1I");
  EXPECT_EQ(p.back().substr(p.back().size() - 8), " 149 298");
  const auto recs = records_of(r.report);
  EXPECT_EQ(recs.back().substr(0, 18), " " + F(6, 7, 2) + "   " + F(17.5, 7, 2));
}

// Printer and punch files that cannot be created or written, and a
// standard output that is full or closed: exit 255 with a diagnostic, never a
// run that looks complete.
TEST(BadDeck, OutputsThatCannotBeCreatedOrWritten) {
  const std::string deck = good_deck().text_deck();
  const std::string dir = fresh_dir("bad-outputs");
  std::filesystem::create_directories(dir + "/a-directory");
  const struct {
    const char* name;
    const char* unit;
    std::string file;
    std::vector<std::string> named;
  } cases[] = {
      {"printer-directory",
       "FORT8",
       dir + "/a-directory",
       {"error 9 (file cannot be created) while printing the input echo report: WRITE on unit 8",
        "cannot create or empty the file \"" + dir + "/a-directory\" of unit 8: Is a directory"}},
      {"printer-missing-folder",
       "FORT8",
       dir + "/no-folder/report",
       {"error 9 (file cannot be created)", "No such file or directory"}},
      {"printer-full",
       "FORT8",
       "/dev/full",
       {"error 10 (write failed) while ending the run: writing unit 8 (/dev/full) failed: No space left on device"}},
      {"punch-directory",
       "FORT7",
       dir + "/a-directory",
       {"error 9 (file cannot be created)", "WRITE on unit 7", "Is a directory"}},
      {"punch-missing-folder", "FORT7", dir + "/no-folder/punch", {"error 9", "WRITE on unit 7"}},
      {"punch-full",
       "FORT7",
       "/dev/full",
       {"error 10 (write failed)", "writing unit 7 (/dev/full) failed"}},
  };
  for (const auto& c : cases) {
    const DeckRun r = run_bytes(deck, c.name, {{c.unit, c.file}});
    fails_with(r, c.named, c.name);
    EXPECT_EQ(r.run.err.find("Execution terminated"), std::string::npos) << c.name;
  }
  for (const char* redirect : {"exec >/dev/full", "exec >&-"}) {
    RunResult r = run_command({"/bin/sh", "-c", std::string(redirect) + "; exec \"$0\"", ZEB2_EXE},
                              deck, dir, {{"FORT8", dir + "/report"}, {"FORT7", dir + "/punch"}});
    EXPECT_EQ(r.status, 255) << redirect << "\n" << r.err;
    EXPECT_NE(r.err.find("writing unit 6 (standard output) failed"), std::string::npos)
        << redirect << "\n"
        << r.err;
    EXPECT_EQ(r.err.find("Execution terminated"), std::string::npos) << redirect;
    // The report and punch records are still written out whole.
    EXPECT_EQ(records_of(read_file(dir + "/punch")).size(), 15u) << redirect;
  }
}

// A disk that fills up while the report is written (here the size limit of
// the process): the write fails with a diagnostic instead of a silent death.
TEST(BadDeck, ReportThatOutgrowsTheFileSizeLimit) {
  const std::string deck = good_deck().text_deck();
  const std::string dir = fresh_dir("bad-fsize");
  RunResult r = run_command({"/bin/sh", "-c", "ulimit -f 8; exec \"$0\"", ZEB2_EXE}, deck, dir,
                            {{"FORT8", dir + "/report"}, {"FORT7", dir + "/punch"}});
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_NE(r.err.find("writing unit 8 (" + dir + "/report) failed: File too large"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("Execution terminated"), std::string::npos);
}

// A reader that has gone away (standard output a pipe closed at its other
// end), zeb2 started with SIGPIPE at its default: the write fails with a
// diagnostic instead of a silent death.
TEST(BadDeck, StandardOutputThatNobodyReads) {
  const std::string deck = good_deck().text_deck();
  const std::string dir = fresh_dir("bad-pipe");
  write_file(dir + "/run.deck", deck);
  // Python's subprocess starts the program with SIGPIPE and SIGXFSZ at
  // their defaults, whatever this test process does with them.
  const char* script =
      "import os, subprocess, sys\n"
      "r, w = os.pipe()\n"
      "os.close(r)\n"
      "with open('run.deck', 'rb') as f:\n"
      "    p = subprocess.run([sys.argv[1]], stdin=f, stdout=w, stderr=subprocess.PIPE)\n"
      "sys.stderr.write(p.stderr.decode())\n"
      "sys.exit(p.returncode if p.returncode >= 0 else 128 - p.returncode)\n";
  RunResult r = run_command({"/usr/bin/python3", "-c", script, ZEB2_EXE}, "", dir,
                            {{"FORT8", dir + "/report"}, {"FORT7", dir + "/punch"}});
  EXPECT_EQ(r.status, 255) << r.err;
  EXPECT_NE(r.err.find("writing unit 6 (standard output) failed: Broken pipe"), std::string::npos)
      << r.err;
}

}  // namespace
}  // namespace zeb::test
