"""A worker process killed in the middle of a sweep: the sweep still ends
complete, every folder with the programs' own bytes, no temporary left."""

import io
import json
import os
import signal
import threading
import time

from sweep_support import CITY, assert_folder_matches, local_cluster, need_programs

from zeb import sweep


def slow_city(path):
    """The city deck with its receptors given eight times over: a few tenths
    of a second a run, so that a worker can be caught in the middle."""
    lines = CITY.read_bytes().split(b"\r\n")
    at = max(i for i, t in enumerate(lines) if t.startswith(b"(2F10"))
    receptors = [t for t in lines[at + 1:] if t.strip()]
    path.write_bytes(b"\r\n".join(lines[:at + 1] + receptors * 8) + b"\r\n")


def test_a_killed_worker_leaves_the_sweep_complete(tmp_path):
    need_programs()
    deck = tmp_path / "slow.deck"
    slow_city(deck)
    rows = ["scenario,action,target,value"] + [
        "s%d,set,stack:1.height,%d" % (i, 100 + 10 * i) for i in range(9)]
    (tmp_path / "sc.csv").write_text("\n".join(rows) + "\n")
    out = tmp_path / "out"
    with local_cluster(2) as (cluster, client):
        err = io.StringIO()
        result = {}
        t = threading.Thread(target=lambda: result.setdefault("status", sweep.main(
            [str(deck), str(tmp_path / "sc.csv"), "--out", str(out),
             "--scheduler", cluster.scheduler_address], stream=err)))
        t.start()
        killed = None
        deadline = time.time() + 60
        while killed is None and t.is_alive() and time.time() < deadline:
            busy = [w for w, ks in client.processing().items()
                    if any(k.startswith("zeb-sweep-") for k in ks)]
            manifest = out / "manifest.json"
            if busy and manifest.exists():
                states = [e["state"] for e in json.loads(manifest.read_text())["scenarios"].values()]
                if "done" in states and "queued" in states:
                    pids = client.run(os.getpid)
                    killed = pids[busy[0]]
                    os.kill(killed, signal.SIGKILL)
                    break
            time.sleep(0.02)
        t.join(120)
    assert killed is not None, "no worker was caught in the middle: " + err.getvalue()
    assert result.get("status") == 0, err.getvalue()
    entries = json.loads((out / "manifest.json").read_text())["scenarios"]
    assert sorted(entries) == sorted(["base"] + ["s%d" % i for i in range(9)])
    assert all(e["state"] == "done" for e in entries.values())
    for folder in sorted(p for p in out.iterdir() if p.is_dir()):
        assert_folder_matches(folder, tmp_path / "ref")
    assert not list(out.glob("**/.*.tmp"))
    assert (out / "summary.csv").exists() and (out / "sweep.nc").exists()
