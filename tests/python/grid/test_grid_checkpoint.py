"""Ctrl-C ends zeb2-grid with status 130 and nothing under a final name;
from --checkpoint DIR the same command again computes only the blocks that
are not kept there, each block checked against the deck's hash and its
cells."""

import json
import os
import signal
import subprocess
import time

import pytest

from grid_support import (BIN, CITY, ENV, assert_same_outputs, dask_cluster, files, grid_args,
                          need_programs, outputs_args, reference)

ARGS = grid_args(dx=200)  # 110 x 80 cells, 220 blocks of 40
BLOCKS = 220


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    need_programs()
    with dask_cluster(tmp_path_factory.mktemp("cluster"), workers=3) as c:
        yield c


def command(deck, out, more):
    return [str(BIN / "zeb2-grid"), str(deck)] + ARGS + outputs_args() + more


def interrupted(cmd, kept, at_least, group=False, cwd=None):
    """The command started and sent SIGINT once `at_least` blocks are kept
    (or, without a checkpoint, after a moment of computing): to the command
    alone, or with `group` to its whole process group, as Ctrl-C on a
    terminal sends it (its local cluster's processes too)."""
    p = subprocess.Popen(cmd, env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                         start_new_session=group, cwd=cwd)
    deadline = time.time() + 120
    while p.poll() is None and time.time() < deadline:
        if kept is not None and kept.exists() and len(list(kept.glob("block-*"))) >= at_least:
            break
        if kept is None and time.time() > deadline - 119 + 3:
            break
        time.sleep(0.01)
    if group:
        os.killpg(p.pid, signal.SIGINT)
    else:
        p.send_signal(signal.SIGINT)
    _, err = p.communicate(timeout=120)
    return p.returncode, err.decode()


def stamps(kept):
    return {f.name: (f.stat().st_ino, f.stat().st_mtime_ns) for f in kept.glob("block-*")}


def test_interrupted_and_resumed_computes_only_the_missing_blocks(tmp_path, cluster):
    want = reference(CITY, ARGS, tmp_path / "ref")
    out, kept = tmp_path / "out", tmp_path / "kept"
    out.mkdir()
    cmd = command(CITY, out, ["--scheduler", cluster.address, "--block", "40",
                              "--checkpoint", str(kept)])
    status, err = interrupted(cmd, kept, 40, cwd=out)
    assert status == 130, err
    assert "interrupted" in err
    assert list(out.iterdir()) == []  # nothing under a final name, no temporary
    assert not list(kept.glob(".*.tmp"))
    before = stamps(kept)
    assert 40 <= len(before) < BLOCKS, "the command was not interrupted in the middle"

    # Kept blocks that are not this grid's: another deck's hash, cells of
    # another grid, values cut short.  Each is computed again.
    names = sorted(before)
    tampered = {}
    for name, change in zip(names[:3], ["deck", "cells", "short"]):
        path = kept / name
        head, _, body = path.read_bytes().partition(b"\n")
        h = json.loads(head)
        if change == "short":
            body = body[:-4]
        else:
            h[change] = "0" * 64
        path.write_bytes(json.dumps(h).encode() + b"\n" + body)
        tampered[name] = stamps(kept)[name]
    p = subprocess.run(cmd, env=ENV, capture_output=True, timeout=240, cwd=out)
    assert p.returncode == 0, p.stderr.decode()
    assert "(%d kept)" % (len(before) - 3) in p.stderr.decode()
    after = stamps(kept)
    assert len(after) == BLOCKS
    for name in names[3:]:
        assert after[name] == before[name], "%s was written again" % name
    for name in tampered:
        assert after[name] != tampered[name], "%s was not computed again" % name
    assert_same_outputs(files(out), want)

    # Everything kept: nothing computed, the same outputs again.
    p = subprocess.run(cmd, env=ENV, capture_output=True, timeout=240, cwd=out)
    assert p.returncode == 0, p.stderr.decode()
    assert "%d of %d blocks done (%d kept)" % (BLOCKS, BLOCKS, BLOCKS) in p.stderr.decode()
    assert stamps(kept) == after
    assert_same_outputs(files(out), want)

    # Another deck (its title changed): no block of the old one is taken.
    other = tmp_path / "other.deck"
    other.write_bytes(b"ANOTHER" + CITY.read_bytes()[7:])
    out2 = tmp_path / "out2"
    out2.mkdir()
    p = subprocess.run(command(other, out2, ["--scheduler", cluster.address, "--block", "40",
                                             "--checkpoint", str(kept)]),
                       env=ENV, capture_output=True, timeout=240, cwd=out2)
    assert p.returncode == 0, p.stderr.decode()
    assert "(0 kept)" in p.stderr.decode()


