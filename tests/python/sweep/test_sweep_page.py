"""zeb2-sweep --html: DIR/report.html is the base deck's page with a
scenario selector, opened in headless Chromium with the network shut: the
receptors coloured by a scenario's total and by its difference from base
(diverging colours centred on 0), and the scenarios' statistics side by
side, computed as zeb2-export --stats computes them."""

import csv
import io
import json
import re
import subprocess
import sys

import numpy as np
import pytest

from sweep_support import CITY, ROOT, local_cluster, need_programs

from zeb import sweep

sys.path.insert(0, str(ROOT / "tests" / "python" / "page"))
import browser  # noqa: E402

BIN = ROOT / "build" / "bin"
ROWS = """scenario,action,target,value
taller,set,stack:1.height,200
half,scale,all,0.5
"""


def page_data(path):
    text = open(path, encoding="utf-8").read()
    m = re.search(r'<script type="application/json" id="zeb-data">(.*?)</script>', text, re.S)
    return json.loads(m.group(1))


@pytest.fixture(scope="module")
def swept(tmp_path_factory):
    need_programs()
    d = tmp_path_factory.mktemp("sweep-page")
    (d / "s.csv").write_text(ROWS)
    out = d / "out"
    with local_cluster() as (cluster, _client):
        status = sweep.main([str(CITY), str(d / "s.csv"), "--out", str(out), "--scheduler",
                             cluster.scheduler_address, "--html", "--crs", "EPSG:25833", "--limit", "SO2=40"],
                            stream=io.StringIO())
    assert status == 0
    return out


def test_the_page_carries_every_scenario(swept):
    data = page_data(swept / "report.html")
    names = [s["name"] for s in data["scenarios"]]
    assert sorted(names) == ["base", "half", "taller"]
    for s in data["scenarios"]:
        rows = list(csv.DictReader(open(swept / s["name"] / "receptors.csv", encoding="latin-1")))
        base = list(csv.DictReader(open(swept / "base" / "receptors.csv", encoding="latin-1")))
        for c, pol in enumerate(data["pollutants"]):
            assert s["totals"][c] == [float(r[pol + "_total"]) for r in rows]
            want = (np.array([float(r[pol + "_total"]) for r in rows], np.float32).astype(float)
                    - np.array([float(r[pol + "_total"]) for r in base], np.float32).astype(float))
            assert [np.float32(v) for v in s["differences"][c]] == list(want.astype(np.float32))
        # The scenario's statistics are those zeb2-export --stats writes for it.
        p = subprocess.run([str(BIN / "zeb2-export"), str(swept / s["name"] / "deck"),
                            "--stats", "/dev/stdout"], capture_output=True, check=True)
        stats = list(csv.DictReader(io.StringIO(p.stdout.decode())))
        for got, want in zip(s["statistics"], stats):
            assert got["n"] == int(want["n"])
            for k in ("FAC2", "MB", "MGE", "NMB", "NMGE", "RMSE", "r", "COE", "IOA"):
                assert got[k] == (float(want[k]) if want[k] else None), (s["name"], k)
    half = [s for s in data["scenarios"] if s["name"] == "half"][0]
    assert all(d < 0 for d in half["differences"][0])
    assert all(d == 0 for d in [s for s in data["scenarios"]
                                if s["name"] == "base"][0]["differences"][0])


@pytest.mark.skipif(not browser.available(), reason="no chromium and chromedriver")
def test_the_scenario_selector_colours_the_receptors(swept):
    with browser.browser() as d:
        browser.open_page(d, str(swept / "report.html"))
        assert browser.console_errors(d) == []
        assert browser.requests(d) == ["file://" + str((swept / "report.html").resolve())]
        options = d.execute_script(
            "return Array.prototype.map.call(document.querySelectorAll('#zeb-colour option'),"
            " function (o) { return o.textContent; })")
        for want in ("SO2 total", "half: SO2 total", "half: SO2 minus base",
                     "taller: PART minus base"):
            assert want in options
        fills = ("return window.zebLayers.receptors.getLayers().map(function (m) {"
                 " return m.options.fillColor; })")
        before = d.execute_script(fills)
        select = d.find_element("id", "zeb-colour")
        from selenium.webdriver.support.ui import Select
        Select(select).select_by_visible_text("half: SO2 minus base")
        after = d.execute_script(fills)
        # Every receptor is lower in "half": blue, the colours below 0.
        blues = {"#2166ac", "#67a9cf", "#d1e5f0"}
        assert set(after) <= blues | {"#f7f7f7"} and set(after) & blues
        assert after != before
        legend = d.find_element("css selector", ".zeb-legend").text
        assert "half: SO2 minus base" in legend
        # The scenarios' statistics side by side.
        stats = d.find_element("css selector", ".zeb-stats").text
        for n in ("base", "half", "taller"):
            assert n in stats
        assert browser.console_errors(d) == []
