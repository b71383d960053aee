"""build: hourly weather as archives write it (calms without a direction,
cloud instead of a stability class, seasons and data capture), projects
in metres, and check on a deck."""

import datetime as dt
import math

import pytest

from deck_support import ROOT, deck_command, engine_document, run_zeb2
from zeb import deck_build, deck_stability, deckdoc

STACK = "x,y,width,q1,q2,height,diameter,velocity,temperature,coefficient\n" \
        "352.5,5803.5,0,100,10,40,2,10,420,\n"


def small_project(tmp_path, met, hours, head="", sources=STACK, receptors="x,y\n353,5804\n"):
    (tmp_path / "sources.csv").write_text(sources)
    (tmp_path / "receptors.csv").write_text(receptors)
    (tmp_path / "hours.csv").write_text(hours)
    p = tmp_path / "p.toml"
    p.write_text(head + '[sources]\ncsv = "sources.csv"\n[receptors]\ncsv = "receptors.csv"\n'
                 '[meteorology]\nhourly = "hours.csv"\n' + met)
    return p


def test_a_calm_is_a_calm_whatever_its_direction(tmp_path):
    hours = ("time,direction,speed,stability\n"
             "1,,0.2,D\n"        # calm, no direction
             "2,999,0.0,F\n"     # calm, the archive's code for none
             "3,90,0.3,D\n"      # calm with a direction
             "4,,3.0,D\n"        # not calm, no direction: skipped
             "5,90,0.2,\n"       # no class: skipped
             "6,180,2.0,B\n")
    doc, counts = deck_build.build(small_project(tmp_path, "", hours))
    assert counts["calms"][4] == 2 and counts["calms"][6] == 1
    assert (counts["read"], counts["skipped"], counts["calms_without_direction"]) == (6, 2, 2)
    assert "6 read, 4 used, 2 skipped (a value missing), 3 calm (2 without a direction)" in \
        deck_build.counts_report(counts)
    f = {(r["class"], r["sector"]): r["speeds"] for r in doc["frequencies"]}
    assert f[(6, 5)][0] == deckdoc.single_of_fraction(deck_build.Fraction(1, 4 * 16))
    assert f[(2, 9)][1] == 0.25


@pytest.mark.parametrize("row,message", [
    ("7,400,2.0,D", "hours.csv line 2: direction 400 is not 0 to 360 degrees (column 2)"),
    ("7,90,２.0,D", "hours.csv line 2: speed '２.0' is not a decimal number (column 3)"),
    ("7,90,1/2,D", "hours.csv line 2: speed '1/2' is not a decimal number (column 3)"),
    ("7,VRB,0.1,D", "hours.csv line 2: direction 'VRB' is not a decimal number (column 2)"),
])
def test_numbers_of_the_hourly_file_are_plain_decimals(tmp_path, row, message):
    p = small_project(tmp_path, "", "time,direction,speed,stability\n" + row + "\n")
    with pytest.raises(deck_build.ProjectError) as e:
        deck_build.build(p)
    assert message in str(e.value)


# The station: Stuttgart, 48.78 N, 9.18 E.  Each hour worked by hand from
# the tables of the scheme (deck_stability): night or day (night from an
# hour before sunset to an hour after sunrise), the sun's elevation band
# and so the insolation class, the net radiation index, the speed in whole
# knots and the class.  The sector (the direction) tells the hours apart.
# On 21 December the sun rises at about 07:17 UTC there.
STATION = (48.78, 9.18)
HAND = [
    # time (UTC), speed m/s, oktas, ceiling m, night, elevation band, index, knots, class
    ("2026-01-15T00:00", "1.0", "2", "", True, (-90, 0), -2, 2, 6),   # 7 taken as 6
    ("2026-01-15T01:00", "5.0", "8", "500", True, (-90, 0), 0, 10, 4),
    ("2026-01-15T02:00", "2.5", "6", "3000", True, (-90, 0), -1, 5, 5),
    ("2026-06-21T11:00", "1.5", "1", "", False, (60, 90), 4, 3, 1),
    ("2026-06-21T11:30", "3.0", "7", "1000", False, (60, 90), 2, 6, 3),
    ("2026-06-21T10:30", "6.5", "8", "3000", False, (60, 90), 2, 13, 4),
    ("2026-12-21T11:00", "3.5", "6", "5000", False, (15, 35), 2, 7, 3),
    ("2026-12-21T09:00", "4.0", "7", "1000", False, (0, 15), 1, 8, 4),   # 1 - 2, at least 1
    ("2026-12-21T08:00", "1.0", "1", "", True, (0, 15), -2, 2, 6),   # sun up, but within the hour
    ("2026-06-21T11:15", "1.5", "5", "1000", False, (60, 90), 2, 3, 2),   # 5/8 is over 5/10
    ("2026-06-21T11:45", "1.5", "4", "", False, (60, 90), 4, 3, 1),       # 4/8 is 5/10
]


