"""The town study under examples/study run end to end as a modeller runs
it: a year of weather made by its script, the deck built from the project
file in metres (and one deck per season), run by zeb2, explained, and
swept on a local Dask cluster of two workers."""

import json
import shutil
import subprocess
import sys

import pandas as pd

from sweep_support import BIN, ROOT, need_programs

STUDY = ROOT / "examples" / "study"


def run(*args, cwd):
    p = subprocess.run([str(a) for a in args], cwd=cwd, capture_output=True, timeout=280)
    assert p.returncode == 0, (args, p.stderr.decode()[-3000:])
    return p


def test_the_town_study_from_weather_to_sweep(tmp_path):
    need_programs()
    work = tmp_path / "study"
    shutil.copytree(STUDY, work, ignore=shutil.ignore_patterns("hours.csv", "*.deck"))
    run(sys.executable, work / "make_weather.py", cwd=work)
    hours = (work / "hours.csv").read_text().splitlines()
    assert hours[0] == "time,direction,speed,cloud,ceiling" and len(hours) == 1 + 8760

    # The deck, in kilometres from a project in metres, its classes from
    # the cloud and the sun.
    deck = run(BIN / "zeb2-deck", "build", "study.toml", "-o", "study.deck", cwd=work)
    report = deck.stderr.decode()
    assert "the deck's are in kilometres (CV = 1000)" in report
    assert "hourly observations: 8760 read" in report
    assert "stability derived from cloud" in report
    seasons = run(BIN / "zeb2-deck", "build", "study.toml", "--by", "season", "-o",
                  "study.deck", cwd=work).stderr.decode()
    assert "WARNING" not in seasons
    for p in ("DJF", "MAM", "JJA", "SON"):
        assert (work / ("study-%s.deck" % p)).exists()
        assert "period %s: " % p in seasons

    # zeb2 on the deck: every source taken.
    env_run = subprocess.run([str(BIN / "zeb2")], input=(work / "study.deck").read_bytes(),
                             cwd=work, capture_output=True, timeout=280,
                             env={"FORT8": "report.txt", "FORT7": "punch.txt"})
    assert env_run.returncode == 0, env_run.stderr
    printed = (work / "report.txt").read_bytes()
    assert b"       100 AREA SOURCES.         5 POINT SOURCES." in printed

    # Each stack's plume share above the lid, the lowest stack first.
    explain = run(BIN / "zeb2-deck", "explain", "study.deck", cwd=work).stdout.decode()
    lid = [line for line in explain.splitlines() if line.startswith("  stack ")]
    assert len(lid) == 5 and lid[0].startswith("  stack 1 at (500.25, 5372.4), 30.0 m high: ")

    # The export: the monitors' annual means with decimals, the regional
    # backgrounds, NO2 by the ambient ratio, the stacks' shares above the lid.
    run(BIN / "zeb2-export", "study.deck", "--out", "export", "--crs", "EPSG:25832",
        "--observed", "observed.csv", "--background", "NOX=18.5", "--background", "PM10=14.2",
        "--no2", "NOX", "--gpkg", "export/study.gpkg", cwd=work)
    t = pd.read_csv(work / "export" / "study.csv", keep_default_na=False)
    assert list(t.columns[-4:]) == ["NOX_background", "PM10_background", "NO2_total",
                                    "NO2_calibrated"]
    assert [str(v) for v in t.NOX_observed[:4]] == ["38.6", "31.25", "27.9", ""]
    assert [str(v) for v in t.PM10_observed[:4]] == ["19.4", "17.8", "", ""]
    f32 = "float32"
    total = (t.NOX_area.astype(f32).astype("float64") + t.NOX_point.astype(f32) + 18.5)
    assert (t.NOX_total.astype(f32) == total.astype(f32)).all()
    assert (t.NO2_total.astype(f32) ==
            (0.75 * t.NOX_total.astype(f32).astype("float64")).astype(f32)).all()
    stacks = json.loads((work / "export" / "study.geojson").read_text())["run"]["stacks"]
    shares = ["%.2f %%" % (100 * s["above_lid_share"]) for s in stacks]
    assert [line.rsplit(": ", 1)[1] for line in lid] == shares

    # The sweep: a taller stack, every emission doubled, the summer's weather.
    run(BIN / "zeb2-sweep", "study.deck", "scenarios.csv", "--groups", "groups.csv", "--out",
        "sweep", "--workers", "2", cwd=work)
    s = pd.read_csv(work / "sweep" / "summary.csv")
    base = s[s.scenario == "base"].set_index(["receptor", "pollutant"])
    double = s[s.scenario == "double"].set_index(["receptor", "pollutant"])
    assert len(base) == 2 * (3 + 25)
    # Exactly double, as single-precision values.
    assert (double.total.astype("float32") == 2 * base.total.astype("float32")).all()
    for name in ("taller1", "summer"):
        assert (s[s.scenario == name].difference != 0).any(), name
