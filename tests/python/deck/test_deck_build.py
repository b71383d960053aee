"""build: a deck from a project file, its joint frequency function from
hourly observations worked out by hand, and the deck run through zeb2."""

import subprocess
from fractions import Fraction

import pytest

from deck_support import deck_command, engine_cards, engine_document, run_zeb2
from zeb import deck_build
from zeb import deck_traps, deckdoc

SOURCES = """x,y,width,q1,q2,height,diameter,velocity,temperature,coefficient,kind
352,5803,4000,115.0,34.5,15,,,,,area
356,5803,2000,72.0,18.5,20,,,,,area
357.35,5804.8,0,450.0,30.0,150,6.0,20.0,415,,stack
353.9,5806.2,,6.5,3.8,45,1.2,9.0,480,,stack
"""

RECEPTORS = """x,y,observed1,observed2,detail
354.0,5804.0,72,63,1
357.4,5801.0,61,38,0
"""

# Ten hours, worked out by hand with 16 sectors of 22.5 degrees and the
# default speed classes (upper bounds 1.8, 3.3, 5.4, 8.5, 10.8 m/s):
HOURS = """time,direction,speed,stability
2026-01-01T00,0,2.0,D
2026-01-01T01,11.25,1.8,4
2026-01-01T02,360,12,A
2026-01-01T03,348.75,5.4,f
2026-01-01T04,348.7,5.5,F
2026-01-01T05,90,0.3,D
2026-01-01T06,,3,D
2026-01-01T07,180,0.0,4
2026-01-01T08,200,9.0,5
2026-01-01T09,45,3.3,B
"""
# used 9 (one skipped), 2 calm hours of class 4 spread over 16 sectors
NINTH = Fraction(1, 9)
CALM = Fraction(2, 16 * 9)
EXPECTED = {
    (4, 2, 1): NINTH,          # north, 2.0 m/s
    (4, 1, 2): NINTH + CALM,   # 11.25: the boundary belongs to sector 2; 1.8 is class 1
    (1, 6, 1): NINTH,          # 360 is north; 12 m/s above every bound
    (6, 3, 1): NINTH,          # 348.75 is the boundary: sector 1; 5.4 is class 3
    (6, 4, 16): NINTH,         # 348.7: sector 16
    (5, 5, 10): NINTH,         # 200 degrees: sector 10
    (2, 2, 3): NINTH,          # 45 degrees: sector 3; 3.3 is class 2
}


def project(tmp_path, met='hourly = "hours.csv"', sources='csv = "sources.csv"', extra=""):
    (tmp_path / "sources.csv").write_text(SOURCES)
    (tmp_path / "receptors.csv").write_text(RECEPTORS)
    (tmp_path / "hours.csv").write_text(HOURS)
    p = tmp_path / "study.toml"
    p.write_text(f"""
title = "CITY STUDY BUILT FROM TABLES"
[options]
NSO2 = 1
POLNAM = ["SO2", "PART"]
LBL1 = ["ASO2", "APAR"]
LBL2 = ["PSO2", "PPAR"]
XG = 350.0
YG = 5800.0
DELR = 250.0
{extra}
[sources]
{sources}
[receptors]
csv = "receptors.csv"
grid = {{ origin = [351.0, 5801.0], spacing = [2.0, 1.5], counts = [4, 3] }}
polar = {{ centre = [357.35, 5804.8], radii = [1.0, 2.5], directions = 8 }}
[meteorology]
{met}
""")
    return p


def test_hourly_observations_give_the_table_worked_out_by_hand(tmp_path):
    doc, counts = deck_build.build(project(tmp_path))
    got = {(f["class"], j + 1, f["sector"]): v for f in doc["frequencies"]
           for j, v in enumerate(f["speeds"]) if v}
    want = {k: deckdoc.single_of_fraction(v) for k, v in EXPECTED.items()}
    for k in range(1, 17):  # the calm share in every other sector of class 4
        want.setdefault((4, 1, k), deckdoc.single_of_fraction(CALM))
    assert got == want
    assert sum(EXPECTED.values()) + 15 * CALM == 1
    assert (counts["read"], counts["skipped"], sum(counts["calms"])) == (10, 1, 2)
    report = deck_build.counts_report(counts)
    assert report.startswith("hourly observations: 10 read, 9 used, 1 skipped (a value "
                             "missing), 2 calm (0 without a direction)\n")
    assert "    D        1       1       0       0       0       0       2\n" in report


def test_a_built_deck_runs_and_has_no_traps(tmp_path):
    deck = tmp_path / "study.deck"
    p = deck_command("build", project(tmp_path), "-o", deck, "--report", tmp_path / "counts")
    assert p.returncode == 0, p.stderr
    assert (tmp_path / "counts").read_text().startswith("hourly observations: 10 read")
    data = deck.read_bytes()
    loc = engine_cards(data)
    assert deck_traps.deck_warnings(loc) == []
    p = deck_command("explain", deck)
    assert p.returncode == 0 and p.stdout.endswith(b"\nNo warnings.\n"), p.stdout[-2000:]
    receptors = 2 + 12 + 16
    assert len(loc.doc["receptors"]) == receptors
    assert loc.doc["receptors"][2] == {"x": 351.0, "y": 5801.0, "observed1": 0,
                                       "observed2": 0, "detail": 0}
    assert loc.doc["receptors"][14]["y"] == deckdoc.single(5804.8 + 1.0)  # the ring's north point
    status, out, err, files = run_zeb2(tmp_path / "run", data)
    assert status == 0
    assert b"ZEB2              (DATED 89142)" in out
    assert err.endswith(b"Execution terminated : 0\r\n")
    punch = files["FORT7"].split(b"\r\n")
    assert sum(1 for r in punch if r[26:27] == b"I") == receptors
    assert b"2 AREA SOURCES.         2 POINT SOURCES." in files["FORT8"]