def test_the_sun_elevation_and_night_agree_with_pyephem():
    ephem = pytest.importorskip("ephem")
    o = ephem.Observer()
    o.lat, o.lon, o.pressure = str(STATION[0]), str(STATION[1]), 0

    def elevation(when):
        o.date = ephem.Date(when.replace(tzinfo=None))
        return math.degrees(float(ephem.Sun(o).alt))

    hour = dt.timedelta(hours=1)
    for time, _s, _c, _h, night, band, _index, _knots, _cls in HAND:
        when = dt.datetime.fromisoformat(time).replace(tzinfo=dt.timezone.utc)
        got = deck_stability.sun_elevation(when, *STATION)
        assert abs(got - elevation(when)) < 0.02, time
        assert band[0] < got <= band[1], time   # the band the hand work took
        assert (elevation(when - hour) <= 0 or elevation(when + hour) <= 0) == night, time
        assert deck_stability.is_night(when, *STATION) == night, time


def test_hours_worked_by_hand_from_the_tables():
    from fractions import Fraction
    for time, speed, cloud, ceiling, night, band, index, kn, cls in HAND:
        when = dt.datetime.fromisoformat(time).replace(tzinfo=dt.timezone.utc)
        e = deck_stability.sun_elevation(when, *STATION)
        c = Fraction(ceiling) if ceiling else None
        assert deck_stability.net_radiation_index(Fraction(int(cloud), 8), c, e, night) \
            == index, time
        assert deck_stability.knots(Fraction(speed)) == kn, time
        assert deck_stability.stability_class(Fraction(speed), index) == cls, time


def test_a_build_derives_the_classes_with_the_stated_offset(tmp_path):
    # The same hours written in local time two hours ahead of UTC, and the
    # cloud in tenths (8 oktas are 10 tenths; 2 oktas 2.5 tenths are not
    # whole, so the night hour uses 2 tenths, still at most 4/10).
    tenths = {"1": "1", "2": "2", "4": "5", "5": "6", "6": "7", "7": "9", "8": "10"}
    rows = []
    for k, (time, speed, cloud, ceiling, *_r) in enumerate(HAND):
        local = dt.datetime.fromisoformat(time) + dt.timedelta(hours=2)
        rows.append("%s,%s,%s,%s,%s" % (local.isoformat(timespec="minutes"), 22.5 * k, speed,
                                        tenths[cloud], ceiling))
    rows.append("2026-06-21T13:00,0,4.0,10,")   # overcast without a ceiling: skipped
    hours = "time,direction,speed,cloud,ceiling\n" + "\n".join(rows) + "\n"
    p = small_project(tmp_path, "latitude = %r\nlongitude = %r\nutc_offset = 2\ncloud = "
                      '"tenths"\n' % STATION, hours)
    doc, counts = deck_build.build(p)
    got = {k: a for (a, _j, k) in counts["counts"]}
    assert got == {k + 1: h[-1] for k, h in enumerate(HAND)}
    assert (counts["derived"], counts["skipped"]) == (len(HAND), 1)
    assert "stability derived from cloud" in deck_build.counts_report(counts)


@pytest.mark.parametrize("met,hours,message", [
    ("", "time,direction,speed,cloud,ceiling\n2026-01-01T00,0,1,2,\n",
     "a cloud column needs the station's latitude and longitude"),
    ("latitude = 48.0\nlongitude = 9.0\n", "time,direction,speed,cloud,ceiling\n"
     "2026-01-01T00,0,1,9,\n", "line 2: cloud 9 is not a whole number from 0 to 8 (column 4)"),
    ("latitude = 48.0\nlongitude = 9.0\n", "time,direction,speed,cloud,ceiling\n"
     "01/02/2026 00:00,0,1,2,\n", "line 2: time '01/02/2026 00:00' is not a time"),
    ("latitude = 48.0\n", "time,direction,speed,stability\n1,0,1,D\n",
     "meteorology.longitude: needed"),
    ("latitud = 48.0\n", "time,direction,speed,stability\n1,0,1,D\n",
     "meteorology.latitud: unknown key"),
])
def test_a_station_or_cloud_that_cannot_be_used_is_named(tmp_path, met, hours, message):
    with pytest.raises(deck_build.ProjectError) as e:
        deck_build.build(small_project(tmp_path, met, hours))
    assert message in str(e.value)


