"""zeb2-sweep on hostile inputs: every expected failure is one line naming
the file, the place and what is wrong, with a documented status; lenient
numbers and huge exponents in scenario files are refused at once; a full
--out is status 3 with nothing half-written; an unreachable scheduler is
named; Ctrl-C and a rerun after a killed sweep print no tracebacks and no
INFO lines of the cluster."""

import io
import os
import signal
import socket
import subprocess
import time

import pytest

from sweep_support import CITY, SWEEP_COMMAND, need_programs

from zeb import sweep

HEADER = "scenario,action,target,value\n"


def sweep_main(*args):
    err = io.StringIO()
    status = sweep.main([str(a) for a in args], stream=err)
    return status, err.getvalue()


def one_line(err, problems=1):
    """The first of the lines that name the problems (one line each)."""
    lines = [l for l in err.splitlines() if l != "zeb2-sweep: nothing was run"]
    assert len(lines) == problems, err
    assert all(l.startswith("zeb2-sweep: ") for l in lines), err
    assert "Traceback" not in err and "internal error" not in err, err
    return lines[0]


# (scenario file name, its bytes, what the line says)
SCENARIO_FILES = [
    ("sc.csv", HEADER + "a,scale,all,1_0\n",
     "sc.csv, line 2: factor '1_0' is not a number (character 2 cannot stand in a decimal "
     "ASCII number)"),
    ("sc.csv", HEADER + "a,scale,all,\u0663\n", "factor '\u0663' is not a number (character 1"),
    ("sc.csv", HEADER + "a,scale,all,1/3\n", "factor '1/3' is not a number (character 2"),
    ("sc.csv", HEADER + "a,set,stack:1.height,0x10\n", "value '0x10' is not a number"),
    ("sc.csv", HEADER + "a,scale,all,1e999999999\n",
     "sc.csv, line 2: factor '1e999999999': its magnitude is beyond the largest "
     "single-precision value"),
    ("sc.csv", HEADER + "a,set,run.DELR,-1e39\n", "value '-1e39': its magnitude is beyond"),
    ("sc.csv", HEADER + "a,set,run.KLOW,1" + "0" * 5000 + "\n", "its magnitude is beyond"),
    ("sc.csv", HEADER + 'a,add,,"355,5805,0,1e999999999,1,60"\n',
     "q1 '1e999999999': its magnitude is beyond"),
    ("sc.csv", HEADER + "a,scale,all," + "9" * (200 * 1024) + "\n",
     "sc.csv, line 2: field larger than field limit"),
    ("sc.csv", HEADER + 'a,scale,all,"2\n', "sc.csv, line 2: unexpected end of data"),
    ("sc.toml", "change = [1, 2]\n", "sc.toml: change 1 is 1, not a table"),
    ("sc.csv", '"c\nenario",action,target,value\n',
     "sc.csv, line 1: the header is c\\nenario,action,target,value, not"),
    ("sc.csv", HEADER + "c,met,,\x00met.deck\n",
     "sc.csv, line 2: '\\x00met.deck': a file name has no NUL byte"),
    ("sc.toml", '[[change]]\nscenario = "a"\naction = "scale"\ntarget = "all"\n'
                'value = "1_0"\n', "sc.toml, line 1: factor '1_0' is not a number"),
    ("sc.toml", '[[change]]\nscenario = "a"\naction = "scale"\ntarget = "all"\n'
                'value = 1' + "0" * 100 + '\n', "factor its magnitude is beyond"),
]


@pytest.mark.parametrize("name, text, said", SCENARIO_FILES,
                         ids=[s[2][:40] for s in SCENARIO_FILES])
def test_a_hostile_scenario_file_is_one_line_and_status_2(tmp_path, name, text, said):
    need_programs()
    (tmp_path / name).write_text(text)
    status, err = sweep_main(CITY, tmp_path / name, "--out", tmp_path / "out")
    assert status == 2, err
    assert said in one_line(err, 2 if text == "change = [1, 2]\n" else 1)
    assert not (tmp_path / "out").exists()


@pytest.mark.parametrize("groups, said", [
    (b"stack,group\n\xc2\xb2,heating\n",
     'groups.csv, line 2: the stack "\u00b2" is not a stack number'),
    (b"stack,group\n\xff1,heating\n", 'groups.csv, line 2: the stack "\\xff1" is not a stack'),
    # a name of other bytes, or over 128 KiB, is a name: not the group the row asks for
    (b"stack,group\n2,heat\xffing\n", "group 'heating' is not defined (groups: heat"),
    (b"stack,group\n2," + b"h" * (200 * 1024) + b"\n",
     "group 'heating' is not defined (groups: hhhh"),
])
def test_a_hostile_groups_file_is_one_line(tmp_path, groups, said):
    need_programs()
    (tmp_path / "sc.csv").write_text(HEADER + "a,scale,group:heating,2\n")
    (tmp_path / "groups.csv").write_bytes(groups)
    status, err = sweep_main(CITY, tmp_path / "sc.csv", "--out", tmp_path / "out",
                             "--groups", tmp_path / "groups.csv")
    assert status == 2, err
    assert said in one_line(err)


