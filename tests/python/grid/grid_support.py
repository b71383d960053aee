"""Shared pieces of the zeb2-grid tests: where the sources and the built
programs are, zeb2-export's own run of a grid (the reference every output
is held against), zeb2-grid as a command, and a Dask cluster of this
machine's loopback address started and stopped by the tests themselves."""

import contextlib
import json
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

ROOT = Path(os.environ.get("ZEB_SOURCE_DIR") or Path(__file__).resolve().parents[3])
BIN = Path(os.environ.get("ZEB_BIN_DIR") or ROOT / "build" / "bin")
# The package of the build under test, ahead of any other.
PACKAGE = Path(os.environ.get("ZEB_PYTHON_DIR") or BIN.parent / "python")
if str(PACKAGE) not in sys.path:
    sys.path.insert(0, str(PACKAGE))
sys.path.append(str(ROOT / "tests" / "support"))  # lost_interrupt

from zeb import _core_api  # noqa: E402

# The cells are computed by the compiled core; a package without it (the
# sanitized build makes none) has no zeb2-grid.
if not _core_api.HAS_CORE:
    pytest.skip("the package of this build has no compiled core (a sanitized build makes none)",
                allow_module_level=True)

CITY = ROOT / "examples" / "city.deck"
EXTENT = "344,5797,366,5813"

# The GeoPackage's tables carry the time they were written: fixed, so that
# two runs of the same grid write the same bytes.
ENV = dict(os.environ, OGR_CURRENT_DATE="2000-01-01T00:00:00.000Z",
           PYTHONPATH=str(PACKAGE), PYTHONDONTWRITEBYTECODE="1")

# Every output of a grid run, each named by its option.  The contributions
# table is named only where a test asks for it (SHARES): with a raster or
# the GeoPackage it puts the stacks' and groups' shares on the grid.
OUTPUTS = {"--csv": "r.csv", "--geojson": "r.geojson", "--rose-csv": "roses.csv",
           "--grid-csv": "grid.csv", "--geotiff": "grid.tif", "--netcdf": "grid.nc",
           "--gpkg": "map.gpkg", "--kmz": "map.kmz",
           "--html": "page.html", "--stats": "stats.csv"}


SHARES = ["--contributions", "contrib.csv"]


def groups_file(path: Path, text: str = "stack,group\n1,works\n2,works\n4,town\n") -> Path:
    path.write_text(text)
    return path


def many_stacks_deck(path: Path, stacks: int = 51):
    """The city deck with more stacks than the grid has share bands for:
    copies of its last stack along a line to the west."""
    lines = CITY.read_bytes().split(b"\r\n")
    at = lines.index(b"(2F8.0,F7.0,2F8.0,5F7.0)") + 1
    end = lines.index(b"", at)
    own = [line for line in lines[at:end] if line[16:23].strip() == b"0."]
    more = [b"%8.2f" % (351.0 + 0.1 * k) + own[-1][8:] for k in range(stacks - len(own))]
    path.write_bytes(b"\r\n".join(lines[:end] + more + lines[end:]))
    return path


def need_programs():
    for p in ("zeb2-export", "zeb2-grid"):
        if not (BIN / p).exists():
            pytest.skip("%s is not built (make build)" % p)


def grid_args(dx=500, extent=EXTENT, contours="1,2,5,10", crs="EPSG:32633"):
    args = ["--grid", str(dx), "--extent", extent, "--crs", crs]
    if contours:
        args += ["--contours", contours]
    return args


def outputs_args():
    """Every output, named relative to the folder the command runs in (the
    report page shows the command line: the same names in both runs)."""
    args = []
    for opt, name in OUTPUTS.items():
        args += [opt, name]
    return args


def run(program, args, cwd=None, timeout=240, **kw):
    return subprocess.run([str(BIN / program)] + [str(a) for a in args], cwd=cwd, env=ENV,
                          capture_output=True, timeout=timeout, **kw)


def reference(deck: Path, args, folder: Path) -> dict:
    """zeb2-export's own outputs of the grid: name -> bytes."""
    folder.mkdir(parents=True, exist_ok=True)
    p = run("zeb2-export", [deck] + list(args) + outputs_args(), cwd=folder)
    assert p.returncode == 0, p.stderr.decode()
    return files(folder)


def files(folder: Path) -> dict:
    return {f.name: f.read_bytes() for f in sorted(folder.iterdir()) if f.is_file()}


def assert_same_outputs(got: dict, want: dict):
    assert sorted(got) == sorted(want)
    for name in want:
        assert got[name] == want[name], "%s differs from zeb2-export's own" % name


def slow_deck(path: Path):
    """The city deck (its grid cells take as long as its receptors)."""
    path.write_bytes(CITY.read_bytes())


class Cluster:
    """dask-scheduler and dask-worker processes on 127.0.0.1, each worker of
    one thread; stopped by their process ids."""

    def __init__(self, folder: Path, workers: int = 3):
        self.folder = folder
        folder.mkdir(parents=True, exist_ok=True)
        self.file = folder / "scheduler.json"
        self.procs = []
        log = open(folder / "scheduler.log", "wb")
        self.procs.append(subprocess.Popen(
            ["dask-scheduler", "--host", "127.0.0.1", "--port", "0", "--no-dashboard",
             "--scheduler-file", str(self.file)], env=ENV, stdout=log, stderr=log,
            start_new_session=True))
        deadline = time.time() + 60
        while not self.file.exists() or not self.file.read_text().strip():
            assert time.time() < deadline, "the scheduler did not start"
            assert self.procs[0].poll() is None, (folder / "scheduler.log").read_text()
            time.sleep(0.1)
        self.address = json.loads(self.file.read_text())["address"]
        for i in range(workers):
            wlog = open(folder / ("worker%d.log" % i), "wb")
            self.procs.append(subprocess.Popen(
                ["dask-worker", self.address, "--host", "127.0.0.1", "--nthreads", "1",
                 "--no-dashboard", "--name", "w%d" % i, "--death-timeout", "60"],
                env=ENV, stdout=wlog, stderr=wlog, start_new_session=True))
        from distributed import Client
        self.client = Client(self.address, timeout="60s")
        self.client.wait_for_workers(workers, timeout=120)

    def worker_pids(self) -> dict:
        """Worker address -> the process id of its worker process."""
        return self.client.run(os.getpid)

    def close(self):
        with contextlib.suppress(Exception):
            self.client.close()
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in reversed(self.procs):
            try:
                p.wait(20)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


@contextlib.contextmanager
def dask_cluster(folder: Path, workers: int = 3):
    c = Cluster(folder, workers)
    try:
        yield c
    finally:
        c.close()
