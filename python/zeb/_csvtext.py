"""Text cells of the CSV tables, as zeb2-export writes them and reads them
back (the exporter's own csv_field and csv_text, through the compiled
core): a cell that begins like a spreadsheet formula (=, +, -, @, a tab or
a CR, after any apostrophes) gets one leading apostrophe, so that a
spreadsheet shows it as text; reading drops that one apostrophe again, so
that DataFrames and datasets hold the deck's text as it is."""

from __future__ import annotations

from . import _core_api


def cell(s: str) -> str:
    """The CSV field of the text `s`: escaped against formulas, then quoted
    when it holds a comma, a quote or a line end."""
    return _core_api.csv_field(s)


def text(field: str) -> str:
    """The text of a CSV cell as `cell` escaped it (its quoting already
    removed by the CSV reader)."""
    return _core_api.csv_text(field)
