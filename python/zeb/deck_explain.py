"""zeb2-deck explain: a deck card by card as the engine's deck reader reads
it, the checks the program makes, and the warnings of the traps.

The listing comes from the read trace (zeb._core.trace_deck): every card
the deck reader read, by what it is, with the records it read and each item
stored, with its name, column, width and value.  Each card is named by its
place in the deck (title, options, record 4, frequency record of class s
and sector k, source record n, the end record, receptor record n, the
format cards), each field by its name in docs/deck.md, with the unit of
deckdoc.UNITS.
"""

from __future__ import annotations

import re

import numpy as np

from . import deck_traps, deckdoc

# Exit statuses.
CLEAN, WARNINGS, UNREADABLE = 0, 1, 2

SPEEDS = ["speed class %d" % j for j in range(1, 7)]


def _indexed(name, n):
    return ["%s(%d)" % (name, i) for i in range(1, n + 1)]


# What each card of the deck reader is called in the listing.
TITLES = {
    "title": "title (card 1)",
    "pollutants": "pollutants (card 2)",
    "options": "options (card 3)",
    "technical options": "record 4 (technical options)",
    "area schemes": "record 5 (area schemes)",
    "point schemes": "record 6 (point schemes)",
    "first grid card": "card 7 (first grid card)",
    "second grid card": "card 8 (second grid card)",
    "profile exponents": "record 9 (profile exponents)",
    "wind speeds": "record 10 (wind speeds)",
    "mixing heights": "record 11 (mixing heights)",
    "frequency format": "the frequency format card",
    "source format": "the source format card",
    "receptor format": "the receptor format card",
    "end record": "the end record (Q1 + Q2 is 0 or less: the inventory ends here)",
}
# Cards whose text items are one field.
MERGED = {"title", "frequency format", "source format", "receptor format"}


