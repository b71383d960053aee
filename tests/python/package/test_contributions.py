"""Result.contributions against zeb2-export --contributions: the same
table, the stacks' values adding up to the receptors' point values and the
area value the receptors' area value; asked for with the run or computed
when first used, the other results keep their bytes."""

from __future__ import annotations

import csv
import io
import math
import os
import subprocess

import numpy as np
import pytest

import zeb
from conftest import BIN_DIR, DECKS

COLUMNS = ["run", "receptor", "x", "y", "pollutant", "source", "value"]


def exported(deck: bytes, folder) -> str:
    """The contributions table zeb2-export writes for the deck."""
    folder = str(folder)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "deck")
    with open(path, "wb") as f:
        f.write(deck)
    out = os.path.join(folder, "c.csv")
    subprocess.run([os.path.join(BIN_DIR, "zeb2-export"), path, "--contributions", out],
                   check=True, capture_output=True)
    with open(out, "rb") as f:
        return f.read().decode("latin-1")


def assert_same_table(frame, text: str):
    """The DataFrame holds the exporter's table: its columns, its rows, each
    real the float32 its decimal reads back as, integers and names as
    written (read by Python's own CSV reader, RFC 4180)."""
    rows = list(csv.reader(io.StringIO(text, newline="")))
    assert rows[0] == COLUMNS == list(frame.columns)
    body = rows[1:]
    assert len(frame) == len(body)
    assert [frame[c].dtype for c in COLUMNS] == [np.int64, np.int64, np.float32, np.float32,
                                                np.dtype(object), np.dtype(object), np.float32]
    for j, name in enumerate(COLUMNS):
        texts = [r[j] for r in body]
        col = frame[name].to_numpy()
        if col.dtype == np.float32:
            assert np.array_equal(col, np.array(texts, dtype=np.float64).astype(np.float32)), name
        elif col.dtype == np.int64:
            assert col.tolist() == [int(t) for t in texts], name
        else:
            assert col.tolist() == texts, name


def share_bound(contributing: int, magnitude: float) -> float:
    """|sum of the stacks' shares - point value| at most: the point model's
    float sums round once per term by at most 2**-24 of the sum of |term|
    (the sum of |share|, the day and night weights being positive); a stack
    has at most 72 terms at a receptor (two sectors, 36 class pairs each),
    so n contributing stacks give at most 72 (n + 1) roundings in all."""
    return 1.01 * 72 * (contributing + 1) * math.ldexp(magnitude, -24)


@pytest.mark.parametrize("name", ["city-details", "deck-36", "deck-basic", "bench-medium"])
def test_the_table_is_the_exporters_and_adds_up(name, tmp_path):
    deck = DECKS[name]()
    r = zeb.run(deck, contributions=True)
    c = r.contributions
    assert_same_table(c, exported(deck, tmp_path))
    rec = r.receptors
    stacks = r.deck.sources.kind.eq("stack").sum()
    assert stacks >= 2
    assert len(c) == len(rec) * 2 * (1 + stacks)
    pollutants = [col[:-len("_area")] for col in rec.columns if col.endswith("_area")]
    for pollutant in pollutants:
        mine = c[c.pollutant == pollutant]
        area = mine[mine.source == "area"]
        # The area value is the receptors' area value, bit for bit.
        assert area.receptor.tolist() == rec.receptor.tolist()
        assert np.array_equal(area.value.to_numpy(), rec[pollutant + "_area"].to_numpy())
        shares = mine[mine.source != "area"]
        assert shares.groupby("receptor").source.apply(list).tolist() == \
            [[str(j) for j in range(1, stacks + 1)]] * len(rec)
        values = shares.value.to_numpy(np.float64).reshape(len(rec), stacks)
        total = values.sum(axis=1)
        bound = [share_bound(int(np.count_nonzero(v)), float(np.abs(v).sum())) for v in values]
        point = rec[pollutant + "_point"].to_numpy(np.float64)
        assert (np.abs(total - point) <= bound).all()
        assert np.count_nonzero(point) > len(rec) // 3


def test_computed_when_first_asked_for_and_nothing_else_changes():
    deck = DECKS["city-details"]()
    asked = zeb.run(deck, contributions=True)
    later = zeb.run(deck)
    assert later.units == asked.units
    assert later.receptors.equals(asked.receptors) and later.roses.equals(asked.roses)
    assert later.contributions.equals(asked.contributions)
    assert later.contributions is later.contributions  # made once
    # The report and punch records are zeb2's with the option on.
    assert asked.report == zeb.run(deck).report and asked.punch == later.punch


def test_a_deck_read_first_runs_with_contributions():
    d = zeb.read_deck(DECKS["city"]())
    assert d.run(contributions=True).contributions.equals(zeb.run(DECKS["city"]()).contributions)
