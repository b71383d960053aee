"""Scenarios of a sweep: read from their file, checked, and made into decks.

A scenario is a list of changes to the base deck.  The file is a CSV with
the header ``scenario,action,target,value`` (one change a row, the rows of a
scenario are those that carry its name), or a TOML file of ``[[change]]``
tables with the same four keys (and, optionally, a ``[groups]`` table of
stack numbers by group name).  The actions:

``scale``  target ``all``, ``area``, ``stack:N``, ``area:N`` or ``group:NAME``, each
           optionally followed by ``:1`` or ``:2`` for one pollutant; value
           the factor (0 or more).  The emission rates Q1 and/or Q2 become
           the exact product rounded once to single precision.  A source
           whose Q1 + Q2 comes to 0 or less is left out of the deck, as a
           dropped one (such a record would end the inventory).
``set``    target ``stack:N.FIELD`` (``height``, ``diameter``,
           ``velocity``, ``temperature``, ``coefficient``) or ``run.NAME``
           (``DELR``, ``FAC``, ``RCEPTZ``, ``KLOW``, ``KHIGH``, ``ICA(s)``,
           ``ICP(s)``, ``UE(s)``, ``U(m)``, ``HL(s)``, ``GB(p)``,
           ``CALA(p)``, ``CALB(p)``); value the new value.
``met``    value another deck (relative to the scenario file's folder),
           whose joint frequency function (its sector count, frequency
           template and records) replaces the base deck's.
``drop``   target ``stack:N`` or ``area:N``: that source's card is left out.
``add``    value a source record's values, comma-separated (six to ten:
           x, y, width, Q1, Q2, height, then diameter, velocity,
           temperature, coefficient, 0 when left out); the source is added
           at the end of the inventory.  Target empty, or ``stack`` or
           ``area`` (checked against the width).

``stack:N`` is the N-th stack of the base deck in deck order, ``area:N`` its
N-th area source; numbers always refer to the base deck, whatever earlier
rows drop or add.  ``all`` and ``area`` take in the sources added by earlier
rows of the scenario.  Changes are made in the order of their rows.

Every row is checked before anything runs: a fault is reported with the
file, its line and the reason (ScenarioError holds them all).
"""

from __future__ import annotations

import csv
import functools
import io
import math
import os
import re
from dataclasses import dataclass, field
from fractions import Fraction

from . import _numbers
from . import deckdoc
from ._core_api import core_function, trace_deck

BASE = "base"
ACTIONS = ("scale", "set", "met", "drop", "add")
HEADER = ["scenario", "action", "target", "value"]
# Names a scenario may not take: the base deck's and the sweep's own files.
RESERVED = {BASE, "manifest.json", "summary.csv", "sweep.nc"}
NAME = re.compile(r"[A-Za-z0-9][A-Za-z0-9._-]{0,99}")
STACK_FIELDS = ("height", "diameter", "velocity", "temperature", "coefficient")
# run.NAME: the document's parameter, its kind and how many values it has.
RUN_FIELDS = {
    "DELR": (deckdoc.REAL, 1), "FAC": (deckdoc.REAL, 1), "RCEPTZ": (deckdoc.REAL, 1),
    "KLOW": (deckdoc.INT, 1), "KHIGH": (deckdoc.INT, 1),
    "ICA": (deckdoc.INT, 6), "ICP": (deckdoc.INT, 6),
    "UE": (deckdoc.REAL, 6), "U": (deckdoc.REAL, 6), "HL": (deckdoc.REAL, 6),
    "GB": (deckdoc.REAL, 2), "CALA": (deckdoc.REAL, 2), "CALB": (deckdoc.REAL, 2),
}
# What the default options replace when NDEF is positive: setting them has
# no effect on such a deck.
DEFAULTED = {"KLOW", "ICA", "KHIGH", "ICP", "UE", "GB", "CALA", "CALB"}


class ScenarioError(ValueError):
    """Rows that cannot be made into decks: `problems`, one text each
    ("FILE, line N: reason")."""

    def __init__(self, problems):
        self.problems = list(problems)
        super().__init__("\n".join(self.problems))


# ---------------------------------------------------------------------------
# The base deck.


