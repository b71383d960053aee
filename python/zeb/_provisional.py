"""The core's functions, provisionally, on the built programs.

Until the compiled core runs decks with the engine's run object, `run` and
`read_deck` (documented in _core_api.py) are carried out by running the
programs of this build, `zeb2` and `zeb2-export`, as processes in a
temporary folder: the deck on standard input, every unit without an
environment variable of its own written to the file FORTn of that folder,
the units handed in named by FORTn variables.  What comes back has exactly
the shape the compiled core gives.
"""

from __future__ import annotations

import itertools
import os
import re
import shutil
import subprocess
import tempfile

from . import _provisional_reader as reader

__all__ = ["run", "read_deck"]


def _bin_dir() -> str:
    """The folder of zeb2 and zeb2-export: build/bin beside build/python,
    else the one recorded by the build, else the PATH's."""
    here = os.path.dirname(os.path.realpath(__file__))
    beside = os.path.normpath(os.path.join(here, "..", "..", "bin"))
    if os.access(os.path.join(beside, "zeb2"), os.X_OK):
        return beside
    try:
        from ._build_paths import BIN_DIR
        if os.access(os.path.join(BIN_DIR, "zeb2"), os.X_OK):
            return BIN_DIR
    except ImportError:
        pass
    found = shutil.which("zeb2")
    if found:
        return os.path.dirname(found)
    raise RuntimeError("zeb: the programs zeb2 and zeb2-export are not found (build them with `make build`)")


_FORT = re.compile(r"fort\d+", re.IGNORECASE)


def _environment(folder: str, units: dict[int, bytes]) -> dict[str, str]:
    """The caller's environment without any FORTn variable, and one FORTn
    for each unit handed in, naming its bytes in `folder`."""
    env = {k: v for k, v in os.environ.items() if not _FORT.fullmatch(k)}
    os.makedirs(os.path.join(folder, "in"), exist_ok=True)
    for n, data in units.items():
        path = os.path.join(folder, "in", "unit%d" % n)
        with open(path, "wb") as f:
            f.write(data)
        env["FORT%d" % n] = path
    return env


# Runs limited to n CPUs take their n CPUs in turn around the process's
# affinity, so that runs side by side do not all crowd onto the first ones.
_next_window = itertools.count()


def _limit_cpus(cpus):
    if cpus is None:
        return None
    mine = sorted(os.sched_getaffinity(0))
    n = min(max(1, int(cpus)), len(mine))
    start = next(_next_window) * n
    allowed = [mine[(start + i) % len(mine)] for i in range(n)]
    return lambda: os.sched_setaffinity(0, allowed)


def _run_zeb2(deck: bytes, units: dict[int, bytes], cpus, folder: str):
    work = os.path.join(folder, "run")
    os.makedirs(work)
    env = _environment(folder, units)
    p = subprocess.run([os.path.join(_bin_dir(), "zeb2")], input=deck, cwd=work, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                       preexec_fn=_limit_cpus(cpus))
    written = {6: p.stdout, 0: p.stderr}
    for name in os.listdir(work):
        m = re.fullmatch(r"FORT(\d+)", name)
        if m:
            with open(os.path.join(work, name), "rb") as f:
                written[int(m.group(1))] = f.read()
    return p.returncode, written, env


def _card3_units(deck: bytes):
    """IPRNT and IPNCH of the options card (None when it cannot be read)."""
    lines = deck.split(b"\n")
    if len(lines) < 3:
        return None, None
    c3 = lines[2].rstrip(b"\r").decode("latin-1").ljust(41)
    try:
        return reader.field_int(c3[31:36]), reader.field_int(c3[36:41])
    except reader.Unreadable:
        return None, None


def _records(data: bytes, unit: int) -> list[str]:
    """The records of a unit as text, without the carriage-control column
    (unit 6 has it turned into bytes already)."""
    text = data.decode("latin-1")
    if unit == 6:
        return [r for r in re.split(r"\r\n|\f\r|\r", text)]
    return [r[1:] for r in text.split("\r\n")]


_TERMINATED = "*** EXECUTION TERMINATED."


def _message_records(data: bytes, unit: int) -> list[tuple[bool, str]]:
    """The records of a unit with whether each one begins a new paragraph
    (the carriage control "0": on unit 6, an empty line before it)."""
    text = data.decode("latin-1")
    out = []
    if unit == 6:
        blank = False
        for r in re.split(r"\r\n|\f\r|\r", text):
            out.append((blank, r.rstrip()))
            blank = r == ""
    else:
        for r in text.split("\r\n"):
            out.append((r[:1] == "0", r[1:].rstrip()))
    return out


def _check_messages(written: dict[int, bytes], iprnt) -> list[str] | None:
    """The messages of a failed check, each one of its records joined by
    LF, without the carriage control; None when no check failed."""
    if iprnt is None or iprnt not in written:
        return None
    recs = [r for _, r in _message_records(written[iprnt], iprnt) if r != ""]
    if not recs or recs[-1] != _TERMINATED:
        return None
    messages: list[str] = []
    # The check of card 2 writes on unit 6, the others on the printer unit.
    for unit in ([6, iprnt] if iprnt != 6 else [6]):
        for starts, r in _message_records(written.get(unit, b""), unit):
            if r == _TERMINATED:
                break
            if not r.startswith("***"):
                continue
            if starts or not messages:
                messages.append(r)
            else:
                messages[-1] += "\n" + r
    return messages


