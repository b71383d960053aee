"""zeb.run(deck, crs=...) against zeb2-export --crs: the same check of the
CRS against the deck's CV with the same messages, the CRS kept as WKT, and
Result.geojson() the receptor layer zeb2-export writes, its points longitude
and latitude as PROJ (pyproj) gives them."""

from __future__ import annotations

import json
import os
import subprocess

import pytest

import zeb
from conftest import BIN_DIR, DECKS, cards, join


def export_geojson(deck: bytes, folder, crs: str | None):
    """zeb2-export's GeoJSON of the deck (with --crs when given): exit
    status, the layer's text and the message on standard error."""
    folder = str(folder)
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, "deck")
    with open(path, "wb") as f:
        f.write(deck)
    out = os.path.join(folder, "layer.geojson")
    cmd = [os.path.join(BIN_DIR, "zeb2-export"), path, "--geojson", out]
    if crs is not None:
        cmd += ["--crs", crs]
    p = subprocess.run(cmd, capture_output=True)
    text = None
    if p.returncode == 0:
        with open(out, "rb") as f:
            text = f.read().decode("ascii")
    return p.returncode, text, p.stderr.decode("latin-1")


def with_cv(deck: bytes, rat: float, cv: float) -> bytes:
    """The deck with RAT and CV (first grid card, columns 7-18) set, TXX
    left as it is (RAT x CV must stay within 1 per cent of it)."""
    recs = cards(deck)
    c7 = recs[6]
    recs[6] = c7[:6] + (b"%6g" % rat) + (b"%6g" % cv) + c7[18:]
    return join(recs)


@pytest.mark.parametrize("crs", ["EPSG:25833", "+proj=utm +zone=33 +ellps=GRS80 +units=km",
                                 "EPSG:2263"])
def test_the_layer_is_the_exporters_in_that_crs(crs, tmp_path):
    deck = DECKS["city-details"]()
    status, text, err = export_geojson(deck, tmp_path, crs)
    assert status == 0, err
    r = zeb.run(deck, crs=crs)
    assert r.geojson() == text
    layer = json.loads(text)
    assert r.crs == layer["run"]["crs"] and r.crs.startswith("PROJCRS[")
    assert r.receptors.attrs["crs"] == r.crs


def test_points_are_longitude_and_latitude_by_pyproj():
    from pyproj import Transformer
    from zeb.notation import shortest
    r = zeb.run(DECKS["city"](), crs="EPSG:25833")
    layer = json.loads(r.geojson())
    to_wgs84 = Transformer.from_crs("EPSG:25833", "EPSG:4326", always_xy=True)
    cv = r.deck.CV
    assert len(layer["features"]) == len(r.receptors) == 20
    for feature, (x, y) in zip(layer["features"], r.receptors[["x", "y"]].itertuples(index=False)):
        # The decimals the deck wrote, times CV metres.
        lon, lat = to_wgs84.transform(float(shortest(x)) * cv, float(shortest(y)) * cv)
        got = feature["geometry"]["coordinates"]
        assert abs(got[0] - lon) < 1e-9 and abs(got[1] - lat) < 1e-9
        assert 12 < got[0] < 16 and 50 < got[1] < 54  # UTM zone 33N, the deck's map: Germany
        assert feature["properties"]["x"] == pytest.approx(x)


def test_without_a_crs_the_layer_is_in_map_units():
    deck = DECKS["city"]()
    r = zeb.run(deck)
    assert r.crs is None and "crs" not in r.receptors.attrs
    status, text, _ = export_geojson(deck, os.environ.get("TMPDIR", "/tmp") + "/zeb-crs-none", None)
    assert status == 0
    assert r.geojson() == text
    assert json.loads(text)["run"]["crs"] is None


@pytest.mark.parametrize("crs, cv", [
    ("EPSG:4326", 1000), ("+proj=longlat +datum=WGS84", 1000), ("EPSG:4978", 1000),
    ("EPSG:99999999", 1000), ("bogus", 1000), ("EPSG:4326", 0.3048),
    # no two horizontal axes, or no way to longitude and latitude
    ("EPSG:5703", 1000),
    ('LOCAL_CS["Site",UNIT["metre",1],AXIS["X",EAST],AXIS["Y",NORTH]]', 1000),
    ('ENGCRS["A",EDATUM["B"],CS[Cartesian,2],AXIS["x",east,LENGTHUNIT["metre",1]],'
     'AXIS["y",north,LENGTHUNIT["metre",1]]]', 1000),
])
def test_a_crs_that_does_not_fit_is_refused_with_the_exporters_message(crs, cv, tmp_path):
    deck = DECKS["deck-basic"]()
    if cv != 1000:
        deck = with_cv(deck, 3281, cv)
    status, _, err = export_geojson(deck, tmp_path, crs)
    assert status == 2
    message = err.splitlines()[0]
    assert message.startswith("zeb2-export: ")
    with pytest.raises(ValueError) as e:
        zeb.run(deck, crs=crs)
    assert str(e.value) == message[len("zeb2-export: "):]


def test_a_crs_in_feet_fits_any_cv(tmp_path):
    deck = with_cv(DECKS["deck-basic"](), 3281, 0.3048)
    status, text, err = export_geojson(deck, tmp_path, "EPSG:2263")
    assert status == 0, err
    assert zeb.run(deck, crs="EPSG:2263").geojson() == text
