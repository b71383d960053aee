"""Runs side by side in one process: eight decks from a thread pool give
the bytes of eight processes, faster than one after another; the GIL is
free while receptors are computed; an interrupt stops a run promptly;
nothing grows over many runs; peak memory stays near zeb2's.  The ones
marked needs_core wait for the compiled core's own run."""

from __future__ import annotations

import os
import signal
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

import zeb
from conftest import BIN_DIR, DECKS, cards, join, needs_core, run_zeb2, source

EIGHT = ["city", "city-details", "deck-basic", "deck-36", "arc-limit", "bench-medium",
         "deck-basic-no-receptors", "city"]


def test_eight_decks_from_a_thread_pool_give_the_bytes_of_eight_processes(tmp_path):
    decks = [DECKS[n]() for n in EIGHT]
    legacy = [run_zeb2(d, tmp_path / str(i)).units for i, d in enumerate(decks)]
    with ThreadPoolExecutor(8) as pool:
        results = list(pool.map(zeb.run, decks))
    for name, r, units in zip(EIGHT, results, legacy):
        assert r.units == units, name


@needs_core
def test_eight_decks_at_once_are_faster_than_one_after_another():
    # The medium benchmark deck with its first 40 receptors: a run long
    # enough (about 0.1 s on one CPU) that thread start-up does not count.
    # The best of three tries, so that other tests running at the same time
    # do not decide the figure.
    deck = join(cards(DECKS["bench-medium"]())[:-260])
    zeb.run(deck, cpus=1)

    def ratio():
        t = time.perf_counter()
        for _ in range(8):
            zeb.run(deck, cpus=1)
        serial = time.perf_counter() - t
        t = time.perf_counter()
        with ThreadPoolExecutor(8) as pool:
            list(pool.map(lambda d: zeb.run(d, cpus=1), [deck] * 8))
        return (time.perf_counter() - t) / serial

    cpus = len(os.sched_getaffinity(0))
    best = min(ratio() for _ in range(3))
    assert best < 1.1 / min(2, cpus), best


@needs_core
def test_the_gil_is_released_while_receptors_are_computed():
    ticks = 0
    done = threading.Event()

    def count():
        nonlocal ticks
        while not done.is_set():
            ticks += 1
            time.sleep(0.001)

    t = threading.Thread(target=count)
    t.start()
    start = time.perf_counter()
    # A run long enough to count in (about 0.1 s on one CPU).
    zeb.run(join(cards(DECKS["bench-medium"]())[:-260]), cpus=1)
    took = time.perf_counter() - start
    done.set()
    t.join()
    # The counting thread ran all along: about one tick a millisecond (a
    # tenth of that is allowed for a loaded machine; with the GIL held it
    # would not tick at all).
    assert ticks > took * 1000 / 10, (ticks, took)


def test_an_interrupt_stops_a_run_promptly():
    deck = DECKS["bench-heavy"]()
    # Ctrl-C: SIGINT to the main thread, where the run waits.
    main = threading.main_thread().ident
    timer = threading.Timer(0.3, lambda: signal.pthread_kill(main, signal.SIGINT))
    start = time.perf_counter()
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        zeb.run(deck, cpus=1)
    took = time.perf_counter() - start
    timer.cancel()
    assert took < 1.5, took
    # Nothing of the run is left running.
    children = ""
    for task in os.listdir("/proc/self/task"):
        with open("/proc/self/task/%s/children" % task) as f:
            children += f.read()
    assert children.strip() == ""
    # The package runs again after it.
    assert len(zeb.run(DECKS["city"]()).receptors) == 20


def _rss_kib() -> int:
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


@needs_core
def test_a_thousand_runs_leak_nothing():
    deck = DECKS["city"]()
    for _ in range(50):
        zeb.run(deck)
    before = _rss_kib()
    for _ in range(1000):
        zeb.run(deck)
    assert _rss_kib() - before < 4096


@needs_core
def test_peak_memory_of_a_run_stays_near_zeb2s(tmp_path):
    heavy = source("examples/bench-heavy.deck")
    code = ("import resource, zeb\n"
            "base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
            "data = open(%r, 'rb').read()\n"
            "zeb.read_deck(data)\n"
            "base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
            "zeb.run(data)\n"
            "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - base)\n" % heavy)
    p = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    grown = int(p.stdout)
    with open(heavy, "rb") as deck:
        q = subprocess.run(["/usr/bin/time", "-f", "%M", os.path.join(BIN_DIR, "zeb2")], stdin=deck,
                           cwd=tmp_path, capture_output=True, text=True)
    zeb2_peak = int(q.stderr.strip().splitlines()[-1])
    assert grown < zeb2_peak + 8 * 1024, (grown, zeb2_peak)


@needs_core
def test_ctrl_c_stops_a_child_python_running_a_heavy_deck():
    # The child says when its run begins; SIGINT reaches it as Ctrl-C does.
    # On one CPU the run lasts seconds, however many CPUs the machine has.
    code = ("import sys, zeb\n"
            "data = open(%r, 'rb').read()\n"
            "print('running', flush=True)\n"
            "zeb.run(data, cpus=1)\n"
            "print('finished', flush=True)\n" % source("examples/bench-heavy.deck"))
    p = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, text=True)
    try:
        assert p.stdout.readline() == "running\n"
        time.sleep(0.3)
        start = time.perf_counter()
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=30)
        took = time.perf_counter() - start
    finally:
        if p.poll() is None:
            p.kill()
            p.wait()
    assert "finished" not in out
    # An uncaught KeyboardInterrupt ends Python as the signal would.
    assert p.returncode == -signal.SIGINT and err.rstrip().endswith("KeyboardInterrupt"), \
        (p.returncode, err)
    assert took < 1.5, took
