"""The cards of a deck's text, located and read in Python.

The engine's own deck reader is the authority on what a deck means: to-json
and explain read a deck through its read trace (zeb._core.trace_deck), and
explain hands the traps the cards located from that trace.  What remains
here is split_records (the records of a file, for the traps that look at
the cards themselves and for the command's first look at card 3) and read,
a reader of the whole deck in Python: the tests use it as a second reader
beside the engine's (the trace's document must equal its document), and it
is what reads decks where the package has no compiled core (a sanitized
build, whose tests still check from-json, build and the traps).  It reads the cards in
the order the deck reader does, with the same field rules (deck_records),
and stops with DeckTextError (card, line and column) where the record layer
would fail.
"""

from __future__ import annotations

from dataclasses import dataclass, field

from . import deck_records as R
from . import deckdoc


class DeckTextError(ValueError):
    def __init__(self, card: str, line: int, column: int, why: str):
        self.card, self.line, self.column = card, line, column
        super().__init__("%s, line %d%s: %s" % (card, line,
                                                 ", column %d" % column if column else "", why))


@dataclass
class Located:
    """A deck read, with where its cards are."""

    doc: dict
    lines: list  # the records of the rest of the deck (cards 4 on)
    head: list  # the records of standard input
    # Line numbers (from 1, in `lines`; the first three cards in `head`).
    source_lines: list = field(default_factory=list)  # first line of each source record
    end_line: int = 0  # first line of the end record
    end_records: int = 1  # lines the end record's statement takes
    receptor_format_line: int = 0
    receptor_lines: list = field(default_factory=list)


def iread_of(deck: bytes):
    """IREAD, the unit of the cards after the options card (columns 27-31 of
    card 3), or None when card 3 is missing or its field cannot be read."""
    head = split_records(deck)
    if len(head) < 3:
        return None
    try:
        return R.read_I(head[2].ljust(31)[26:31], False)
    except R.FieldError:
        return None


def split_records(data: bytes) -> list:
    """The records of a file: ended by CR LF or a lone LF; a record that
    begins with control-Z ends the input."""
    text = data.decode("latin-1")
    recs = text.split("\n")
    if recs and recs[-1] == "":
        recs.pop()
    out = []
    for r in recs:
        if r.endswith("\r"):
            r = r[:-1]
        if r.startswith("\x1a"):
            break
        out.append(r)
    return out


class _Free:
    """Free-format values over consecutive records."""

    def __init__(self, lines, at, card):
        self.lines, self.at, self.card = lines, at, card

    def read(self, kinds, previous):
        vals = list(previous)
        if self.at >= len(self.lines):
            raise DeckTextError(self.card, self.at + 1, 0, "the deck ends here")
        rec, pos, item, after = self.lines[self.at], 0, 0, False
        self.at += 1
        while item < len(kinds):
            if pos >= len(rec):
                if self.at >= len(self.lines):
                    raise DeckTextError(self.card, self.at, 0,
                                        "the deck ends after %d of %d values" % (item, len(kinds)))
                rec, pos = self.lines[self.at], 0
                self.at += 1
                continue
            ch = rec[pos]
            if ch in " \t":
                pos += 1
                continue
            if ch == ",":
                pos += 1
                if after:
                    after = False
                else:
                    item += 1
                continue
            if ch == "/":
                break
            start = pos
            while pos < len(rec) and rec[pos] not in " ,/":
                pos += 1
            v = rec[start:pos]
            reps = 1
            if "*" in v:
                r, v = v.split("*", 1)
                if not r.isdigit() or int(r) == 0:
                    raise DeckTextError(self.card, self.at, start + 1, "a bad repeat count")
                reps = int(r)
            for _ in range(reps):
                if item >= len(kinds):
                    break
                if v:
                    try:
                        vals[item] = R.read_I(v, False) if kinds[item] == R.INT \
                            else R.read_F(v, 0, 0, False)
                    except R.FieldError as e:
                        raise DeckTextError(self.card, self.at, start + 1, str(e)) from None
                item += 1
            after = True
        return vals


