"""zeb2-grid on a cluster of several worker processes writes every output
of zeb2-export's own grid run, byte for byte, whatever the blocks; and
zeb2-export with the cluster's options hands its command line over."""

import shutil

import pytest

from grid_support import (CITY, SHARES, assert_same_outputs, dask_cluster, files, grid_args,
                          groups_file, many_stacks_deck, need_programs, outputs_args, reference,
                          run, BIN)


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    need_programs()
    with dask_cluster(tmp_path_factory.mktemp("cluster"), workers=3) as c:
        yield c


@pytest.fixture(scope="module")
def want(tmp_path_factory):
    need_programs()
    return reference(CITY, grid_args(), tmp_path_factory.mktemp("ref"))


# The grid is 44 x 32 cells: blocks of a few cells that do not divide a
# row, of more than a row, of the whole grid and more, and the default.
@pytest.mark.parametrize("block", ["3", "7", "61", "1408", "5000", None])
def test_every_output_is_zeb2_export_s_own(tmp_path, cluster, want, block):
    out = tmp_path / "out"
    out.mkdir()
    extra = ["--block", block] if block else []
    p = run("zeb2-grid", [CITY] + grid_args() + outputs_args()
            + ["--scheduler", cluster.address] + extra, cwd=out)
    assert p.returncode == 0, p.stderr.decode()
    assert_same_outputs(files(out), want)
    if block:
        blocks = -(-1408 // int(block))
        assert "%d of %d blocks done" % (blocks, blocks) in p.stderr.decode()


ADDITIONS = ["--background", "SO2=5", "--background", "NO2=2.5", "--no2", "PART=0.6"]


# Every band zeb2-export's grid has: the totals with their backgrounds and
# the NO2 bands; with the contributions table and the rasters and the
# GeoPackage the stacks' shares, the groups' too, and past 50 stacks the
# groups' only.  `bands` are some the rasters must hold, `absent` some they
# must not.
@pytest.mark.parametrize("case,extra,bands,absent", [
    ("additions", ADDITIONS, [b"NO2_calibrated", b"NO2_total"], [b"SO2_stack_1"]),
    ("shares", SHARES, [b"SO2_stack_5", b"PART_stack_1"], [b"NO2_total", b"_group_"]),
    ("groups", SHARES + ["--groups", "GROUPS"] + ADDITIONS,
     [b"PART_group_works", b"SO2_group_town", b"PART_stack_3", b"NO2_total"], []),
    ("stacks", SHARES + ["--groups", "GROUPS"],
     [b"SO2_group_works", b"PART_group_town"], [b"_stack_"]),
])
def test_every_band_of_the_grid_is_zeb2_export_s_own(tmp_path, cluster, case, extra, bands,
                                                      absent):
    deck = many_stacks_deck(tmp_path / "many.deck") if case == "stacks" else CITY
    groups = groups_file(tmp_path / "groups.csv", "stack,group\n1,works\n51,works\n4,town\n"
                         if case == "stacks" else "stack,group\n1,works\n2,works\n4,town\n")
    extra = [str(groups) if a == "GROUPS" else a for a in extra]
    args = grid_args(dx=1000 if case == "stacks" else 500) + extra
    want = reference(deck, args, tmp_path / "ref")
    for raster in ("grid.tif", "grid.nc"):
        for b in bands:
            assert b in want[raster], (raster, b)
        for b in absent:
            assert b not in want[raster], (raster, b)
    if "--background" in extra:
        assert b",SO2_background,NO2_background\r\n" in want["grid.csv"]
    out = tmp_path / "out"
    out.mkdir()
    p = run("zeb2-grid", [deck] + args + outputs_args()
            + ["--scheduler", cluster.address, "--block", "37" if case == "stacks" else "100"],
            cwd=out)
    assert p.returncode == 0, p.stderr.decode()
    assert_same_outputs(files(out), want)
    if case == "stacks":
        assert "share bands of the groups only: the deck has 51 stacks" in p.stderr.decode()


@pytest.mark.parametrize("how", [["--scheduler", None], ["--workers", "2"]])
def test_zeb2_export_hands_the_cluster_s_options_to_zeb2_grid(tmp_path, cluster, want, how):
    out = tmp_path / "out"
    out.mkdir()
    opt, value = how
    p = run("zeb2-export", [CITY] + grid_args() + outputs_args()
            + [opt, value or cluster.address, "--block", "50"], cwd=out)
    assert p.returncode == 0, p.stderr.decode()
    assert "zeb2-grid:" in p.stderr.decode()
    assert_same_outputs(files(out), want)


def test_zeb2_export_without_zeb2_grid_beside_it_says_so(tmp_path):
    need_programs()
    shutil.copy(BIN / "zeb2-export", tmp_path / "zeb2-export")
    import subprocess
    p = subprocess.run([str(tmp_path / "zeb2-export"), str(CITY), "--grid", "500",
                        "--grid-csv", str(tmp_path / "g.csv"), "--workers", "2"],
                       capture_output=True, timeout=60)
    assert p.returncode == 2
    assert b"zeb2-grid" in p.stderr
    assert not (tmp_path / "g.csv").exists()


def test_a_deck_that_reads_its_cards_from_another_unit(tmp_path, cluster):
    # IREAD 9: the cards after the options card come from FORT9 in the
    # current folder, for zeb2-export and for the workers alike.
    lines = CITY.read_bytes().split(b"\r\n")
    assert lines[2][26:31] == b"    5"
    (tmp_path / "split.deck").write_bytes(
        b"\r\n".join(lines[:2] + [lines[2][:26] + b"    9" + lines[2][31:]]) + b"\r\n")
    (tmp_path / "FORT9").write_bytes(b"\r\n".join(lines[3:]))
    args = ["split.deck", "--grid", "1000", "--grid-csv", "grid.csv", "--csv", "r.csv"]
    (tmp_path / "ref").mkdir()
    (tmp_path / "got").mkdir()
    p = run("zeb2-export", args[:3] + ["--grid-csv", "ref/grid.csv", "--csv", "ref/r.csv"],
            cwd=tmp_path)
    assert p.returncode == 0, p.stderr.decode()
    p = run("zeb2-grid", args[:3] + ["--grid-csv", "got/grid.csv", "--csv", "got/r.csv",
                                     "--scheduler", cluster.address, "--block", "100"],
            cwd=tmp_path)
    assert p.returncode == 0, p.stderr.decode()
    assert_same_outputs(files(tmp_path / "got"), files(tmp_path / "ref"))
    want = files(tmp_path / "ref")["grid.csv"].split(b"\r\n")
    assert len(want) > 300 and len(set(want[1].split(b",")[4:])) > 1


def test_a_groups_file_changed_while_the_grid_is_computed_writes_nothing(tmp_path, cluster):
    # The groups file is rewritten once the first blocks are in (from the
    # command's progress stream): the gathered group bands are not those of
    # the file zeb2-export would read for the outputs.
    import subprocess
    from grid_support import ENV
    groups = groups_file(tmp_path / "groups.csv")
    script = """
import sys
from zeb import grid_cluster
class Stream:
    changed = False
    def write(self, text):
        if not Stream.changed:
            Stream.changed = True
            open(sys.argv[1], "w").write("stack,group\\n1,works\\n3,works\\n4,town\\n")
        sys.stderr.write(text)
    def flush(self):
        sys.stderr.flush()
sys.exit(grid_cluster.main(sys.argv[2:], Stream()))
"""
    p = subprocess.run(["/usr/bin/python3", "-c", script, str(groups), str(CITY)]
                       + grid_args(contours=None) + SHARES
                       + ["--groups", str(groups), "--geotiff", "grid.tif",
                          "--scheduler", cluster.address, "--block", "100"],
                       cwd=tmp_path, env=ENV, capture_output=True, timeout=240)
    assert p.returncode == 2, p.stderr.decode()
    assert "the groups file %s changed while the grid was computed" % groups in p.stderr.decode()
    assert sorted(f.name for f in tmp_path.iterdir()) == ["groups.csv"]


def test_two_commands_at_once_on_one_cluster(tmp_path, cluster):
    # Two grids of the same cells from different decks, at the same time on
    # the same workers: each command's blocks are computed on its own deck.
    import subprocess
    from grid_support import ENV
    decks = {"city": CITY, "many": many_stacks_deck(tmp_path / "many.deck")}
    args = grid_args(contours=None) + ["--grid-csv", "grid.csv", "--geotiff", "grid.tif"]
    running = {}
    for name, deck in decks.items():
        (tmp_path / name / "ref").mkdir(parents=True)
        (tmp_path / name / "out").mkdir()
        p = run("zeb2-export", [deck] + args, cwd=tmp_path / name / "ref")
        assert p.returncode == 0, p.stderr.decode()
    for name, deck in decks.items():
        running[name] = subprocess.Popen(
            [str(BIN / "zeb2-grid"), str(deck)] + args
            + ["--scheduler", cluster.address, "--block", "20"],
            cwd=tmp_path / name / "out", env=ENV, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    for name, p in running.items():
        _, err = p.communicate(timeout=240)
        assert p.returncode == 0, err.decode()
    assert files(tmp_path / "city" / "ref") != files(tmp_path / "many" / "ref")
    for name in decks:
        assert_same_outputs(files(tmp_path / name / "out"), files(tmp_path / name / "ref"))
