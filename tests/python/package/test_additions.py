"""zeb.run(..., observed=, background=, no2=) against zeb2-export's
--observed, --background and --no2: the same tables to the byte, the
observed values of a file as float32 with NaN where not measured, the
rose table's sector directions, and a bad file or name raised as
ValueError with the command's message."""

from __future__ import annotations

import json
import math
import os
import re
import subprocess

import numpy as np
import pytest

import zeb
from conftest import BIN_DIR, source

CITY = source("examples/city.deck")
OBSERVED = b"receptor,SO2,PART\r\n1,12.4,\r\n3,0,7.25\r\n20,,44.5\r\n"


def export(folder, *args) -> subprocess.CompletedProcess:
    return subprocess.run([os.path.join(BIN_DIR, "zeb2-export"), CITY, *args], cwd=folder,
                          capture_output=True)


def test_the_tables_are_zeb2_exports(tmp_path):
    (tmp_path / "obs.csv").write_bytes(OBSERVED)
    p = export(tmp_path, "--csv", "t.csv", "--rose-csv", "r.csv", "--geojson", "t.geojson",
               "--crs", "EPSG:25833", "--observed", "obs.csv", "--background", "SO2=5.5",
               "--background", "NO2=3", "--no2", "PART=0.8")
    assert p.returncode == 0, p.stderr
    r = zeb.run(CITY, observed=str(tmp_path / "obs.csv"), background={"SO2": 5.5, "NO2": "3"},
                no2=("PART", 0.8), crs="EPSG:25833")
    assert r.receptors_csv == (tmp_path / "t.csv").read_bytes()
    assert r.roses_csv == (tmp_path / "r.csv").read_bytes()
    # The run member names the file as the command was given it.
    assert r.geojson().replace(str(tmp_path / "obs.csv"), "obs.csv") == \
        (tmp_path / "t.geojson").read_text()
    t = r.receptors
    assert list(t.columns[-4:]) == ["SO2_background", "NO2_total", "NO2_calibrated",
                                    "NO2_background"]
    assert t.SO2_observed.dtype == np.float32 and t.PART_observed.dtype == np.float32
    assert t.SO2_observed[0] == np.float32(12.4) and math.isnan(t.PART_observed[0])
    assert t.SO2_observed[2] == 0 and t.PART_observed[2] == np.float32(7.25)
    assert math.isnan(t.SO2_observed[1]) and t.PART_observed[19] == np.float32(44.5)
    # The deck's calibration of the model's total, without the background.
    plain = zeb.run(CITY)
    assert (t.SO2_calibrated == plain.receptors.SO2_calibrated).all()
    assert (t.SO2_total == (plain.receptors.SO2_area.astype(np.float64) +
                            plain.receptors.SO2_point + 5.5).astype(np.float32)).all()
    assert plain.receptors.SO2_observed.dtype == np.int64
    # The same bytes given as bytes.
    assert zeb.run(CITY, observed=OBSERVED, background={"SO2": 5.5, "NO2": 3},
                   no2="PART=0.8").receptors_csv == r.receptors_csv
    sectors = r.roses[r.roses.breakdown == "sector"]
    assert sectors.from_deg.iloc[0] == 348.75 and sectors.to_deg.iloc[0] == 11.25
    assert r.roses[r.roses.breakdown == "stability"].from_deg.isna().all()


@pytest.mark.parametrize("kwargs, says", [
    ({"observed": b"receptor,SO2\n21,3\n"},
     "--observed observations, line 2: receptor 21 is not in the deck, which has 20 receptors"),
    ({"observed": b"x,y,SO2\n350.5,5800.51,3\n"},
     "line 2: no receptor of the deck is at 350.5,5800.51"),
    ({"observed": b"receptor,SO2\n1,1.5e\n"}, "line 2: SO2 \"1.5e\" is not a number"),
    ({"background": {"NOX": 3}}, "the deck's pollutants are SO2 and PART"),
    ({"background": {"SO2": -1}}, "0 or more"),
    ({"no2": ("PART", 1.2)}, "at most 1"),
    ({"no2": "NOX"}, "--no2 NOX: the deck's pollutants are SO2 and PART"),
])
def test_bad_observations_and_names_raise_the_commands_message(kwargs, says):
    with pytest.raises(ValueError) as e:
        zeb.run(CITY, **kwargs)
    assert says in str(e.value)