def _year_of_hours(skip):
    """Hourly rows of January and February 2026, the hours `skip` says
    left out."""
    out = []
    t = dt.datetime(2026, 1, 1)
    while t < dt.datetime(2026, 3, 1):
        if not skip(t):
            out.append("%s,%d,%s,%s" % (t.isoformat(timespec="minutes"), (t.hour * 15) % 360,
                                        1 + t.day % 7, "ABCDEF"[t.hour % 6]))
        t += dt.timedelta(hours=1)
    return out


def test_by_month_writes_a_deck_per_month_with_its_data_capture(tmp_path):
    rows = _year_of_hours(lambda t: t.month == 2 and t.day > 14)   # half of February
    p = small_project(tmp_path, "", "time,direction,speed,stability\n" + "\n".join(rows) + "\n")
    r = deck_command("build", p, "--by", "month", "-o", tmp_path / "m.deck", "--report",
                     tmp_path / "report.txt")
    assert r.returncode == 0, r.stderr
    report = (tmp_path / "report.txt").read_text()
    assert "period 01: 744 hours used of 744, data capture 100.0 %" in report
    assert "period 02: 336 hours used of 672, data capture 50.0 %" in report
    assert "WARNING: period 02: data capture below 75 %" in report
    assert "WARNING: period 01" not in report
    assert sorted(f.name for f in tmp_path.glob("m-*.deck")) == ["m-01.deck", "m-02.deck"]
    # A month's deck is the deck of that month's hours alone.
    january = [x for x in rows if x.startswith("2026-01")]
    (tmp_path / "jan").mkdir()
    q = small_project(tmp_path / "jan", "",
                      "time,direction,speed,stability\n" + "\n".join(january) + "\n")
    assert deck_command("build", q).stdout == (tmp_path / "m-01.deck").read_bytes()
    status, _, _, files = run_zeb2(tmp_path / "run", (tmp_path / "m-02.deck").read_bytes())
    assert status == 0 and b"1 POINT SOURCES." in files["FORT8"]


def test_by_season_counts_the_months_of_each_season(tmp_path):
    rows = _year_of_hours(lambda t: False)
    rows.append("2026-03-01T00:00,0,2,D")
    rows.append(",0,2,D")   # no time: in no period
    p = small_project(tmp_path, "", "time,direction,speed,stability\n" + "\n".join(rows) + "\n")
    r = deck_command("build", p, "--by", "season", "-o", tmp_path / "s.deck")
    assert r.returncode == 0, r.stderr
    err = r.stderr.decode()
    assert "hours without a time, in no period: 1" in err
    assert "period DJF: 1416 hours used of 1416, data capture 100.0 %" in err
    assert "period MAM: 1 hours used of 744, data capture 0.1 %" in err
    assert "period JJA: 0 hours used of 0" in err and "no hour, no deck written" in err
    assert sorted(f.name for f in tmp_path.glob("s-*.deck")) == ["s-DJF.deck", "s-MAM.deck"]
    assert deck_command("build", p, "--by", "season").returncode == 2   # -o names the decks
    (tmp_path / "jff.csv").write_text("stability,speed,sector,frequency\nD,2,1,1\n")
    p.write_text(p.read_text().replace('hourly = "hours.csv"', 'table = "jff.csv"'))
    with pytest.raises(deck_build.ProjectError, match="needs hourly observations"):
        deck_build.build_periods(p, "season")


def test_a_project_in_metres_gives_the_deck_of_the_same_project_in_km(tmp_path):
    def files(folder, scale):
        folder.mkdir()
        c = [(512345.5, 5325000.0), (514000.0, 5326250.25), (513500.0, 5325500.0)]
        src = "x,y,width,q1,q2,height,diameter,velocity,temperature,coefficient\n"
        src += "%s,%s,1000,5,1,10,,,,\n" % (c[0][0] / scale, c[0][1] / scale)
        src += "%s,%s,0,100,10,40,2,10,420,\n" % (c[1][0] / scale, c[1][1] / scale)
        rec = "x,y\n%s,%s\n" % (c[2][0] / scale, c[2][1] / scale)
        head = 'map_units = "m"\n' if scale == 1 else ""
        grid = "origin = [%s, %s], spacing = [%s, %s], counts = [3, 2]" % (
            513000 / scale, 5325000 / scale, 500 / scale, 250 / scale)
        polar = "centre = [%s, %s], radii = [%s], directions = 4" % (
            514000 / scale, 5326000 / scale, 1500 / scale)
        p = small_project(folder, "", "time,direction,speed,stability\n1,90,3,D\n", head,
                          src, rec)
        p.write_text(p.read_text().replace('csv = "receptors.csv"\n',
                                           'csv = "receptors.csv"\ngrid = { %s }\n'
                                           'polar = { %s }\n' % (grid, polar)))
        return p
    m = deck_command("build", files(tmp_path / "m", 1))
    km = deck_command("build", files(tmp_path / "km", 1000))
    assert m.returncode == 0, m.stderr
    assert b"the project's coordinates are in metres; the deck's are in kilometres " \
           b"(CV = 1000)" in m.stderr
    assert m.stdout == km.stdout
    doc = engine_document(m.stdout)
    assert (doc["XG"], doc["YG"], doc["CV"]) == (512.0, 5325.0, 1000.0)
    assert doc["receptors"][0]["y"] == deckdoc.single(5325.5)
    status, _, _, out = run_zeb2(tmp_path / "run", m.stdout)
    assert status == 0 and b"1 AREA SOURCES.         1 POINT SOURCES." in out["FORT8"]


