"""zeb2-deck explain: a deck card by card as the engine's deck reader reads
it, the checks the program makes, and the warnings of the traps.

The listing comes from the read trace (zeb._core.trace_deck): every input
statement with the records it read and each item stored, with its column,
width and value.  Each card is named by its place in the deck (title,
options, record 4, frequency record of class s and sector k, source record
n, the end record, receptor record n, the format cards), each field by its
name in docs/deck.md, with the unit of deckdoc.UNITS.
"""

from __future__ import annotations

import re

import numpy as np

from . import deck_text, deck_trace, deck_traps, deckdoc

# Exit statuses.
CLEAN, WARNINGS, UNREADABLE = 0, 1, 2

SPEEDS = ["speed class %d" % j for j in range(1, 7)]


def _indexed(name, n):
    return ["%s(%d)" % (name, i) for i in range(1, n + 1)]


# The cards before the frequency format card: what each is and its items.
HEAD = [
    ("title (card 1)", ["TITLE"]),
    ("pollutants (card 2)", ["NSO2", "POLNAM(1)", "POLNAM(2)"]),
    ("options (card 3)", ["LBL1(1)", "LBL1(2)", "LBL2(1)", "LBL2(2)", "NRUN", "NPRINT",
                          "IREAD", "IPRNT", "IPNCH", "CALA(1)", "CALA(2)", "CALB(1)",
                          "CALB(2)"]),
    ("record 4 (technical options)", ["N1636", "NP50", "NPDH", "NSTDW", "NGRAD", "FAC",
                                      "RCEPTZ", "NTEMP", "NDEF"]),
    ("record 5 (area schemes)", ["KLOW"] + _indexed("ICA", 6)),
    ("record 6 (point schemes)", ["KHIGH"] + _indexed("ICP", 6)),
    ("card 7 (first grid card)", ["DELR", "RAT", "CV", "XG", "YG", "TOA", "TXX"]),
    ("card 8 (second grid card)", ["DINT", "YD", "YN"] + _indexed("SZA", 6) +
     _indexed("GB", 2)),
    ("record 9 (profile exponents)", _indexed("UE", 6)),
    ("record 10 (wind speeds)", _indexed("U", 6)),
    ("record 11 (mixing heights)", _indexed("HL", 6)),
]

# The checks the program makes on the cards, in the order it makes them:
# the card they are made on (index of its statement), the start of the
# message it prints when the check fails, and what it asks for.
CHECKS = [
    (1, "*** VALID VALUES FOR NSO2 ARE 0, 1, OR 2.", "NSO2 is 0, 1 or 2"),
    (3, "*** VALID VALUES FOR N1636 ARE 16 OR 36.", "N1636 is 16 or 36"),
    (3, "*** VALID VALUES FOR FAC RANGE FROM 0 TO 1.", "FAC is from 0 to 1"),
    (4, "*** VALID VALUES FOR KLOW RANGE FROM 1 TO 7.", "KLOW is from 1 to 7 (NDEF 0 or less)"),
    (4, "*** VALID VALUES FOR ICA RANGE FROM 1 TO 7.", "ICA(1) to ICA(6) are from 1 to 7 "
     "(NDEF 0 or less)"),
    (5, "*** VALID VALUES FOR KHIGH RANGE FROM 1 TO 7.", "KHIGH is from 1 to 7 (NDEF 0 or "
     "less)"),
    (5, "*** VALID VALUES FOR ICP RANGE FROM 1 TO 7.", "ICP(1) to ICP(6) are from 1 to 7 "
     "(NDEF 0 or less)"),
    (6, "*** THE PRODUCT OF RAT AND CV MUST EQUAL TXX.", "RAT times CV is TXX within 1 per "
     "cent"),
    (7, "*** VALID VALUES FOR DINT RANGE FROM 2 TO 20.", "DINT is from 2 to 20"),
]


def _unit_of(name: str) -> str:
    base = re.sub(r"\(\d+\)$", "", name)
    return deckdoc.UNITS.get(base, "")


def _shown(f) -> str:
    v = f["value"]
    if f["kind"] == "real":
        return str(np.float32(v))
    if f["kind"] == "text":
        return '"%s"' % (v.decode("latin-1") if isinstance(v, (bytes, bytearray)) else v)
    return str(v)


def _where(unit: int, record: int) -> str:
    return "line %d" % record if unit == 5 else "unit %d line %d" % (unit, record)