def test_observations_by_coordinates_and_the_deck_run_again(tmp_path):
    d = zeb.read_deck(CITY)
    x, y = d.receptors.x[4], d.receptors.y[4]
    r = d.run(observed=("x,y,SO2\n%r,%r,19.5\n" % (float(x), float(y))).encode(),
              contributions=False)
    obs = r.receptors.SO2_observed
    assert obs[4] == np.float32(19.5) and obs.isna().sum() == len(obs) - 1
    # What is computed again later keeps the additions.
    assert "SO2" in set(r.contributions.pollutant)
    with pytest.raises(TypeError):
        zeb.run(CITY, background=[("SO2", 1)])


def test_the_report_page_takes_them_too(tmp_path):
    page = tmp_path / "p.html"
    zeb.report(CITY, page, crs="EPSG:25833", grid=2000.0, extent=(350, 5797, 372, 5812),
               observed=OBSERVED, background={"SO2": 5.5}, no2="PART", limits={"NO2": 10})
    text = page.read_text()
    data = json.loads(re.search(r'<script type="application/json" id="zeb-data">(.*?)</script>',
                                text, re.S).group(1))
    r = zeb.run(CITY, observed=OBSERVED, background={"SO2": 5.5}, no2="PART").receptors
    first = data["receptors"][0]["values"]
    assert len(first) == 3  # SO2, PART and NO2
    assert first[0]["observed"] == 12.4 and first[1]["observed"] is None
    assert np.float32(first[0]["total"]) == r.SO2_total[0]
    assert np.float32(first[2]["total"]) == r.NO2_total[0]
    assert "background SO2=5.5" in data["options"]
    with pytest.raises(ValueError, match="receptor 21 is not in the deck"):
        zeb.report(CITY, tmp_path / "q.html", crs="EPSG:25833", observed=b"receptor,SO2\n21,1\n")
    assert not (tmp_path / "q.html").exists()


def test_the_statistics_are_zeb2_exports(tmp_path):
    # A measured 0 counts, NO2 is compared where the file observes it, and
    # the totals carry their background: the same table as --stats.
    (tmp_path / "obs.csv").write_bytes(b"receptor,SO2,NO2\n1,0,9.5\n3,41.25,\n5,30,12\n")
    p = export(tmp_path, "--csv", "t.csv", "--stats", "s.csv", "--observed", "obs.csv",
               "--background", "SO2=4", "--no2", "PART")
    assert p.returncode == 0, p.stderr
    r = zeb.run(CITY, observed=str(tmp_path / "obs.csv"), background={"SO2": 4}, no2="PART")
    from zeb import _core_api
    assert _core_api.statistics(r.receptors_csv.decode("latin-1"), True) == \
        (tmp_path / "s.csv").read_bytes().decode("latin-1")
    s = zeb.evaluate(r).set_index(["pollutant", "values"])
    assert s.n[("SO2", "total")] == 3 and s.n[("NO2", "total")] == 2


def test_evaluate_with_observations_given_afterwards(tmp_path):
    # A result run without observations, compared afterwards with a file:
    # the same table as a run with the file, its background kept.
    obs = tmp_path / "obs.csv"
    obs.write_bytes(b"receptor,SO2,PART\n1,0,9.5\n3,41.25,\n5,30,12\n")
    plain = zeb.run(CITY, background={"SO2": 4})
    later = zeb.evaluate(plain, observed=str(obs))
    at_once = zeb.evaluate(zeb.run(CITY, observed=str(obs), background={"SO2": 4}))
    assert later.equals(at_once)
    assert later.set_index(["pollutant", "values"]).n[("SO2", "total")] == 3
    with pytest.raises(TypeError):
        zeb.evaluate(plain.receptors_csv, observed=str(obs))