@pytest.mark.parametrize("head,message", [
    ('map_units = "ft"\n', "map_units: 'ft'"),
    ('map_units = "m"\n[options]\nCV = 1.0\n', "options.CV: set by map_units"),
])
def test_map_units_that_cannot_be_used_are_refused(tmp_path, head, message):
    p = small_project(tmp_path, "", "time,direction,speed,stability\n1,90,3,D\n")
    p.write_text(head + p.read_text())
    with pytest.raises(deck_build.ProjectError) as e:
        deck_build.build(p)
    assert message in str(e.value)


def test_check_takes_a_deck_with_the_checks_of_its_document(tmp_path):
    city = ROOT / "examples" / "city.deck"
    assert deck_command("check", city).returncode == 0
    doc = engine_document(city.read_bytes())
    doc["sources"][9]["y"] = 5850.5   # a stack outside the emission grid
    (tmp_path / "trap.json").write_text(deckdoc.dumps(doc))
    deck = deck_command("from-json", tmp_path / "trap.json", "-o", tmp_path / "trap.deck")
    assert deck.returncode == 0
    by_doc = deck_command("check", tmp_path / "trap.json")
    by_deck = deck_command("check", tmp_path / "trap.deck")
    assert by_doc.returncode == by_deck.returncode == 1
    assert by_deck.stdout == by_doc.stdout and b"lies outside the emission grid" in by_deck.stdout
    (tmp_path / "cut.deck").write_bytes(city.read_bytes()[:400])
    cut = deck_command("check", tmp_path / "cut.deck")
    assert cut.returncode == 2 and b"cut.deck" in cut.stderr and cut.stdout == b""
    assert b"not a JSON document" not in cut.stderr


def test_explain_gives_each_stacks_share_above_the_lid(tmp_path):
    from zeb import _core_api
    if not _core_api.HAS_CORE:
        pytest.skip("explain needs the compiled core")
    # An isolated stack at 30 m and the same at 60 m, one hour of each
    # class and speed: the lower plume, in a slower wind, rises through
    # the lid of class E (400 m) more often.
    stacks = ("x,y,width,q1,q2,height,diameter,velocity,temperature,coefficient\n"
              "352.5,5803.5,0,100,10,30,5,20,480,\n355.5,5803.5,0,100,10,60,5,20,480,\n")
    hours = "time,direction,speed,stability\n" + "".join(
        "%d,%d,%s,%s\n" % (i, (i * 37) % 360, s, c) for i, (s, c) in enumerate(
            (s, c) for s in (1, 2, 3, 4, 6, 9) for c in "ABCDEF"))
    p = small_project(tmp_path, "", hours, sources=stacks)
    assert deck_command("build", p, "-o", tmp_path / "p.deck").returncode == 0
    deck = (tmp_path / "p.deck").read_bytes()
    shares = _core_api.above_lid_shares(deck, {})
    assert shares == [deckdoc.single_of_fraction(deck_build.Fraction(4, 36)),
                      deckdoc.single_of_fraction(deck_build.Fraction(3, 36))]
    out = deck_command("explain", tmp_path / "p.deck").stdout.decode().splitlines()
    assert "  stack 1 at (352.5, 5803.5), 30.0 m high: 11.11 %" in out
    assert "  stack 2 at (355.5, 5803.5), 60.0 m high: 8.33 %" in out
    assert out[-1] == "No warnings."
    assert _core_api.above_lid_shares(deck[:300], {}) is None   # a deck that cannot be read


def test_an_hour_read_twice_is_counted_and_named(tmp_path):
    hours = ("time,direction,speed,stability\n2026-01-01T00:00,90,3,D\n"
             "2026-01-01T01:00,90,3,D\n2026-01-01T01:00+01:00,90,3,D\n")  # line 4 is line 2
    p = small_project(tmp_path, "", hours)
    r = deck_command("build", p, "--by", "month", "-o", tmp_path / "m.deck")
    err = r.stderr.decode()
    assert r.returncode == 0, err
    assert "WARNING: 1 hours repeat the time of an earlier hour (the first on line 4, as " \
           "line 2); each is counted" in err
    assert "period 01: 3 hours used of 744" in err
