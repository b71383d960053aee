"""The traps of a deck: values the program takes without a word that are
most likely mistakes.  Each check is a function over a checked document
(deckdoc.Checked) or, where it needs the cards themselves, over the deck's
records; each returns a list of warnings (texts), empty when all is well.

Whether an area source lies on the grid, whether a stack lies within it and
how many arcs a receptor needs are worked out by the compiled core on the
deck as the program reads it (zeb._core.deck_geometry): the program's own
arithmetic, not a copy of it.
"""

from __future__ import annotations

from dataclasses import dataclass, field
from fractions import Fraction

from . import deckdoc
from . import notation
from ._core_api import deck_geometry

LASTARC = 99  # arcs the area model builds at most


def _txt(x) -> str:
    return deckdoc.free_real_text(x)


def file_records(data: bytes) -> list:
    """The records of a deck's file as the deck reader takes them: ended by
    CR LF or a lone LF; a record that begins with control-Z ends the
    input."""
    recs = data.decode("latin-1").split("\n")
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


def _geometry(c):
    """The core's geometry of the deck the document writes, or None when
    the deck cannot be read to its receptors."""
    try:
        written = deckdoc.write(c, widen=True)
    except deckdoc.DocumentError:
        return None
    units = {} if written.rest is None else {written.unit: written.rest}
    return deck_geometry(written.deck, units)


# ---------------------------------------------------------------------------
# The emission grid.


def area_sources_off_grid(c, geometry=None) -> list:
    g = geometry or _geometry(c)
    if g is None:
        return []
    p = c.params
    ext = _txt(deckdoc.single(50 * Fraction(p["TXX"])))
    out = []
    for i, (s, on) in enumerate(zip(c.sources, g["on_grid"])):
        if s[2] > 0 and not on:
            out.append("sources[%d]: the area source at x %s, y %s (width %s m) does not lie "
                       "within the %s m square grid from (XG, YG) = (%s, %s); the program "
                       "leaves it out with a NOTE" % (i, _txt(s[0]), _txt(s[1]), _txt(s[2]),
                                                     ext, _txt(p["XG"]), _txt(p["YG"])))
    return out


def stacks_outside_grid(c, geometry=None) -> list:
    g = geometry or _geometry(c)
    if g is None:
        return []
    x0, x1, y0, y1 = g["extent"]
    out = []
    for i, (s, on) in enumerate(zip(c.sources, g["on_grid"])):
        if s[2] <= 0 and not on:
            out.append("sources[%d]: the stack at x %s, y %s lies outside the emission grid "
                       "(%s to %s, %s to %s)" % (i, _txt(s[0]), _txt(s[1]), _txt(x0), _txt(x1),
                                                 _txt(y0), _txt(y1)))
    return out


# ---------------------------------------------------------------------------
# The meteorology.


def frequency_sum(c) -> list:
    total = 0.0
    for v in c.frequencies.values():
        total += sum(v)
    if abs(total - 1.0) > 0.01:
        return ["frequencies: they add up to %s, not 1 within 1 per cent; the program uses "
                "them as they are" % _txt(deckdoc.single(total))]
    return []


# ---------------------------------------------------------------------------
# Receptors.


def arc_limit_receptors(c, geometry=None) -> list:
    """Receptors for which the area model runs out of arcs: the area
    sources beyond the radius named are left out of their sum."""
    if not c.receptors:
        return []
    g = geometry or _geometry(c)
    if g is None or g["area_sources"] == 0:
        return []
    out = []
    for i, km in enumerate(g["arc_limit_km"]):
        if km is not None:
            out.append("receptors[%d]: at x %s, y %s the area sources need more than %d arcs; "
                       "those beyond %.1f km are left out" % (
                           i, _txt(c.receptors[i][0]), _txt(c.receptors[i][1]), LASTARC, km))
    return out


def receptors_on_stacks(c) -> list:
    """Receptors at the foot of a stack (closer than its diameter, or 1 m):
    the plume model counts only stacks upwind of a receptor, so a stack adds
    nothing at its own foot."""
    p = c.params
    metres = float(p["RAT"]) * float(p["CV"])
    out = []
    for i, r in enumerate(c.receptors):
        for j, s in enumerate(c.sources):
            if s[2] > 0:
                continue
            dist = ((r[0] - s[0]) ** 2 + (r[1] - s[1]) ** 2) ** 0.5 * metres / float(p["RAT"])
            if dist < max(1.0, s[6]):
                out.append("receptors[%d]: at x %s, y %s it stands on the stack sources[%d] "
                           "(%s m away), which adds nothing to it" % (
                               i, _txt(r[0]), _txt(r[1]), j, _txt(deckdoc.single(dist))))
    return out


