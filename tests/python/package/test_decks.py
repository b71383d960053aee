"""Every fixture and example deck through zeb.run: the units' bytes as
zeb2 writes them, the tables as zeb2-export writes them (a file of its own,
so that ctest runs it beside the other tests)."""

from __future__ import annotations

import pytest

import zeb
from conftest import DECKS, run_export, run_zeb2
from test_run import assert_table


@pytest.mark.parametrize("name", sorted(DECKS))
def test_every_deck_gives_the_bytes_and_tables_of_the_programs(name, tmp_path):
    deck = DECKS[name]()
    legacy = run_zeb2(deck, tmp_path)
    assert legacy.status == 0
    tables = run_export(deck, tmp_path / "export")
    assert tables.status == 0, tables.err
    r = zeb.run(deck)
    assert r.units == legacy.units
    # A unit never written (the punch unit of a deck without receptors) is not
    # there, as zeb2 makes no file for it.
    assert r.report == legacy.units[8] and r.punch == legacy.units.get(7, b"")
    assert_table(r.receptors, tables.csv)
    assert_table(r.roses, tables.roses)
    # Receptors in deck order, numbered from 1.
    assert r.receptors["receptor"].tolist() == list(range(1, len(r.receptors) + 1))
