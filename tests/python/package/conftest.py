"""Shared pieces of the package's tests: where things are, the programs run
as their own processes (the reference every result is held against), and
the decks."""

from __future__ import annotations

import os
import re
import subprocess

import pytest

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.environ.get("ZEB_SOURCE_DIR") or os.path.normpath(os.path.join(HERE, "..", "..", ".."))
BIN_DIR = os.environ.get("ZEB_BIN_DIR") or os.path.join(SOURCE_DIR, "build", "bin")

from zeb import _core_api  # noqa: E402  (found through PYTHONPATH=build/python)

NO_CORE = "the package of this build has no compiled core (a sanitized build makes none)"
needs_core = pytest.mark.skipif(not _core_api.HAS_CORE, reason=NO_CORE)
# The tests that need no compiled core: the commands of build/bin.
without_core = pytest.mark.without_core


def pytest_configure(config):
    config.addinivalue_line("markers", "without_core: runs where the package has no compiled core")


def pytest_collection_modifyitems(config, items):
    """Without the compiled core nothing runs a deck: every test but those
    marked without_core is skipped, with the reason."""
    if _core_api.HAS_CORE:
        return
    for item in items:
        if item.get_closest_marker("without_core") is None:
            item.add_marker(pytest.mark.skip(reason=NO_CORE))


def source(path: str) -> str:
    return os.path.join(SOURCE_DIR, path)


def read(path: str) -> bytes:
    with open(path, "rb") as f:
        return f.read()


_FORT = re.compile(r"fort\d+", re.IGNORECASE)


class Legacy:
    """zeb2 run as its own process in an empty folder: every unit's bytes."""

    def __init__(self, status, units):
        self.status = status
        self.units = units


def run_zeb2(deck: bytes, folder, inputs: dict[int, bytes] | None = None, cpus=None) -> Legacy:
    folder = str(folder)
    work = os.path.join(folder, "zeb2")
    os.makedirs(work, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if not _FORT.fullmatch(k)}
    for n, data in (inputs or {}).items():
        path = os.path.join(folder, "input%d" % n)
        with open(path, "wb") as f:
            f.write(data)
        env["FORT%d" % n] = path
    cmd = [os.path.join(BIN_DIR, "zeb2")]
    if cpus:
        cmd = ["taskset", "-c", ",".join(str(c) for c in sorted(os.sched_getaffinity(0))[:cpus])] + cmd
    p = subprocess.run(cmd, input=deck, cwd=work, env=env, capture_output=True)
    units = {6: p.stdout, 0: p.stderr}
    for name in os.listdir(work):
        m = re.fullmatch(r"FORT(\d+)", name)
        if m:
            units[int(m.group(1))] = read(os.path.join(work, name))
    return Legacy(p.returncode, units)


class Tables:
    def __init__(self, status, csv, roses, err):
        self.status, self.csv, self.roses, self.err = status, csv, roses, err


def run_export(deck: bytes, folder, inputs: dict[int, bytes] | None = None) -> Tables:
    folder = str(folder)
    os.makedirs(folder, exist_ok=True)
    env = {k: v for k, v in os.environ.items() if not _FORT.fullmatch(k)}
    for n, data in (inputs or {}).items():
        path = os.path.join(folder, "input%d" % n)
        with open(path, "wb") as f:
            f.write(data)
        env["FORT%d" % n] = path
    deck_path = os.path.join(folder, "deck")
    with open(deck_path, "wb") as f:
        f.write(deck)
    csv, roses = os.path.join(folder, "t.csv"), os.path.join(folder, "t-roses.csv")
    p = subprocess.run([os.path.join(BIN_DIR, "zeb2-export"), deck_path, "--csv", csv,
                        "--rose-csv", roses], cwd=folder, env=env, capture_output=True)
    if p.returncode != 0:
        return Tables(p.returncode, None, None, p.stderr.decode("latin-1"))
    return Tables(0, read(csv).decode("latin-1"), read(roses).decode("latin-1"),
                  p.stderr.decode("latin-1"))


# ---------------------------------------------------------------------------
# Decks.

def cards(deck: bytes) -> list[bytes]:
    return deck.split(b"\r\n")[:-1] if deck.endswith(b"\r\n") else deck.split(b"\r\n")


def join(records: list[bytes]) -> bytes:
    return b"".join(r + b"\r\n" for r in records)


def receptor(x, y, obs1=0, obs2=0, detail=0) -> bytes:
    return b"%10.1f%10.1f%5d%5d%5d" % (x, y, obs1, obs2, detail)


def with_detail_pages(deck: bytes, every: int = 4) -> bytes:
    """The deck with every `every`-th receptor given a detail page (the
    flag in the receptor record's last column)."""
    recs = cards(deck)
    at = next(i for i, r in enumerate(recs) if r.startswith(b"(2F10.0,3I5)")) + 1
    for i in range(at, len(recs)):
        if (i - at) % every == 1 and len(recs[i]) >= 45:
            recs[i] = recs[i][:44] + b"1" + recs[i][45:]
    return join(recs)


def fixture_with_receptors(name: str) -> bytes:
    """A fixture deck of tests/decks with receptors inside, on the edge of
    and beyond its area sources, every third with a detail page."""
    deck = read(source("tests/decks/" + name))
    recs = []
    n = 0
    for x in (440.0, 443.3, 446.0, 460.0):
        for y in (4415.0, 4421.7, 4430.0, 4500.0):
            n += 1
            recs.append(receptor(x, y, n % 7, n % 5, 1 if n % 3 == 0 else 0))
    return deck + join(recs)


def arc_limit_deck() -> bytes:
    """The basic fixture with a radial increment of 20 m: receptors among
    the area sources need more than 100 arcs."""
    recs = cards(read(source("tests/decks/deck-basic.deck")))
    recs[6] = b"    20" + recs[6][6:]
    pts = [(440, 4415, 0), (490, 4480, 1), (500, 4500, 0), (441, 4420, 1), (600, 4400, 0), (443, 4421, 0)]
    return join(recs + [receptor(x, y, i, 2 * i, k) for i, (x, y, k) in enumerate(pts)])


def edited(deck: bytes, index: int, new: bytes) -> bytes:
    recs = cards(deck)
    recs[index] = new
    return join(recs)


def split_at_iread(deck: bytes, unit: int = 10) -> tuple[bytes, bytes]:
    """The deck with IREAD = unit: the first three cards, and the rest as
    that unit's bytes."""
    recs = cards(deck)
    c3 = recs[2].ljust(41)
    recs[2] = c3[:26] + b"%5d" % unit + c3[31:]
    return join(recs[:3]), join(recs[3:])


DECKS = {
    "city": lambda: read(source("examples/city.deck")),
    "city-details": lambda: with_detail_pages(read(source("examples/city.deck"))),
    "bench-medium": lambda: read(source("examples/bench-medium.deck")),
    "bench-heavy": lambda: read(source("examples/bench-heavy.deck")),
    "deck-basic": lambda: fixture_with_receptors("deck-basic.deck"),
    "deck-36": lambda: fixture_with_receptors("deck-36.deck"),
    "deck-basic-no-receptors": lambda: read(source("tests/decks/deck-basic.deck")),
    "arc-limit": arc_limit_deck,
}