def read(deck: bytes, units: dict | None = None) -> Located:
    """Reads a deck's text: the document and where its cards are.  `units`
    maps a unit number to the bytes of its file (a deck whose IREAD is
    not 5)."""
    head = split_records(deck)

    def card(i, what):
        if i >= len(head):
            raise DeckTextError(what, i + 1, 0, "the deck ends here")
        return head[i]

    p = {}
    title = card(0, "card 1 (title)")
    p["title"] = title[:80].ljust(80)
    c2 = card(1, "card 2 (pollutants)").ljust(12)
    try:
        p["NSO2"] = R.read_I(c2[0], False)
    except R.FieldError as e:
        raise DeckTextError("card 2 (pollutants)", 2, 1, str(e)) from None
    p["POLNAM"] = [c2[4:8], c2[8:12]]
    c3 = card(2, "card 3 (options)").ljust(80)
    p["LBL1"] = [c3[0:4], c3[4:8]]
    p["LBL2"] = [c3[8:12], c3[12:16]]
    try:
        vals, _ = R.read_statement(R.parse_template(deckdoc.CARD3_NUMBERS),
                                   [R.INT] * 5 + [R.REAL] * 4, [c3], 0)
    except R.FieldError as e:
        raise DeckTextError("card 3 (options)", 3, 0, str(e)) from None
    for k, v in zip(["NRUN", "NPRINT", "IREAD", "IPRNT", "IPNCH"], vals[:5]):
        p[k] = v
    p["CALA"], p["CALB"] = vals[5:7], vals[7:9]
    if p["IREAD"] == 5:
        lines = head[3:]
        offset = 3
    else:
        if units is None or p["IREAD"] not in units:
            raise DeckTextError("card 4 (options record)", 0, 0,
                                "the rest of the deck is on unit %d, not given" % p["IREAD"])
        lines = split_records(units[p["IREAD"]])
        offset = 0
    loc = Located({}, lines, head)

    def ln(i):  # a line number as the user sees it in the file
        return i + 1 + offset

    free = _Free(lines, 0, "record 4 (options)")
    v = free.read([R.INT] * 5 + [R.REAL] * 2 + [R.INT] * 2, [0] * 5 + [0.0] * 2 + [0] * 2)
    for k, x in zip(["N1636", "NP50", "NPDH", "NSTDW", "NGRAD", "FAC", "RCEPTZ", "NTEMP",
                     "NDEF"], v):
        p[k] = x
    free.card = "record 5 (area schemes)"
    v = free.read([R.INT] * 7, [0] * 7)
    p["KLOW"], p["ICA"] = v[0], v[1:]
    free.card = "record 6 (point schemes)"
    v = free.read([R.INT] * 7, [0] * 7)
    p["KHIGH"], p["ICP"] = v[0], v[1:]
    at = free.at
    grid = R.parse_template(deckdoc.GRID_CARD)

    def fixed(t, kinds, what):
        nonlocal at
        try:
            vals, n = R.read_statement(t, kinds, lines, at)
        except EOFError:
            raise DeckTextError(what, ln(at), 0, "the deck ends here") from None
        except R.FieldError as e:
            raise DeckTextError(what, ln(at), 0, str(e)) from None
        at += n
        return vals

    v = fixed(grid, [R.REAL] * 7, "card 7 (first grid card)")
    for k, x in zip(["DELR", "RAT", "CV", "XG", "YG", "TOA", "TXX"], v):
        p[k] = x
    v = fixed(grid, [R.REAL] * 11, "card 8 (second grid card)")
    p["DINT"], p["YD"], p["YN"], p["SZA"], p["GB"] = v[0], v[1], v[2], v[3:9], v[9:11]
    free.at = at
    for k, n in (("UE", 9), ("U", 10), ("HL", 11)):
        free.card = "record %d (%s)" % (n, k)
        p[k] = free.read([R.REAL] * 6, [0.0] * 6)
    at = free.at

    def template(what):
        nonlocal at
        if at >= len(lines):
            raise DeckTextError(what, ln(at), 0, "the deck ends here")
        text = lines[at][:64]
        at += 1
        try:
            return text, R.parse_template(text)
        except R.TemplateError as e:
            raise DeckTextError(what, ln(at - 1), 0, str(e)) from None

    templates = {}
    templates["frequency"], ft = template("the frequency format card")
    freqs = {}
    n1636 = p["N1636"]
    if n1636 not in (16, 36):
        raise DeckTextError("record 4 (options)", 1 + offset, 0,
                            "N1636 is %d, not 16 or 36" % n1636)
    for s in range(1, 7):
        for k in range(1, n1636 + 1):
            freqs[(s, k)] = fixed(ft, [R.REAL] * 6,
                                  "frequency record of class %d, sector %d" % (s, k))
    templates["source"], st = template("the source format card")
    sources = []
    while True:
        first = at
        v = fixed(st, [R.REAL] * 10, "source record %d" % (len(sources) + 1))
        if p["NDEF"] > 0:
            pass  # the coefficient is set to 0 by the deck reader, not in the deck
        if v[3] + v[4] <= 0:
            loc.end_line = ln(first)
            loc.end_records = at - first
            end = v
            break
        loc.source_lines.append(ln(first))
        sources.append(v)
    loc.receptor_format_line = ln(at)
    templates["receptor"], rt = template("the receptor format card")
    receptors = []
    while at < len(lines):
        first = at
        try:
            vals, n = R.read_statement(rt, deckdoc.RECEPTOR_KINDS, lines, at)
        except EOFError:
            break
        except R.FieldError as e:
            raise DeckTextError("receptor record %d" % (len(receptors) + 1), ln(at), 0,
                                str(e)) from None
        at += n
        loc.receptor_lines.append(ln(first))
        receptors.append(vals)
    rest = "FORT%d" % p["IREAD"] if p["IREAD"] != 5 else None
    loc.doc = deckdoc.document(p, templates, freqs, sources, end, receptors, rest)
    return loc
