"""The record notation of zeb's cards and reports, as the program itself
writes and reads it: the record layer of the compiled core, not a copy.

    >>> from zeb import notation
    >>> notation.write("(I5,F8.2)", [12, 1.5])
    '   12    1.50'
    >>> notation.read("(I5,F8.2)", "   12    1.50")
    [12, 1.5]
    >>> [(f["descriptor"], f["first"], f["last"]) for f in notation.layout("(I5,F8.2)")]
    [('I5', 1, 5), ('F8.2', 6, 13)]

Items are ints (32-bit integers), floats (stored as single-precision values
first, as the program stores every real) and texts of at most 4
characters.  A template, record or value the program would stop on raises
NotationError with the record layer's own reason.  Without the compiled
core every function raises zeb.CoreMissing.
"""

from __future__ import annotations

from ._core_api import core_function

INT, REAL, TEXT = "int", "real", "text"


class NotationError(ValueError):
    """A template, record or value the record layer refuses; str() is why."""


def _call(name, *args):
    try:
        return core_function(name)(*args)
    except ValueError as e:
        if isinstance(e, NotationError):
            raise
        raise NotationError(str(e)) from None


def write(template: str, values) -> str:
    """The record(s) one WRITE statement under `template` makes of `values`
    (several records joined by "\\n" where the template has "/" or
    reverts), without line ends."""
    return _call("notation_write", template, list(values))


def read(template: str, record: str, kinds=None) -> list:
    """The values one READ statement under `template` stores from `record`
    (records joined by "\\n" where the statement reads several).  `kinds`
    ("int", "real", "text" per item) default to those of one pass over the
    template's data descriptors: I, L, Z an int, F, E, D, G a real, A a
    text."""
    return _call("notation_read", template, record, None if kinds is None else list(kinds))


def layout(template: str, kinds=None) -> list:
    """Where each item of one statement under `template` lies: a dict per
    item with "item" (from 1), "kind", "descriptor" ("F10.2"), "letter",
    "width", "decimals", "exponent", "minimum", "scale" (kP in force),
    "blank_zero", "plus", "record" (from 1) and the columns "first" and
    "last" (from 1).  `kinds` as for read."""
    return _call("notation_layout", template, None if kinds is None else list(kinds))["items"]


def records(template: str, kinds) -> int:
    """How many records one READ statement under `template` with items of
    these kinds reads."""
    return _call("notation_layout", template, list(kinds))["records"]


def shortest(x: float) -> str:
    """A single-precision value as the exporter writes it: the shortest
    decimal that reads back as the same value, plain or with an exponent,
    whichever is shorter; "nan", "inf", "-inf" for those."""
    return core_function("shortest")(x)


def single(x: float) -> float:
    """A float stored as the program stores a real: the nearest
    single-precision value."""
    return core_function("single")(x)
