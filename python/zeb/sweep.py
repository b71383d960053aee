"""zeb2-sweep: scenario sweeps of one deck, each scenario one task, on the
command's own threads or on a Dask cluster.

    zeb2-sweep DECK SCENARIOS --out DIR [--scheduler ADDRESS] [--workers N]
               [--groups FILE] [--only NAME] [--collect]
               [--html --crs CRS [--grid DX [--extent X0,Y0,X1,Y1]] [--limit NAME=VALUE]...]

Every scenario (sweep_scenarios says what a scenario file holds) becomes a
deck, DIR/NAME/deck, and is run on the compiled core; DIR/NAME/ then holds
report.txt and punch.txt (the printer and punch units' bytes) and
receptors.csv (zeb2-export's receptor table).  The deck as it is runs as the
scenario `base`.  When every scenario is done, DIR/summary.csv (one row per
scenario, receptor and pollutant) and DIR/sweep.nc (the same as an xarray
Dataset with a `scenario` dimension) are written.  With --html,
DIR/report.html is the report page of the base deck (zeb.report, the page
of zeb2-export --html) with a scenario selector: the receptors coloured by
each scenario's total and by its difference from base, and the scenarios'
statistics side by side.

DIR/manifest.json records each scenario's deck hash and state (queued, done,
failed): a scenario whose deck is unchanged and done is not run again and its
files are never rewritten.  Every file is written to a temporary beside it and
renamed into place when complete (a device or a pipe in a file's place is
written as it is); a new file has the mode the umask gives, a replaced one
keeps its mode.  The outputs are written by the command itself, from what
the tasks hand back, so the workers need no shared folder.

Without --scheduler the scenarios run on threads of this process
(_LocalRuns), each on every CPU; with it, each is a task of the Dask
cluster there, on one CPU.
"""

from __future__ import annotations

import argparse
import contextlib
import errno
import fcntl
import hashlib
import json
import math
import os
import queue
import signal
import sys
import threading
import time

import numpy as np

from . import _outfile
from ._interrupt import noted_sigint
from . import notation
from . import sweep_scenarios as S

OUTPUTS = ("report.txt", "punch.txt", "receptors.csv")
MANIFEST = "manifest.json"
SUMMARY = "summary.csv"
DATASET = "sweep.nc"
REPORT = "report.html"
QUANTITIES = ("area", "point", "total", "calibrated")


# ---------------------------------------------------------------------------
# Files.


def _remove_temporaries(folder: str) -> None:
    """Temporaries left by a write that did not finish (a killed process)."""
    with contextlib.suppress(OSError):
        for name in os.listdir(folder):
            if name.startswith(".") and name.endswith(".tmp"):
                with contextlib.suppress(OSError):
                    os.unlink(os.path.join(folder, name))


def deck_hash(files: S.DeckFiles) -> str:
    h = hashlib.sha256()
    h.update(files.deck)
    if files.rest is not None:
        h.update(b"\0%d\0%s\0" % (files.unit, files.rest_name.encode()))
        h.update(files.rest)
    return h.hexdigest()