class DeckError(ValueError):
    """A deck the deck reader stops on; str() is what the program says."""


def deck_document(deck: bytes, units: dict | None = None) -> dict:
    """The document of a deck's bytes (deckdoc's form).  The one place where a
    deck becomes a document for the sweep: the engine's own reader (the
    cards of the compiled core's read trace).  DeckError with the program's
    messages for a deck it stops on."""
    trace = trace_deck(deck, dict(units or {}), fields=False)
    try:
        return deckdoc.document_of_cards(trace)
    except deckdoc.TraceError as e:
        said = trace.get("messages") or [trace.get("diagnostic") or str(e)]
        raise DeckError("; ".join(" ".join(str(m).split()) for m in said)) from None


def deck_units(deck_path: str, deck: bytes) -> dict:
    """The input units a deck needs besides standard input: with IREAD not 5,
    the file of that unit, named by the FORTn variable (any letter case) or
    else FORTn beside the deck."""
    iread = deckdoc.iread_of(deck)
    if iread is None or iread == 5:
        return {}
    path = None
    for k, v in os.environ.items():
        if k.upper() == "FORT%d" % iread:
            path = v
    if path is None:
        path = os.path.join(os.path.dirname(os.path.abspath(deck_path)), "FORT%d" % iread)
    if not os.path.isfile(path):
        return {}  # the deck reader names the missing unit
    with open(path, "rb") as f:
        return {iread: f.read()}


# ---------------------------------------------------------------------------
# The scenario file.


@dataclass
class Row:
    """One change: where it is written and its four fields."""

    line: int  # line of the scenario file where the row begins
    scenario: str
    action: str
    target: str
    value: object  # text from a CSV; text, number or list from TOML


@dataclass
class Scenarios:
    """A scenario file read: the scenarios' rows in file order, by name in
    order of first appearance, and the groups of stacks."""

    path: str
    rows: dict = field(default_factory=dict)  # name -> [Row]
    groups: dict = field(default_factory=dict)  # group name -> [stack numbers]


def _one_line(text: str) -> str:
    """Text of the file as a message quotes it: its line ends shown as \\r
    and \\n, so that the message stays one line."""
    return text.replace("\r", "\\r").replace("\n", "\\n")


def _where(path, line):
    return "%s, line %d" % (os.path.basename(path), line)


def read_scenarios(path: str, groups_path: str | None = None) -> Scenarios:
    """Reads a scenario file (CSV, or TOML when its name ends in .toml),
    and the groups of a --groups CSV (header ``stack,group``).  Checks the
    form of every row; ScenarioError with every fault."""
    with open(path, "rb") as f:
        data = f.read()
    problems: list[str] = []
    out = Scenarios(path)
    if path.lower().endswith(".toml"):
        rows = _toml_rows(path, data, out, problems)
    else:
        rows = _csv_rows(path, data, problems)
    if groups_path is not None:
        _groups_csv(groups_path, out, problems)
    for r in rows:
        where = _where(path, r.line)
        if not NAME.fullmatch(r.scenario or ""):
            problems.append("%s: scenario %r: a name is letters, digits, '.', '_' and '-', "
                            "beginning with a letter or digit" % (where, r.scenario))
            continue
        if r.scenario in RESERVED:
            problems.append("%s: %r is the name of %s" % (
                where, r.scenario,
                "the base deck, which always runs" if r.scenario == BASE
                else "a file of the sweep"))
            continue
        if r.action not in ACTIONS:
            problems.append("%s: action %r: one of %s" % (where, r.action, ", ".join(ACTIONS)))
            continue
        out.rows.setdefault(r.scenario, []).append(r)
    if problems:
        raise ScenarioError(problems)
    return out