# A table line of the report: x, y, eight concentrations, two observed values.
_TABLE_LINE = re.compile(
    r"([ 0-9.*-]{7})   ([ 0-9.*-]{7})   ([ 0-9.*-]{6})   ([ 0-9.*-]{6})     ([ 0-9.*-]{6})   "
    r"([ 0-9.*-]{6})     ([ 0-9.*-]{6})   ([ 0-9.*-]{6})     ([ 0-9.*-]{6})   ([ 0-9.*-]{6})"
    r"       ([ 0-9*-]{4})     ([ 0-9*-]{4})")
_WARNING_KM = re.compile(r"AREA SOURCES BEYOND\s*([0-9.*]+)KM ARE NOT INCLUDED")


def _warnings(report: bytes, unit: int) -> list[tuple[int, float]]:
    """The arc-limit warnings of the report, by receptor: a warning is
    printed before the table line of its receptor (table or detail)."""
    out = []
    n = 0
    pending = None
    for r in _records(report, unit):
        if "WARNING:  MORE THAN" in r:
            pending = float("nan")
            continue
        m = _WARNING_KM.search(r)
        if m and pending is not None:
            try:
                pending = float(m.group(1))
            except ValueError:
                pending = float("nan")
            continue
        if _TABLE_LINE.fullmatch(r.rstrip("\r")):
            n += 1
            if pending is not None:
                out.append((n, pending))
                pending = None
    return out


def _deck_values(deck: bytes, units: dict[int, bytes]) -> dict | None:
    try:
        return reader.read_values(deck, units)
    except (reader.Unreadable, EOFError, ValueError, OverflowError):
        return None


def _public(values: dict | None) -> dict | None:
    if values is None:
        return None
    return {k: values[k] for k in ("params", "frequencies", "sources", "receptors")}


def _error(status: int, written: dict[int, bytes], iprnt) -> dict | None:
    if status == 255:
        return {"kind": "run", "diagnostic": written.get(0, b"").decode("latin-1"), "units": written}
    if status != 0:
        return {"kind": "run", "diagnostic": "zeb2 ended with status %d\n" % status, "units": written}
    messages = _check_messages(written, iprnt)
    if messages is not None:
        return {"kind": "check", "messages": messages, "report": written.get(iprnt, b""),
                "units": written}
    return None


def run(deck: bytes, units: dict[int, bytes], cpus: int | None) -> dict:
    iprnt, ipnch = _card3_units(deck)
    with tempfile.TemporaryDirectory(prefix="zeb-") as folder:
        status, written, env = _run_zeb2(deck, units, cpus, folder)
        result = {"units": written, "printer_unit": iprnt, "punch_unit": ipnch,
                  "receptors_csv": "", "roses_csv": "", "warnings": [], "deck": None,
                  "error": _error(status, written, iprnt)}
        if result["error"] is not None:
            return result
        deck_path = os.path.join(folder, "deck")
        with open(deck_path, "wb") as f:
            f.write(deck)
        csv_path, roses_path = os.path.join(folder, "receptors.csv"), os.path.join(folder, "roses.csv")
        p = subprocess.run([os.path.join(_bin_dir(), "zeb2-export"), deck_path, "--csv", csv_path,
                            "--rose-csv", roses_path], cwd=os.path.join(folder, "run"), env=env,
                           stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           preexec_fn=_limit_cpus(cpus))
        if p.returncode != 0:
            raise RuntimeError("zeb: zeb2-export failed where zeb2 did not: " + p.stderr.decode("latin-1"))
        with open(csv_path, "rb") as f:
            result["receptors_csv"] = f.read().decode("latin-1")
        with open(roses_path, "rb") as f:
            result["roses_csv"] = f.read().decode("latin-1")
    if iprnt in written:
        result["warnings"] = _warnings(written[iprnt], iprnt)
    # Read when first asked for (the provisional reader is Python).
    result["deck"] = lambda: _public(_deck_values(deck, units))
    return result


def read_deck(deck: bytes, units: dict[int, bytes]) -> dict:
    values = _deck_values(deck, units)
    iprnt, _ = _card3_units(deck)
    # The program reads and checks the deck up to its receptor format card:
    # the receptor records are left out, so that none is computed.
    short_deck, short_units = deck, dict(units)
    if values is not None:
        end = values["receptor_format_end"]
        if values["receptors_from_first"]:
            short_deck = _first_records(deck, end)
        else:
            iread = values["params"]["IREAD"]
            short_units[iread] = _first_records(units[iread], end)
    with tempfile.TemporaryDirectory(prefix="zeb-") as folder:
        status, written, _ = _run_zeb2(short_deck, short_units, 1, folder)
    error = _error(status, written, iprnt)
    if error is None and values is None:
        # The reader could not follow where the program could: the program's
        # whole run says whether the receptor records can be read.
        with tempfile.TemporaryDirectory(prefix="zeb-") as folder:
            status, written, _ = _run_zeb2(deck, units, None, folder)
        error = _error(status, written, iprnt)
        if error is None:
            raise RuntimeError("zeb: the provisional deck reader cannot read this deck's templates")
    return {"deck": _public(values), "error": error}


def _first_records(data: bytes, n: int) -> bytes:
    """The first n records of a unit's bytes (CR LF or LF ends a record)."""
    at = 0
    for _ in range(n):
        e = data.find(b"\n", at)
        if e < 0:
            return data
        at = e + 1
    return data[:at]