class Manifest:
    """DIR/manifest.json: each scenario's deck hash and state, and the
    scenarios the summary was last made of.  Every change is a read, change
    and atomic write under a lock (DIR/.manifest.lock), so that the
    processes of an array job may share it."""

    def __init__(self, folder: str):
        self.path = os.path.join(folder, MANIFEST)
        self.lock_path = os.path.join(folder, ".manifest.lock")

    def read(self) -> dict:
        try:
            with open(self.path, encoding="utf-8") as f:
                doc = json.load(f)
        except FileNotFoundError:
            doc = {}
        except RecursionError:
            raise SweepError("%s cannot be read (it is nested too deeply to be a manifest): "
                             "move it away to start over" % self.path) from None
        except (OSError, ValueError) as e:
            raise SweepError("%s cannot be read (%s): move it away to start over" % (self.path, e))
        if not isinstance(doc, dict) or not isinstance(doc.get("scenarios", {}), dict) or \
                not all(isinstance(e, dict) for e in doc.get("scenarios", {}).values()):
            raise SweepError("%s is not a manifest of zeb2-sweep (an object whose scenarios "
                             "is an object of objects): move it away to start over" % self.path)
        doc.setdefault("format", "zeb2-sweep")
        doc.setdefault("version", 1)
        doc.setdefault("scenarios", {})
        return doc

    @contextlib.contextmanager
    def changing(self):
        with open(self.lock_path, "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            try:
                doc = self.read()
                yield doc
                text = json.dumps(doc, indent=1, sort_keys=True) + "\n"
                _outfile.write(self.path, text.encode())
            finally:
                fcntl.flock(lock, fcntl.LOCK_UN)

    def update(self, entries: dict) -> None:
        if entries:
            with self.changing() as doc:
                doc["scenarios"].update(entries)


class SweepError(Exception):
    """A sweep that cannot go on; the text says why."""


# ---------------------------------------------------------------------------
# The receptor table as zeb2-export writes it.


def _shortest(v) -> str:
    """A single-precision value as the exporter writes it: the shortest text
    that reads back to it, plain or with an exponent, whichever is shorter."""
    return notation.shortest(float(v))


def _csv_field(s: str) -> str:
    from . import _csvtext
    return _csvtext.cell(s)


# ---------------------------------------------------------------------------
# One scenario: the task.


def worker_slots(client) -> dict:
    """For each worker of one thread, its place among such workers of its
    host: worker name -> (slot, count).  The task binds its thread to the
    CPU of that slot in its process's affinity, so that the workers of a
    host each run on a CPU of their own."""
    try:
        workers = client.scheduler_info()["workers"]
    except Exception:
        return {}
    hosts: dict = {}
    for address, w in workers.items():
        if w.get("nthreads") == 1:
            hosts.setdefault(w.get("host", address), []).append(str(w.get("name", address)))
    slots = {}
    for names in hosts.values():
        names.sort()
        for i, name in enumerate(names):
            slots[name] = (i, len(names))
    return slots


def _bind_cpu(slots) -> None:
    """The calling worker thread on the CPU of its worker's slot."""
    if not slots:
        return
    try:
        from distributed import get_worker
        slot = slots.get(str(get_worker().name))
    except (ImportError, ValueError):
        return
    if slot is None:
        return
    i, count = slot
    with contextlib.suppress(OSError):
        cpus = sorted(os.sched_getaffinity(os.getpid()))  # the process's, not this thread's
        os.sched_setaffinity(0, {cpus[i * len(cpus) // count] if count <= len(cpus)
                                 else cpus[i % len(cpus)]})


def _outcome(name: str, digest: str, run) -> dict:
    """A task's answer: `run()` (a zeb.Result) as the outputs' bytes, or
    the reason the deck did not run to its end."""
    import zeb
    out = {"name": name, "hash": digest, "error": None, "outputs": None}
    try:
        r = run()
    except zeb.CheckError as e:
        out["error"] = "a check of the deck failed: " + " / ".join(e.messages)
        return out
    except zeb.RunError as e:
        out["error"] = "run-time error: " + e.diagnostic.strip()
        return out
    out["outputs"] = {"report.txt": r.report, "punch.txt": r.punch,
                      "receptors.csv": r.receptors_csv}
    return out


def run_scenario(name: str, digest: str, deck: bytes, units: dict, slots=None) -> dict:
    """Runs one scenario's deck with zeb.run on one CPU (a task of a Dask
    cluster, or --only).  Returns its outputs' bytes, or the reason it
    failed; writes nothing."""
    import zeb
    _bind_cpu(slots)
    return _outcome(name, digest, lambda: zeb.run(deck, units=units or None, cpus=1))


class _LocalRuns:
    """The scenarios of a local sweep, run on threads of this process (the
    engine runs without the GIL), on `workers` CPUs (default: every CPU of
    the process's affinity; fewer spread over it).  Each run is on every one
    of those CPUs, as zeb2 runs on its affinity, its threads left to the
    system to place: no CPU waits while a scenario is left to finish, the
    last scenarios sharing the CPUs that the others leave.  A quarter as
    many runs at once as CPUs (at least two), from the first deck made:
    enough for the others to fill what one run leaves idle (its reading,
    its parts on fewer threads).

    The runs' threads have a lower priority (a niceness 10 above this
    thread's): this thread, which makes the decks while the first ones run
    and writes the outputs, keeps a CPU to itself, and the runs take every
    moment it leaves.  Without that it would wait its turn among every run's
    threads, and the runs for the decks it has not made yet.

    Threads are started with the first scenarios, none when nothing is
    run.  Each run has a flag of its own that stops it after the receptors
    under way; leaving the context stops whatever still runs and waits for
    its thread (Ctrl-C ends the command at once)."""

    # How much lower the runs' priority is than this thread's.
    NICER = 10

    def __init__(self, workers: int | None):
        cpus = sorted(os.sched_getaffinity(0))
        n = workers or len(cpus)
        # The CPUs of the runs (None: the affinity as it is).
        self.cpus = None if n >= len(cpus) else \
            {cpus[i * len(cpus) // n] for i in range(n)}
        self.width = min(n, len(cpus))  # each run's threads
        self.slots = max(2, -(-self.width // 4))  # runs at once
        self.cond = threading.Condition()
        self.pending: list = []  # the runs not started, in order
        self.threads: list = []
        self.stops: dict = {}  # name -> the flag of its run
        self.running = 0  # runs under way
        self.closed = False
        self.done: queue.Queue = queue.Queue()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def submitted(self) -> set:
        return set(self.stops)

    def submit(self, name: str, digest: str, files: S.DeckFiles) -> None:
        """The scenario's run queued, unless it is queued or running."""
        from ._core_api import core_function
        if name in self.stops:
            return
        self.stops[name] = stop = core_function("Stop")()
        with self.cond:
            self.pending.append((name, digest, files, stop))
            self._grow()
            self.cond.notify()

    def cancel(self, name: str) -> None:
        stop = self.stops.pop(name, None)
        if stop is not None:
            stop.set()
            with self.cond:
                self.pending = [j for j in self.pending if j[3] is not stop]

    def results(self, timeout: float) -> list:
        """The answers of the runs that ended, waiting at most `timeout`
        seconds for the first one."""
        out = []
        try:
            out.append(self.done.get(timeout=timeout))
            while True:
                out.append(self.done.get_nowait())
        except queue.Empty:
            pass
        return out

    def _grow(self) -> None:
        """Threads enough for the runs that may start now (under the lock)."""
        wanted = min(self.slots, self.running + len(self.pending))
        while len(self.threads) < wanted:
            t = threading.Thread(target=self._work, name="zeb2-sweep-%d" % len(self.threads),
                                 daemon=True)
            self.threads.append(t)
            t.start()

    def _work(self):
        from ._core_api import core_function
        import zeb
        run, stopped = core_function("run"), core_function("Stopped")
        if self.cpus is not None:
            with contextlib.suppress(OSError):
                os.sched_setaffinity(0, self.cpus)
        # This thread alone (and the run's threads it starts, which inherit
        # it): on Linux a niceness is a thread's own.  A lower priority is
        # always allowed; where it is not had, the runs go as they are.
        me = threading.get_native_id()
        with contextlib.suppress(OSError):
            os.setpriority(os.PRIO_PROCESS, me,
                           min(19, os.getpriority(os.PRIO_PROCESS, me) + self.NICER))
        while True:
            with self.cond:
                while not self.closed and not (self.pending and self.running < self.slots):
                    self.cond.wait()
                if self.closed:
                    return
                name, digest, files, stop = self.pending.pop(0)
                self.running += 1

            def one():
                data = run(files.deck, files.units(), self.width, stop=stop)
                zeb._raise_for(data["error"])
                return zeb.Result(data)
            try:
                res = _outcome(name, digest, one)
            except stopped:
                res = None
            except Exception as e:  # a fault of the run itself: the scenario fails
                res = {"name": name, "hash": digest, "outputs": None,
                       "error": "task failed: %s: %s" % (type(e).__name__, e)}
            with self.cond:
                self.running -= 1
                self.cond.notify()
            if res is not None:
                self.done.put(res)

    def close(self) -> None:
        with self.cond:
            self.closed = True
            for stop in self.stops.values():
                stop.set()
            self.cond.notify_all()
        for t in self.threads:
            # The runs end after the receptors under way; a second Ctrl-C
            # does not leave one running while the interpreter ends.
            while t.is_alive():
                with contextlib.suppress(KeyboardInterrupt):
                    t.join()


# ---------------------------------------------------------------------------
# Progress on the terminal.


class Progress:
    """Scenarios done, running and failed: one line kept up to date on a
    terminal, a line per finished scenario otherwise."""

    def __init__(self, stream, total: int, skipped: int):
        self.stream = stream
        self.tty = hasattr(stream, "isatty") and stream.isatty()
        self.total, self.skipped = total, skipped
        self.done = self.failed = self.running = 0
        self.shown = None

    def line(self) -> str:
        return "sweep: %d of %d done (%d already), %d running, %d failed" % (
            self.done + self.skipped, self.total, self.skipped, self.running, self.failed)

    def show(self, finished=()):
        if self.tty:
            for name, error in finished:
                if error:
                    self.stream.write("\r\x1b[Ksweep: %s failed: %s\n" % (name, error))
                    self.shown = None
            text = self.line()
            if text != self.shown:
                self.stream.write("\r\x1b[K" + text)
                self.stream.flush()
                self.shown = text
        else:
            for name, error in finished:
                self.stream.write("sweep: %s %s (%d of %d done, %d failed)\n" % (
                    name, "failed: " + error if error else "done",
                    self.done + self.skipped, self.total, self.failed))
            self.stream.flush()

    def close(self):
        if self.tty:
            self.stream.write("\r\x1b[K" + self.line() + "\n")
            self.stream.flush()


# ---------------------------------------------------------------------------
# The sweep.


class Sweep:
    """A sweep's scenarios, their decks and the state of DIR.  `made(name,
    files, digest)`, when given, is called as each scenario's deck is made,
    before the next one is (base first): a local sweep starts running it
    there."""

    def __init__(self, deck: str, scenarios: str, out: str, groups: str | None = None,
                 made=None):
        self.out = out
        self.scenarios = S.read_scenarios(scenarios, groups)
        self.manifest = Manifest(out)
        self.decks, self.hashes = {}, {}
        for name, files in S.each_deck(deck, self.scenarios):
            self.decks[name] = files
            self.hashes[name] = deck_hash(files)
            if made is not None:
                made(name, files, self.hashes[name])
        os.makedirs(out, exist_ok=True)

    def folder(self, name: str) -> str:
        return os.path.join(self.out, name)

    def finished(self, name: str, entries: dict) -> bool:
        """Done with the same deck, and its files there."""
        return _finished(self.folder(name), self.hashes[name], entries.get(name))

    def missing(self) -> list:
        entries = self.manifest.read()["scenarios"]
        return [n for n in self.decks if not self.finished(n, entries)]

    def prepare(self, names) -> None:
        """The folders and decks of the scenarios about to run, each queued."""
        entries = {}
        for n in names:
            folder = self.folder(n)
            os.makedirs(folder, exist_ok=True)
            _remove_temporaries(folder)
            # Outputs of an earlier deck of this scenario, or of a run cut
            # short, are not this deck's: they go before it runs.
            # A device or a pipe in their place (or a link to one) is where
            # the output is to go, not an output: it stays.
            for fname in OUTPUTS:
                path = os.path.join(folder, fname)
                if os.path.isfile(path) or not os.path.exists(path):
                    with contextlib.suppress(FileNotFoundError):
                        os.unlink(path)
            files = self.decks[n]
            wanted = [("deck", files.deck)]
            if files.rest is not None:
                wanted.append((files.rest_name, files.rest))
            for fname, data in wanted:
                path = os.path.join(folder, fname)
                if not (os.path.isfile(path) and _same(path, data)):
                    _outfile.write(path, data)
            entries[n] = {"hash": self.hashes[n], "state": "queued"}
        self.manifest.update(entries)

    def record(self, results) -> list:
        """Writes what the tasks handed back and marks them in the manifest.
        Returns (name, error) for each."""
        entries, shown = {}, []
        for res in results:
            n = res["name"]
            if res["hash"] != self.hashes[n]:
                continue  # a task of an earlier deck of this scenario
            if res["error"] is None:
                for fname in OUTPUTS:
                    _outfile.write(os.path.join(self.folder(n), fname), res["outputs"][fname])
                entries[n] = {"hash": res["hash"], "state": "done"}
            else:
                entries[n] = {"hash": res["hash"], "state": "failed", "error": res["error"]}
            shown.append((n, res["error"]))
        self.manifest.update(entries)
        return shown

    # -- running -----------------------------------------------------------

    def run_here(self, name: str, stream) -> bool:
        """One scenario in this process (--only)."""
        if name not in self.decks:
            raise SweepError("no scenario %r (the scenarios: %s)" % (name, ", ".join(self.decks)))
        if name not in self.missing():
            stream.write("sweep: %s is done already\n" % name)
            return True
        self.prepare([name])
        files = self.decks[name]
        res = run_scenario(name, self.hashes[name], files.deck, files.units())
        self.record([res])
        state = "failed: " + res["error"] if res["error"] else "done"
        stream.write("sweep: %s %s\n" % (name, state))
        return res["error"] is None

    def run_cluster(self, names, client, stream, seen=()) -> int:
        """The scenarios as tasks on the cluster of `client`; returns the
        number that failed.  A Ctrl-C noted in `seen` stops the waiting as
        its KeyboardInterrupt would, where Python discarded that."""
        import distributed
        from distributed import wait
        self.prepare(names)
        progress = Progress(stream, len(self.decks), len(self.decks) - len(names))
        slots = worker_slots(client)
        futures = {}
        for n in names:
            files = self.decks[n]
            f = client.submit(run_scenario, n, self.hashes[n], files.deck, files.units(), slots,
                              key="zeb-sweep-%s-%s" % (n, self.hashes[n][:16]), pure=False,
                              retries=1)
            futures[f.key] = f
        pending = set(futures.values())
        asked = 0.0  # when the scheduler was last asked what is running
        try:
            while pending:
                if seen:
                    raise KeyboardInterrupt
                with contextlib.suppress(TimeoutError, distributed.TimeoutError):
                    wait(list(pending), timeout=0.25, return_when="FIRST_COMPLETED")
                done = {f for f in pending if f.done()}
                pending -= done
                results = []
                for f in done:
                    if f.status == "finished":
                        results.append(f.result())
                    else:
                        n = _name_of(f.key)
                        results.append({"name": n, "hash": self.hashes[n], "outputs": None,
                                        "error": "task failed: %s" % _exception_text(f)})
                    f.release()
                finished = self.record(results)
                progress.done += sum(1 for _, e in finished if e is None)
                progress.failed += sum(1 for _, e in finished if e is not None)
                if finished or time.monotonic() - asked >= 1.0:
                    progress.running = _running(client, {f.key for f in pending})
                    asked = time.monotonic()
                progress.show(finished)
        finally:
            progress.close()
        return progress.failed

    def run_local(self, names, runs, stream) -> int:
        """The scenarios on the threads of `runs` (a _LocalRuns, where some
        may be running already); returns the number that failed."""
        wanted = set(names)
        for n in runs.submitted() - wanted:
            runs.cancel(n)  # done meanwhile, by another process of the sweep
        for n in names:
            runs.submit(n, self.hashes[n], self.decks[n])
        # The summary's modules are imported while the runs go on.
        _summary_modules()
        self.prepare(names)
        progress = Progress(stream, len(self.decks), len(self.decks) - len(names))
        try:
            while wanted:
                results = [r for r in runs.results(0.25) if r["name"] in wanted]
                wanted -= {r["name"] for r in results}
                finished = self.record(results)
                progress.done += sum(1 for _, e in finished if e is None)
                progress.failed += sum(1 for _, e in finished if e is not None)
                progress.running = runs.running
                progress.show(finished)
        finally:
            progress.close()
        return progress.failed

    # -- the summary -------------------------------------------------------

    def collect(self) -> tuple[bytes, object]:
        """summary.csv's bytes and the Dataset of sweep.nc, from the finished
        scenarios' receptor tables."""
        import xarray as xr
        from . import _csvtext
        from ._core_api import core_function
        shortest = core_function("shortest")
        names = list(self.decks)
        tables = {}
        for n in names:
            with open(os.path.join(self.folder(n), "receptors.csv"), "rb") as f:
                tables[n] = _receptor_table(n, f.read())
        header, base = tables[S.BASE]
        # The table's columns as written; the pollutants' names as the deck
        # has them (without the apostrophe that keeps them from being
        # formulas).
        columns = [header[4 + 5 * p][:-len("_area")] for p in range(2)]
        pollutants = [_csvtext.text(c) for c in columns]
        nrec = len(base)
        shape = (len(names), nrec, 2)
        arrays = {q: np.zeros(shape, np.float32) for q in QUANTITIES}
        for i, n in enumerate(names):
            h, rows = tables[n]
            if h != header or len(rows) != nrec:
                raise SweepError("%s/receptors.csv does not have the base deck's receptors" % n)
            if nrec:
                # Each pollutant's area, point, total and calibrated columns.
                values = np.array([r[4:8] + r[9:13] for r in rows], dtype=np.float64)
                for k, q in enumerate(QUANTITIES):
                    for p in range(2):
                        arrays[q][i, :, p] = values[:, 4 * p + k].astype(np.float32)
        observed = np.array([[int(r[8]), int(r[13])] for r in base], dtype=np.int64) \
            .astype(np.int32).reshape(nrec, 2)
        receptors = np.array([int(r[1]) for r in base], dtype=np.int64).astype(np.int32)
        x = np.array([r[2] for r in base], dtype=np.float64).astype(np.float32)
        y = np.array([r[3] for r in base], dtype=np.float64).astype(np.float32)
        # The difference from the base deck: the exact difference of the two
        # single-precision totals, rounded once.
        total = arrays["total"]
        difference = (total.astype(np.float64) - total[0:1].astype(np.float64)).astype(np.float32)

        # The summary's cells of the tables' values are the tables' own
        # texts: the exporter writes each value as its shortest text, which
        # reads back to the value, whose shortest text it is again.
        lines = ["scenario,receptor,x,y,pollutant,area,point,total,calibrated,difference"]
        fields = [_csv_field(pol) for pol in pollutants]
        for i, n in enumerate(names):
            name = _csv_field(n)
            rows = tables[n][1]
            diff = difference[i].tolist()
            for j in range(nrec):
                r, b, d = rows[j], base[j], diff[j]
                lines.append(",".join((name, b[1], b[2], b[3], fields[0], r[4], r[5], r[6], r[7],
                                       shortest(d[0]))))
                lines.append(",".join((name, b[1], b[2], b[3], fields[1], r[9], r[10], r[11],
                                       r[12], shortest(d[1]))))
        summary = "".join(line + "\r\n" for line in lines).encode("latin-1")

        dims = ("scenario", "receptor", "pollutant")
        data = {q: (dims, arrays[q], {"units": "ug/m3", "long_name": "%s concentration" % (
            "area-source" if q == "area" else "point-source" if q == "point" else q)})
            for q in QUANTITIES}
        data["difference"] = (dims, difference, {
            "units": "ug/m3", "long_name": "total concentration less the base deck's"})
        data["observed"] = (("receptor", "pollutant"), observed,
                            {"units": "ug/m3", "long_name": "observed concentration"})
        ds = xr.Dataset(data, coords={
            "scenario": ("scenario", np.array(names, dtype=object)),
            "receptor": ("receptor", receptors),
            "pollutant": ("pollutant", np.array(pollutants, dtype=object)),
            "x": ("receptor", x, {"long_name": "receptor x", "units": "map units"}),
            "y": ("receptor", y, {"long_name": "receptor y", "units": "map units"}),
            "deck_hash": ("scenario", np.array([self.hashes[n] for n in names], dtype=object)),
        }, attrs={"title": _title(self.decks[S.BASE].deck),
                  "source": "zeb2-sweep", "base_scenario": S.BASE})
        return summary, ds

    def write_report(self, crs: str, grid=None, extent=None, limits=None) -> str:
        """DIR/report.html: the base deck's page (run again through the
        compiled core) with every finished scenario's receptor table."""
        import zeb
        scenarios = []
        for n in self.decks:
            with open(os.path.join(self.folder(n), "receptors.csv"), "rb") as f:
                scenarios.append((n, f.read()))
        files = self.decks[S.BASE]
        path = os.path.join(self.out, REPORT)
        try:
            zeb.report(files.deck, path, crs=crs, grid=grid, extent=extent, limits=limits,
                       units=files.units() or None, scenarios=scenarios)
        except ValueError as e:
            raise SweepError("--html: %s" % e) from None
        except zeb.Error as e:
            raise SweepError("--html: the base deck does not run: %s" % e) from None
        return path

    def write_summary(self) -> bool:
        """summary.csv and sweep.nc, unless they are already those of the
        same finished scenarios.  Returns whether they were written."""
        made_of = hashlib.sha256(json.dumps(sorted(self.hashes.items())).encode()).hexdigest()
        paths = [os.path.join(self.out, SUMMARY), os.path.join(self.out, DATASET)]
        if self.manifest.read().get("summary") == made_of and all(map(os.path.isfile, paths)):
            return False
        summary, ds = self.collect()
        _outfile.write(paths[0], summary)
        _outfile.write(paths[1], lambda name: _netcdf(ds, name, paths[1]))
        with self.manifest.changing() as doc:
            doc["summary"] = made_of
        return True


def _netcdf(ds, name: str, final: str) -> None:
    """ds written to the file `name` (the temporary of `final`); the
    library's failure to write it is an OSError of `final`, ENOSPC when the
    file system has no room left.  Written as Dataset.to_netcdf(name,
    engine="netcdf4") writes it, byte for byte, by the same store and
    encoding, under the library's own lock, without its look for a Dask
    scheduler to take a lock of (that imports dask.distributed, a few
    tenths of a second)."""
    import xarray as xr
    from xarray.backends.locks import NETCDFC_LOCK
    try:
        store = xr.backends.NetCDF4DataStore.open(name, mode="w", format="NETCDF4",
                                                  lock=NETCDFC_LOCK)
        try:
            ds.dump_to_store(store)
        finally:
            store.close()
    except RuntimeError as e:  # netCDF4 says "NetCDF: HDF error" and no more
        full = False
        with contextlib.suppress(OSError):
            st = os.statvfs(os.path.dirname(os.path.abspath(name)))
            full = st.f_bavail * st.f_frsize < 1 << 20
        if full:
            raise OSError(errno.ENOSPC, os.strerror(errno.ENOSPC), final) from None
        raise OSError(errno.EIO, "the dataset cannot be written (%s)" % e, final) from None


def _summary_modules() -> None:
    """The modules that write the summary imported (a few tenths of a
    second): xarray and netCDF4."""
    import importlib
    for name in ("netCDF4", "xarray"):
        with contextlib.suppress(ImportError):
            importlib.import_module(name)


def _receptor_table(name: str, data: bytes) -> tuple[list, list]:
    """The header (its cells as read) and the rows (each a list of its
    cells' texts) of a receptor table as zeb2-export writes it: a header,
    then one line of numbers a receptor; SweepError for one that is not."""
    import csv
    lines = data.decode("latin-1").split("\r\n")
    if lines and lines[-1] == "":
        lines.pop()
    if not lines:
        raise SweepError("%s/receptors.csv is empty" % name)
    header = next(csv.reader([lines[0]]), [])
    rows = [line.split(",") for line in lines[1:]]
    if len(header) < 14 or not header[4].endswith("_area") or \
            any(len(r) != len(header) for r in rows):
        raise SweepError("%s/receptors.csv is not a receptor table of zeb2-export" % name)
    return header, rows


def _finished(folder: str, digest: str, entry) -> bool:
    """A scenario's manifest entry says done with this deck, and its files
    are there."""
    return (entry is not None and entry.get("state") == "done" and entry.get("hash") == digest
            and all(os.path.isfile(os.path.join(folder, f)) for f in OUTPUTS + ("deck",)))


def _same(path: str, data: bytes) -> bool:
    try:
        with open(path, "rb") as f:
            return f.read() == data
    except OSError:
        return False


def _title(deck: bytes) -> str:
    return deck.split(b"\n", 1)[0].rstrip(b"\r").decode("latin-1").rstrip()


def _name_of(key: str) -> str:
    return key[len("zeb-sweep-"):].rsplit("-", 1)[0]


def _exception_text(f) -> str:
    try:
        e = f.exception(timeout=5)
    except Exception as x:  # the exception itself could not be fetched
        e = x
    return "%s: %s" % (type(e).__name__, e)


def _running(client, keys) -> int:
    """Tasks of this sweep being worked on, at most one a worker thread."""
    try:
        info = client.scheduler_info()["workers"]
        processing = client.processing()
    except Exception:
        return 0
    n = 0
    for w, ks in processing.items():
        threads = info.get(w, {}).get("nthreads", 1)
        n += min(threads, sum(1 for k in ks if k in keys))
    return n


# ---------------------------------------------------------------------------
# The cluster.


def _reachable(scheduler: str) -> None:
    """SweepError at once when nothing listens at the scheduler's address
    (the client would try for its whole timeout)."""
    import socket
    from distributed.comm import parse_address, parse_host_port
    try:
        scheme, where = parse_address(scheduler)
        host, port = parse_host_port(where) if scheme in ("tcp", "tls") else (None, None)
    except (ValueError, TypeError) as e:
        raise SweepError("--scheduler %s: not an address tcp://HOST:PORT (%s)"
                         % (scheduler, e)) from None
    if host is None:
        return
    try:
        socket.create_connection((host, port), timeout=5).close()
    except OSError as e:
        raise SweepError("--scheduler %s: cannot reach the scheduler (%s)"
                         % (scheduler, e.strerror or e)) from None


def _quiet_sigint():
    """SIGINT ignored while the local cluster's processes start, so that
    Ctrl-C interrupts this command only: its workers, which inherit the
    setting, are stopped by it (and print no tracebacks of their own)."""
    try:
        return signal.signal(signal.SIGINT, signal.SIG_IGN)
    except ValueError:  # not the main thread
        return None


@contextlib.contextmanager
def cluster(scheduler: str | None, workers: int | None):
    """A client of the cluster at `scheduler`, or of a local cluster of
    `workers` processes (default: one per CPU of this process's affinity),
    one thread each, started here and stopped on leaving."""
    import logging
    from distributed import Client, LocalCluster
    if scheduler:
        _reachable(scheduler)
        try:
            client = Client(scheduler, timeout="10s")
        except (OSError, TimeoutError, ValueError) as e:
            raise SweepError("--scheduler %s: no scheduler answers there (%s)"
                             % (scheduler, e)) from None
        try:
            yield client
        finally:
            client.close()
        return
    import shutil
    import tempfile
    cpus = sorted(os.sched_getaffinity(0))
    n = workers or len(cpus)
    # The workers' scratch folders in a folder of this run's own: another
    # run's stale locks are never found (nor reported) there.
    scratch = tempfile.mkdtemp(prefix="zeb2-sweep-")
    previous = _quiet_sigint()
    try:
        local = LocalCluster(n_workers=n, threads_per_worker=1, processes=True,
                             dashboard_address=None,
                             # no dashboard; its HTTP routes on a free port
                             scheduler_kwargs={"dashboard_address": ":0"},
                             local_directory=scratch,
                             silence_logs=logging.ERROR)
    except BaseException:
        shutil.rmtree(scratch, ignore_errors=True)
        raise
    finally:
        if previous is not None:
            signal.signal(signal.SIGINT, previous)
    try:
        client = Client(local)
        client.wait_for_workers(n)
        try:
            yield client
        finally:
            client.close()
    finally:
        local.close()
        shutil.rmtree(scratch, ignore_errors=True)


# ---------------------------------------------------------------------------
# The command.


def _decimal(text: str) -> float:
    """A number of an option: a decimal ASCII number within the range of
    single precision (float() also takes 1_0, inf and other scripts'
    digits); ValueError otherwise."""
    from . import _numbers
    try:
        return float(_numbers.exact(text.strip()))
    except _numbers.NumberError as e:
        raise ValueError(e.reason) from None


def _option_number(text: str) -> float:
    try:
        return _decimal(text)
    except ValueError as e:
        raise argparse.ArgumentTypeError(str(e)) from None


def _workers(text: str) -> int:
    """--workers N: decimal ASCII digits (int() also takes 1_0 and other
    scripts' digits)."""
    from . import _numbers
    try:
        return _numbers.integer(text)
    except _numbers.NumberError as e:
        raise argparse.ArgumentTypeError(e.reason) from None


def _parser():
    p = argparse.ArgumentParser(
        prog="zeb2-sweep",
        description="Runs the scenarios of SCENARIOS (CSV scenario,action,target,value, or "
                    "TOML) on the deck DECK, each as one task (here, or on a Dask cluster), "
                    "into DIR.")
    p.add_argument("deck", metavar="DECK")
    p.add_argument("scenarios", metavar="SCENARIOS")
    p.add_argument("--out", metavar="DIR", required=True, help="the sweep's folder")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="a running Dask scheduler (tcp://host:port); without it the "
                        "scenarios run on this command's own threads")
    p.add_argument("--workers", metavar="N", type=_workers,
                   help="without --scheduler: the CPUs the scenarios run on (default: "
                        "every CPU)")
    p.add_argument("--groups", metavar="FILE", help="CSV stack,group: the groups of group:NAME")
    p.add_argument("--only", metavar="NAME",
                   help="run this one scenario here, without a cluster (an array job's task)")
    p.add_argument("--collect", action="store_true",
                   help="only write summary.csv and sweep.nc from the finished scenarios")
    p.add_argument("--html", action="store_true",
                   help="also write DIR/report.html, the base deck's report page with a "
                        "scenario selector (needs --crs)")
    p.add_argument("--crs", metavar="CRS", help="the CRS of the deck's map units (for --html)")
    p.add_argument("--grid", metavar="DX", type=_option_number,
                   help="the page's grid of receptors DX metres apart (for --html)")
    p.add_argument("--extent", metavar="X0,Y0,X1,Y1", help="the grid's extent in map units")
    p.add_argument("--limit", metavar="NAME=VALUE", action="append", default=[],
                   help="a limit of the pollutant NAME (ug/m3) on the page (repeatable)")
    return p


NO_SPACE = 3
INTERNAL = 70


def _os_error(e: OSError) -> tuple[int, str]:
    """The status and line of a file that cannot be read or written."""
    name = e.filename or "the sweep's folder"
    if e.errno in (errno.ENOSPC, errno.EDQUOT):
        return NO_SPACE, "%s: no space left on the device (the next run writes what is " \
                         "missing)" % name
    return 2, "%s: %s" % (name, e.strerror or e)


def _page_options(args, stream):
    """The page's keywords for zeb.report, or None after a usage error."""
    if not args.html:
        if args.crs or args.grid is not None or args.extent or args.limit:
            stream.write("zeb2-sweep: --crs, --grid, --extent and --limit need --html\n")
            return None
        return {}
    if not args.crs:
        stream.write("zeb2-sweep: --html needs --crs: the page's map places longitude and "
                     "latitude\n")
        return None
    if args.only:
        stream.write("zeb2-sweep: --html and --only do not go together\n")
        return None
    out = {"crs": args.crs, "grid": args.grid, "extent": None, "limits": {}}
    if args.extent:
        try:
            out["extent"] = tuple(_decimal(v) for v in args.extent.split(","))
        except ValueError:
            out["extent"] = ()
        if len(out["extent"]) != 4:
            stream.write("zeb2-sweep: --extent %s: four numbers X0,Y0,X1,Y1\n" % args.extent)
            return None
    for text in args.limit:
        name, _, value = text.rpartition("=")
        try:
            level = _decimal(value)
        except ValueError:
            name = ""
        if not name or not math.isfinite(level):
            stream.write("zeb2-sweep: --limit %s: a pollutant's name and a level in ug/m3, as "
                         "NAME=VALUE\n" % text)
            return None
        out["limits"][name] = level
    return out


def main(argv=None, stream=None) -> int:
    """Exit status: 0 every scenario done, 1 some failed or (--collect) are
    not done, 2 a usage error, a bad scenario row, a deck that cannot be
    read, an unreachable scheduler or a file that cannot be written, 3 no
    space left for a file, 70 a fault of zeb2-sweep itself, 130
    interrupted."""
    stream = stream or sys.stderr
    # Ctrl-C is noted as well as raised: the sweep must stop even when
    # Python discarded its KeyboardInterrupt.
    try:
        with noted_sigint() as seen:
            return _main(argv, stream, seen)
    except KeyboardInterrupt:
        stream.write("\nzeb2-sweep: interrupted; the next run runs what is not done\n")
        return 130
    except SystemExit:
        raise
    except Exception as e:  # a fault of this command, not of its input
        stream.write("zeb2-sweep: internal error, %s: %s\n"
                     % (type(e).__name__, str(e).splitlines()[0] if str(e) else ""))
        return INTERNAL


def _main(argv, stream, seen) -> int:
    args = _parser().parse_args(argv)
    if args.workers is not None and args.workers < 1:
        stream.write("zeb2-sweep: --workers is 1 or more\n")
        return 2
    if args.only and args.collect:
        stream.write("zeb2-sweep: --only and --collect do not go together\n")
        return 2
    page = _page_options(args, stream)
    if page is None:
        return 2
    # A local sweep runs on threads of this process; leaving stops them.
    local = not (args.only or args.collect or args.scheduler)
    with _LocalRuns(args.workers) if local else contextlib.nullcontext() as runs:
        return _sweep(args, page, runs, stream, seen)


def _early_start(out: str, runs):
    """The `made` of a local sweep's Sweep: each scenario that the manifest
    does not have done starts running as soon as its deck is made, while
    the next decks are made.  Nothing it computes is written before every
    deck is made: a bad row found later stops it.  None (start nothing
    early) when the manifest cannot be read (the sweep then names it)."""
    if runs is None:
        return None
    try:
        entries = Manifest(out).read()["scenarios"]
    except SweepError:
        return None

    def made(name, files, digest):
        if not _finished(os.path.join(out, name), digest, entries.get(name)):
            runs.submit(name, digest, files)
    return made


def _sweep(args, page, runs, stream, seen) -> int:
    try:
        sweep = Sweep(args.deck, args.scenarios, args.out, args.groups,
                      made=_early_start(args.out, runs))
    except S.ScenarioError as e:
        for p in e.problems:
            stream.write("zeb2-sweep: %s\n" % p)
        stream.write("zeb2-sweep: nothing was run\n")
        return 2
    except SweepError as e:
        stream.write("zeb2-sweep: %s\n" % e)
        return 2
    except OSError as e:
        status, text = _os_error(e)
        stream.write("zeb2-sweep: %s\n" % text)
        return status
    try:
        if args.only:
            return 0 if sweep.run_here(args.only, stream) else 1
        todo = sweep.missing()
        if todo and runs is not None:
            failed = sweep.run_local(todo, runs, stream)
        elif todo and not args.collect:
            with cluster(args.scheduler, args.workers) as client:
                failed = sweep.run_cluster(todo, client, stream, seen)
        if todo and not args.collect:
            if failed:
                stream.write("zeb2-sweep: %d scenarios failed (see %s); no summary written\n"
                             % (failed, sweep.manifest.path))
                return 1
        elif todo:
            stream.write("zeb2-sweep: not done yet: %s\n" % ", ".join(todo))
            return 1
        else:
            stream.write("zeb2-sweep: every scenario is done already\n")
        if seen:  # interrupted where the KeyboardInterrupt was lost
            raise KeyboardInterrupt
        if sweep.write_summary():
            stream.write("zeb2-sweep: %s and %s written\n" % (
                os.path.join(args.out, SUMMARY), os.path.join(args.out, DATASET)))
        if page:
            stream.write("zeb2-sweep: %s written\n" % sweep.write_report(**page))
        return 0
    except SweepError as e:
        stream.write("zeb2-sweep: %s\n" % e)
        return 2
    except OSError as e:
        status, text = _os_error(e)
        stream.write("zeb2-sweep: %s\n" % text)
        return status
