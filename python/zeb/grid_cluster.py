"""zeb2-grid: zeb2-export's grid with its cells computed on a Dask cluster.

    zeb2-grid DECK --grid DX [zeb2-export's options] [--scheduler ADDRESS |
              --workers N] [--block CELLS] [--checkpoint DIR]

The grid's cells are cut into blocks of CELLS consecutive cells (rows from
the north, each row from the west); each block is one task, its cells run
as receptors by the compiled core on a worker (one CPU each), on the deck
read, checked and prepared once per worker.  The command gathers the cells'
values as the blocks finish (it holds the grid's values and no more) and
then writes every output with zeb2-export's own code, so that they are
byte for byte the outputs of `zeb2-export` on one machine.

Every band of zeb2-export's grid is computed on the workers by the same
C++: the totals with the backgrounds of --background, the NO2 bands of
--no2, and with --contributions and a raster or the GeoPackage the stacks'
and the groups' share bands.

With --checkpoint DIR every finished block is kept in DIR, with the hash of
the deck and of what changes the values (the options above, the groups
file's bytes) and of the block's cells; the same command again takes the
blocks that still match and computes only the others.
"""

from __future__ import annotations

import asyncio
import contextlib
import fcntl
import hashlib
import json
import math
import os
import subprocess
import sys
import tempfile
import time

import numpy as np

from . import _core_api, _outfile
from ._interrupt import noted_sigint
from .sweep import cluster, worker_slots, _bind_cpu, _exception_text, _running

BLOCK_FORMAT = "zeb2-grid block 1"
MAX_BLOCKS = 1_000_000  # tasks of one grid

HELP = """usage: zeb2-grid DECK --grid DX [--extent X0,Y0,X1,Y1] [zeb2-export's outputs]
                 [--scheduler ADDRESS | --workers N] [--block CELLS] [--checkpoint DIR]

Computes the grid of zeb2-export --grid on a Dask cluster and writes the
outputs zeb2-export writes, byte for byte the same (zeb2-export --help lists
them: --csv, --geojson, --rose-csv, --out, --crs, --gpkg, --kmz, --extent,
--grid-csv, --geotiff, --netcdf, --contours, --contributions, --groups,
--stats, --html, --tiles, --tiles-attribution, --limit, --observed,
--background, --no2).  The cluster computes every band of the grid: the
totals with their backgrounds, the NO2 bands, and with --contributions and
--geotiff, --netcdf or --gpkg the bands of each stack (up to 50) and group.
  --scheduler ADDRESS  a running Dask scheduler (tcp://HOST:PORT)
  --workers N      without --scheduler: a cluster of N worker processes of
                   this machine, started and stopped here (default: one per CPU)
  --block CELLS    cells per task (default: about 32 tasks per worker thread,
                   from 64 to 4096 cells)
  --checkpoint DIR keep every finished block in DIR; the same command again
                   computes only the blocks not kept there
  --help           show this text and exit

Progress on standard error: blocks done, running and failed, cells per
second and the time left.

Exit status: 0 done, 1 a check of the deck failed or blocks failed, 2 usage
error, missing deck or unwritable output, 130 interrupted, 255 a run-time
error of the deck.
"""


class GridError(Exception):
    """What stops the command; the text says why."""


# ---------------------------------------------------------------------------
# The deck and its blocks.


def deck_units(deck: bytes, iread: int) -> dict:
    """The unit the deck reads after its options card when IREAD is not 5,
    as zeb2-export reads it: the file the FORTn variable names, else FORTn
    in the current folder."""
    if iread == 5:
        return {}
    path = os.environ.get("FORT%d" % iread) or "FORT%d" % iread
    try:
        with open(path, "rb") as f:
            return {iread: f.read()}
    except OSError:
        return {}


