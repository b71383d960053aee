"""Text cells of the CSV tables, as zeb2-export writes them and reads them
back: a cell that begins like a spreadsheet formula (=, +, -, @, a tab or a
CR, after any apostrophes) gets one leading apostrophe, so that a
spreadsheet shows it as text; reading drops that one apostrophe again, so
that DataFrames and datasets hold the deck's text as it is."""

from __future__ import annotations

_FORMULA = "=+-@\t\r"


def _looks_like_formula(s: str) -> bool:
    rest = s.lstrip("'")
    return rest[:1] != "" and rest[0] in _FORMULA


def cell(s: str) -> str:
    """The CSV field of the text `s`: escaped against formulas, then quoted
    when it holds a comma, a quote or a line end."""
    if _looks_like_formula(s):
        s = "'" + s
    if not any(c in s for c in ',"\r\n'):
        return s
    return '"' + s.replace('"', '""') + '"'


def text(field: str) -> str:
    """The text of a CSV cell as `cell` escaped it (its quoting already
    removed by the CSV reader)."""
    if field.startswith("'") and _looks_like_formula(field[1:]):
        return field[1:]
    return field
