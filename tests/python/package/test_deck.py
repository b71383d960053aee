"""zeb.read_deck: the parameters named as in docs/deck.md, the joint
frequency function, the source and receptor records as read, all
read-only; and Deck.run()."""

from __future__ import annotations

import re

import numpy as np
import pytest

import zeb
from conftest import DECKS, cards, edited, read, source, split_at_iread


def plain_fields(record: bytes, template: bytes) -> list[str]:
    """The fields of a record laid out by a plain template such as
    (2F8.0,F7.0,2F8.0,5F7.0): widths only, no groups (the tests' own
    reading, apart from the package's)."""
    widths = []
    for rep, w in re.findall(rb"(\d*)[FI](\d+)", template):
        widths += [int(w)] * int(rep or 1)
    text = record.decode("latin-1").ljust(sum(widths))
    out, at = [], 0
    for w in widths:
        out.append(text[at:at + w])
        at += w
    return out


def f32(field: str) -> np.float32:
    """A fixed real field with its decimal point (every fixture's are)."""
    t = field.replace(" ", "")
    return np.float32(float(t)) if t else np.float32(0)


def sections(deck: bytes):
    """The records after each template card: frequency, source, receptor."""
    recs = cards(deck)
    at = [i for i, r in enumerate(recs) if r.startswith(b"(")]
    return recs, at


@pytest.mark.parametrize("name", ["city", "bench-medium", "bench-heavy", "deck-36", "deck-basic"])
def test_frequencies_sources_and_receptors_are_the_records_as_read(name):
    deck = DECKS[name]()
    d = zeb.read_deck(deck)
    recs, (ff, sf, rf) = sections(deck)
    n = d.N1636
    assert n in (16, 36) and d.frequencies.shape == (6, 6, n)
    assert d.frequencies.dtype == np.float32
    for s in range(6):
        for k in range(n):
            row = [f32(v) for v in plain_fields(recs[ff + 1 + s * n + k], recs[ff])]
            assert d.frequencies[s, :, k].tolist() == row, (s, k)
    src = d.sources
    assert list(src.columns) == ["source", "kind", "x", "y", "width", "q1", "q2", "height",
                                 "diameter", "velocity", "temperature", "coefficient"]
    assert len(src) == rf - sf - 2  # the template card and the end record left out
    for i, r in src.iterrows():
        fields = [f32(v) for v in plain_fields(recs[sf + 1 + i], recs[sf])]
        assert r.iloc[2:].astype(np.float32).tolist() == fields
        assert r["kind"] == ("area" if fields[2] > 0 else "stack")
    rec = d.receptors
    assert len(rec) == len(recs) - rf - 1
    for i, r in rec.iterrows():
        x, y, o1, o2, k = plain_fields(recs[rf + 1 + i], recs[rf])
        assert (np.float32(r["x"]), np.float32(r["y"])) == (f32(x), f32(y))
        assert [r["observed1"], r["observed2"], r["detail"]] == [int(o1 or 0), int(o2 or 0), int(k or 0)]


