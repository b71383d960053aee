"""The report page of zeb2-export --html in a real browser (headless
Chromium, the network shut): it draws with no console error and no request
leaving the file, every layer is there and switches, each receptor stands
where PROJ puts it, its popup has the CSV's digits, the limits' numbers are
the grid's, the statistics are the table's and the formulas', and the
screenshot is not blank."""

from __future__ import annotations

import csv
import hashlib
import io
import json
import math
import os
import re
import subprocess

import pytest

import browser

SOURCE = os.environ.get("ZEB_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
EXPORT = os.environ.get("ZEB2_EXPORT", os.path.join(SOURCE, "build", "bin", "zeb2-export"))
DECK = os.path.join(SOURCE, "examples", "city.deck")
CRS = "EPSG:25833"
LIMITS = {"SO2": 40.0, "PART": 30.0}
DX = 250.0

pytestmark = pytest.mark.skipif(not browser.available(), reason="no chromium and chromedriver")


def table(path):
    with open(path, newline="", encoding="latin-1") as f:
        return list(csv.DictReader(f))


def page_data(path):
    text = open(path, encoding="utf-8").read()
    m = re.search(r'<script type="application/json" id="zeb-data">(.*?)</script>', text, re.S)
    return json.loads(m.group(1))


@pytest.fixture(scope="module")
def run(tmp_path_factory):
    d = tmp_path_factory.mktemp("page")
    files = {k: str(d / n) for k, n in [("html", "city.html"), ("csv", "city.csv"),
                                        ("grid", "grid.csv"), ("stats", "stats.csv"),
                                        ("contributions", "sources.csv")]}
    cmd = [EXPORT, DECK, "--crs", CRS, "--grid", str(DX), "--extent", "344,5797,366,5813",
           "--html", files["html"], "--csv", files["csv"], "--grid-csv", files["grid"],
           "--stats", files["stats"], "--contributions", files["contributions"]]
    for k, v in LIMITS.items():
        cmd += ["--limit", "%s=%g" % (k, v)]
    subprocess.run(cmd, check=True, capture_output=True)
    files["dir"] = str(d)
    return files


@pytest.fixture(scope="module")
def page(run):
    with browser.browser() as driver:
        browser.open_page(driver, run["html"])
        yield driver


def test_opens_offline_without_an_error_or_a_request(run, page):
    assert browser.console_errors(page) == []
    assert browser.requests(page) == ["file://" + os.path.abspath(run["html"])]
    resources = page.execute_script(
        "return performance.getEntriesByType('resource').map(function (e) { return e.name; })")
    assert [r for r in resources if not r.startswith("data:")] == []


LAYERS = ["receptors", "stacks", "area sources", "region", "contours SO2", "contours PART",
          "wind rose", "limit SO2 40", "limit PART 30"]


def test_every_layer_is_there_and_switches(page):
    names = page.execute_script("return Object.keys(window.zebLayers)")
    assert sorted(names) == sorted(LAYERS)
    for name in LAYERS:
        count = page.execute_script(
            "return window.zebLayers[arguments[0]].getLayers().length", name)
        assert count > 0, name
    labels = page.find_elements("css selector", ".leaflet-control-layers-overlays label")
    by_name = {lab.text.strip(): lab for lab in labels}
    assert sorted(by_name) == sorted(LAYERS)
    for name in LAYERS:
        shown = "return window.zebMap.hasLayer(window.zebLayers[arguments[0]])"
        before = page.execute_script(shown, name)
        box = by_name[name].find_element("css selector", "input")
        box.click()
        assert page.execute_script(shown, name) is (not before), name
        box.click()
        assert page.execute_script(shown, name) is before, name
    assert browser.console_errors(page) == []


def test_each_receptor_is_where_proj_puts_it(run, page):
    from pyproj import Transformer
    to = Transformer.from_crs(CRS, "EPSG:4326", always_xy=True)
    rows = table(run["csv"])
    got = page.execute_script(
        "return window.zebLayers.receptors.getLayers().map(function (m) {"
        " return [m.zebReceptor, m.getLatLng().lat, m.getLatLng().lng]; })")
    assert sorted(g[0] for g in got) == [int(r["receptor"]) for r in rows]
    where = {g[0]: (g[1], g[2]) for g in got}
    for r in rows:
        # A map unit of the deck is CV = 1000 metres.
        lon, lat = to.transform(float(r["x"]) * 1000, float(r["y"]) * 1000)
        glat, glon = where[int(r["receptor"])]
        assert abs(glat - lat) < 1e-9 and abs(glon - lon) < 1e-9, r["receptor"]


def test_each_popup_has_the_digits_of_the_csv(run, page):
    rows = {int(r["receptor"]): r for r in table(run["csv"])}
    shares = {}
    for r in table(run["contributions"]):
        if r["source"] != "area":
            shares.setdefault((int(r["receptor"]), r["pollutant"]), []).append(
                (float(r["value"]), int(r["source"]), r["value"]))
    for n, row in rows.items():
        cells = page.execute_script(
            "var n = arguments[0];"
            "var m = window.zebLayers.receptors.getLayers().filter(function (m) {"
            " return m.zebReceptor === n; })[0];"
            "m.openPopup();"
            "var el = m.getPopup().getElement(), out = {};"
            "el.querySelectorAll('.leaflet-popup-content td[data-zeb]')"
            ".forEach(function (td) { out[td.getAttribute('data-zeb')] = td.textContent; });"
            "out.text = el.querySelector('.leaflet-popup-content').textContent;"
            "return out;", n)
        text = cells.pop("text")
        assert "Receptor %d" % n in text
        assert row["x"] + ", " + row["y"] in text
        for key, shown in cells.items():
            want = row[key]
            if key.endswith("_observed") and want == "0":
                want = "not measured"
            assert shown == want, (n, key)
        assert len(cells) == 10
        for pol in ("SO2", "PART"):
            top = sorted(shares[(n, pol)], key=lambda s: (-s[0], s[1]))[:3]
            for _v, stack, digits in top:
                assert "stack %d: %s" % (stack, digits) in text, (n, pol, stack)
    page.execute_script("window.zebMap.closePopup()")


def test_the_limits_are_the_grid_cells_and_receptors_above_them(run):
    data = page_data(run["html"])
    grid = table(run["grid"])
    receptors = table(run["csv"])
    assert len(data["exceedance"]) == len(LIMITS)
    for e in data["exceedance"]:
        limit = LIMITS[e["pollutant"]]
        assert e["limit"] == limit
        cells = sum(1 for c in grid if float(c[e["pollutant"] + "_total"]) > limit)
        assert cells > 0
        assert e["cells_above"] == cells
        assert e["area_km2"] == pytest.approx(cells * (DX / 1000) ** 2, rel=1e-15)
        above = [int(r["receptor"]) for r in receptors
                 if float(r[e["pollutant"] + "_total"]) > limit]
        assert e["receptors_above"] == above


def statistics_by_hand(M, O):
    """The formulas as the docs give them, written again here."""
    n = len(M)
    out = {"n": n}
    if n == 0:
        return out
    d = [m - o for m, o in zip(M, O)]
    ob = sum(O) / n
    spread = sum(abs(o - ob) for o in O)
    sad = sum(abs(x) for x in d)
    out["FAC2"] = sum(1 for m, o in zip(M, O) if o != 0 and 0.5 <= m / o <= 2) / n
    out["MB"] = sum(d) / n
    out["MGE"] = sad / n
    out["NMB"] = sum(d) / sum(O)
    out["NMGE"] = sad / sum(O)
    out["RMSE"] = math.sqrt(sum(x * x for x in d) / n)
    mb = sum(M) / n
    out["r"] = sum((m - mb) * (o - ob) for m, o in zip(M, O)) / math.sqrt(
        sum((m - mb) ** 2 for m in M) * sum((o - ob) ** 2 for o in O))
    out["COE"] = 1 - sad / spread
    out["IOA"] = 1 - sad / (2 * spread) if sad <= 2 * spread else 2 * spread / sad - 1
    return out


def test_the_statistics_are_the_tables_and_the_formulas(run):
    data = page_data(run["html"])
    stats = table(run["stats"])
    receptors = table(run["csv"])
    keys = ["FAC2", "MB", "MGE", "NMB", "NMGE", "RMSE", "r", "COE", "IOA"]
    assert [(s["pollutant"], s["values"]) for s in stats] == [
        ("SO2", "total"), ("SO2", "calibrated"), ("PART", "total"), ("PART", "calibrated")]
    for s, j in zip(stats, data["statistics"]):
        assert (j["pollutant"], j["values"], j["n"]) == (s["pollutant"], s["values"], int(s["n"]))
        pairs = [(float(r["%s_%s" % (s["pollutant"], s["values"])]),
                  float(r[s["pollutant"] + "_observed"]))
                 for r in receptors if r[s["pollutant"] + "_observed"] != "0"]
        want = statistics_by_hand([p[0] for p in pairs], [p[1] for p in pairs])
        assert int(s["n"]) == want["n"] > 2
        for k in keys:
            assert j[k] == float(s[k])
            assert float(s[k]) == pytest.approx(want[k], rel=1e-12, abs=1e-12), (s["pollutant"], k)


def test_the_run_is_recorded(run):
    data = page_data(run["html"])
    with open(DECK, "rb") as f:
        assert data["sha256"] == hashlib.sha256(f.read()).hexdigest()
    assert data["title"].startswith("CITY AIR QUALITY STUDY")
    assert "--grid" in data["options"] and data["crs"] == CRS


def test_the_screenshot_is_not_blank(page, run):
    from PIL import Image
    img = Image.open(io.BytesIO(page.get_screenshot_as_png())).convert("RGB")
    small = img.resize((img.width // 4, img.height // 4))
    colours = small.getcolors(maxcolors=1 << 20)
    assert len(colours) > 50
    # Most of the map is drawn on: the commonest colour is not everywhere.
    assert max(c for c, _ in colours) < 0.6 * small.width * small.height


def test_tiles_only_from_the_server_named(run, tmp_path):
    html = str(tmp_path / "tiles.html")
    subprocess.run([EXPORT, DECK, "--crs", CRS, "--html", html, "--tiles",
                    "http://127.0.0.1:9/{z}/{x}/{y}.png", "--tiles-attribution", "test tiles"],
                   check=True, capture_output=True)
    with browser.browser() as driver:
        browser.open_page(driver, html)
        urls = browser.requests(driver)
        assert urls[0] == "file://" + os.path.abspath(html)
        tiles = urls[1:]
        assert tiles and all(re.match(r"http://127\.0\.0\.1:9/\d+/\d+/\d+\.png$", u) for u in tiles)
        assert "test tiles" in driver.find_element("css selector",
                                                   ".leaflet-control-attribution").text


def test_text_of_the_deck_is_shown_as_text(tmp_path):
    # A title and a pollutant name that look like markup stay text: the
    # page's data, its switches and its panel show them as they are.
    with open(DECK, "rb") as f:
        lines = f.read().split(b"\n")
    lines[0] = b"</script><!-- & <b>bold</b> \xe9t\xe9"
    lines[1] = b"1   <i> PART"
    deck = tmp_path / "odd.deck"
    deck.write_bytes(b"\n".join(lines))
    html = str(tmp_path / "odd.html")
    subprocess.run([EXPORT, str(deck), "--crs", CRS, "--grid", "1000", "--html", html],
                   check=True, capture_output=True)
    data = page_data(html)
    assert data["title"] == "</script><!-- & <b>bold</b> \u00e9t\u00e9"
    assert data["pollutants"] == ["<i>", "PART"]
    with browser.browser() as driver:
        browser.open_page(driver, html)
        assert browser.console_errors(driver) == []
        assert driver.title == data["title"]
        assert driver.find_element("css selector", "#zeb-panel h1").text == data["title"]
        assert "contours <i>" in driver.execute_script("return Object.keys(window.zebLayers)")
        labels = [e.text.strip() for e in driver.find_elements(
            "css selector", ".leaflet-control-layers-overlays label")]
        assert "contours <i>" in labels
        assert driver.find_elements("css selector", "#zeb-panel b, #zeb-panel i, "
                                    ".leaflet-control-layers i") == []


def test_the_wind_rose_names_the_directions_each_sector_covers(page):
    # Sector 1 is centred on north: of 16 it covers 348.75 to 11.25 degrees.
    titles = page.execute_script(
        "return Array.from(document.querySelectorAll('.zeb-rose path title'))"
        ".map(function (t) { return t.textContent; })")
    assert titles, "the wind rose has no sectors"
    covered = {t.split(",")[0] for t in titles}
    assert "wind from 348.75\u00b0 to 11.25\u00b0" in covered
    assert "wind from 78.75\u00b0 to 101.25\u00b0" in covered  # E
    assert all(re.fullmatch(r"wind from [\d.]+\u00b0 to [\d.]+\u00b0, [\d.]+ m/s", t)
               for t in titles), titles[:3]


def test_each_stack_popup_gives_its_share_above_the_lid(run, page, tmp_path):
    geojson = tmp_path / "city.geojson"
    subprocess.run([EXPORT, DECK, "--crs", CRS, "--geojson", str(geojson)], check=True,
                   capture_output=True)
    stacks = json.loads(geojson.read_text())["run"]["stacks"]
    assert any(s["above_lid_share"] > 0 for s in stacks)
    for s in stacks:
        text = page.execute_script(
            "var n = arguments[0];"
            "var m = window.zebLayers.stacks.getLayers().filter(function (m) {"
            " return m.options.title === 'stack ' + n; })[0];"
            "m.openPopup();"
            "return m.getPopup().getElement().querySelector('.leaflet-popup-content')"
            ".textContent;", s["number"])
        share = 100 * s["above_lid_share"]
        shown = "0" if share == 0 else ("%.4g" % share)
        assert "above the mixing height: %s %% of its frequency" % shown in text, (s, text)
    page.execute_script("window.zebMap.closePopup()")