def _csv_rows(path, data, problems):
    text = data.decode("utf-8-sig", errors="replace")
    reader = csv.reader(io.StringIO(text, newline=""), strict=True)
    rows = []
    start = 1
    header = None
    for rec in _records(reader, path, problems):
        line, start = start, reader.line_num + 1
        if not rec or all(not x.strip() for x in rec) or rec[0].lstrip().startswith("#"):
            continue
        rec = [x.strip() for x in rec]
        if header is None:
            header = rec
            if [h.lower() for h in rec] != HEADER:
                problems.append("%s: the header is %s, not %s" % (
                    _where(path, line), _one_line(",".join(rec)), ",".join(HEADER)))
                return []
            continue
        if len(rec) != 4:
            problems.append("%s: %d fields, not 4 (quote a value that holds commas)"
                            % (_where(path, line), len(rec)))
            continue
        rows.append(Row(line, rec[0], rec[1].lower(), rec[2], rec[3]))
    if header is None:
        problems.append("%s: no header %s" % (os.path.basename(path), ",".join(HEADER)))
    return rows


def _records(reader, path, problems):
    """The records of a csv reader; a record it cannot read (a field over
    its limit, a quote left open) ends them with a problem naming its line."""
    while True:
        try:
            yield next(reader)
        except StopIteration:
            return
        except csv.Error as e:
            problems.append("%s: %s" % (_where(path, reader.line_num), e))
            return


def _toml_rows(path, data, out, problems):
    import tomllib
    try:
        doc = tomllib.loads(data.decode("utf-8"))
    except (tomllib.TOMLDecodeError, UnicodeDecodeError) as e:
        problems.append("%s: not a TOML file: %s" % (os.path.basename(path), e))
        return []
    # The line of each [[change]] table, in order.
    heads = [i + 1 for i, t in enumerate(data.decode("utf-8").splitlines())
             if re.match(r"\s*\[\[\s*change\s*\]\]", t)]
    for k in doc:
        if k not in ("change", "groups"):
            problems.append("%s: unknown key %r (a scenario file holds [[change]] tables "
                            "and [groups])" % (os.path.basename(path), k))
    groups = doc.get("groups", {})
    if not isinstance(groups, dict):
        problems.append("%s: groups is not a table" % os.path.basename(path))
    else:
        for name, stacks in groups.items():
            if not isinstance(stacks, list) or not all(
                    isinstance(n, int) and not isinstance(n, bool) for n in stacks):
                problems.append("%s: groups.%s is not a list of stack numbers"
                                % (os.path.basename(path), name))
            else:
                out.groups[name] = list(stacks)
    changes = doc.get("change", [])
    if not isinstance(changes, list):
        problems.append("%s: change is not an array of tables" % os.path.basename(path))
        return []
    rows = []
    for i, c in enumerate(changes):
        line = heads[i] if i < len(heads) else 0
        if not isinstance(c, dict):
            problems.append("%s: change %d is %r, not a table ([[change]] with scenario, "
                            "action, target and value)" % (os.path.basename(path), i + 1, c))
            continue
        bad = [k for k in c if k not in HEADER]
        if bad:
            problems.append("%s: unknown key %s" % (_where(path, line), ", ".join(bad)))
            continue
        missing = [k for k in ("scenario", "action") if k not in c]
        if missing:
            problems.append("%s: %s missing" % (_where(path, line), " and ".join(missing)))
            continue
        target = c.get("target", "")
        if not isinstance(c["scenario"], str) or not isinstance(c["action"], str) \
                or not isinstance(target, str):
            problems.append("%s: scenario, action and target are texts" % _where(path, line))
            continue
        rows.append(Row(line, c["scenario"].strip(), c["action"].strip().lower(),
                        target.strip(), c.get("value", "")))
    return rows


def _groups_csv(path, out, problems):
    """The groups of a --groups file, read as zeb2-export reads its own
    --groups (the exporter's reader, in the compiled core)."""
    try:
        groups = core_function("read_groups")(path)
    except ValueError as e:
        problems.append(str(e))
        return
    for name, stacks in groups:
        out.groups.setdefault(name, []).extend(stacks)


# ---------------------------------------------------------------------------
# Values of a row.


class _Bad(Exception):
    """A row that cannot be applied, with the reason."""


def _number(v, what="value") -> Fraction:
    """A value of a row as an exact Fraction: a decimal ASCII number (or a
    TOML number), no larger in magnitude than the largest single-precision
    value."""
    try:
        return _numbers.exact_value(v)
    except _numbers.NumberError as e:
        raise _Bad("%s %s" % (what, e.not_a_number())) from None


