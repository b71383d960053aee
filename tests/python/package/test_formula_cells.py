"""Pollutant names that a spreadsheet would run as formulas: the CSV bytes
carry them behind an apostrophe (as zeb2-export writes them), the
DataFrames hold the deck's text as it is."""

import pytest

import zeb
from conftest import DECKS, cards, edited, needs_core, run_export


@needs_core
@pytest.mark.parametrize("names", [b"=1+2@A1 ", b"-SO2+NOX", b"'=ABNO2 "])
def test_dataframes_keep_the_decks_text_and_csv_bytes_are_zeb2_exports(names, tmp_path):
    deck = DECKS["city-details"]()
    deck = edited(deck, 1, cards(deck)[1][:4] + names)
    first, second = names[:4].decode().strip(), names[4:].decode().strip()
    r = zeb.run(deck, contributions=True)
    ref = run_export(deck, tmp_path)
    assert ref.status == 0, ref.err
    assert r.receptors_csv.decode("latin-1") == ref.csv
    assert r.roses_csv.decode("latin-1") == ref.roses
    for name in (first, second):
        assert "%s_area" % name in r.receptors.columns
        escaped = "'" + name if name.lstrip("'")[:1] in ("=", "+", "-", "@") else name
        assert ",%s_area," % escaped in ref.csv.splitlines()[0]
    assert set(r.roses["pollutant"]) == {first, second}
    assert set(r.contributions["pollutant"]) == {first, second}
    assert r.receptors["%s_total" % first].dtype.kind == "f"
    assert set(zeb.evaluate(r)["pollutant"]) == {first, second}