def test_a_base_or_met_deck_zeb2_refuses_gives_zeb2s_message(tmp_path):
    need_programs()
    city = CITY.read_bytes()
    lines = city.split(b"\n")
    # KLOW 9: zeb2's check of the scheme card fails.
    bad_check = lines[3].replace(b"1", b"9", 1)
    checked = b"\n".join(lines[:3] + [bad_check] + lines[4:])
    (tmp_path / "sc.csv").write_text(HEADER + "a,scale,all,2\n")
    (tmp_path / "checked.deck").write_bytes(checked)
    import zeb
    with pytest.raises(zeb.Error) as refusal:
        zeb.read_deck(checked)
    status, err = sweep_main(tmp_path / "checked.deck", tmp_path / "sc.csv",
                             "--out", tmp_path / "out")
    assert status == 2, err
    line = one_line(err)
    assert str(tmp_path / "checked.deck") in line
    said = (refusal.value.messages[0] if isinstance(refusal.value, zeb.CheckError)
            else refusal.value.diagnostic)
    assert " ".join(said.split()) in line, line
    # a deck cut short: zeb2's run-time diagnostic
    (tmp_path / "short.deck").write_bytes(b"\n".join(lines[:5]) + b"\n")
    with pytest.raises(zeb.RunError) as cut:
        zeb.read_deck((tmp_path / "short.deck").read_bytes())
    status, err = sweep_main(tmp_path / "short.deck", tmp_path / "sc.csv",
                             "--out", tmp_path / "out")
    assert status == 2, err
    assert "short.deck: " + " ".join(cut.value.diagnostic.split()) in one_line(err)
    # the same decks as the met of a scenario
    (tmp_path / "met.csv").write_text(HEADER + "a,met,,short.deck\nb,met,,checked.deck\n")
    status, err = sweep_main(CITY, tmp_path / "met.csv", "--out", tmp_path / "out")
    assert status == 2, err
    lines_said = [l for l in err.splitlines() if l != "zeb2-sweep: nothing was run"]
    assert len(lines_said) == 2 and "Traceback" not in err, err
    assert "met.csv, line 2: short.deck: " + " ".join(cut.value.diagnostic.split()) \
        in lines_said[0]
    assert "met.csv, line 3: checked.deck: " in lines_said[1]


@pytest.mark.parametrize("manifest", [
    b"[]", b'{"scenarios": []}', b'{"scenarios": {"half": 3}}', b"[" * 100000 + b"]" * 100000,
    b"\xff\xfe", b"null",
])
def test_a_manifest_of_the_wrong_shape_is_named(tmp_path, manifest):
    need_programs()
    (tmp_path / "sc.csv").write_text(HEADER + "half,scale,all,0.5\n")
    (tmp_path / "out").mkdir()
    (tmp_path / "out" / "manifest.json").write_bytes(manifest)
    for more in ([], ["--collect"], ["--only", "half"]):
        status, err = sweep_main(CITY, tmp_path / "sc.csv", "--out", tmp_path / "out", *more)
        assert status == 2, err
        line = one_line(err)
        assert "manifest.json" in line and "move it away to start over" in line, line
    assert (tmp_path / "out" / "manifest.json").read_bytes() == manifest


@pytest.mark.parametrize("address, said", [
    ("closed", "cannot reach the scheduler (Connection refused)"),
    ("tcp://127.0.0.1:notaport", "not an address tcp://HOST:PORT"),
    ("bogus://127.0.0.1:1", "unknown address scheme 'bogus'"),
])
def test_an_unreachable_scheduler_is_named(tmp_path, address, said):
    need_programs()
    if address == "closed":
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        address = "tcp://127.0.0.1:%d" % s.getsockname()[1]
        s.close()  # nothing listens there now
    (tmp_path / "sc.csv").write_text(HEADER + "half,scale,all,0.5\n")
    p = subprocess.run([str(SWEEP_COMMAND), str(CITY), str(tmp_path / "sc.csv"), "--out",
                        str(tmp_path / "out"), "--scheduler", address],
                       capture_output=True, text=True, timeout=25)
    assert p.returncode == 2, p.stderr
    line = one_line(p.stderr)
    assert line.startswith("zeb2-sweep: --scheduler %s: " % address) and said in line, line


