"""A local sweep runs on the command's own threads: a run stops on its flag;
runs started while the decks are made are stopped, and nothing written,
when a later row is bad; a rerun with everything done starts no run and no
cluster; the summary's cells (the receptor tables' own texts) are the
shortest texts of the tables' values, as writing them from the values gives,
and sweep.nc the bytes of xarray's to_netcdf."""

import io
import os
import threading
import time

import numpy as np
import pandas as pd
import pytest

from sweep_support import CITY, assert_folder_matches, need_programs

import zeb
from zeb import notation, sweep
from zeb._core_api import core_function

HEADER = "scenario,action,target,value\n"


def slow_city(path, times=8):
    """The city deck with its receptors given `times` over."""
    lines = CITY.read_bytes().split(b"\r\n")
    at = max(i for i, t in enumerate(lines) if t.startswith(b"(2F10"))
    receptors = [t for t in lines[at + 1:] if t.strip()]
    path.write_bytes(b"\r\n".join(lines[:at + 1] + receptors * times) + b"\r\n")


def sweep_threads():
    return [t for t in threading.enumerate() if t.name.startswith("zeb2-sweep-")]


@pytest.mark.parametrize("on_thread", [False, True])
def test_a_run_stops_on_its_flag_and_runs_as_zeb_run_without_it(on_thread):
    need_programs()
    deck = CITY.read_bytes()
    run, Stop, Stopped = (core_function(n) for n in ("run", "Stop", "Stopped"))
    out = {}

    def both():
        flag = Stop()
        out["free"] = run(deck, {}, 2, stop=flag)
        flag.set()
        assert flag.is_set()
        try:
            run(deck, {}, 2, stop=flag)
        except Stopped as e:
            out["stopped"] = e
    if on_thread:
        t = threading.Thread(target=both)
        t.start()
        t.join()
    else:
        both()
    assert isinstance(out.get("stopped"), Stopped), out
    free = zeb.Result(out["free"])
    ref = zeb.run(deck, cpus=2)
    assert (free.report, free.punch, free.receptors_csv) == (ref.report, ref.punch,
                                                              ref.receptors_csv)


def test_a_bad_row_after_runs_began_writes_nothing_and_leaves_no_run(tmp_path, monkeypatch):
    need_programs()
    slow_city(tmp_path / "slow.deck", 20)
    rows = "".join("s%02d,scale,all,%d\n" % (i, i + 2) for i in range(12))
    (tmp_path / "sc.csv").write_text(HEADER + rows + "bad,scale,stack:99,2\n")
    started = []
    submit = sweep._LocalRuns.submit
    monkeypatch.setattr(sweep._LocalRuns, "submit",
                        lambda self, name, *a: (started.append(name), submit(self, name, *a)))
    err = io.StringIO()
    status = sweep.main([str(tmp_path / "slow.deck"), str(tmp_path / "sc.csv"), "--out",
                         str(tmp_path / "out")], stream=err)
    assert status == 2, err.getvalue()
    assert "sc.csv, line 14: stack:99: the base deck has 5 stacks" in err.getvalue()
    assert started[:1] == ["base"]  # it began before the bad row was read
    assert not (tmp_path / "out").exists()
    assert sweep_threads() == []


def test_a_rerun_with_everything_done_starts_no_run(tmp_path, monkeypatch):
    need_programs()
    (tmp_path / "sc.csv").write_text(HEADER + "half,scale,all,0.5\ntall,set,stack:2.height,130\n")
    args = [str(CITY), str(tmp_path / "sc.csv"), "--out", str(tmp_path / "out")]
    err = io.StringIO()
    assert sweep.main(args, stream=err) == 0, err.getvalue()
    for name in ("base", "half", "tall"):
        assert_folder_matches(tmp_path / "out" / name, tmp_path / "ref")

    def never(*a, **k):
        raise AssertionError("a rerun with every scenario done started a run or a cluster")
    monkeypatch.setattr(sweep._LocalRuns, "submit", never)
    monkeypatch.setattr(sweep, "cluster", never)
    err = io.StringIO()
    assert sweep.main(args, stream=err) == 0, err.getvalue()
    assert "every scenario is done already" in err.getvalue()