def _columns(first: int, width: int) -> str:
    if width <= 1:
        return "column %d" % first
    return "columns %d-%d" % (first, first + width - 1)


class _Card:
    """One statement of the trace as a card of the listing."""

    def __init__(self, what, names, units=None, merge=False):
        self.what, self.names, self.units, self.merge = what, names, units, merge


def _cards(sts):
    """What each statement of the trace is: its name, its fields' names and
    units (by item), and whether its text fields are one field."""
    out = []
    for i, st in enumerate(sts):
        doing = st["doing"]
        if i < len(HEAD):
            what, names = HEAD[i]
            out.append(_Card(what, names, merge=i == 0))
            continue
        # A record read with a format card names that card too: records first.
        if doing.startswith("reading frequency record"):
            m = re.search(r"stability class (\d+), sector (\d+)", doing)
            out.append(_Card("frequency record of class %s and sector %s" % m.groups(), SPEEDS))
        elif doing.startswith("reading source record"):
            n = int(re.search(r"source record (\d+)", doing).group(1))
            out.append(_Card("source record %d" % n, list(deckdoc.SOURCE_FIELDS),
                             ["sources." + k for k in deckdoc.SOURCE_FIELDS]))
        elif "frequency format card" in doing:
            out.append(_Card("the frequency format card", ["template"], merge=True))
        elif "source format card" in doing:
            out.append(_Card("the source format card", ["template"], merge=True))
        elif "receptor format card" in doing:
            out.append(_Card("the receptor format card", ["template"], merge=True))
        elif doing.startswith("reading a receptor record"):
            out.append(_Card("receptor record", list(deckdoc.RECEPTOR_FIELDS),
                             ["receptors." + k for k in deckdoc.RECEPTOR_FIELDS]))
        else:
            out.append(_Card(doing, []))
    # The last source record read is the end record; receptors are numbered.
    sources = [c for c in out if c.what.startswith("source record")]
    n = 0
    for c, st in zip(out, sts):
        if c.what == "receptor record":
            n += 1
            c.what = "receptor record %d" % n
    return out, sources


def _end_record(sts, cards):
    """The index of the end record's statement, or None."""
    idx = [i for i, c in enumerate(cards) if c.what.startswith("source record")]
    if not idx:
        return None
    last = idx[-1]
    v = deck_trace._values(sts[last], 10)
    return last if v[3] + v[4] <= 0 else None


def listing(trace) -> list:
    """The lines of the card-by-card listing."""
    sts = trace["statements"]
    cards, _ = _cards(sts)
    end = _end_record(sts, cards)
    if end is not None:
        cards[end].what = "the end record (Q1 + Q2 is 0 or less: the inventory ends here)"
    out = []
    for st, card in zip(sts, cards):
        records = st["records"]
        head = _where(st["unit"], records[0]) if records else "unit %d" % st["unit"]
        if len(records) > 1:
            head += " to %d" % records[-1]
        form = st["template"].rstrip() if st["template"] is not None else "free format"
        out.append("%s: %s, %s" % (head, card.what, form))
        fields = st["fields"]
        if card.merge and fields:
            text = "".join(deck_trace._str(f["value"]) for f in fields)
            first = fields[0]["column"]
            last = fields[-1]["column"] + fields[-1]["width"] - 1
            out.append("    %-14s %-16s \"%s\"" % (card.names[0], _columns(first, last - first + 1),
                                                 text.rstrip()))
            continue
        multi = len(records) > 1
        for f in fields:
            k = int(f.get("item", 0)) - 1
            name = card.names[k] if 0 <= k < len(card.names) else "item %d" % (k + 1)
            unit = deckdoc.UNITS.get(card.units[k], "") if card.units and 0 <= k < len(card.units) \
                else _unit_of(name)
            cols = _columns(f["column"], f["width"])
            if multi:
                cols = "%s %s" % (_where(st["unit"], f["record"]), cols)
            out.append("    %-14s %-16s %s%s" % (name, cols, _shown(f),
                                                 " " + unit if unit else ""))
    return out


