"""Usage: grid.py BUILD [DECK [DX]]

The grid of DECK (default examples/bench-heavy.deck, DX 50 m over its
emission grid: 250,000 cells) three ways on the same CPUs (this process's
affinity, N of them):

  export   zeb2-export on N threads;
  workers  zeb2-grid --workers N: a local cluster of N worker processes,
           started and stopped by the command (its time included);
  cluster  zeb2-grid --scheduler on a cluster of this machine started
           beforehand (dask-scheduler, dask-worker of N processes of one
           thread, on 127.0.0.1).

Prints each wall time, the cluster's overhead over zeb2-export, and the peak
memory (resident set) of zeb2-export, of the zeb2-grid command and of the
largest worker; the outputs of the three are compared byte for byte.  With
8 CPUs or more the overhead of `workers` is held to at most 10 % (exit
status 1 above it); with fewer the figures are reported without a bound.
"""

import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BOUND = 0.10


def timed(cmd, env):
    """Wall time and peak resident set (kB) of a command and the children
    it waited for, measured by a process of its own."""
    probe = ("import resource, subprocess, sys, time\n"
             "t = time.monotonic()\n"
             "p = subprocess.run(sys.argv[1:])\n"
             "t = time.monotonic() - t\n"
             "print(p.returncode, t, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
    out = subprocess.run([sys.executable, "-c", probe] + [str(c) for c in cmd], env=env,
                         stdout=subprocess.PIPE, check=True).stdout.decode().split()
    status, seconds, peak = int(out[0]), float(out[1]), int(out[2])
    if status != 0:
        sys.exit("bench-grid: %s ended with status %d" % (cmd[0], status))
    return seconds, peak


def outputs(folder):
    return ["--grid-csv", folder / "grid.csv", "--geotiff", folder / "grid.tif",
            "--netcdf", folder / "grid.nc", "--csv", folder / "receptors.csv"]


def same(a: Path, b: Path) -> bool:
    return all((a / f).read_bytes() == (b / f).read_bytes()
               for f in ("grid.csv", "grid.tif", "grid.nc", "receptors.csv"))


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    deck = Path(sys.argv[2] if len(sys.argv) > 2 else ROOT / "examples" / "bench-heavy.deck")
    dx = sys.argv[3] if len(sys.argv) > 3 else "50"
    bin_ = build / "bin"
    cpus = sorted(os.sched_getaffinity(0))
    n = len(cpus)
    env = dict(os.environ, PYTHONPATH=str(build / "python"), PYTHONDONTWRITEBYTECODE="1")
    work = Path(tempfile.mkdtemp(prefix="zeb-bench-grid-"))
    try:
        grid = ["--grid", dx]
        print("bench-grid: %s, --grid %s on %d CPUs (load average %s)" % (
            deck.name, dx, n, " ".join(open("/proc/loadavg").read().split()[:3])))
        runs = {}
        for name in ("export", "workers", "cluster"):
            (work / name).mkdir()
        t, peak = timed([bin_ / "zeb2-export", deck] + grid + outputs(work / "export"), env)
        runs["export"] = (t, peak)
        cells = sum(1 for _ in open(work / "export" / "grid.csv", "rb")) - 1
        print("  zeb2-export:           %8.2f s  %9.0f cells/s  peak %7.1f MB" % (
            t, cells / t, peak / 1024))
        t, peak_all = timed([bin_ / "zeb2-grid", deck] + grid + outputs(work / "workers")
                            + ["--workers", str(n)], env)
        runs["workers"] = (t, peak_all)
        print("  zeb2-grid --workers %-3d %7.2f s  %9.0f cells/s  (cluster started and "
              "stopped within)" % (n, t, cells / t))

        # A cluster started beforehand, to see the command and a worker apart.
        sched = work / "scheduler.json"
        logs = open(work / "cluster.log", "wb")
        procs = [subprocess.Popen(["dask-scheduler", "--host", "127.0.0.1", "--port", "0",
                                   "--no-dashboard", "--scheduler-file", sched], env=env,
                                  stdout=logs, stderr=logs)]
        try:
            while not sched.exists() or not sched.read_text().strip():
                time.sleep(0.1)
            address = json.loads(sched.read_text())["address"]
            procs.append(subprocess.Popen(
                ["dask-worker", address, "--host", "127.0.0.1", "--nworkers", str(n),
                 "--nthreads", "1", "--no-dashboard"], env=env, stdout=logs, stderr=logs))
            from distributed import Client
            sys.path.insert(0, str(build / "python"))
            with Client(address, timeout="60s") as client:
                client.wait_for_workers(n, timeout=300)
                t, peak_cmd = timed([bin_ / "zeb2-grid", deck] + grid + outputs(work / "cluster")
                                    + ["--scheduler", address], env)
                runs["cluster"] = (t, peak_cmd)
                worker_peak = max(client.run(
                    lambda: resource.getrusage(resource.RUSAGE_SELF).ru_maxrss).values())
        finally:
            for p in reversed(procs):
                p.terminate()
            for p in reversed(procs):
                try:
                    p.wait(30)
                except subprocess.TimeoutExpired:
                    p.kill()
        print("  zeb2-grid --scheduler:  %7.2f s  %9.0f cells/s  (a running cluster of %d "
              "workers)" % (runs["cluster"][0], cells / runs["cluster"][0], n))
        base = runs["export"][0]
        over = runs["workers"][0] / base - 1
        over_running = runs["cluster"][0] / base - 1
        grid_bytes = cells * 8 * 4
        print("  %d cells; the grid's values %.1f MB" % (cells, grid_bytes / 2**20))
        print("  overhead of the cluster: %+.1f %% (--workers, its start included), "
              "%+.1f %% (a running cluster)" % (100 * over, 100 * over_running))
        print("  peak memory: zeb2-export %.1f MB, the zeb2-grid command %.1f MB, "
              "a worker %.1f MB" % (runs["export"][1] / 1024, runs["cluster"][1] / 1024,
                                    worker_peak / 1024))
        for name in ("workers", "cluster"):
            if not same(work / "export", work / name):
                sys.exit("bench-grid: the outputs of zeb2-grid (%s) are not zeb2-export's" % name)
        print("  the outputs of the three runs are the same bytes")
        if n >= 8 and over > BOUND:
            print("bench-grid: the overhead is above %d %% on %d CPUs" % (100 * BOUND, n))
            return 1
        if n < 8:
            print("  (fewer than 8 CPUs: no bound on the overhead)")
        return 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