def receptor_format_holds(c) -> list:
    """Receptors whose values the receptor format cannot hold."""
    text, parsed = c.templates["receptor"]
    out = []
    names = ["x", "y", "observed1", "observed2", "detail"]
    for i, r in enumerate(c.receptors):
        try:
            deckdoc.write_card(parsed, deckdoc.RECEPTOR_KINDS, r,
                               ["receptors[%d].%s" % (i, n) for n in names])
        except ValueError as e:
            out.append("%s; the receptor format %s cannot hold it" % (e, text))
    return out


# ---------------------------------------------------------------------------
# Checks on the cards themselves.


def inventory_ends_early(lines: list, end: int, source_template: str) -> list:
    """The inventory ended at the record at lines[end] (a source with
    Q1 + Q2 of 0 or less), but the cards after it read as sources with
    emissions: most likely a source switched off by zero emissions, after
    which the next card is misread as the receptor format."""
    kinds = [deckdoc.REAL] * 10
    try:
        n = notation.records(source_template, kinds)
    except notation.NotationError:
        return []
    at = end + n
    count = 0
    while at < len(lines):
        card = lines[at].lstrip()
        if card.startswith("(") or at + n > len(lines):
            break
        try:
            v = notation.read(source_template, "\n".join(lines[at:at + n]), kinds)
        except notation.NotationError:
            break
        if not v[3] + v[4] > 0:
            break
        count += 1
        at += n
    if count == 0:
        return []
    return ["line %d: the inventory ends at this record (Q1 + Q2 is 0 or less), but the %s "
            "after it read%s as source records with emissions; the first of them is read as "
            "the receptor format" % (end + 1, "card" if count == 1 else "%d cards" % count,
                                     "s" if count == 1 else "")]


def receptor_cards_cut(lines: list, receptor_lines: list, template: str) -> list:
    """Receptor cards whose digits the receptor format does not take whole:
    characters beyond the columns it reads, or a number cut by the edge of a
    field.  `receptor_lines` are the indexes in `lines` of each receptor
    statement's first record."""
    owners = {}  # record of the statement (from 0) -> {column (from 0): field}
    for n, pl in enumerate(notation.layout(template, deckdoc.RECEPTOR_KINDS)):
        cols = owners.setdefault(pl["record"] - 1, {})
        for col in range(pl["first"] - 1, pl["last"]):
            cols[col] = n
    out = []
    for i, first in enumerate(receptor_lines):
        why = None
        for rec, cols in sorted(owners.items()):
            if first + rec >= len(lines):
                continue
            card = lines[first + rec]
            for k, ch in enumerate(card):
                if ch in " ,":
                    continue
                if k not in cols:
                    why = "column %d is not read" % (k + 1)
                    break
                if k > 0 and card[k - 1] not in " ," and cols.get(k - 1) != cols[k]:
                    why = "a number runs over the edge of a field at column %d" % k
                    break
            if why:
                out.append("line %d: receptor record %d does not fit the receptor format %s: "
                           "%s" % (first + rec + 1, i + 1, template.strip(), why))
                break
    return out


def document_warnings(c) -> list:
    """Every warning that the document alone shows."""
    g = _geometry(c)
    return (frequency_sum(c) + area_sources_off_grid(c, g) + stacks_outside_grid(c, g)
            + arc_limit_receptors(c, g) + receptors_on_stacks(c) + receptor_format_holds(c))


@dataclass
class Cards:
    """A deck as its cards lie in its files: its document, the records of
    the file that holds the cards from card 4 on, and where the end record
    and each receptor record begin (line numbers in that file, from 1)."""

    doc: dict
    lines: list
    end_line: int = 0
    receptor_lines: list = field(default_factory=list)


def deck_warnings(cards: Cards) -> list:
    """Every warning of a deck: those of its document and those of its
    cards."""
    c = deckdoc.check(cards.doc)
    out = inventory_ends_early(cards.lines, cards.end_line - 1, c.templates["source"][0])
    out += receptor_cards_cut(cards.lines, [n - 1 for n in cards.receptor_lines],
                              c.templates["receptor"][0])
    return out + document_warnings(c)
