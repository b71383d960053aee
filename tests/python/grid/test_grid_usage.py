"""zeb2-grid's usage errors and a deck that fails its checks: the status
and message of zeb2-export, before any cluster is started, and no file."""

import pytest

from grid_support import CITY, need_programs, run


def bad_deck(path):
    lines = CITY.read_bytes().split(b"\r\n")
    path.write_bytes(b"\r\n".join(lines[:3] + [b"20" + lines[3][2:]] + lines[4:]))


CASES = [
    (["DECK", "--grid-csv", "g.csv"], 2, "need --grid"),
    (["DECK", "--csv", "r.csv"], 2, "needs --grid DX"),
    (["DECK", "--grid", "500", "--grid-csv", "g.csv", "--workers", "0"], 2, "--workers 0"),
    (["DECK", "--grid", "500", "--grid-csv", "g.csv", "--block", "many"], 2, "--block many"),
    (["DECK", "--grid", "500", "--grid-csv", "g.csv", "--workers", "2",
      "--scheduler", "tcp://127.0.0.1:9"], 2, "do not go together"),
    (["DECK", "--grid", "500", "--csv", "r.csv"], 2, "--grid needs an output"),
    (["DECK", "--grid", "500", "--grid-csv", "no/such/folder/g.csv"], 2, "no/such/folder"),
    (["DECK", "--grid", "0.001", "--grid-csv", "g.csv"], 2, "more than 100000000 cells"),
    (["DECK", "--grid", "500", "--grid-csv", "g.csv", "--crs", "EPSG:999999"], 2, "EPSG:999999"),
    (["DECK", "--grid", "10", "--extent", "344,5797,366,5813", "--grid-csv", "g.csv",
      "--block", "1"], 2, "more than 1000000 blocks"),
    ([".", "--grid", "500", "--grid-csv", "g.csv"], 2, "is a folder, not a file"),
    (["missing.deck", "--grid", "500", "--grid-csv", "g.csv"], 2, "missing.deck"),
    (["BAD", "--grid", "500", "--grid-csv", "g.csv"], 1, "*** VALID VALUES FOR"),
    # The options of the grid's bands, checked against the deck by zeb2-export.
    (["DECK", "--grid", "500", "--grid-csv", "g.csv", "--background", "NOPE=5"], 2,
     "--background NOPE=5: the deck's pollutants are SO2 and PART"),
    (["DECK", "--grid", "500", "--grid-csv", "g.csv", "--no2", "PART=7"], 2, "--no2 PART=7"),
    (["DECK", "--grid", "500", "--geotiff", "g.tif", "--contributions", "c.csv",
      "--groups", "GROUPS"], 2, "stack 9 is not in the deck, which has 5 stacks"),
    (["DECK", "--grid", "500", "--geotiff", "g.tif", "--contributions", "c.csv",
      "--groups", "missing.csv"], 2, "cannot read the groups file missing.csv"),
]


@pytest.mark.parametrize("args,status,says", CASES)
def test_a_bad_command_line_or_deck_stops_before_the_cluster(tmp_path, args, status, says):
    need_programs()
    bad_deck(tmp_path / "bad.deck")
    (tmp_path / "groups.csv").write_text("stack,group\n1,a\n9,b\n")
    args = [str(CITY) if a == "DECK" else str(tmp_path / "bad.deck") if a == "BAD"
            else str(tmp_path / "groups.csv") if a == "GROUPS" else a for a in args]
    before = sorted(p.name for p in tmp_path.iterdir())
    p = run("zeb2-grid", args, cwd=tmp_path)
    err = p.stderr.decode()
    assert p.returncode == status, err
    assert says in err
    assert "blocks done" not in err
    assert sorted(p.name for p in tmp_path.iterdir()) == before


def test_help():
    need_programs()
    p = run("zeb2-grid", ["--help"])
    assert p.returncode == 0
    assert p.stdout.decode().startswith("usage: zeb2-grid DECK --grid DX")


def test_a_checkpoint_in_use_by_another_command(tmp_path):
    need_programs()
    import fcntl
    kept = tmp_path / "kept"
    kept.mkdir()
    with open(kept / ".lock", "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        p = run("zeb2-grid", [CITY, "--grid", "500", "--grid-csv", "g.csv", "--checkpoint", kept,
                              "--workers", "1"], cwd=tmp_path)
    assert p.returncode == 2, p.stderr.decode()
    assert b"in use by another zeb2-grid" in p.stderr
    assert not (tmp_path / "g.csv").exists()
