"""A sweep of the city deck on a local Dask cluster of two worker processes
started here: every kind of change, each scenario folder against zeb2 and
zeb2-export on its own deck, the summary and the dataset against the
folders, a second run that runs nothing, a changed scenario run alone."""

import io

import numpy as np
import pandas as pd
import pytest

from sweep_support import CITY, ROOT, assert_folder_matches, local_cluster, need_programs, stamps

from zeb import sweep
from zeb.sweep_scenarios import deck_document

# The city deck has seven area sources and five stacks.
ROWS = """scenario,action,target,value
taller,set,stack:1.height,200
gas,scale,group:heating:1,0.05
half,scale,all,0.5
area2,scale,area:2:2,1.5
hotter,set,stack:4.temperature,520
hotter,set,stack:4.velocity,14
hotter,set,stack:3.diameter,1.5
hotter,set,stack:3.coefficient,2.5
grid,set,run.DELR,200
grid,set,run.FAC,0.8
grid,set,run.RCEPTZ,2
curves,set,run.KLOW,3
curves,set,run.ICA(3),4
curves,set,run.KHIGH,1
curves,set,run.ICP(6),7
weather,set,run.UE(1),0.1
weather,set,run.U(2),3
weather,set,run.HL(5),400
calib,set,run.GB(1),2
calib,set,run.CALA(1),5
calib,set,run.CALB(2),0.9
met36,met,,{met}
fewer,drop,stack:1,
fewer,drop,area:3,
more,add,stack,"355,5805,0,50,5,60,2,10,400"
more,add,,"352,5808,1000,5,2,10"
off,scale,stack:5,0
"""
GROUPS = "stack,group\n2,heating\n3,heating\n"


def stacks(doc):
    return [s for s in doc["sources"] if s["width"] <= 0]


def areas(doc):
    return [s for s in doc["sources"] if s["width"] > 0]


# What each scenario's deck must hold, read back from DIR/NAME/deck.
EXPECT = {
    "taller": lambda d, b: stacks(d)[0]["height"] == 200,
    "gas": lambda d, b: [s["q1"] for s in stacks(d)[1:3]] == [
        np.float32(np.float64(s["q1"]) * 0.05) for s in stacks(b)[1:3]]
        and [s["q2"] for s in stacks(d)] == [s["q2"] for s in stacks(b)],
    "half": lambda d, b: all(s["q1"] == b_["q1"] / 2 and s["q2"] == b_["q2"] / 2
                             for s, b_ in zip(d["sources"], b["sources"])),
    "area2": lambda d, b: areas(d)[1]["q2"] == np.float32(np.float64(areas(b)[1]["q2"]) * 1.5)
        and areas(d)[1]["q1"] == areas(b)[1]["q1"],
    "hotter": lambda d, b: (stacks(d)[3]["temperature"], stacks(d)[3]["velocity"],
                            stacks(d)[2]["diameter"], stacks(d)[2]["coefficient"]) == (520, 14, 1.5, 2.5),
    "grid": lambda d, b: (d["DELR"], d["FAC"], d["RCEPTZ"]) == (200, np.float32(0.8), 2),
    "curves": lambda d, b: (d["KLOW"], d["ICA"][2], d["KHIGH"], d["ICP"][5]) == (3, 4, 1, 7),
    "weather": lambda d, b: (d["UE"][0], d["U"][1], d["HL"][4]) == (np.float32(0.1), 3, 400),
    "calib": lambda d, b: (d["GB"][0], d["CALA"][0], d["CALB"][1]) == (2, 5, np.float32(0.9)),
    "met36": lambda d, b: d["N1636"] == 36 and len(d["frequencies"]) == 6 * 36,
    "fewer": lambda d, b: len(stacks(d)) == 4 and len(areas(d)) == 6
        and stacks(d)[0] == stacks(b)[1] and areas(b)[2] not in areas(d),
    "more": lambda d, b: d["sources"][-2:] == [
        dict(kind="stack", x=355, y=5805, width=0, q1=50, q2=5, height=60, diameter=2,
             velocity=10, temperature=400, coefficient=0),
        dict(kind="area", x=352, y=5808, width=1000, q1=5, q2=2, height=10, diameter=0,
             velocity=0, temperature=0, coefficient=0)],
    "off": lambda d, b: len(stacks(d)) == 4 and stacks(d) == stacks(b)[:4],
}