def _real(v, what="value") -> float:
    q = _number(v, what)
    # A zero keeps the sign it was written with, as the program reads it.
    negative = (math.copysign(1.0, v) < 0 if isinstance(v, float)
                else isinstance(v, str) and v.strip().startswith("-"))
    x = deckdoc.single_of_fraction(q, negative_zero=negative)
    if math.isinf(x):
        raise _Bad("%s %s is beyond the largest single-precision value" % (what, v))
    return x


def _integer(v, what="value") -> int:
    d = _number(v, what)
    if d.denominator != 1:
        raise _Bad("%s %s is not an integer" % (what, v))
    n = int(d)
    if not -2**31 <= n < 2**31:
        raise _Bad("%s %s is outside the 32-bit integers" % (what, v))
    return n


def _scaled(q: float, factor: Fraction, parts=False) -> float:
    """q x factor, exactly, rounded once to single precision: by the
    compiled core where it can show its evaluation exact (a decimal factor
    of up to about 19 digits and a near exponent), else with exact
    fractions.  `parts`: the factor's _decimal_parts, when known."""
    if not math.isfinite(q):
        raise _Bad("an earlier row made a rate beyond the largest single-precision value")
    if parts is False:
        parts = _decimal_parts(factor)
    if parts is not None:
        v = _core_scaled(q, *parts)
        if v is not None:
            return v
    return deckdoc.single_of_fraction(Fraction(q) * Fraction(factor))


_core_scaled = core_function("scaled")


@functools.lru_cache(maxsize=64)
def _decimal_parts(f: Fraction):
    """(n, k) with f = n x 10^k exactly, n a non-negative integer below
    2^64 and k an integer; None for a factor that is no such decimal."""
    p, d = f.numerator, f.denominator
    if p < 0:
        return None
    twos = (d & -d).bit_length() - 1
    rest, fives = d >> twos, 0
    while rest % 5 == 0:
        rest //= 5
        fives += 1
    if rest != 1:
        return None
    j = max(twos, fives)
    n, k = p * 10**j // d, -j
    while j == 0 and n and n % 10 == 0:
        n //= 10
        k += 1
    return (n, k) if n < 2**64 else None


# ---------------------------------------------------------------------------
# A scenario's deck.


@dataclass
class _Source:
    values: dict  # the document's source object
    stack: int | None  # its number among the base deck's stacks (from 1)
    area: int | None  # its number among the base deck's area sources
    dropped_by: int = 0  # the line of the row that dropped it