def test_interrupted_without_a_checkpoint_writes_nothing(tmp_path):
    need_programs()
    out = tmp_path / "out"
    out.mkdir()
    # A local cluster of the command's own, on a grid long enough to catch.
    cmd = command(CITY, out, ["--workers", "2", "--block", "20"])
    cmd[cmd.index("200")] = "100"
    status, err = interrupted(cmd, None, 0, group=True, cwd=out)
    assert status == 130, err
    assert list(out.iterdir()) == []
    assert "interrupted; no output written" in err


def test_a_checkpoint_of_other_band_options_is_never_taken(tmp_path, cluster):
    # 22 x 16 cells in 9 blocks; the grid CSV carries the totals with their
    # background, the GeoTIFF the groups' bands.
    groups = tmp_path / "groups.csv"
    kept = tmp_path / "kept"
    outputs = ["--grid-csv", "grid.csv", "--geotiff", "grid.tif", "--contributions", "c.csv"]

    def once(name, options, groups_text):
        groups.write_text(groups_text)
        args = grid_args(dx=1000, contours=None) + options + ["--groups", str(groups)]
        ref, out = tmp_path / name / "ref", tmp_path / name / "out"
        ref.mkdir(parents=True)
        out.mkdir()
        p = subprocess.run([str(BIN / "zeb2-export"), str(CITY)] + args + outputs, env=ENV,
                           capture_output=True, timeout=240, cwd=ref)
        assert p.returncode == 0, p.stderr.decode()
        p = subprocess.run([str(BIN / "zeb2-grid"), str(CITY)] + args + outputs
                           + ["--scheduler", cluster.address, "--block", "40",
                              "--checkpoint", str(kept)],
                           env=ENV, capture_output=True, timeout=240, cwd=out)
        assert p.returncode == 0, p.stderr.decode()
        assert_same_outputs(files(out), files(ref))
        return p.stderr.decode()

    one = "stack,group\n1,a\n2,b\n"
    assert "(0 kept)" in once("first", ["--background", "SO2=5"], one)
    assert "9 of 9 blocks done (9 kept)" in once("again", ["--background", "SO2=5"], one)
    # Another background, another NO2, the groups file's content changed
    # under the same name: each computes every block again.
    assert "(0 kept)" in once("other-background", ["--background", "SO2=6"], one)
    assert "(0 kept)" in once("no2", ["--background", "SO2=6", "--no2", "SO2"], one)
    assert "(0 kept)" in once("other-groups", ["--background", "SO2=6", "--no2", "SO2"],
                              "stack,group\n1,a\n3,b\n")
    assert "(9 kept)" in once("same-again", ["--background", "SO2=6", "--no2", "SO2"],
                              "stack,group\n1,a\n3,b\n")


def test_an_interrupt_python_discards_still_ends_with_130(tmp_path, monkeypatch):
    # Python discards a KeyboardInterrupt raised in a finalizer or a weak
    # reference's callback (seen from a Dask client's own): Ctrl-C at that
    # moment must still end the command with 130 and no output.
    need_programs()
    import contextlib
    import io

    from zeb import grid_cluster

    from lost_interrupt import LostInterrupt

    def compute(grid, client, stream=None, checkpoint=None, retries=2):
        LostInterrupt()
        return 0

    class Client:
        def nthreads(self):
            return {"worker": 1}

    @contextlib.contextmanager
    def cluster(scheduler, workers):
        yield Client()

    def execv(*args):
        raise AssertionError("zeb2-export was run after Ctrl-C")

    out = tmp_path / "out"
    out.mkdir()
    monkeypatch.chdir(out)
    monkeypatch.setattr(grid_cluster, "compute", compute)
    monkeypatch.setattr(grid_cluster, "cluster", cluster)
    monkeypatch.setattr(grid_cluster.os, "execv", execv)
    err = io.StringIO()
    status = grid_cluster.main([str(CITY)] + ARGS + outputs_args() + ["--workers", "1"],
                               stream=err)
    assert status == 130, err.getvalue()
    assert "interrupted; no output written" in err.getvalue()
    assert list(out.iterdir()) == []
