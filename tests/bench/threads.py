#!/usr/bin/env python3
"""Usage: threads.py BUILD DECK [N...]  All CPUs against independent copies.

For each N (default 2 4 8 and every CPU of this process's affinity), the
wall time of a zeb2 run of DECK on the first N CPUs of the affinity,
against N one-CPU runs of DECK started together, each pinned to its own CPU
of those N (the host's own limit for independent work).  The ratio is the
copies' mean time over N times the run's: 1 when the threads get from the
CPUs what independent processes get, at least 0.95 wanted.

Every process is started here directly (posix_spawn, its CPUs set before)
and timed from its start to its end as this process sees them: no shell,
timer or taskset process stands between, whose own start and end would
count once in full for the run and once shared by N for the copies.

The run's time is the mean of runs made one after another for as long as
the copies took, so that both see the host over the same span (its speed
drifts by a tenth from one second to the next); the first of them alone is
shown too ("single").  BENCH_REPS rounds (default 9), each the copies and
the runs one after the other, the runs first in every second round, so that
a machine that slows down or speeds up over the rounds favours neither;
medians of the rounds.  Beside: the CPU time (user + system) of a copy
against a run's, whose ratio is what the threads cost in work.  With
BENCH_WARM=1 every CPU is kept busy for a fifth of a second before each
timed part.  Report and punch go to /dev/null.
"""
import os
import statistics
import sys
import time


def spawn(zeb2, deck, cpus, env):
    """Starts zeb2 on `cpus` with the deck on standard input."""
    mine = os.sched_getaffinity(0)
    os.sched_setaffinity(0, cpus)
    try:
        return os.posix_spawn(zeb2, [zeb2], env, file_actions=[
            (os.POSIX_SPAWN_OPEN, 0, deck, os.O_RDONLY, 0),
            (os.POSIX_SPAWN_OPEN, 1, os.devnull, os.O_WRONLY, 0),
            (os.POSIX_SPAWN_OPEN, 2, os.devnull, os.O_WRONLY, 0)])
    finally:
        os.sched_setaffinity(0, mine)


def reap(pid):
    """Waits for pid: its CPU time (user + system) and status."""
    _, status, usage = os.wait4(pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("zeb2 failed (status %d)" % os.waitstatus_to_exitcode(status))
    return usage.ru_utime + usage.ru_stime


def warm(cpus):
    """Every CPU of `cpus` busy for a fifth of a second (BENCH_WARM=1)."""
    if os.environ.get("BENCH_WARM") != "1":
        return
    pids = []
    for c in cpus:
        pid = os.fork()
        if pid == 0:
            os.sched_setaffinity(0, {c})
            end = time.monotonic() + 0.2
            while time.monotonic() < end:
                pass
            os._exit(0)
        pids.append(pid)
    for pid in pids:
        os.waitpid(pid, 0)


def copies(zeb2, deck, cpus, env):
    """One copy pinned to each CPU, all started together: their mean wall
    time and mean CPU time."""
    warm(cpus)
    started = {}
    for c in cpus:
        started[spawn(zeb2, deck, {c}, env)] = time.monotonic()
    walls, used = [], []
    while started:
        pid, status, usage = os.wait4(-1, 0)
        end = time.monotonic()
        if pid not in started:
            continue
        if os.waitstatus_to_exitcode(status) != 0:
            sys.exit("zeb2 failed (status %d)" % os.waitstatus_to_exitcode(status))
        walls.append(end - started.pop(pid))
        used.append(usage.ru_utime + usage.ru_stime)
    return statistics.fmean(walls), statistics.fmean(used)


def runs(zeb2, deck, cpus, env, span):
    """Runs on all of `cpus`, one after another, until together they have
    taken `span` seconds (at least one, at most 60): their mean wall time,
    the first one's and their mean CPU time."""
    warm(cpus)
    walls, used = [], []
    while True:
        start = time.monotonic()
        pid = spawn(zeb2, deck, cpus, env)
        used.append(reap(pid))
        walls.append(time.monotonic() - start)
        if sum(walls) >= span or len(walls) >= 60:
            break
    return statistics.fmean(walls), walls[0], statistics.fmean(used)


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.splitlines()[0])
    build, deck = sys.argv[1], sys.argv[2]
    zeb2 = os.path.join(build, "driver", "zeb2")
    reps = int(os.environ.get("BENCH_REPS", "9"))
    env = dict(os.environ, FORT7=os.devnull, FORT8=os.devnull)
    cpus = sorted(os.sched_getaffinity(0))
    counts = [int(n) for n in sys.argv[3:]] or [n for n in (2, 4, 8) if n < len(cpus)] + [len(cpus)]
    warmed = ", CPUs awake before each" if os.environ.get("BENCH_WARM") == "1" else ""
    print("== all CPUs against independent pinned copies: %s%s" % (deck, warmed))
    print("load before: %s" % " ".join(open("/proc/loadavg").read().split()[:3]))
    print("%4s  %12s  %12s  %12s  %6s  %6s  %12s  %12s  %6s" % (
        "N", "copies mean", "threaded", "ideal", "ratio", "single", "copies CPU", "threaded CPU", "CPU"))
    for n in counts:
        mine = cpus[:n]
        rounds = []
        mean = None
        for r in range(reps):
            # The runs go first in every second round, for as long as the
            # copies of the round before took.
            if r % 2 == 1:
                t, t1, tc = runs(zeb2, deck, mine, env, mean)
            mean, mc = copies(zeb2, deck, mine, env)
            if r % 2 == 0:
                t, t1, tc = runs(zeb2, deck, mine, env, mean)
            rounds.append((mean, t, mean / (n * t), mean / (n * t1), mc, tc))
        m, t, q, q1, mc, tc = (statistics.median(col) for col in zip(*rounds))
        print("%4d  %10.3f s  %10.3f s  %10.3f s  %6.3f  %6.3f  %10.2f s  %10.2f s  %6.3f" % (
            n, m, t, m / n, q, q1, mc, tc, mc / tc), flush=True)
    print("load after: %s  (medians of %d rounds; ratio = copies mean / (N x threaded);"
          " single = the same of the first run of each round alone;"
          " ideal = copies mean / N; CPU = copies CPU / threaded CPU)"
          % (" ".join(open("/proc/loadavg").read().split()[:3]), reps))


if __name__ == "__main__":
    main()
