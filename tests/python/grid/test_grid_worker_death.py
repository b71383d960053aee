"""A worker process killed by its process id in the middle of a grid: its
blocks run again on the others and every output is zeb2-export's own."""

import os
import signal
import subprocess
import time

from grid_support import (BIN, CITY, ENV, assert_same_outputs, dask_cluster, files, grid_args,
                          need_programs, outputs_args, reference)


def grid_on(cluster, args, out, kept):
    """zeb2-grid of the city deck on the cluster, 40 cells a block, its
    blocks kept in `kept`, started in `out`."""
    return subprocess.Popen(
        [str(BIN / "zeb2-grid"), str(CITY)] + args + outputs_args()
        + ["--scheduler", cluster.address, "--block", "40", "--checkpoint", str(kept)],
        env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=out)


def test_a_killed_worker_changes_nothing_in_the_outputs(tmp_path):
    need_programs()
    args = grid_args(dx=200)  # 110 x 80 cells
    want = reference(CITY, args, tmp_path / "ref")
    out, kept = tmp_path / "out", tmp_path / "kept"
    out.mkdir()
    with dask_cluster(tmp_path / "cluster", workers=3) as cluster:
        cmd = grid_on(cluster, args, out, kept)
        killed = None
        deadline = time.time() + 120
        while killed is None and cmd.poll() is None and time.time() < deadline:
            done = len(list(kept.glob("block-*"))) if kept.exists() else 0
            busy = [w for w, ks in cluster.client.processing().items()
                    if any(str(k).startswith("zeb-grid-") for k in ks)]
            if done >= 20 and busy:
                killed = cluster.worker_pids()[busy[0]]
                os.kill(killed, signal.SIGKILL)
            time.sleep(0.01)
        _, err = cmd.communicate(timeout=240)
        blocks_left = len(list(kept.glob("block-*")))
    assert killed is not None, "no worker was caught in the middle: " + err.decode()
    assert cmd.returncode == 0, err.decode()
    assert blocks_left == 220
    assert_same_outputs(files(out), want)


def test_every_worker_that_holds_the_deck_killed(tmp_path):
    # The deck and the cells go to the workers once; the scheduler may keep
    # fewer copies than it was sent to.  Every worker process holding one
    # is killed in the middle (their nannies start new ones): the command
    # sends the deck again and every output is zeb2-export's own.
    need_programs()
    args = grid_args(dx=200)
    want = reference(CITY, args, tmp_path / "ref")
    out, kept = tmp_path / "out", tmp_path / "kept"
    out.mkdir()
    with dask_cluster(tmp_path / "cluster", workers=3) as cluster:
        cmd = grid_on(cluster, args, out, kept)
        killed = []
        deadline = time.time() + 120
        while not killed and cmd.poll() is None and time.time() < deadline:
            done = len(list(kept.glob("block-*"))) if kept.exists() else 0
            if done >= 20:
                holders = {w for k, ws in cluster.client.who_has().items()
                           if str(k).startswith("dict-") for w in ws}
                pids = cluster.worker_pids()
                killed = [pids[w] for w in holders if w in pids]
                for pid in killed:
                    os.kill(pid, signal.SIGKILL)
            time.sleep(0.01)
        _, err = cmd.communicate(timeout=240)
    assert killed, "no worker was caught holding the deck: " + err.decode()
    assert cmd.returncode == 0, err.decode()
    assert len(list(kept.glob("block-*"))) == 220
    assert_same_outputs(files(out), want)