def deck_hash(deck: bytes, units: dict, options: dict | None = None) -> str:
    """The deck, the units it reads, the engine that computes the cells and
    what else changes their values (`options`, as GridCells takes them:
    the backgrounds, NO2, the shares and the groups file's bytes).  A grid
    with none of these has the hash of its deck alone."""
    h = hashlib.sha256()
    h.update(_core_api.version().encode())
    h.update(b"\0")
    h.update(deck)
    for n in sorted(units):
        h.update(b"\0%d\0" % n)
        h.update(units[n])
    if options and any(options.get(k) for k in ("backgrounds", "no2", "contributions",
                                                 "groups")):
        def text(v):
            return v.decode("latin-1") if isinstance(v, bytes) else v
        groups = options.get("groups")
        h.update(b"\0options\0")
        h.update(json.dumps({
            "backgrounds": [text(b) for b in options.get("backgrounds") or []],
            "no2": text(options.get("no2")),
            "contributions": bool(options.get("contributions")),
            "groups": None if groups is None else hashlib.sha256(groups).hexdigest(),
        }, sort_keys=True).encode())
    return h.hexdigest()


def plan_options(plan: dict) -> dict:
    """What the plan's grid is computed with besides its deck, as GridCells
    takes it: the backgrounds and NO2 as given (the command line's bytes),
    whether the cells carry the stacks' shares, and the groups file's bytes
    with its name (read here; OSError when it cannot be)."""
    def given(text):  # the bytes zeb2-export read, as code points
        return text.encode("latin-1")
    options = {"backgrounds": [given(b) for b in plan.get("backgrounds", [])],
               "no2": given(plan["no2"]) if plan.get("no2") else None,
               "contributions": bool(plan.get("contributions")),
               "groups": None, "groups_name": "groups"}
    if plan.get("groups"):
        path = given(plan["groups"])
        with open(path, "rb") as f:
            options["groups"] = f.read()
        options["groups_name"] = path
    return options