def test_sources_from_a_geopackage_layer_give_the_same_deck(tmp_path):
    csv_deck = deck_command("build", project(tmp_path)).stdout
    # The same sources as a GeoPackage made by GDAL's own ogr2ogr: the
    # stacks as points, the area sources as their squares.
    rows = [r.split(",") for r in SOURCES.strip().split("\n")[1:]]
    wkt = []
    for r in rows:
        x, y, w = float(r[0]), float(r[1]), float(r[2] or 0)
        if w > 0:
            s = w / 1000.0
            wkt.append("POLYGON((%r %r,%r %r,%r %r,%r %r,%r %r))" % (
                x, y, x + s, y, x + s, y + s, x, y + s, x, y))
        else:
            wkt.append("POINT(%r %r)" % (x, y))
    table = "wkt,q1,q2,height,diameter,velocity,temperature\n" + "".join(
        '"%s",%s\n' % (g, ",".join(r[3:9])) for g, r in zip(wkt, rows))
    (tmp_path / "geo.csv").write_text(table)
    gpkg = tmp_path / "inventory.gpkg"
    subprocess.run(["ogr2ogr", "-f", "GPKG", str(gpkg), str(tmp_path / "geo.csv"),
                    "-nln", "sources", "-oo", "GEOM_POSSIBLE_NAMES=wkt", "-oo",
                    "KEEP_GEOM_COLUMNS=NO", "-oo", "AUTODETECT_TYPE=YES"], check=True,
                   capture_output=True)
    p = deck_command("build", project(tmp_path, sources='gpkg = "inventory.gpkg"\n'
                                      'layer = "sources"'))
    assert p.returncode == 0, p.stderr
    assert p.stdout == csv_deck


def test_a_frequency_table(tmp_path):
    (tmp_path / "jff.csv").write_text("stability,speed,sector,frequency\n"
                                      "D,2,1,0.75\n5,1,16,0.25\n")
    doc, counts = deck_build.build(project(tmp_path, met='table = "jff.csv"'))
    assert counts is None
    got = {(f["class"], j + 1, f["sector"]): v for f in doc["frequencies"]
           for j, v in enumerate(f["speeds"]) if v}
    assert got == {(4, 2, 1): 0.75, (5, 1, 16): 0.25}


@pytest.mark.parametrize("change,message", [
    (lambda t: t.replace("2.0,D", "2.0,G"), "line 2: stability 'G' is not 1 to 6 or A to F"),
    (lambda t: t.replace(",90,", ",400,").replace("0.3", "3"), "line 7: direction 400 is not"),
])
def test_bad_observations_are_named_with_their_line(tmp_path, change, message):
    p = project(tmp_path)
    (tmp_path / "hours.csv").write_text(change(HOURS))
    with pytest.raises(deck_build.ProjectError) as e:
        deck_build.build(p)
    assert message in str(e.value)


@pytest.mark.parametrize("row,message", [
    ("360,5810,0,0,0,30,1,5,400,,stack",
     "sources.csv line 6: Q1 + Q2 is 0 or less, which would end the inventory"),
    ("360,5810,,1,0,30,1,5,400,,area",
     "sources.csv line 6: kind area, but a width of 0. makes it a stack"),
    ("360,5810,x,1,0,30,1,5,400,,area", "sources.csv line 6, width: 'x' is not a number"),
])
def test_a_bad_source_row_is_refused_with_its_line(tmp_path, row, message):
    p = project(tmp_path)
    (tmp_path / "sources.csv").write_text(SOURCES + row + "\n")
    r = deck_command("build", p)
    assert r.returncode == 2 and r.stdout == b""
    assert message.encode() in r.stderr


def test_the_manuals_project_builds_and_runs(tmp_path):
    import re
    from deck_support import ROOT
    manual = (ROOT / "docs" / "zeb2-deck.md").read_text()
    section = manual[manual.index("## A deck from a project file"):]
    files = re.findall(r"^`([\w.]+)`(?: \([^)]*\))?:\n\n```\w*\n(.*?)```", section,
                       re.S | re.M)
    assert [f for f, _ in files] == ["study.toml", "sources.csv", "receptors.csv", "hours.csv"]
    for name, text in files:
        (tmp_path / name).write_text(text)
    p = deck_command("build", tmp_path / "study.toml", "-o", tmp_path / "study.deck")
    assert p.returncode == 0, p.stderr
    assert p.stderr.startswith(b"hourly observations: 4 read, 4 used, 0 skipped")
    data = (tmp_path / "study.deck").read_bytes()
    doc = engine_document(data)
    (tmp_path / "study.json").write_text(deckdoc.dumps(doc))
    assert deck_command("check", tmp_path / "study.json").returncode == 0
    status, out, _, files = run_zeb2(tmp_path / "run", data)
    assert status == 0 and b"ZEB2" in out
    assert sum(1 for r in files["FORT7"].split(b"\r\n") if r[26:27] == b"I") == 2 + 20 + 16