class _Edit:
    """The base document being changed by the rows of one scenario."""

    def __init__(self, base: dict, groups: dict, folder: str):
        # The base document's parts that the rows change are copied: its
        # parameters' lists, its templates and its sources (a row replaces
        # the frequencies whole and never touches the receptors).
        self.doc = {k: list(v) if isinstance(v, list) else v for k, v in base.items()}
        self.doc["templates"] = dict(base["templates"])
        self.doc["sources"] = [dict(s) for s in base["sources"]]
        self.groups = groups
        self.folder = folder
        self.sources = []
        ns = na = 0
        for s in self.doc["sources"]:
            if s["width"] > 0:
                na += 1
                self.sources.append(_Source(s, None, na))
            else:
                ns += 1
                self.sources.append(_Source(s, ns, None))
        self.stacks, self.areas = ns, na

    def _one(self, kind, n, row):
        if kind == "stack":
            hits = [s for s in self.sources if s.stack == n]
            total, word = self.stacks, "stacks"
        else:
            hits = [s for s in self.sources if s.area == n]
            total, word = self.areas, "area sources"
        if not hits:
            raise _Bad("%s:%d: the base deck has %d %s" % (kind, n, total, word))
        s = hits[0]
        if s.dropped_by:
            raise _Bad("%s:%d is dropped by line %d" % (kind, n, s.dropped_by))
        return s

    def _numbered(self, text, kinds):
        m = re.fullmatch(r"(stack|area):(\d+)", text)
        if not m or m.group(1) not in kinds:
            raise _Bad("target %r: %s" % (text, " or ".join("%s:N" % k for k in kinds)))
        return m.group(1), int(m.group(2))

    def apply(self, row: Row):
        getattr(self, "_" + row.action)(row)

    def _scale(self, row):
        target = row.target
        pollutants = (1, 2)
        m = re.fullmatch(r"(.+):([12])", target)
        if m and not re.fullmatch(r"(stack|area):\d+", target):
            target, pollutants = m.group(1), (int(m.group(2)),)
        factor = _number(row.value, "factor")
        if factor < 0:
            raise _Bad("factor %s: a factor is 0 or more" % row.value)
        if target == "all":
            chosen = [s for s in self.sources if not s.dropped_by]
        elif target == "area":
            chosen = [s for s in self.sources if not s.dropped_by and s.values["width"] > 0]
        elif target.startswith("group:"):
            name = target[len("group:"):]
            if name not in self.groups:
                raise _Bad("group %r is not defined (groups: %s)" % (
                    name, ", ".join(sorted(self.groups)) or "none"))
            chosen = [self._one("stack", n, row) for n in self.groups[name]]
        elif target.startswith(("stack:", "area:")):
            chosen = [self._one(*self._numbered(target, ("stack", "area")), row)]
        else:
            raise _Bad("target %r: all, area, stack:N, area:N or group:NAME, optionally with "
                       ":1 or :2"
                       % row.target)
        parts = _decimal_parts(factor)
        keys = ["q%d" % p for p in pollutants]
        for s in chosen:
            values = s.values
            for key in keys:
                values[key] = _scaled(values[key], factor, parts)

    def _set(self, row):
        m = re.fullmatch(r"stack:(\d+)\.(\w+)", row.target)
        if m:
            fieldname = m.group(2).lower()
            if fieldname not in STACK_FIELDS:
                raise _Bad("field %r: a stack has %s" % (m.group(2), ", ".join(STACK_FIELDS)))
            if fieldname == "coefficient" and self.doc["NDEF"] > 0:
                raise _Bad("NDEF is positive: the program sets every coefficient to 0")
            s = self._one("stack", int(m.group(1)), row)
            s.values[fieldname] = _real(row.value)
            return
        m = re.fullmatch(r"run\.([A-Za-z0-9]+)(?:\((\d+)\))?", row.target)
        if not m:
            raise _Bad("target %r: stack:N.FIELD or run.NAME" % row.target)
        name, index = m.group(1).upper(), m.group(2)
        if name not in RUN_FIELDS:
            raise _Bad("run.%s: one of %s" % (m.group(1), ", ".join(RUN_FIELDS)))
        kind, n = RUN_FIELDS[name]
        if name in DEFAULTED and self.doc["NDEF"] > 0:
            raise _Bad("NDEF is positive: the default options replace %s" % name)
        value = _integer(row.value) if kind == deckdoc.INT else _real(row.value)
        if n == 1:
            if index is not None:
                raise _Bad("run.%s has one value, no index" % name)
            self.doc[name] = value
        else:
            if index is None or not 1 <= int(index) <= n:
                raise _Bad("run.%s(i): i from 1 to %d" % (name, n))
            self.doc[name][int(index) - 1] = value

    def _met(self, row):
        if row.target:
            raise _Bad("met takes no target (the value is the deck)")
        if not isinstance(row.value, str) or not row.value.strip():
            raise _Bad("the value is the deck whose joint frequency function is taken")
        path = os.path.join(self.folder, row.value.strip())
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as e:
            raise _Bad("%s: %s" % (row.value, e.strerror)) from None
        except ValueError:  # a NUL byte: no file has such a name
            raise _Bad("%r: a file name has no NUL byte" % row.value) from None
        try:
            other = deck_document(data, deck_units(path, data))
        except DeckError as e:
            raise _Bad("%s: %s" % (row.value, e)) from None
        self.doc["N1636"] = other["N1636"]
        self.doc["frequencies"] = other["frequencies"]
        self.doc["templates"]["frequency"] = other["templates"]["frequency"]

    def _drop(self, row):
        if row.value not in ("", None):
            raise _Bad("drop takes no value")
        s = self._one(*self._numbered(row.target, ("stack", "area")), row)
        s.dropped_by = row.line

    def _add(self, row):
        v = row.value
        if isinstance(v, str):
            items = [x.strip() for x in v.split(",")]
        elif isinstance(v, list):
            items = v
        else:
            raise _Bad("the value is a source record's values, comma-separated")
        if not 6 <= len(items) <= 10:
            raise _Bad("%d values: a source record has 6 to 10 (x, y, width, Q1, Q2, height, "
                       "diameter, velocity, temperature, coefficient)" % len(items))
        values = [_real(x, deckdoc.SOURCE_FIELDS[i]) for i, x in enumerate(items)]
        values += [0.0] * (10 - len(values))
        src = dict(zip(deckdoc.SOURCE_FIELDS, values))
        if not src["q1"] + src["q2"] > 0:
            raise _Bad("Q1 + Q2 is 0 or less: such a record ends the inventory")
        kind = "area" if src["width"] > 0 else "stack"
        if row.target not in ("", kind):
            raise _Bad("target %r, but a width of %s makes it %s" % (
                row.target, items[2], "an area source" if kind == "area" else "a stack"))
        self.sources.append(_Source(dict(kind=kind, **src), None, None))

    def document(self) -> dict:
        """The scenario's document: the sources left, in deck order, added
        ones last; a source whose Q1 + Q2 came to 0 or less left out."""
        doc = dict(self.doc)
        doc["sources"] = [s.values for s in self.sources
                          if not s.dropped_by and s.values["q1"] + s.values["q2"] > 0]
        return doc


