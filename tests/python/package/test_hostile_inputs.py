"""zeb.run on inputs zeb2 refuses: the same diagnostic, byte for byte, as a
RunError; arguments that cannot be right are a ValueError; an endless
device stops as zeb2 stops on it."""

from __future__ import annotations

import os
import re
import subprocess

import pytest

import zeb
from conftest import BIN_DIR, cards, edited, join, read, run_zeb2, source, split_at_iread

CITY = "examples/city.deck"


def city() -> bytes:
    return read(source(CITY))


def with_units(deck: bytes, iprnt: int, ipnch: int) -> bytes:
    c3 = cards(deck)[2].ljust(41)
    return edited(deck, 2, c3[:31] + b"%5d%5d" % (iprnt, ipnch) + c3[41:])


def bad_receptor() -> bytes:
    recs = cards(city())
    recs.insert(len(recs) - 2, b"         -       2.0    1    2    0")
    return join(recs)


CASES = {
    "unreadable receptor": lambda: (bad_receptor(), {}),
    "punch on standard input": lambda: (with_units(city(), 8, 5), {}),
    "printer on the unit read": lambda: split_at_iread(with_units(city(), 10, 7), 10),
}


def zeb2_in(folder, deck: bytes, files: dict) -> tuple[int, bytes]:
    """zeb2 in `folder` with `files` there under their default names (no
    FORTn variable set): its status and standard error."""
    folder.mkdir()
    for name, data in files.items():
        (folder / name).write_bytes(data)
    env = {k: v for k, v in os.environ.items() if not re.fullmatch(r"fort\d+", k, re.I)}
    p = subprocess.run([os.path.join(BIN_DIR, "zeb2")], input=deck, cwd=folder, env=env,
                       capture_output=True)
    return p.returncode, p.stderr


@pytest.mark.parametrize("name", sorted(CASES))
def test_the_diagnostic_is_zeb2s(tmp_path, name):
    deck, rest = CASES[name]()
    inputs = {10: rest} if rest else {}
    status, err = zeb2_in(tmp_path / "zeb2", deck, {"FORT10": rest} if rest else {})
    assert status == 255
    assert b"(memory)" not in err
    with pytest.raises(zeb.RunError) as e:
        zeb.run(deck, units=inputs)
    assert e.value.diagnostic.encode("latin-1") == err


def test_the_diagnostic_names_the_file_of_the_unit():
    deck, rest = split_at_iread(with_units(city(), 10, 7), 10)
    with pytest.raises(zeb.RunError) as e:
        zeb.run(deck, units={10: rest})
    assert "(FORT10)" in e.value.diagnostic


@pytest.mark.parametrize("kwargs, message", [
    ({"units": {5: b"x"}}, "unit 5 is the deck"),
    ({"cpus": 2**31}, "cpus"),
    ({"cpus": 2**64}, "cpus"),
    ({"cpus": 0}, "cpus"),
])
def test_arguments_that_cannot_be_right(kwargs, message):
    with pytest.raises(ValueError, match=message):
        zeb.run(city(), **kwargs)


def test_an_endless_device_stops_with_the_record_length_diagnostic(tmp_path):
    with open("/dev/zero", "rb") as f:
        legacy = run_zeb2(f.read(70000), tmp_path)  # what zeb2 sees of it
    assert legacy.status == 255
    with pytest.raises(zeb.RunError) as e:
        zeb.run("/dev/zero")
    assert "longer than 65536 characters" in e.value.diagnostic
    assert e.value.diagnostic.encode("latin-1") == legacy.units[0]
    with pytest.raises(zeb.RunError):
        zeb.read_deck("/dev/zero")