@pytest.fixture(scope="module")
def cluster():
    need_programs()
    with local_cluster(2) as (c, client):
        yield c


def write_rows(tmp, rows=ROWS):
    (tmp / "groups.csv").write_text(GROUPS)
    (tmp / "scenarios.csv").write_text(rows.format(met=ROOT / "tests" / "decks" / "deck-36.deck"))


def run(tmp, cluster, *more):
    err = io.StringIO()
    status = sweep.main([str(CITY), str(tmp / "scenarios.csv"), "--out", str(tmp / "out"),
                         "--groups", str(tmp / "groups.csv"),
                         "--scheduler", cluster.scheduler_address, *more], stream=err)
    return status, err.getvalue()


def test_sweep_on_a_cluster_reruns_only_what_changed(tmp_path, cluster):
    write_rows(tmp_path)
    status, err = run(tmp_path, cluster)
    assert status == 0, err
    out = tmp_path / "out"
    names = ["base"] + list(EXPECT)
    assert sorted(p.name for p in out.iterdir() if p.is_dir()) == sorted(names)

    # Each folder: the programs' own bytes on its deck, the change made.
    base = deck_document((out / "base" / "deck").read_bytes())
    assert (out / "base" / "deck").read_bytes() == CITY.read_bytes()
    for n in names:
        assert_folder_matches(out / n, tmp_path / "ref")
        if n != "base":
            assert EXPECT[n](deck_document((out / n / "deck").read_bytes()), base), n
    reports = {(out / n / "report.txt").read_bytes() for n in names}
    assert len(reports) == len(names)  # every change changes the report

    # The summary and the dataset hold the folders' values.
    summary = pd.read_csv(out / "summary.csv")
    ds = __import__("xarray").open_dataset(out / "sweep.nc", engine="netcdf4")
    assert list(ds.scenario.values) == names and list(ds.pollutant.values) == ["SO2", "PART"]
    assert len(summary) == len(names) * 20 * 2
    for n in names:
        table = pd.read_csv(out / n / "receptors.csv")
        rows = summary[summary.scenario == n]
        for p in ("SO2", "PART"):
            mine = rows[rows.pollutant == p]
            for q in ("area", "point", "total", "calibrated"):
                want = table["%s_%s" % (p, q)].to_numpy(np.float32)
                assert np.array_equal(mine[q].to_numpy(np.float32), want), (n, p, q)
                assert np.array_equal(ds[q].sel(scenario=n, pollutant=p).values, want), (n, p, q)
            base_total = pd.read_csv(out / "base" / "receptors.csv")["%s_total" % p]
            diff = (table["%s_total" % p].to_numpy(np.float32).astype(np.float64)
                    - base_total.to_numpy(np.float32).astype(np.float64)).astype(np.float32)
            assert np.array_equal(mine["difference"].to_numpy(np.float32), diff)
            assert np.array_equal(ds.difference.sel(scenario=n, pollutant=p).values, diff)
    ds.close()

    # A second run runs nothing and rewrites nothing.
    before = stamps(out)
    manifest = (out / "manifest.json").read_bytes()
    summary_stamp = (out / "summary.csv").stat().st_mtime_ns
    status, err = run(tmp_path, cluster)
    assert status == 0 and "every scenario is done already" in err, err
    assert stamps(out) == before
    assert (out / "manifest.json").read_bytes() == manifest
    assert (out / "summary.csv").stat().st_mtime_ns == summary_stamp

    # A changed scenario runs alone; the others' files stay as they were.
    write_rows(tmp_path, ROWS.replace("stack:1.height,200", "stack:1.height,210"))
    status, err = run(tmp_path, cluster)
    assert status == 0, err
    assert "taller done" in err and err.count(" done (") == 1, err
    after = stamps(out)
    changed = {k for k in after if after[k] != before[k]}
    assert changed and all(k.startswith("taller/") for k in changed), changed
    assert_folder_matches(out / "taller", tmp_path / "ref")
    assert stacks(deck_document((out / "taller" / "deck").read_bytes()))[0]["height"] == 210
    summary = pd.read_csv(out / "summary.csv")
    table = pd.read_csv(out / "taller" / "receptors.csv")
    assert np.array_equal(summary[(summary.scenario == "taller") & (summary.pollutant == "SO2")]
                          ["total"].to_numpy(np.float32), table["SO2_total"].to_numpy(np.float32))
    assert not list(out.glob("*/.*.tmp")) and not list(out.glob(".*.tmp"))