@dataclass
class DeckFiles:
    """A scenario's deck as files: the deck (read on standard input) and,
    with IREAD not 5, the file of that unit."""

    deck: bytes
    unit: int = 5  # IREAD
    rest_name: str | None = None  # the second file's name in the folder
    rest: bytes | None = None

    def units(self) -> dict:
        return {} if self.rest is None else {self.unit: self.rest}


def _write(doc) -> DeckFiles:
    text = deckdoc.write(doc, widen=True)
    if text.rest is None:
        return DeckFiles(text.deck)
    return DeckFiles(text.deck, text.unit, os.path.basename(text.rest_file), text.rest)


def make_decks(base_path: str, scenarios: Scenarios) -> dict:
    """Every scenario's deck, `base` (the deck as it is) first: name ->
    DeckFiles.  ScenarioError naming each row that cannot be applied or
    gives a deck the program would refuse."""
    return dict(each_deck(base_path, scenarios))


def each_deck(base_path: str, scenarios: Scenarios):
    """make_decks one deck at a time: (name, DeckFiles), `base` first, as
    the deck's own bytes before the deck is read; then each scenario's as
    soon as it is made.  When it ends, ScenarioError naming every row that
    cannot be applied or gives a deck the program would refuse (or the base
    deck the reader refuses, before any scenario's deck)."""
    with open(base_path, "rb") as f:
        data = f.read()
    units = deck_units(base_path, data)
    iread = deckdoc.iread_of(data)
    yield BASE, DeckFiles(data, iread, "FORT%d" % iread, units[iread]) if iread in units \
        else DeckFiles(data)
    try:
        base = deck_document(data, units)
    except DeckError as e:
        raise ScenarioError(["%s: %s" % (base_path, e)]) from None
    folder = os.path.dirname(os.path.abspath(scenarios.path))
    problems = []
    for name, rows in scenarios.rows.items():
        edit = _Edit(base, scenarios.groups, folder)
        ok = True
        for r in rows:
            try:
                edit.apply(r)
            except _Bad as e:
                problems.append("%s: %s" % (_where(scenarios.path, r.line), e))
                ok = False
        if not ok:
            continue
        try:
            made = _write(edit.document())
        except deckdoc.DocumentError as e:
            line = _culprit(base, scenarios, rows, folder)
            problems += ["%s: scenario %s: %s" % (_where(scenarios.path, line), name, p)
                         for p in e.problems]
            continue
        if not problems:
            yield name, made
    if problems:
        raise ScenarioError(problems)


def _culprit(base, scenarios, rows, folder) -> int:
    """The line of the first row after which the scenario's deck cannot be
    written (the last row when only their sum fails)."""
    for k in range(1, len(rows) + 1):
        edit = _Edit(base, scenarios.groups, folder)
        for r in rows[:k]:
            edit.apply(r)
        try:
            _write(edit.document())
        except deckdoc.DocumentError:
            return rows[k - 1].line
    return rows[-1].line
