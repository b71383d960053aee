// The checks of the control cards, their messages and where they go, and the
// run-time errors of the deck reader.
#include <gtest/gtest.h>

#include "tests/deck/deck_fixture.h"

namespace zeb::test {
namespace {

// The leading 0 is the Fortran carriage control for a double space. It stays in the report as a
// character, but on the console it turns into an extra line break.
const std::string TERMINATED = "0*** EXECUTION TERMINATED.";

// The fixture deck cut after card `last` (0-based): a check that stops the
// reading must not ask for more cards, or the run would end with an
// end-of-input error.
Lines cut_after(Lines deck, int last) {
  // `last` is an index, so one more card than its value is kept and card `last` itself is still
  // read.
  deck.resize(static_cast<size_t>(last + 1));
  return deck;
}

// `card` and `last` differ where the error is found only after later cards are in: a bad options
// record is reported once the point-scheme record has been read, so the deck must reach that far.
struct CheckCase {
  const char* name;
  int card;          // the card replaced
  std::string text;  // its new text
  int last;          // the deck is cut after this card
  Lines messages;    // the report before the termination line
};

// Each row spoils one card of a good deck, so the messages can come from that card alone. Each bad
// entry of an array gets its own pair of lines: the ica row has 0 in ICA(2) and 12 in ICA(6),
// hence four lines. In the txx rows RAT * CV is 1 * 1000, which 1011 misses by 11.
TEST(Checks, EachFailingCheckWithItsMessage) {
  const CheckCase cases[] = {
      {"n1636",
       OPTREC,
       "20 0 1 1 0 0.5 1.5 0 0",
       PNTREC,
       {"0*** VALID VALUES FOR N1636 ARE 16 OR 36.", " *** USER INPUT N1636 =  20"}},
      {"fac-high",
       OPTREC,
       "16 0 1 1 0 1.5 1.5 0 0",
       PNTREC,
       {"0*** VALID VALUES FOR FAC RANGE FROM 0 TO 1.", " *** USER INPUT FAC =  1.50"}},
      {"fac-low",
       OPTREC,
       "16 0 1 1 0 -0.25 1.5 0 0",
       PNTREC,
       {"0*** VALID VALUES FOR FAC RANGE FROM 0 TO 1.", " *** USER INPUT FAC = -0.25"}},
      {"klow",
       AREREC,
       "8 1 2 3 4 5 6",
       PNTREC,
       {"0*** VALID VALUES FOR KLOW RANGE FROM 1 TO 7.", " *** USER INPUT KLOW =   8"}},
      {"ica",
       AREREC,
       "2 1 0 3 4 5 12",
       PNTREC,
       {"0*** VALID VALUES FOR ICA RANGE FROM 1 TO 7.", " *** USER INPUT ICA(2) =   0",
        "0*** VALID VALUES FOR ICA RANGE FROM 1 TO 7.", " *** USER INPUT ICA(6) =  12"}},
      {"khigh",
       PNTREC,
       "0 1 2 3 4 6 7",
       PNTREC,
       {"0*** VALID VALUES FOR KHIGH RANGE FROM 1 TO 7.", " *** USER INPUT KHIGH =   0"}},
      {"icp",
       PNTREC,
       "1 1 2 3 -3 6 7",
       PNTREC,
       {"0*** VALID VALUES FOR ICP RANGE FROM 1 TO 7.", " *** USER INPUT ICP(4) =  -3"}},
      // Checks 6 and 7 return at once: nothing after their card is read.
      {"txx-1011",
       GRID1,
       f6({"250", "1", "1000", "440", "4420", "20", "1011"}),
       GRID1,
       {"0*** THE PRODUCT OF RAT AND CV MUST EQUAL TXX.",
        " *** THE VALUES PROVIDED BY THE USER DO NOT CONFORM TO THIS RELATIONSHIP."}},
      {"txx-0",
       GRID1,
       f6({"250", "1", "1000", "440", "4420", "20", "0"}),
       GRID1,
       {"0*** THE PRODUCT OF RAT AND CV MUST EQUAL TXX.",
        " *** THE VALUES PROVIDED BY THE USER DO NOT CONFORM TO THIS RELATIONSHIP."}},
      {"dint-1.9",
       GRID2,
       f6({"1.9", "1", "0.8", "10", "10", "10", "5", "5", "0", "4", "999999"}),
       GRID2,
       {"0*** VALID VALUES FOR DINT RANGE FROM 2 TO 20.", " *** USER INPUT DINT =   1.9"}},
      {"dint-20.1",
       GRID2,
       f6({"20.1", "1", "0.8", "10", "10", "10", "5", "5", "0", "4", "999999"}),
       GRID2,
       {"0*** VALID VALUES FOR DINT RANGE FROM 2 TO 20.", " *** USER INPUT DINT =  20.1"}},
  };
  for (const auto& c : cases) {
    // A fresh copy for every row, so that no earlier row's bad card is left in the deck.
    Lines deck = fixture("deck-basic.deck");
    deck[static_cast<size_t>(c.card)] = c.text;
    const DeckRun d = run_deck(std::string("check-") + c.name, cut_after(deck, c.last));
    // A failed check is an orderly end with status 0, unlike the run-time errors below, which end
    // with 255.
    EXPECT_EQ(d.run.status, 0) << c.name << ": " << d.run.err;
    Lines want = c.messages;
    want.push_back(TERMINATED);
    // The whole report is compared, so an echo line printed before the stop, or a message from a
    // second check, would fail the test.
    EXPECT_EQ(d.report, want) << c.name;
    // The console shows only the banner and a line end, as these messages go to the printer unit.
    EXPECT_EQ(d.run.out, banner_bytes() + "\r\n") << c.name;
    EXPECT_EQ(d.punch, "") << c.name;
  }
}

// The checks on these three records do not stop at the first error. All six bad values are
// reported, in the order of the records and of the items within each, followed by a single
// termination line.
TEST(Checks, FirstGroupReportsEveryErrorInDeckOrder) {
  Lines deck = fixture("deck-basic.deck");
  deck[OPTREC] = "20 0 1 1 0 2 1.5 0 0";
  deck[AREREC] = "9 8 2 3 4 5 6";
  // KHIGH is -1 and ICP(6) is 8. The valid entries between them must give no message.
  deck[PNTREC] = "-1 1 2 3 4 6 8";
  const DeckRun d = run_deck("check-group", cut_after(deck, PNTREC));
  EXPECT_EQ(d.run.status, 0) << d.run.err;
  const Lines want{"0*** VALID VALUES FOR N1636 ARE 16 OR 36.",
                   " *** USER INPUT N1636 =  20",
                   "0*** VALID VALUES FOR FAC RANGE FROM 0 TO 1.",
                   " *** USER INPUT FAC =  2.00",
                   "0*** VALID VALUES FOR KLOW RANGE FROM 1 TO 7.",
                   " *** USER INPUT KLOW =   9",
                   "0*** VALID VALUES FOR ICA RANGE FROM 1 TO 7.",
                   " *** USER INPUT ICA(1) =   8",
                   "0*** VALID VALUES FOR KHIGH RANGE FROM 1 TO 7.",
                   " *** USER INPUT KHIGH =  -1",
                   "0*** VALID VALUES FOR ICP RANGE FROM 1 TO 7.",
                   " *** USER INPUT ICP(6) =   8",
                   TERMINATED};
  EXPECT_EQ(d.report, want);
}

TEST(Checks, PollutantCardMessageGoesToTheConsole) {
  const std::string nso2 =
      "\r\n\r\n*** VALID VALUES FOR NSO2 ARE 0, 1, OR 2.\r\n*** USER INPUT NSO2 =    3";
  Lines deck = fixture("deck-basic.deck");
  deck[POLCRD] = "3   SO2 PART";
  // Cards 3 to 6 are still read (the deck ends after them) and checked.
  DeckRun d = run_deck("check-nso2", cut_after(deck, PNTREC));
  EXPECT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d.run.out, banner_bytes() + nso2 + "\r\n");
  // The message and the termination line part ways: the first is on the console, the second alone
  // in the report.
  EXPECT_EQ(d.report, Lines{TERMINATED});

