"""zeb.run against the programs: every unit's bytes as zeb2 writes them, the
tables as zeb2-export writes them, the arc-limit warnings as the report
prints them, and the inputs in every form the call takes."""

from __future__ import annotations

import csv
import io
import os
import re

import numpy as np
import pytest

import zeb
from conftest import (DECKS, arc_limit_deck, read, run_export, run_zeb2, source,
                      split_at_iread)


def assert_table(frame, text: str):
    """The DataFrame holds exactly the exporter's table: the same columns
    in order, the same rows, each real the float32 its shortest decimal
    reads back as, each integer and name as written."""
    rows = list(csv.reader(io.StringIO(text, newline="")))
    assert list(frame.columns) == rows[0]
    body = rows[1:]
    assert len(frame) == len(body)
    for j, name in enumerate(rows[0]):
        texts = [r[j] for r in body]
        col = frame[name].to_numpy()
        if col.dtype == np.float32:
            # an empty cell (not measured, no sector) is NaN
            want = np.array([t or "nan" for t in texts], dtype=np.float64).astype(np.float32)
            assert np.array_equal(col, want, equal_nan=True), name
            assert np.array_equal(np.signbit(col), np.signbit(want)), name
        elif col.dtype == np.int64:
            assert col.tolist() == [int(t) for t in texts], name
        else:
            assert col.tolist() == texts, name


def test_arc_limit_warnings_name_the_receptors_and_the_printed_radius(tmp_path):
    deck = arc_limit_deck()
    r = zeb.run(deck)
    report = r.report.decode("latin-1")
    assert len(r.warnings) == report.count("WARNING:  MORE THAN") >= 2
    radii = [float(m) for m in re.findall(r"AREA SOURCES BEYOND\s*([0-9.]+)KM", report)]
    assert [w.radius_km for w in r.warnings] == radii
    numbers = [w.receptor for w in r.warnings]
    assert numbers == sorted(set(numbers))
    # The exporter's note names the first of them.
    tables = run_export(deck, tmp_path)
    assert "%d receptors need more than 100 arcs" % len(r.warnings) in tables.err
    assert "the first, receptor %d at" % numbers[0] in tables.err
    assert zeb.run(DECKS["city"]()).warnings == []


def test_a_deck_given_as_bytes_and_as_a_path_gives_the_same_result(tmp_path):
    path = source("examples/city.deck")
    by_path = zeb.run(path)
    import pathlib
    for other in (zeb.run(read(path)), zeb.run(pathlib.Path(path)), zeb.run(bytearray(read(path)))):
        assert other.units == by_path.units
        assert other.receptors.equals(by_path.receptors)
        assert other.roses.equals(by_path.roses)
        assert other.warnings == by_path.warnings
        assert other.deck.parameters.keys() == by_path.deck.parameters.keys()


def test_a_deck_read_from_unit_10_runs_with_that_units_bytes_or_path(tmp_path):
    first, rest = split_at_iread(DECKS["city-details"](), 10)
    legacy = run_zeb2(first, tmp_path, {10: rest})
    assert legacy.status == 0 and len(legacy.units[8]) > 10000
    tables = run_export(first, tmp_path / "export", {10: rest})
    rest_path = tmp_path / "rest.deck"
    rest_path.write_bytes(rest)
    for units in ({10: rest}, {10: str(rest_path)}, {10: rest_path}):
        r = zeb.run(first, units=units)
        assert r.units == legacy.units
        assert_table(r.receptors, tables.csv)
        assert_table(r.roses, tables.roses)
    # Without it, the unit's file FORT10 is missing: zeb2's run-time error.
    with pytest.raises(zeb.RunError, match="unit 10"):
        zeb.run(first)


def test_no_file_is_written_and_fort_variables_of_the_caller_do_not_matter(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setenv("FORT8", str(tmp_path / "report"))
    monkeypatch.setenv("fort7", str(tmp_path / "punch"))
    r = zeb.run(source("examples/city.deck"))
    assert os.listdir(tmp_path) == []
    assert r.report.startswith(b"1") and len(r.punch) > 0


def test_one_cpu_gives_the_bytes_of_many():
    deck = DECKS["deck-36"]()
    many = zeb.run(deck)
    one = zeb.run(deck, cpus=1)
    assert one.units == many.units
    assert one.receptors.equals(many.receptors)


@pytest.mark.parametrize("deck, units, error", [
    (12, None, TypeError),
    (b"", {"10": b""}, ValueError),
    (b"", {256: b""}, ValueError),
    (b"", {10: 3.5}, TypeError),
])
def test_inputs_of_the_wrong_kind_are_refused(deck, units, error):
    with pytest.raises(error):
        zeb.run(deck, units=units)


def test_cpus_must_be_a_positive_count():
    for bad in (0, -1, 1.5):
        with pytest.raises(ValueError):
            zeb.run(DECKS["city"](), cpus=bad)


def with_printer_unit(deck: bytes, unit: int) -> bytes:
    """The deck with IPRNT (options card, columns 32-36) set to `unit`."""
    recs = deck.split(b"\r\n")
    c3 = recs[2].ljust(41)
    recs[2] = c3[:31] + b"%5d" % unit + c3[36:]
    return b"\r\n".join(recs)


def test_a_report_on_standard_output_is_unit_6_with_its_warnings(tmp_path):
    deck = with_printer_unit(arc_limit_deck(), 6)
    legacy = run_zeb2(deck, tmp_path)
    r = zeb.run(deck)
    assert r.units == legacy.units and 8 not in r.units
    assert r.report == r.units[6] and b"\f\r" in r.report
    assert r.warnings == zeb.run(arc_limit_deck()).warnings


def test_a_failed_check_on_standard_output_has_the_same_messages(tmp_path):
    from test_errors import check_deck
    for name in ("N1636 and KLOW", "NSO2"):
        on_file, on_6 = check_deck(name), with_printer_unit(check_deck(name), 6)
        with pytest.raises(zeb.CheckError) as a:
            zeb.run(on_file)
        with pytest.raises(zeb.CheckError) as b:
            zeb.run(on_6)
        assert b.value.messages == a.value.messages
        assert b.value.report == run_zeb2(on_6, tmp_path / name).units[6]