def test_an_unexpected_fault_is_one_line_and_status_70(tmp_path, monkeypatch):
    need_programs()
    (tmp_path / "sc.csv").write_text(HEADER + "half,scale,all,0.5\n")

    def broken(*a, **k):
        raise ZeroDivisionError("a fault planted by the test")
    monkeypatch.setattr(sweep.Sweep, "missing", broken)
    status, err = sweep_main(CITY, tmp_path / "sc.csv", "--out", tmp_path / "out")
    assert status == 70
    assert err == "zeb2-sweep: internal error, ZeroDivisionError: a fault planted by the test\n"


# -- a full --out -------------------------------------------------------------

@pytest.fixture
def small_disk(tmp_path):
    """A folder on a file system of its own, as small as asked (root only)."""
    mounted = []

    def make(kib):
        d = tmp_path / ("disk%d" % len(mounted))
        d.mkdir()
        p = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%dk" % kib, "tmpfs", str(d)],
                           capture_output=True)
        if p.returncode != 0:
            pytest.skip("cannot mount a small file system here: %s" % p.stderr.decode())
        mounted.append(d)
        return d
    yield make
    for d in mounted:
        subprocess.run(["umount", str(d)])


def fill(folder):
    """Every free block of the file system of `folder` taken."""
    with open(folder / "filler", "wb", buffering=0) as f:
        with pytest.raises(OSError):
            while True:
                f.write(b"\0" * 4096)


def temporaries(folder):
    return [p for p in folder.rglob("*") if p.name.endswith(".tmp")]


def test_a_full_out_is_status_3_and_nothing_half_written(tmp_path, small_disk):
    need_programs()
    (tmp_path / "sc.csv").write_text(HEADER + "half,scale,all,0.5\n")
    # No room for the scenarios' files.
    disk = small_disk(64)
    fill(disk)
    for more in (["--only", "half"], ["--workers", "1"]):
        status, err = sweep_main(CITY, tmp_path / "sc.csv", "--out", disk / "out", *more)
        assert status == 3, err
        line = one_line(err)
        assert "no space left on the device" in line, line
        assert temporaries(disk) == []
        assert not (disk / "out" / "half" / "report.txt").exists()
    # Every scenario done, then no room for the summary (--collect).
    disk = small_disk(8192)
    for name in ("base", "half"):
        status, err = sweep_main(CITY, tmp_path / "sc.csv", "--out", disk / "out",
                                 "--only", name)
        assert status == 0, err
    fill(disk)
    status, err = sweep_main(CITY, tmp_path / "sc.csv", "--out", disk / "out", "--collect")
    assert status == 3, err
    assert err.splitlines()[0] == "zeb2-sweep: every scenario is done already", err
    assert "summary.csv: no space left on the device" in one_line(err.split("\n", 1)[1])
    assert temporaries(disk) == []
    assert not (disk / "out" / "summary.csv").exists()
    assert not (disk / "out" / "sweep.nc").exists()
    os.unlink(disk / "filler")
    status, err = sweep_main(CITY, tmp_path / "sc.csv", "--out", disk / "out", "--collect")
    assert status == 0, err
    assert (disk / "out" / "summary.csv").exists()


# -- Ctrl-C and a rerun after a killed sweep -----------------------------------

def started_sweep(tmp_path, out):
    """zeb2-sweep with a local cluster of two workers on scenarios long
    enough to be interrupted, in a process group of its own; returns once
    the first scenario is done."""
    rows = HEADER + "".join("s%02d,scale,all,%d\n" % (i, i + 2) for i in range(40))
    (tmp_path / "sc.csv").write_text(rows)
    env = dict(os.environ, TMPDIR=str(tmp_path))
    p = subprocess.Popen([str(SWEEP_COMMAND), str(CITY), str(tmp_path / "sc.csv"), "--out",
                          str(out), "--workers", "2"], stderr=subprocess.PIPE, text=True,
                         start_new_session=True, env=env)
    first = p.stderr.readline()
    assert first.startswith("sweep: "), first
    return p, first


def test_ctrl_c_stops_the_sweep_without_tracebacks(tmp_path):
    need_programs()
    p, first = started_sweep(tmp_path, tmp_path / "out")
    os.killpg(p.pid, signal.SIGINT)  # as the terminal sends it: to the whole group
    rest = p.stderr.read()
    assert p.wait(timeout=60) == 130, first + rest
    assert "Traceback" not in rest and "KeyboardInterrupt" not in rest, rest
    assert rest.rstrip("\n").endswith(
        "zeb2-sweep: interrupted; the next run runs what is not done"), rest