  // With a second error both are reported, in deck order: here the printer
  // is the console too.
  deck[OPTCRD] = options_card(101, 0, 5, 6, 7);
  // N1636 of 20 adds an error from a later card, to show the order of the two.
  deck[OPTREC] = "20 0 1 1 0 0.5 1.5 0 0";
  d = run_deck("check-nso2-n1636", cut_after(deck, PNTREC));
  EXPECT_EQ(d.run.status, 0) << d.run.err;
  // With one stream for both units the carriage control can be seen at work: a leading 0 gives two
  // line breaks, a leading blank gives one, and neither character is printed.
  EXPECT_EQ(d.run.out,
            banner_bytes() + nso2 +
                "\r\n\r\n*** VALID VALUES FOR N1636 ARE 16 OR 36.\r\n*** USER INPUT N1636 =  20"
                "\r\n\r\n*** EXECUTION TERMINATED.\r\n");
}

// NDEF, the last item of the options record, is 1 here. KLOW, ICA(3), KHIGH and every ICP are out
// of range, yet give no message. N1636 is wrong on purpose: it still has to be reported, which
// shows that only the scheme checks are skipped, and it ends the run before the cut deck runs out.
TEST(Checks, DefaultOptionSkipsTheSchemeChecks) {
  Lines deck = fixture("deck-basic.deck");
  deck[AREREC] = "0 1 2 9 4 5 6";
  deck[PNTREC] = "8 0 0 0 0 0 0";
  deck[OPTREC] = "20 0 1 1 0 0.5 1.5 0 1";
  const DeckRun d = run_deck("check-ndef", cut_after(deck, PNTREC));
  EXPECT_EQ(d.run.status, 0) << d.run.err;
  EXPECT_EQ(d.report, (Lines{"0*** VALID VALUES FOR N1636 ARE 16 OR 36.",
                             " *** USER INPUT N1636 =  20", TERMINATED}));
}

// Values at the limits or close inside them. RAT * CV is 1000, so 1009 and 991 are each 9 away and
// pass, where 1011 failed above. The limits 2 and 20 of DINT, 0 and 1 of FAC and 1 and 7 of the
// schemes are themselves valid.
TEST(Checks, LimitsThatPass) {
  struct {
    const char* name;
    int card;
    std::string text;
  } cases[] = {
      {"txx-1009", GRID1, f6({"250", "1", "1000", "440", "4420", "20", "1009"})},
      {"txx-991", GRID1, f6({"250", "1", "1000", "440", "4420", "20", "991"})},
      {"dint-2", GRID2, f6({"2", "1", "0.8", "10", "10", "10", "5", "5", "0", "4", "999999"})},
      {"dint-20", GRID2, f6({"20", "1", "0.8", "10", "10", "10", "5", "5", "0", "4", "999999"})},
      {"fac-0", OPTREC, "16 0 1 1 0 0 1.5 0 0"},
      {"fac-1", OPTREC, "16 0 1 1 0 1 1.5 0 0"},
      {"schemes-1-7", AREREC, "7 1 7 1 7 1 7"},
      {"nso2-0", POLCRD, "0   SO2 PART"},
  };
  for (const auto& c : cases) {
    // The deck is left whole, since a run that passes the checks goes on to read the frequencies
    // and the sources.
    Lines deck = fixture("deck-basic.deck");
    deck[static_cast<size_t>(c.card)] = c.text;
    deck[OPTCRD] = options_card(101, -1, 5, 8, 7);
    const DeckRun d = run_deck(std::string("pass-") + c.name, deck);
    EXPECT_EQ(d.run.status, 0) << c.name << ": " << d.run.err;
    ASSERT_FALSE(d.report.empty()) << c.name;
    // Ending on the counts line proves that the run got through the checks and the inventory. Only
    // its fixed parts are compared, not the counts.
    EXPECT_EQ(d.report.back().substr(0, 10), "0         ") << c.name;  // the counts line
    EXPECT_NE(d.report.back().find(" POINT SOURCES."), std::string::npos) << c.name;
  }
}

// A deck with the 201st point source stops with a diagnostic; what was
// printed before it stays.
TEST(RunTimeErrors, TheTwoHundredAndFirstPointSource) {
  Lines deck = fixture("deck-basic.deck");
  const int sf = source_format(16);
  // Keeps everything up to and including the source format card and drops the fixture's own
  // sources.
  deck.resize(static_cast<size_t>(sf + 1));
  // The two sources of width 1000 are area sources. They use up record numbers but do not count as
  // point sources, so the 201st stack is record 2 + 201 = 203.
  deck.push_back(source("440.", "4420.", "1000.", "1.", "1.", "5."));
  deck.push_back(source("441.", "4420.", "1000.", "1.", "1.", "5."));
  for (int k = 1; k <= 201; ++k)
    deck.push_back(source("445.", "4425.", "0.", "1.", "1.", "40.", "1.", "5.", "80."));
  deck.push_back("");
  deck.push_back("(2F10.0,3I5)");
  const DeckRun d = run_deck("point201", deck);
  EXPECT_EQ(d.run.status, 255);
  EXPECT_NE(
      d.run.err.find(
          "source record 203 is the 201st point source; a deck may hold at most 200 point sources"),
      std::string::npos)
      << d.run.err;
  // The echo, the inventory table up to the refused record, no counts line.
  ASSERT_GT(d.report.size(), 250u);
  EXPECT_EQ(d.report[0], "1" + sp(35) + "LONG-TERM ZEB CONCENTRATION RUN - VERSION 2.0");
  const std::string stack = table_line("445.00", "4425.00", "0.", "1.00", "1.00", "40.00", "1.00",
                                       "5.00", "80.0", "0.00");
  int stacks = 0;
  for (const auto& l : d.report) stacks += l == stack;
  // The refused source is printed before the run stops, so the table has 201 stack lines and not
  // 200.
  EXPECT_EQ(stacks, 201);
  EXPECT_EQ(d.report.back(), stack);
}

// Each row puts a letter where a number belongs. Offsets count from 0: FREQ1 + 16 is the 17th
// frequency record, and with 16 sectors to a class that is class 2, sector 1.
TEST(RunTimeErrors, UnreadableCardsAreNamed) {
  struct {
    const char* name;
    int card;
    std::string text;
    const char* named;
  } cases[] = {
      {"options", OPTCRD, "ASO2APARPSO2PPAR  101    X    5    8    7", "options card (card 3)"},
      {"frequency", FREQ1 + 16, "  0.0001X1", "frequency record 17 (stability class 2, sector 1)"},
      {"source", source_format(16) + 3, "    44X.", "source record 3"},
  };
  for (const auto& c : cases) {
    Lines deck = fixture("deck-basic.deck");
    deck[static_cast<size_t>(c.card)] = c.text;
    const DeckRun d = run_deck(std::string("unreadable-") + c.name, deck);
    EXPECT_EQ(d.run.status, 255) << c.name;
    // Only the part that names the card is looked for, so the rest of the diagnostic may change.
    EXPECT_NE(d.run.err.find(c.named), std::string::npos) << c.name << ": " << d.run.err;
  }
  // The deck ends in the middle of the frequency records.
  Lines deck = fixture("deck-basic.deck");
  // Leaves exactly 40 frequency records, FREQ1 to FREQ1 + 39. The read that fails is the 41st, and
  // (3 - 1) * 16 + 9 = 41 makes it class 3, sector 9.
  deck.resize(FREQ1 + 40);
  const DeckRun d = run_deck("unreadable-end", deck);
  EXPECT_EQ(d.run.status, 255);
  EXPECT_NE(d.run.err.find("frequency record 41 (stability class 3, sector 9)"), std::string::npos)
      << d.run.err;
}

}  // namespace
}  // namespace zeb::test