def block_cells(x: np.ndarray, y: np.ndarray, first: int, count: int):
    """The positions of cells first .. first + count - 1 (float32)."""
    k = np.arange(first, first + count, dtype=np.int64)
    cols = len(x)
    return x[k % cols], y[k // cols]


def cells_hash(x: np.ndarray, y: np.ndarray) -> str:
    h = hashlib.sha256()
    h.update(np.ascontiguousarray(x, "<f4").tobytes())
    h.update(np.ascontiguousarray(y, "<f4").tobytes())
    return h.hexdigest()


def default_block(cells: int, threads: int) -> int:
    """About 32 tasks per worker thread, so that the last ones leave few
    threads idle, and from 64 to 4096 cells a task."""
    return max(64, min(4096, math.ceil(cells / (32 * max(1, threads)))))


class Checkpoint:
    """DIR of --checkpoint: one file a finished block, block-FIRST-COUNT,
    a line of JSON (format, deck hash, hash of the cells, first cell and
    count) and the block's values (float32, little-endian, every band of
    the grid in turn).  A block is taken only when all of these are the
    block's and it holds `bands` bands."""

    def __init__(self, folder: str, digest: str, bands: int):
        self.folder, self.digest, self.bands = folder, digest, bands
        os.makedirs(folder, exist_ok=True)
        self._lock = open(os.path.join(folder, ".lock"), "a")
        try:
            fcntl.flock(self._lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            self._lock.close()
            raise GridError("the checkpoint %s is in use by another zeb2-grid" % folder)
        for name in os.listdir(folder):  # temporaries of a command that was killed
            if name.startswith(".") and name.endswith(".tmp"):
                with contextlib.suppress(OSError):
                    os.unlink(os.path.join(folder, name))

    def close(self):
        self._lock.close()

    def path(self, first: int, count: int) -> str:
        return os.path.join(self.folder, "block-%012d-%d" % (first, count))

    def load(self, first: int, count: int, cells: str):
        try:
            with open(self.path(first, count), "rb") as f:
                data = f.read()
        except OSError:
            return None
        head, sep, body = data.partition(b"\n")
        try:
            h = json.loads(head)
        except ValueError:
            return None
        if (not sep or not isinstance(h, dict) or h.get("format") != BLOCK_FORMAT
                or h.get("deck") != self.digest or h.get("cells") != cells
                or h.get("first") != first or h.get("count") != count
                or len(body) != self.bands * count * 4):
            return None
        return np.frombuffer(body, "<f4").reshape(self.bands, count)

    def save(self, first: int, count: int, cells: str, values: np.ndarray):
        head = json.dumps({"format": BLOCK_FORMAT, "deck": self.digest, "cells": cells,
                           "first": first, "count": count}, sort_keys=True)
        _outfile.write(self.path(first, count),
                     head.encode() + b"\n" + np.ascontiguousarray(values, "<f4").tobytes())


# ---------------------------------------------------------------------------
# The task.

# The worker's prepared decks: the deck is read, checked and its tables
# prepared once per worker thread, not once per task.
_PREPARED: dict = {}


def _prepared(payload: dict, cpus):
    import threading
    key = (payload["hash"], threading.get_ident(), cpus)
    cells = _PREPARED.get(key)
    if cells is None:
        from . import _core
        # One deck at a time: a worker that served another grid lets it go.
        for k in [k for k in _PREPARED if k[1] == key[1]]:
            del _PREPARED[k]
        cells = _core.GridCells(payload["deck"], payload["units"], cpus, **payload["options"])
        if cells.bands != payload["bands"]:
            raise ValueError("the worker's bands %s are not the grid's %s"
                             % (cells.bands, payload["bands"]))
        _PREPARED[key] = cells
    return cells


def compute_block(payload: dict, first: int, count: int, slots=None, cpus=1):
    """Block `first`, `count` of the grid of `payload` (the deck, its units,
    the options of its bands, its hash and the grid's cell centres):
    (first, count, values of shape (bands, count))."""
    _bind_cpu(slots)
    x, y = block_cells(payload["x"], payload["y"], first, count)
    return first, count, _prepared(payload, cpus).compute(x, y)


# ---------------------------------------------------------------------------
# Progress on standard error.


class Progress:
    """Blocks done, running and failed, cells per second and the time left:
    one line kept up to date on a terminal, a line every tenth otherwise."""

    def __init__(self, stream, blocks: int, kept: int, cells: int):
        self.stream = stream
        self.tty = hasattr(stream, "isatty") and stream.isatty()
        self.blocks, self.kept, self.cells = blocks, kept, cells
        self.done = self.running = self.failed = 0
        self.cells_done = 0
        self.start = time.monotonic()
        self.shown = None
        self.last_tenth = -1

    def line(self) -> str:
        took = time.monotonic() - self.start
        rate = self.cells_done / took if took > 0 else 0.0
        left = self.cells - self.cells_done
        eta = "%s left" % _duration(left / rate) if rate > 0 and left > 0 else \
            "none left" if left <= 0 else "time left unknown"
        return "zeb2-grid: %d of %d blocks done (%d kept), %d running, %d failed; " \
               "%.0f cells/s, %s" % (self.done + self.kept, self.blocks, self.kept,
                                     self.running, self.failed, rate, eta)

    def show(self, force=False):
        if self.done + self.kept == self.blocks:
            self.running = 0
        if self.tty:
            text = self.line()
            if text != self.shown or force:
                self.stream.write("\r\x1b[K" + text)
                self.stream.flush()
                self.shown = text
            return
        todo = self.blocks - self.kept
        tenth = (10 * self.done // todo) if todo else 10
        if tenth != self.last_tenth or force:
            self.last_tenth = tenth
            self.stream.write(self.line() + "\n")
            self.stream.flush()

    def close(self):
        if self.tty and self.shown is not None:
            self.stream.write("\n")
            self.stream.flush()


def _duration(s: float) -> str:
    s = int(s + 0.5)
    if s < 60:
        return "%ds" % s
    if s < 3600:
        return "%dm%02ds" % (s // 60, s % 60)
    return "%dh%02dm" % (s // 3600, s % 3600 // 60)


# ---------------------------------------------------------------------------
# The grid's values.


class Grid:
    """A grid's plan, its deck, the options of its bands and its blocks,
    and the values gathered (every band of every cell, as float32)."""

    def __init__(self, plan: dict, deck: bytes, units: dict, block: int,
                 options: dict | None = None):
        self.plan, self.deck, self.units = plan, deck, units
        self.options = dict(options or {})
        self.bands = list(plan["bands"])
        self.columns, self.rows = plan["columns"], plan["rows"]
        self.x = np.asarray(plan["x"], np.float32)
        self.y = np.asarray(plan["y"], np.float32)
        self.cells = self.columns * self.rows
        self.block = block
        self.blocks = [(f, min(block, self.cells - f)) for f in range(0, self.cells, block)]
        self.hash = deck_hash(deck, units, self.options)
        self.values = np.zeros((len(self.bands), self.cells), np.float32)

    def payload(self) -> dict:
        return {"hash": self.hash, "deck": self.deck, "units": self.units,
                "options": self.options, "bands": self.bands, "x": self.x, "y": self.y}

    def cells_hash(self, first: int, count: int) -> str:
        return cells_hash(*block_cells(self.x, self.y, first, count))

    def put(self, first: int, count: int, values) -> None:
        values = np.asarray(values, np.float32)
        if values.shape != (len(self.bands), count):
            raise GridError("block %d came back with values of shape %s" % (first, values.shape))
        self.values[:, first:first + count] = values

    def raster(self) -> np.ndarray:
        return self.values.reshape(len(self.bands), self.rows, self.columns)


def compute(grid: Grid, client, stream=None, checkpoint: Checkpoint | None = None,
            retries: int = 2) -> int:
    """Every block of the grid not kept in the checkpoint, as tasks on the
    cluster of `client` (None: here, on this process's CPUs); each finished
    block into the grid's values (and the checkpoint).  Returns the number
    of blocks that failed."""
    todo, kept = [], 0
    for first, count in grid.blocks:
        values = None
        if checkpoint is not None:
            values = checkpoint.load(first, count, grid.cells_hash(first, count))
        if values is None:
            todo.append((first, count))
        else:
            grid.put(first, count, values)
            kept += 1
    progress = Progress(stream, len(grid.blocks), kept, grid.cells) if stream else None
    if progress:
        progress.cells = sum(c for _, c in todo)
        if kept:
            progress.show(force=True)
    try:
        if client is None:
            failed = _compute_here(grid, todo, checkpoint, progress)
        else:
            failed = _compute_on(grid, todo, client, checkpoint, progress, retries)
    finally:
        if progress:
            progress.close()
    return failed


def _finished(grid, first, count, values, checkpoint, progress):
    grid.put(first, count, values)
    if checkpoint is not None:
        checkpoint.save(first, count, grid.cells_hash(first, count), values)
    if progress:
        progress.done += 1
        progress.cells_done += count
        progress.show()


def _compute_here(grid, todo, checkpoint, progress) -> int:
    from . import _core
    cells = _core.GridCells(grid.deck, grid.units, None, **grid.options)
    if cells.bands != grid.bands:
        raise GridError("the cells' bands %s are not the grid's %s" % (cells.bands, grid.bands))
    for first, count in todo:
        x, y = block_cells(grid.x, grid.y, first, count)
        _finished(grid, first, count, cells.compute(x, y), checkpoint, progress)
    return 0


def _compute_on(grid, todo, client, checkpoint, progress, retries) -> int:
    import distributed
    from distributed import wait
    threads = max(1, sum(client.nthreads().values()))
    slots = worker_slots(client)

    def scatter():
        """The deck and the grid's cells on every worker once, not with
        each task: one object under a key of its own (a dict scattered as
        such would put each of its values under its own name, "deck", "x",
        the same for every command on the cluster)."""
        return client.scatter([grid.payload()], broadcast=True, hash=False)[0]

    payload = scatter()
    queue = list(reversed(todo))  # popped from the end: in cell order
    tries: dict = {}
    # A few tasks ahead of the threads, so that none waits and the finished
    # blocks do not pile up on the workers.
    window = 2 * threads + 2
    pending: dict = {}
    failed = 0
    asked = 0.0

    sent: dict = {}  # every submission of a block, for a key of its own
    lost: dict = {}  # results lost with their worker, per block

    def submit(first, count):
        nonlocal payload
        # The scheduler keeps fewer copies of the payload than it was sent
        # to: when the last worker that held one is lost, it is sent again.
        if payload.status != "finished":
            with contextlib.suppress(Exception):
                payload.release()
            payload = scatter()
        n = sent.get(first, 0)
        sent[first] = n + 1
        f = client.submit(compute_block, payload, first, count, slots,
                          key="zeb-grid-%s-%d-%d-%d" % (grid.hash[:16], first, count, n),
                          pure=False)
        pending[f] = (first, count)

    def lost_with_its_worker(f, first, count) -> bool:
        """A block whose result went with a worker that died (the result
        cannot be gathered, or the future was cancelled under it) runs
        again elsewhere, a few times at most."""
        f.release()
        lost[first] = lost.get(first, 0) + 1
        if lost[first] > 10:
            return False
        queue.append((first, count))
        return True

    try:
        while queue or pending:
            while queue and len(pending) < window:
                submit(*queue.pop())
            # A task cancelled under the command (its payload lost with a
            # worker) is found below with the others that are done.
            with contextlib.suppress(TimeoutError, distributed.TimeoutError,
                                     asyncio.CancelledError, distributed.CancelledError):
                wait(list(pending), timeout=0.25, return_when="FIRST_COMPLETED")
            for f in [f for f in pending if f.done()]:
                first, count = pending.pop(f)
                if f.status == "finished":
                    try:
                        got_first, got_count, values = f.result()
                    except (asyncio.CancelledError, distributed.CancelledError, OSError,
                            distributed.comm.CommClosedError):
                        if lost_with_its_worker(f, first, count):
                            continue
                        raise
                    f.release()
                    _finished(grid, got_first, got_count, values, checkpoint, progress)
                    continue
                if f.status in ("cancelled", "lost") and lost_with_its_worker(f, first, count):
                    continue
                error = _exception_text(f)
                f.release()
                tries[first] = tries.get(first, 0) + 1
                if tries[first] <= retries:
                    queue.append((first, count))
                    continue
                failed += 1
                if progress:
                    progress.failed = failed
                (progress.stream if progress else sys.stderr).write(
                    "\nzeb2-grid: block of cells %d to %d failed: %s\n"
                    % (first, first + count - 1, error))
            if progress and time.monotonic() - asked >= 1.0:
                asked = time.monotonic()
                progress.running = _running(client, {f.key for f in pending})
                progress.show()
    finally:
        for f in pending:
            f.cancel()
        with contextlib.suppress(Exception):
            payload.release()
    return failed


# ---------------------------------------------------------------------------
# zeb.grid: the grid as an xarray Dataset.


def grid(deck, dx: float, *, extent=None, crs: str | None = None, client=None,
         units=None, block: int | None = None, contributions: bool = False,
         background: dict | None = None, no2=None, groups=None):
    """The grid of zeb2-export --grid DX (--extent, --crs) as an xarray
    Dataset: dimensions y (from the north) and x, a float32 variable per
    pollutant and part (SO2_area, SO2_point, SO2_total, SO2_calibrated,
    ...), x and y in the CRS's unit, and with a CRS its CF grid mapping
    (variable `crs`): what zeb2-export --netcdf writes.  `deck` a path or
    the deck's bytes (`units` as for zeb.run); `extent` (x0, y0, x1, y1) in
    map units, by default the emission grid; `client` a Dask client whose
    cluster computes the blocks of `block` cells, or None to compute them
    here on this process's CPUs.  `background` and `no2` as for zeb.run
    (--background, --no2: the totals with their backgrounds, NO2_total and
    NO2_calibrated); `contributions` the share variables of each stack (up
    to 50 stacks) and, with `groups` (a groups file stack,group: a path or
    its bytes), of each group, as zeb2-export --contributions with --netcdf
    writes them.  Raises zeb.CheckError or zeb.RunError for a deck that
    does not run, ValueError for a grid that cannot be made or an option
    zeb2-export refuses."""
    import xarray as xr
    from . import _inputs, _raise_for, _additions, _read_input
    data, given = _inputs(deck, units)
    if isinstance(dx, bool):
        raise TypeError("dx is a cell width in metres")
    if not isinstance(contributions, bool):
        raise TypeError("contributions is True or False, not %r" % (contributions,))
    e = None if extent is None else [float(v) for v in extent]
    if e is not None and len(e) != 4:
        raise ValueError("extent is four numbers x0, y0, x1, y1")
    options = {"backgrounds": [], "no2": None, "contributions": contributions,
               "groups": None, "groups_name": "groups"}
    options.update(_additions(None, background, no2))
    if groups is not None:
        if not contributions:
            raise ValueError("groups needs contributions: the groups' shares are "
                             "contributions")
        options["groups"] = _read_input(groups, "groups")
        if isinstance(groups, (str, os.PathLike)):
            options["groups_name"] = os.fspath(groups)
    layout = _core_api.grid_layout(data, given, float(dx), e, crs, **options)
    _raise_for(layout["error"])
    threads = sum(client.nthreads().values()) if client is not None else 1
    cells = layout["columns"] * layout["rows"]
    g = Grid(layout, data, given, block or default_block(cells, threads), options)
    failed = compute(g, client)
    if failed:
        raise RuntimeError("%d blocks of the grid failed on the cluster" % failed)
    with tempfile.TemporaryDirectory(prefix="zeb-grid-") as tmp:
        path = os.path.join(tmp, "grid.nc")
        _core_api.grid_netcdf(data, given, float(dx), e, crs, g.raster(), path, **options)
        with xr.open_dataset(path, engine="netcdf4", mask_and_scale=False) as ds:
            out = ds.load()
    out.attrs["deck_hash"] = g.hash
    return out


# ---------------------------------------------------------------------------
# The command.


def export_program() -> str:
    """zeb2-export beside this command, else the one of the build the
    package belongs to (build/bin beside build/python)."""
    here = os.path.dirname(os.path.abspath(sys.argv[0] or "."))
    for folder in (here, os.path.join(os.path.dirname(os.path.dirname(
            os.path.dirname(os.path.abspath(__file__)))), "bin")):
        path = os.path.join(folder, "zeb2-export")
        if os.path.isfile(path) and os.access(path, os.X_OK):
            return path
    return os.path.join(here, "zeb2-export")


def read_plan(export: str, args: list) -> tuple:
    """zeb2-export's own checks of the command line and the deck, and the
    grid it makes: (exit status, plan).  Its messages go to standard
    error as they come."""
    p = subprocess.run([export] + args + ["--grid-plan", "/dev/stdout"], stdout=subprocess.PIPE)
    if p.returncode != 0:
        return p.returncode, None
    plan = json.loads(p.stdout)
    plan["x"] = np.array(plan["x"], np.uint32).view(np.float32)
    plan["y"] = np.array(plan["y"], np.uint32).view(np.float32)
    return 0, plan


def values_file(grid: Grid) -> int:
    """The grid's values in an anonymous file for zeb2-export: its
    descriptor, inherited across exec."""
    fd = os.memfd_create("zeb2-grid-values", 0)
    head = b"zeb2-grid values %d %d %d\n" % (grid.columns, grid.rows, len(grid.bands))
    with os.fdopen(os.dup(fd), "wb") as f:
        f.write(head)
        f.write(memoryview(np.ascontiguousarray(grid.values)).cast("B"))
    os.lseek(fd, 0, os.SEEK_SET)
    os.set_inheritable(fd, True)
    return fd


def main(argv=None, stream=None) -> int:
    # Ctrl-C is noted as well as raised: the command must end with 130 and
    # write nothing even when Python discarded its KeyboardInterrupt.
    with noted_sigint() as seen:
        return _main(argv, stream, seen)


def _main(argv, stream, seen) -> int:
    stream = stream or sys.stderr
    args = list(sys.argv[1:] if argv is None else argv)
    if any(a in ("--help", "-h") for a in args[:args.index("--") if "--" in args else None]):
        sys.stdout.write(HELP)
        return 0
    if not _core_api.HAS_CORE:
        stream.write("zeb2-grid: this build of the package has no compiled core\n")
        return 2
    export = export_program()
    if not os.path.isfile(export):
        stream.write("zeb2-grid: zeb2-export is not beside zeb2-grid (%s)\n" % export)
        return 2
    try:
        status, plan = read_plan(export, args)
    except KeyboardInterrupt:
        stream.write("\nzeb2-grid: interrupted; no output written\n")
        return 130
    if status != 0:
        return status
    # The deck's path as zeb2-export read it (its bytes as code points).
    path = os.fsdecode(plan["deck"].encode("latin-1"))
    try:
        with open(path, "rb") as f:
            deck = f.read()
    except OSError as e:
        stream.write("zeb2-grid: cannot read the deck %s: %s\n" % (path, e.strerror))
        return 2
    units = deck_units(deck, plan["IREAD"])
    try:
        options = plan_options(plan)
    except OSError as e:
        stream.write("zeb2-grid: cannot read the groups file %s: %s\n" % (
            os.fsdecode(plan["groups"].encode("latin-1")), e.strerror))
        return 2
    block_given = int(plan["block"] or 0)
    cells = plan["columns"] * plan["rows"]
    if block_given and -(-cells // block_given) > MAX_BLOCKS:
        stream.write("zeb2-grid: --block %d gives more than %d blocks of the %d cells: "
                     "give a larger one\n" % (block_given, MAX_BLOCKS, cells))
        return 2
    checkpoint = None
    try:
        if plan["checkpoint"]:
            checkpoint = Checkpoint(plan["checkpoint"], deck_hash(deck, units, options),
                                    len(plan["bands"]))
        with cluster(plan["scheduler"] or None, int(plan["workers"] or 0) or None) as client:
            threads = max(1, sum(client.nthreads().values()))
            block = block_given or default_block(cells, threads)
            g = Grid(plan, deck, units, block, options)
            failed = compute(g, client, stream, checkpoint)
        if failed:
            stream.write("zeb2-grid: %d blocks failed; no output written%s\n" % (
                failed, " (the finished ones are kept in %s)" % plan["checkpoint"]
                if checkpoint else ""))
            return 1
        # The deck the values were computed from is the one zeb2-export
        # reads, and so is the groups file.
        with open(path, "rb") as f:
            now = f.read()
        if deck_hash(now, deck_units(now, plan["IREAD"]), options) != g.hash:
            stream.write("zeb2-grid: the deck %s changed while its grid was computed; "
                         "no output written\n" % path)
            return 2
        if options["groups"] is not None and plan_options(plan)["groups"] != options["groups"]:
            stream.write("zeb2-grid: the groups file %s changed while the grid was computed; "
                         "no output written\n" % os.fsdecode(options["groups_name"]))
            return 2
        if seen:  # interrupted where the KeyboardInterrupt was lost
            raise KeyboardInterrupt
        fd = values_file(g)
    except GridError as e:
        stream.write("zeb2-grid: %s\n" % e)
        return 2
    except OSError as e:
        stream.write("zeb2-grid: %s\n" % e)
        return 2
    except Exception as e:  # the cluster went away: its scheduler, the connection
        stream.write("\nzeb2-grid: the cluster failed (%s: %s); no output written%s\n" % (
            type(e).__name__, e, "; the finished blocks are kept in %s" % plan["checkpoint"]
            if checkpoint else ""))
        return 1
    except KeyboardInterrupt:
        stream.write("\nzeb2-grid: interrupted; no output written%s\n" % (
            "; the finished blocks are kept in %s for the same command again" % plan["checkpoint"]
            if checkpoint else ""))
        return 130
    finally:
        if checkpoint is not None:
            checkpoint.close()
    # zeb2-export writes every output from the values, in this process's
    # place: its exit status is the command's, its signals remove its
    # temporaries.
    stream.flush()
    try:
        os.execv(export, [export] + args + ["--grid-values", "/proc/self/fd/%d" % fd])
    except OSError as e:
        stream.write("zeb2-grid: cannot run %s: %s; no output written\n" % (export, e.strerror))
        return 2