# The checks the program makes on the cards, in the order it makes them:
# the card they are made on, the start of the message it prints when the
# check fails, and what it asks for.
CHECKS = [
    ("pollutants", "*** VALID VALUES FOR NSO2 ARE 0, 1, OR 2.", "NSO2 is 0, 1 or 2"),
    ("technical options", "*** VALID VALUES FOR N1636 ARE 16 OR 36.", "N1636 is 16 or 36"),
    ("technical options", "*** VALID VALUES FOR FAC RANGE FROM 0 TO 1.", "FAC is from 0 to 1"),
    ("area schemes", "*** VALID VALUES FOR KLOW RANGE FROM 1 TO 7.", "KLOW is from 1 to 7 (NDEF 0 or less)"),
    ("area schemes", "*** VALID VALUES FOR ICA RANGE FROM 1 TO 7.", "ICA(1) to ICA(6) are from 1 to 7 "
     "(NDEF 0 or less)"),
    ("point schemes", "*** VALID VALUES FOR KHIGH RANGE FROM 1 TO 7.", "KHIGH is from 1 to 7 (NDEF 0 or "
     "less)"),
    ("point schemes", "*** VALID VALUES FOR ICP RANGE FROM 1 TO 7.", "ICP(1) to ICP(6) are from 1 to 7 "
     "(NDEF 0 or less)"),
    ("first grid card", "*** THE PRODUCT OF RAT AND CV MUST EQUAL TXX.", "RAT times CV is TXX within 1 per "
     "cent"),
    ("second grid card", "*** VALID VALUES FOR DINT RANGE FROM 2 TO 20.", "DINT is from 2 to 20"),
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


def _title(card) -> str:
    kind = card["card"]
    if kind in TITLES:
        return TITLES[kind]
    if kind == "frequency record":
        return "frequency record of class %d and sector %d" % (card["class"], card["sector"])
    if kind in ("source record", "receptor record"):
        return "%s %d" % (kind, card["number"])
    return card["doing"]


def _field_name(card, f) -> str:
    if f["name"] is None:
        return "item %d" % f["item"]
    if card["card"] == "frequency record":
        return "speed class %d" % f["index"]
    return f["name"] + ("(%d)" % f["index"] if f["index"] else "")


def _field_unit(card, f) -> str:
    if f["name"] is None:
        return ""
    if card["card"] in ("source record", "end record"):
        return deckdoc.UNITS.get("sources." + f["name"], "")
    if card["card"] == "receptor record":
        return deckdoc.UNITS.get("receptors." + f["name"], "")
    return _unit_of(f["name"])


def listing(trace) -> list:
    """The lines of the card-by-card listing."""
    out = []
    for card in trace["cards"]:
        records = card["records"]
        head = _where(card["unit"], records[0]) if records else "unit %d" % card["unit"]
        if len(records) > 1:
            head += " to %d" % records[-1]
        form = card["template"].rstrip() if card["template"] is not None else "free format"
        out.append("%s: %s, %s" % (head, _title(card), form))
        fields = card["fields"]
        if card["card"] in MERGED and fields:
            text = "".join(_str(f["value"]) for f in fields)
            first = fields[0]["column"]
            last = fields[-1]["column"] + fields[-1]["width"] - 1
            name = "TITLE" if card["card"] == "title" else "template"
            out.append("    %-14s %-16s \"%s\"" % (name, _columns(first, last - first + 1),
                                                 text.rstrip()))
            continue
        multi = len(records) > 1
        for f in fields:
            unit = _field_unit(card, f)
            cols = _columns(f["column"], f["width"])
            if multi:
                cols = "%s %s" % (_where(card["unit"], f["record"]), cols)
            out.append("    %-14s %-16s %s%s" % (_field_name(card, f), cols, _shown(f),
                                                 " " + unit if unit else ""))
    return out


def _str(v) -> str:
    return v.decode("latin-1") if isinstance(v, (bytes, bytearray)) else str(v)


def _card(trace, kind):
    return next((c for c in trace["cards"] if c["card"] == kind), None)


def checks(trace) -> list:
    """The checks the program makes, each passed, failed (with its message)
    or not made (the deck ended before its card)."""
    messages = trace.get("messages") or []
    options = _card(trace, "technical options")
    ndef = deckdoc.card_values(options)["NDEF"] if options is not None else None
    out = []
    for card, message, what in CHECKS:
        failed = [m for m in messages if m.startswith(message)]
        if failed:
            out.append("  failed: %s" % what)
            for m in failed:
                out.extend("      " + line for line in m.split("\n"))
        elif _card(trace, card) is None or (card in ("area schemes", "point schemes")
                                             and ndef is not None and ndef > 0):
            out.append("  not made: %s" % what)
        else:
            out.append("  passed: %s" % what)
    return out


def located(trace, deck: bytes, units: dict) -> deck_traps.Cards:
    """The deck as the traps read it, from the trace: its document and the
    line of each card in the file that holds the cards from card 4 on."""
    doc = deckdoc.document_of_cards(trace)
    iread = doc["IREAD"]
    lines = deck_traps.file_records(deck if iread == 5 else units.get(iread, b""))
    cards = deck_traps.Cards(doc, lines)
    for card in trace["cards"]:
        if card["card"] == "receptor record":
            cards.receptor_lines.append(card["records"][0])
        elif card["card"] == "end record":
            cards.end_line = card["records"][0]
    return cards


def _early_end(trace, deck: bytes, units: dict) -> list:
    """The warning of an inventory that ends early, where the trace reached
    the end record and the source format card was read."""
    end = _card(trace, "end record")
    fmt = _card(trace, "source format")
    if end is None or fmt is None:
        return []
    unit = end["unit"]
    lines = deck_traps.file_records(deck if unit == 5 else units.get(unit, b""))
    template = "".join(deckdoc.card_values(fmt)["template"])
    return deck_traps.inventory_ends_early(lines, end["records"][0] - 1, template)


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