def _task_niceness() -> dict:
    """tid -> niceness of every thread of this process."""
    out = {}
    for tid in os.listdir("/proc/self/task"):
        try:
            with open("/proc/self/task/%s/stat" % tid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue  # the thread ended meanwhile
        out[int(tid)] = int(fields[16])  # field 19 of stat, after pid and comm
    return out


def test_the_runs_threads_run_at_a_lower_priority_than_the_command(tmp_path):
    need_programs()
    slow_city(tmp_path / "slow.deck", 20)
    rows = "".join("s%02d,scale,all,%d\n" % (i, i + 2) for i in range(5))
    (tmp_path / "sc.csv").write_text(HEADER + rows)
    me = threading.get_native_id()
    mine = os.getpriority(os.PRIO_PROCESS, me)
    seen = {}
    done = threading.Event()

    def watch():
        while not done.is_set():
            for tid, nice in _task_niceness().items():
                seen.setdefault(tid, set()).add(nice)
            time.sleep(0.005)
    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        err = io.StringIO()
        status = sweep.main([str(tmp_path / "slow.deck"), str(tmp_path / "sc.csv"), "--out",
                             str(tmp_path / "out"), "--workers", "4"], stream=err)
    finally:
        done.set()
        watcher.join()
    assert status == 0, err.getvalue()
    # This thread keeps its priority; the runs' threads and the crews they
    # start (3 workers each) run 10 lower.
    assert seen[me] == {mine}
    assert os.getpriority(os.PRIO_PROCESS, me) == mine
    if mine >= 19:
        pytest.skip("this process runs at the lowest priority already")
    lower = [t for t, n in seen.items() if min(19, mine + 10) in n]
    assert len(lower) >= 4, seen


def test_the_summary_cells_are_what_the_values_give(tmp_path):
    need_programs()
    # Rates from tiny to huge, so that the tables hold exponents too.
    (tmp_path / "sc.csv").write_text(HEADER + "".join(
        "f%d,scale,all,%s\n" % (i, f) for i, f in enumerate(["1e-30", "3e-7", "0.1", "7", "1e25"])))
    out = tmp_path / "out"
    err = io.StringIO()
    assert sweep.main([str(CITY), str(tmp_path / "sc.csv"), "--out", str(out)],
                      stream=err) == 0, err.getvalue()
    names = ["base", "f0", "f1", "f2", "f3", "f4"]
    # The summary written from the values, as the tables' numbers read back.
    lines = ["scenario,receptor,x,y,pollutant,area,point,total,calibrated,difference"]
    base = pd.read_csv(out / "base" / "receptors.csv", dtype=str, keep_default_na=False)
    shortest = lambda text: notation.shortest(float(np.float32(float(text))))  # noqa: E731
    for n in names:
        t = pd.read_csv(out / n / "receptors.csv", dtype=str, keep_default_na=False)
        for j in range(len(t)):
            for p in ("SO2", "PART"):
                values = [t["%s_%s" % (p, q)][j] for q in sweep.QUANTITIES]
                d = np.float32(np.float64(np.float32(float(t["%s_total" % p][j])))
                               - np.float64(np.float32(float(base["%s_total" % p][j]))))
                lines.append(",".join([n, base.receptor[j], shortest(base.x[j]),
                                       shortest(base.y[j]), p]
                                      + [shortest(v) for v in values]
                                      + [notation.shortest(float(d))]))
    want = "".join(line + "\r\n" for line in lines).encode()
    assert (out / "summary.csv").read_bytes() == want
    assert b"e-29," in want and b"e+26," in want  # the exponents are there
    # sweep.nc: the bytes of xarray's own to_netcdf of the same Dataset.
    _, ds = sweep.Sweep(str(CITY), str(tmp_path / "sc.csv"), str(out)).collect()
    ds.to_netcdf(tmp_path / "ref.nc", engine="netcdf4")
    assert (out / "sweep.nc").read_bytes() == (tmp_path / "ref.nc").read_bytes()