def test_a_ctrl_c_python_discards_still_stops_a_cluster_sweep(tmp_path, monkeypatch):
    # Python discards a KeyboardInterrupt raised in a finalizer or a weak
    # reference's callback (a Dask client's own): Ctrl-C at that moment
    # must still stop the sweep (status 130, no summary), the scenarios
    # finished before it kept.
    need_programs()
    import contextlib

    from lost_interrupt import LostInterrupt

    def run_cluster(self, names, client, stream, seen=()):
        self.prepare(names)
        self.record([sweep.run_scenario(n, self.hashes[n], self.decks[n].deck,
                                        self.decks[n].units()) for n in names])
        LostInterrupt()
        return 0

    @contextlib.contextmanager
    def cluster(scheduler, workers):
        yield object()

    monkeypatch.setattr(sweep.Sweep, "run_cluster", run_cluster)
    monkeypatch.setattr(sweep, "cluster", cluster)
    (tmp_path / "sc.csv").write_text(HEADER + "half,scale,all,0.5\n")
    status, err = sweep_main(CITY, tmp_path / "sc.csv", "--out", tmp_path / "out",
                             "--scheduler", "tcp://127.0.0.1:1")
    assert status == 130, err
    assert err.rstrip("\n").endswith(
        "zeb2-sweep: interrupted; the next run runs what is not done"), err
    assert not (tmp_path / "out" / "summary.csv").exists()
    assert (tmp_path / "out" / "half" / "receptors.csv").exists()


def test_a_rerun_after_a_killed_sweep_prints_no_cluster_info(tmp_path):
    need_programs()
    p, _ = started_sweep(tmp_path, tmp_path / "out")
    time.sleep(1)
    os.killpg(p.pid, signal.SIGKILL)
    p.wait(timeout=60)
    p.stderr.close()
    env = dict(os.environ, TMPDIR=str(tmp_path))
    again = subprocess.run([str(SWEEP_COMMAND), str(CITY), str(tmp_path / "sc.csv"), "--out",
                            str(tmp_path / "out"), "--workers", "2"], capture_output=True,
                           text=True, env=env, timeout=600)
    assert again.returncode == 0, again.stderr
    assert "INFO" not in again.stderr and "stale" not in again.stderr, again.stderr
    assert "Traceback" not in again.stderr


def test_summary_cells_are_never_formulas_and_the_dataset_keeps_the_names(tmp_path):
    need_programs()
    import xarray as xr
    lines = CITY.read_bytes().split(b"\n")
    lines[1] = lines[1][:4] + b"=1+2@A1 " + lines[1][12:]
    (tmp_path / "city.deck").write_bytes(b"\n".join(lines))
    (tmp_path / "sc.csv").write_text(HEADER + "half,scale,all,0.5\n")
    for more in (["--only", "base"], ["--only", "half"], ["--collect"]):
        status, err = sweep_main(tmp_path / "city.deck", tmp_path / "sc.csv", "--out",
                                 tmp_path / "out", *more)
        assert status == 0, err
    rows = (tmp_path / "out" / "summary.csv").read_text().splitlines()
    cells = [r.split(",") for r in rows[1:]]
    assert {c[4] for c in cells} == {"'=1+2", "'@A1"}
    assert {c[0] for c in cells} == {"base", "half"}
    ds = xr.open_dataset(tmp_path / "out" / "sweep.nc")
    assert list(ds["pollutant"].values) == ["=1+2", "@A1"]
    assert list(ds["scenario"].values) == ["base", "half"]
    ds.close()


@pytest.mark.parametrize("workers, said", [
    ("1_0", "'1_0' is not a decimal integer"), ("\u0663", "is not a decimal integer"),
    ("0x2", "'0x2' is not a decimal integer"), ("99999999999", "outside the 32-bit integers"),
    ("0", "--workers is 1 or more"),
])
def test_workers_is_a_decimal_ascii_count(tmp_path, workers, said):
    need_programs()
    (tmp_path / "sc.csv").write_text(HEADER + "half,scale,all,0.5\n")
    p = subprocess.run([str(SWEEP_COMMAND), str(CITY), str(tmp_path / "sc.csv"), "--out",
                        str(tmp_path / "out"), "--workers", workers],
                       capture_output=True, text=True, timeout=60)
    assert p.returncode == 2, p.stderr
    assert said in p.stderr and "Traceback" not in p.stderr, p.stderr
    assert not (tmp_path / "out").exists()