def checks(trace) -> list:
    """The checks the program makes, each passed, failed (with its message)
    or not made (the deck ended before its card)."""
    sts = trace["statements"]
    messages = trace.get("messages") or []
    ndef = None
    if len(sts) > 3:
        ndef = deck_trace._values(sts[3], 9)[8]
    out = []
    for at, message, what in CHECKS:
        failed = [m for m in messages if m.startswith(message)]
        if failed:
            out.append("  failed: %s" % what)
            for m in failed:
                out.extend("      " + line for line in m.split("\n"))
        elif len(sts) <= at or (at in (4, 5) and ndef is not None and ndef > 0):
            out.append("  not made: %s" % what)
        else:
            out.append("  passed: %s" % what)
    return out


def located(trace, deck: bytes, units: dict) -> deck_text.Located:
    """The deck as deck_traps reads it, from the trace: its document and the
    line of each card."""
    doc = deck_trace.document_from_trace(trace)
    head = deck_text.split_records(deck)
    iread = doc["IREAD"]
    lines = head[3:] if iread == 5 else deck_text.split_records(units.get(iread, b""))
    loc = deck_text.Located(doc, lines, head)
    sts = trace["statements"]
    cards, _ = _cards(sts)
    end = _end_record(sts, cards)
    for st, card in zip(sts, cards):
        if card.what.startswith("source record") and st is not sts[end]:
            loc.source_lines.append(st["records"][0])
        elif card.what.startswith("receptor record"):
            loc.receptor_lines.append(st["records"][0])
        elif card.what == "the receptor format card":
            loc.receptor_format_line = st["records"][0]
    loc.end_line = sts[end]["records"][0]
    loc.end_records = len(sts[end]["records"])
    return loc


def _early_end(trace, deck: bytes, units: dict) -> list:
    """The warning of an inventory that ends early, where the trace reached
    the end record and the source format card was read."""
    sts = trace["statements"]
    cards, _ = _cards(sts)
    end = _end_record(sts, cards)
    fmt = next((st for st, c in zip(sts, cards) if c.what == "the source format card"), None)
    if end is None or fmt is None:
        return []
    unit = sts[end]["unit"]
    lines = deck_text.split_records(deck if unit == 5 else units.get(unit, b""))
    template = deck_trace._text(fmt)
    return deck_traps.inventory_ends_early(lines, sts[end]["records"][0] - 1, template)


def lid_lines(deck: bytes, units: dict, sources) -> list:
    """Each stack's share of its frequency whose plume ends above the
    mixing lid: the point model's own rise and lid test (zeb._core), so
    that a taller stack whose concentrations rise far away is explained.
    `sources` are the deck's source records in order."""
    from . import _core_api
    stacks = [s for s in sources if not s["width"] > 0]
    if not stacks or not _core_api.HAS_CORE:
        return []
    shares = _core_api.above_lid_shares(deck, units)
    if shares is None:
        return []
    out = ["Plumes above the mixing lid: the share of each stack's joint frequency",
           "(stability, speed and sector) whose plume ends above the lid of a neutral or",
           "unstable class and adds nothing.  A lower stack can lose more of its plume",
           "there than a taller one, so that raising a stack can raise its concentrations",
           "far away:"]
    for n, (s, share) in enumerate(zip(stacks, shares), 1):
        out.append("  stack %d at (%s, %s), %s m high: %.2f %%" % (
            n, np.float32(s["x"]), np.float32(s["y"]), np.float32(s["height"]),
            100.0 * share))
    return out


def explain(trace, deck: bytes, units: dict, write) -> int:
    """Writes the explanation with `write` (one line a call); returns the
    exit status."""
    for line in listing(trace):
        write(line)
    write("")
    write("The checks the program makes:")
    for line in checks(trace):
        write(line)
    outcome = trace["outcome"]
    if outcome == "error":
        # An inventory that ends early makes the next card the receptor
        # format: the deck is then most often unreadable there.
        warnings = _early_end(trace, deck, units)
        if warnings:
            write("")
            write("Warnings:")
            for w in warnings:
                write("WARNING: %s" % w)
        write("")
        write("The deck cannot be read: %s" % trace["diagnostic"].rstrip())
        return UNREADABLE
    if outcome == "check":
        write("")
        write("The program stops after its checks: the deck is not run.")
        return WARNINGS
    loc = located(trace, deck, units)
    lid = lid_lines(deck, units, loc.doc["sources"])
    if lid:
        write("")
        for line in lid:
            write(line)
    warnings = deck_traps.deck_warnings(loc)
    write("")
    if not warnings:
        write("No warnings.")
        return CLEAN
    write("Warnings:")
    for w in warnings:
        write("WARNING: %s" % w)
    return WARNINGS
