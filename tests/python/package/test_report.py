"""zeb.report and zeb.evaluate against zeb2-export --html and --stats: the
same page from the same compiled code (only the words of the run's options
differ), the same statistics as a DataFrame with NaN for an empty cell, and
the problems of the options raised before anything is written."""

from __future__ import annotations

import json
import math
import os
import re
import subprocess

import pandas as pd
import pytest

import zeb
from conftest import BIN_DIR, needs_core, source

CITY = source("examples/city.deck")
EXTENT = (344, 5797, 366, 5813)


def split(path):
    """The page's text with its data taken out, and the data."""
    text = open(path, encoding="utf-8").read()
    m = re.search(r'(<script type="application/json" id="zeb-data">)(.*?)(</script>)', text, re.S)
    return text[:m.start(2)] + text[m.end(2):], json.loads(m.group(2))


@needs_core
def test_the_same_page_as_the_command(tmp_path):
    cli = str(tmp_path / "cli.html")
    subprocess.run([os.path.join(BIN_DIR, "zeb2-export"), CITY, "--crs", "EPSG:25833",
                    "--grid", "500", "--extent", ",".join(map(str, EXTENT)),
                    "--limit", "SO2=40", "--contours", "5,10,20,40", "--html", cli],
                   check=True, capture_output=True)
    py = str(tmp_path / "py.html")
    assert zeb.report(CITY, py, crs="EPSG:25833", grid=500, extent=EXTENT,
                      limits={"SO2": 40}, contours=[5, 10, 20, 40]) == py
    (cli_text, cli_data), (py_text, py_data) = split(cli), split(py)
    assert cli_text == py_text
    assert cli_data.pop("options")[:2] == [CITY, "--crs"]
    assert py_data.pop("options")[0] == "crs=EPSG:25833"
    assert cli_data == py_data
    assert py_data["levels"] == [[5, 10, 20, 40], [5, 10, 20, 40]]
    # The deck as bytes gives the same page.
    with open(CITY, "rb") as f:
        zeb.report(f.read(), py, crs="EPSG:25833", grid=500, extent=EXTENT, limits={"SO2": 40},
                   contours=[5, 10, 20, 40])
    assert split(py)[1]["sha256"] == cli_data["sha256"]


@needs_core
def test_evaluate_is_the_stats_table(tmp_path):
    out = str(tmp_path / "stats.csv")
    subprocess.run([os.path.join(BIN_DIR, "zeb2-export"), CITY, "--stats", out], check=True,
                   capture_output=True)
    want = pd.read_csv(out, keep_default_na=False)
    r = zeb.run(CITY)
    got = zeb.evaluate(r)
    assert list(got.columns) == ["pollutant", "values", "n", "FAC2", "MB", "MGE", "NMB",
                                 "NMGE", "RMSE", "r", "COE", "IOA"]
    assert list(got["pollutant"]) == list(want["pollutant"])
    assert list(got["n"]) == list(want["n"])
    for c in got.columns[3:]:
        assert list(got[c]) == [float(v) for v in want[c]], c
    assert zeb.evaluate(r.receptors_csv).equals(got)


@needs_core
def test_an_empty_statistic_is_nan():
    # One observed receptor: what needs two pairs or a spread is NaN.
    text = ("run,receptor,x,y,SO2_area,SO2_point,SO2_total,SO2_calibrated,SO2_observed,"
            "PART_area,PART_point,PART_total,PART_calibrated,PART_observed\r\n"
            "1,1,0,0,1,2,3,4,2,0,0,0,0,0\r\n"
            "1,2,1,0,1,2,3,4,0,0,0,0,0,0\r\n")
    got = zeb.evaluate(text.encode())
    so2 = got.iloc[0]
    assert (so2["n"], so2["MB"], so2["FAC2"], so2["NMB"]) == (1, 1.0, 1.0, 0.5)
    assert all(math.isnan(so2[k]) for k in ("r", "COE", "IOA"))
    part = got.iloc[2]
    assert part["n"] == 0 and all(math.isnan(part[k]) for k in got.columns[3:])
    with pytest.raises(ValueError):
        zeb.evaluate(b"not,a,table\r\n")


@needs_core
@pytest.mark.parametrize("kwargs, says", [
    ({"crs": 'LOCAL_CS["plane",UNIT["metre",1]]'}, "longitude and latitude"),
    ({"crs": "EPSG:25833", "limits": {"NOX": 40}}, "the deck's pollutants are"),
    ({"crs": "EPSG:25833", "grid": 250, "extent": (1, 2, 0, 3)}, "X0 < X1"),
    ({"crs": "EPSG:25833", "grid": 250, "contours": [3, 2]}, "increase"),
    ({"crs": "EPSG:25833", "extent": EXTENT}, "extent needs grid"),
    ({"crs": "EPSG:4326"}, "does not fit"),
])
def test_problems_leave_no_file(tmp_path, kwargs, says):
    path = tmp_path / "page.html"
    with pytest.raises(ValueError, match=re.escape(says)):
        zeb.report(CITY, str(path), **kwargs)
    assert os.listdir(tmp_path) == []


@needs_core
def test_a_deck_that_fails_leaves_no_file(tmp_path):
    with open(CITY, "rb") as f:
        lines = f.read().split(b"\n")
    lines[3] = b"17" + lines[3][2:]  # N1636 neither 16 nor 36
    with pytest.raises(zeb.CheckError):
        zeb.report(b"\n".join(lines), str(tmp_path / "page.html"), crs="EPSG:25833")
    with pytest.raises(zeb.RunError):
        zeb.report(b"TITLE\n", str(tmp_path / "page.html"), crs="EPSG:25833")
    assert os.listdir(tmp_path) == []
