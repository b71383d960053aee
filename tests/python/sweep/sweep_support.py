"""Shared pieces of the zeb2-sweep tests: where the sources and the built
programs are, the built zeb2 and zeb2-export run on a scenario folder's deck
(the reference its files are held against), and a Dask cluster of this
machine started by the tests themselves."""

import contextlib
import os
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(os.environ.get("ZEB_SOURCE_DIR") or Path(__file__).resolve().parents[3])
BIN = Path(os.environ.get("ZEB_BIN_DIR") or ROOT / "build" / "bin")
# The package of the build under test (with its compiled core and the paths
# of its programs), first on the path, so that the Dask workers started here
# import it too: the folder the build names, else the one beside its bin/.
PYTHON_DIR = Path(os.environ.get("ZEB_PYTHON_DIR") or BIN.parent / "python")
if str(PYTHON_DIR) in sys.path:
    sys.path.remove(str(PYTHON_DIR))
sys.path.insert(0, str(PYTHON_DIR))
sys.path.append(str(ROOT / "tests" / "support"))  # special_files

from zeb import _core_api  # noqa: E402

# A sweep reads its decks with the compiled core's deck reader and runs them
# on it; a package without it (the sanitized build makes none) has no sweep.
if not _core_api.HAS_CORE:
    pytest.skip("the package of this build has no compiled core (a sanitized build makes none)",
                allow_module_level=True)

CITY = ROOT / "examples" / "city.deck"
# The command as the build has it (its package is the build's).
SWEEP_COMMAND = BIN / "zeb2-sweep"


def need_programs():
    if not (BIN / "zeb2").exists() or not (BIN / "zeb2-export").exists():
        pytest.skip("zeb2 and zeb2-export are not built (make build)")


def card3_units(deck: bytes):
    """IPRNT and IPNCH of the options card."""
    c3 = deck.split(b"\n")[2].rstrip(b"\r").decode("latin-1").ljust(41)
    return int(c3[31:36]), int(c3[36:41])


def reference(folder: Path, scratch: Path) -> dict:
    """What zeb2 and zeb2-export write on the deck of a scenario folder (and
    the second file beside it, for a deck whose IREAD is not 5): the bytes
    of report.txt, punch.txt and receptors.csv."""
    need_programs()
    if scratch.exists():
        shutil.rmtree(scratch)
    scratch.mkdir(parents=True)
    for f in folder.iterdir():
        if f.name == "deck" or f.name.upper().startswith("FORT"):
            shutil.copy(f, scratch / f.name)
    deck = (scratch / "deck").read_bytes()
    env = {k: v for k, v in os.environ.items() if not k.upper().startswith("FORT")}
    p = subprocess.run([str(BIN / "zeb2")], input=deck, cwd=scratch, env=env,
                       capture_output=True, timeout=120)
    assert p.returncode == 0, p.stderr
    iprnt, ipnch = card3_units(deck)
    out = {"report.txt": (scratch / ("FORT%d" % iprnt)).read_bytes(),
           "punch.txt": (scratch / ("FORT%d" % ipnch)).read_bytes()}
    p = subprocess.run([str(BIN / "zeb2-export"), "deck", "--csv", "receptors.ref.csv"],
                       cwd=scratch, env=env, capture_output=True, timeout=120)
    assert p.returncode == 0, p.stderr
    out["receptors.csv"] = (scratch / "receptors.ref.csv").read_bytes()
    return out


def assert_folder_matches(folder: Path, scratch: Path):
    ref = reference(folder, scratch)
    for name, data in ref.items():
        got = (folder / name).read_bytes()
        assert got == data, "%s/%s differs from the programs' own" % (folder.name, name)


def stamps(out: Path) -> dict:
    """Inode and modification time of every file of every scenario folder."""
    return {str(f.relative_to(out)): (f.stat().st_ino, f.stat().st_mtime_ns)
            for f in sorted(out.glob("*/*"))}


@contextlib.contextmanager
def local_cluster(workers=2):
    """A Dask cluster of `workers` processes of one thread, and its client."""
    import logging
    from distributed import Client, LocalCluster
    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=None,
                           # no dashboard; its HTTP routes on a free port
                           scheduler_kwargs={"dashboard_address": ":0"},
                           silence_logs=logging.ERROR)
    try:
        with Client(cluster) as client:
            yield cluster, client
    finally:
        cluster.close()