def test_parameters_are_named_as_in_the_readme_and_read_only():
    d = zeb.read_deck(source("tests/decks/deck-basic.deck"))
    assert d.TITLE.startswith("DECK READER TEST - SIXTEEN SECTORS") and len(d.TITLE) == 80
    assert d.POLNAM == ("SO2 ", "PART") and d.NSO2 == 1
    assert (d.NRUN, d.NPRINT, d.IREAD, d.IPRNT, d.IPNCH) == (101, 0, 5, 8, 7)
    assert d.CALA.tolist() == [1.5, -2.0] and d.CALB.tolist() == [np.float32(1.1), np.float32(0.9)]
    assert (d.N1636, d.NP50, d.NPDH, d.NSTDW, d.NGRAD, d.NTEMP, d.NDEF) == (16, 0, 1, 1, 0, 0, 0)
    assert (d.FAC, d.RCEPTZ) == (0.5, 1.5)
    assert d.KLOW == 2 and d.ICA.tolist() == [1, 2, 3, 4, 5, 6]
    assert d.KHIGH == 1 and d.ICP.tolist() == [1, 2, 3, 4, 6, 7]
    assert (d.DELR, d.RAT, d.CV, d.XG, d.YG, d.TOA, d.TXX) == (250, 1, 1000, 440, 4420, 20, 1000)
    assert (d.DINT, d.YD) == (4, 1) and d.YN == np.float32(0.8)
    assert d.SZA.tolist() == [10, 10, 10, 5, 5, 0] and d.GB.tolist() == [4, 999999]
    assert d.UE.tolist() == [np.float32(v) for v in (0.10, 0.15, 0.20, 0.25, 0.30, 0.35)]
    assert d.U.tolist() == [np.float32(v) for v in (1.5, 2.5, 4.5, 7.0, 9.5, 12.5)]
    assert d.HL.tolist() == [1500, 1200, 1000, 800, 400, 200]
    assert d.receptor_format.rstrip() == "(2F10.0,3I5)" and len(d.receptor_format) == 64
    assert len(d.receptors) == 0 and len(d.sources) == 7
    with pytest.raises(AttributeError):
        d.N1636 = 36
    with pytest.raises(AttributeError):
        d.NOSUCH
    for a in (d.frequencies, d.UE, d.ICA):
        with pytest.raises(ValueError):
            a[0] = 0
    # The tables handed out are copies: changing one changes nothing.
    d.sources.loc[0, "x"] = -1
    assert d.sources.loc[0, "x"] != -1


def test_the_default_options_replace_what_the_deck_gives():
    deck = edited(read(source("tests/decks/deck-basic.deck")), 3, b"16 0 1 1 0 0.5 1.5 0 1")
    d = zeb.read_deck(deck)
    assert d.NDEF == 1
    assert (d.NP50, d.NPDH, d.NSTDW, d.NGRAD, d.KLOW, d.KHIGH) == (0, 1, 1, 0, 2, 2)
    assert d.ICA.tolist() == d.ICP.tolist() == [1, 2, 3, 4, 5, 6]
    assert d.SZA.tolist() == [30] * 6 and d.GB.tolist() == [4, 999999]
    assert d.CALA.tolist() == [0, 0] and d.CALB.tolist() == [1, 1]
    assert d.UE.tolist() == [np.float32(v) for v in (0.15, 0.15, 0.20, 0.25, 0.25, 0.30)]
    # The source record keeps its coefficient as read.
    assert d.sources["coefficient"].tolist()[5] == np.float32(2.5)


def test_a_deck_read_from_unit_10_and_its_run():
    first, rest = split_at_iread(DECKS["city"](), 10)
    d = zeb.read_deck(first, units={10: rest})
    assert d.IREAD == 10 and len(d.receptors) == 20
    whole = zeb.read_deck(DECKS["city"]())
    assert np.array_equal(d.frequencies, whole.frequencies)
    assert d.sources.equals(whole.sources) and d.receptors.equals(whole.receptors)
    r = d.run()
    assert r.receptors.equals(zeb.run(DECKS["city"]()).receptors)


def test_deck_run_is_zeb_run_and_the_result_carries_the_deck():
    deck = DECKS["deck-36"]()
    d = zeb.read_deck(deck)
    a, b = d.run(), zeb.run(deck)
    assert a.units == b.units and a.receptors.equals(b.receptors)
    assert b.deck.parameters.keys() == d.parameters.keys()
    assert np.array_equal(b.deck.frequencies, d.frequencies)
    assert b.deck.receptors[["x", "y"]].equals(b.receptors[["x", "y"]])
    detail = set(b.deck.receptors.loc[b.deck.receptors["detail"] >= 1, "receptor"])
    assert detail == set(b.roses["receptor"])
