"""The files zeb2-sweep writes: a FIFO, a terminal or a device in the place
of one is written as it is and stays what it is; new files get the mode the
umask gives, replaced ones keep theirs; a file that cannot be written is
one line and the status 2."""

import io
import os
import stat
import subprocess

import pytest

from sweep_support import BIN, CITY, need_programs
import special_files  # noqa: E402  (on the path sweep_support sets)

from zeb import sweep

ROWS = "scenario,action,target,value\nhalf,scale,all,0.5\n"
SCENARIO_FILES = ("deck", "report.txt", "punch.txt", "receptors.csv")


def sweep_in(out, scenarios, *more):
    err = io.StringIO()
    status = sweep.main([str(CITY), str(scenarios), "--out", str(out), *more], stream=err)
    return status, err.getvalue()


def whole_sweep(out, scenarios):
    for name in ("base", "half"):
        status, err = sweep_in(out, scenarios, "--only", name)
        assert status == 0, err
    status, err = sweep_in(out, scenarios, "--collect")
    assert status == 0, err
    return err


@pytest.fixture
def scenarios(tmp_path):
    need_programs()
    path = tmp_path / "sc.csv"
    path.write_text(ROWS)
    return path


@pytest.mark.parametrize("kind", special_files.KINDS)
def test_scenario_files_in_a_fifo_a_terminal_or_a_device(kind, scenarios, tmp_path):
    plain = tmp_path / "plain"
    status, err = sweep_in(plain, scenarios, "--only", "base")
    assert status == 0, err
    out = tmp_path / "out"
    (out / "base").mkdir(parents=True)
    readers = {f: special_files.make(out / "base" / f, kind) for f in SCENARIO_FILES}
    status, err = sweep_in(out, scenarios, "--only", "base")
    assert status == 0, err
    still = {f: special_files.is_kind(out / "base" / f, kind) for f in SCENARIO_FILES}
    for f, reader in readers.items():
        got = reader.bytes()
        assert still[f], "base/%s is no longer a %s" % (f, kind)
        if kind != "device":
            assert got == (plain / "base" / f).read_bytes(), f
    assert sorted(os.listdir(out / "base")) == sorted(SCENARIO_FILES)


@pytest.mark.parametrize("kind", special_files.KINDS)
def test_summary_and_dataset_in_a_fifo_a_terminal_or_a_device(kind, scenarios, tmp_path):
    plain = tmp_path / "plain"
    whole_sweep(plain, scenarios)
    out = tmp_path / "out"
    out.mkdir()
    readers = {f: special_files.make(out / f, kind) for f in (sweep.SUMMARY, sweep.DATASET)}
    err = whole_sweep(out, scenarios)
    assert "summary.csv and" in err, err
    still = {f: special_files.is_kind(out / f, kind) for f in readers}
    got = {f: r.bytes() for f, r in readers.items()}
    assert all(still.values()), still
    assert not [f for f in os.listdir(out) if f.endswith(".tmp")]
    if kind == "device":
        return
    assert got[sweep.SUMMARY] == (plain / sweep.SUMMARY).read_bytes()
    # The dataset is a netCDF file, the same as the one written as a file.
    import xarray as xr
    (tmp_path / "received.nc").write_bytes(got[sweep.DATASET])
    with xr.open_dataset(tmp_path / "received.nc", engine="netcdf4") as a, \
            xr.open_dataset(plain / sweep.DATASET, engine="netcdf4") as b:
        assert a.identical(b)


def test_a_file_that_cannot_be_written_is_one_line(scenarios, tmp_path):
    out = tmp_path / "out"
    (out / sweep.SUMMARY).mkdir(parents=True)
    for name in ("base", "half"):
        assert sweep_in(out, scenarios, "--only", name)[0] == 0
    status, err = sweep_in(out, scenarios, "--collect")
    assert status == 2
    assert err.endswith("\nzeb2-sweep: %s: Is a directory\n" % (out / sweep.SUMMARY)), err
    if os.geteuid() == 0:
        special_files.make_full(out / "full")
        os.rename(out / "full", out / "base" / "report.txt")
        (out / "manifest.json").unlink()
        status, err = sweep_in(out, scenarios, "--only", "base")
        assert (status, err) == (3, "zeb2-sweep: %s: no space left on the device (the next "
                                 "run writes what is missing)\n" % (out / "base" / "report.txt"))
        assert stat.S_ISCHR((out / "base" / "report.txt").lstat().st_mode)


@pytest.mark.parametrize("umask", [0o022, 0o027], ids=["022", "027"])
def test_modes_new_by_the_umask_replaced_as_they_were(umask, scenarios, tmp_path):
    out = tmp_path / "out"

    def command(*more):
        p = subprocess.run([str(BIN / "zeb2-sweep"), str(CITY), str(scenarios), "--out", str(out),
                            *more], capture_output=True, timeout=120, umask=umask)
        assert p.returncode == 0, p.stderr

    for more in (["--only", "base"], ["--only", "half"], ["--collect"]):
        command(*more)
    files = sorted(str(f.relative_to(out)) for f in out.rglob("*") if f.is_file())
    assert files == sorted(["manifest.json", ".manifest.lock", "summary.csv", "sweep.nc"]
                           + ["%s/%s" % (n, f) for n in ("base", "half") for f in SCENARIO_FILES])
    for f in files:
        assert stat.S_IMODE((out / f).stat().st_mode) == 0o666 & ~umask, f
    # A changed scenario: its deck, the manifest, the summary and the
    # dataset are replaced and keep a mode 0600 they had.
    inodes = {}
    for f in files:
        (out / f).chmod(0o600)
        inodes[f] = (out / f).stat().st_ino
    scenarios.write_text(ROWS.replace("0.5", "0.25"))
    # The old files held open, so that no later file gets their inode numbers.
    held = [open(out / f, "rb") for f in files if (out / f).is_file()]
    for more in (["--only", "half"], ["--collect"]):
        command(*more)
    for h in held:
        h.close()
    for f in ("half/deck", "manifest.json", "summary.csv", "sweep.nc"):
        st = (out / f).stat()
        assert stat.S_IMODE(st.st_mode) == 0o600, f
        assert st.st_ino != inodes[f], "%s was not replaced whole" % f
    # The outputs of the scenario's earlier deck went before it ran: those
    # of the new deck are new files.
    for f in ("report.txt", "punch.txt", "receptors.csv"):
        assert stat.S_IMODE((out / "half" / f).stat().st_mode) == 0o666 & ~umask, f
