"""A deck built from a project file (TOML) and the tables it names.

The project file
================

Paths are relative to the project file's folder.  Every table is optional
except ``[sources]`` and ``[receptors]``.

::

    title = "CITY AIR QUALITY STUDY"      # card 1
    map_units = "m"        # optional: coordinates (and XG, YG, RAT, the
                           # receptor grid's spacing, the rings' radii) in
                           # metres; the deck is written in km, CV 1000

    [options]              # any parameter by its name in docs/deck.md (see DEFAULTS)
    NSO2 = 1
    POLNAM = ["SO2", "PART"]
    XG = 350.0
    YG = 5800.0

    [sources]              # one of:
    csv = "sources.csv"    # x, y, width, q1, q2, height, diameter, velocity,
                           # temperature, coefficient; an optional column
                           # kind (area or stack); empty cells read 0
    gpkg = "inventory.gpkg"  # a GeoPackage layer: points are stacks (x, y
    layer = "sources"        # their position), polygons area sources (x, y
                             # the south-west corner of their envelope, the
                             # width its side times CV unless a width field
                             # gives it); the other values from fields named
                             # as the CSV columns

    [receptors]            # any of these, receptors in this order:
    csv = "receptors.csv"  # x, y, observed1, observed2, detail
    grid = { origin = [350.0, 5800.0], spacing = [1.0, 1.0], counts = [11, 9] }
                           # rows from the south, each from the west
    polar = { centre = [357.35, 5804.8], radii = [0.5, 1.0, 2.0], directions = 16 }
                           # ring by ring, each from north clockwise
    max_receptors = 2000000  # optional: a project that makes more than a
                           # million receptors is refused unless this
                           # allows them

    [meteorology]          # one of (without it: every class pair of every
                           # sector equally likely):
    table = "jff.csv"      # stability, speed, sector, frequency (used as
                           # given; pairs not listed are 0)
    hourly = "hours.csv"   # time, direction, speed, stability
    speed_bounds = [1.8, 3.3, 5.4, 8.5, 10.8]  # upper bounds (m/s) of speed
                           # classes 1 to 5; class 6 is everything above
    calm_speed = 0.5       # hours with a lower speed are calm
    latitude = 48.47       # the station, for classes derived from cloud
    longitude = 9.0        # (deck_stability); degrees north and east
    utc_offset = 0         # hours the times are ahead of UTC
    cloud = "oktas"        # or "tenths"
    ceiling_unit = "m"     # or "ft"

    [templates]            # the format cards; default: plain fields wide
    frequency = "(6F10.0)" # enough for every value (standard_template)

Numbers in the tables are decimal ASCII numbers (an optional sign, digits
with an optional point, an optional exponent); anything else, or a
magnitude beyond the largest single-precision value, is refused with the
file, the line and the column.

Hourly observations (deck_hourly): ``time`` (any text, or a time
YYYY-MM-DDThh:mm where a class is derived or the hours are split by
period), ``direction`` (degrees from north, the direction the wind comes
from, 0 to 360), ``speed`` (m/s), ``stability`` (1 to 6 or A to F) or
``cloud`` and ``ceiling``.  A calm is a calm whatever its direction;
another hour with a cell it needs left empty is skipped and counted.  Sector k of N covers the directions from (k - 1.5) x 360/N to
(k - 0.5) x 360/N degrees (sector 1 is centred on north; a direction on a
boundary belongs to the sector clockwise of it).  A speed lies in the first
class whose upper bound it does not pass.  A calm hour is spread evenly over
the N sectors of its stability class in speed class 1.  The table is the
counts divided by the hours used, so it sums to 1.
"""

from __future__ import annotations

import csv
import decimal
import math
import os
import tomllib
from fractions import Fraction

from . import _numbers
from . import deck_hourly
from . import deckdoc

# The options a project leaves out.  The technical options, schemes, curves,
# initial sigma-z, profile exponents, calibration and half-lives are those
# the program's own default option (NDEF) sets; the rest are plain choices.
DEFAULTS = {
    "title": "ZEB2 DECK BUILT FROM A PROJECT FILE",
    "NSO2": 0,
    "POLNAM": ["P1", "P2"],
    "LBL1": ["AP1", "AP2"],
    "LBL2": ["PP1", "PP2"],
    "NRUN": 1,
    "NPRINT": 0,
    "IREAD": 5,
    "IPRNT": 8,
    "IPNCH": 7,
    "CALA": [0.0, 0.0],
    "CALB": [1.0, 1.0],
    "N1636": 16,
    "NP50": 0,
    "NPDH": 1,
    "NSTDW": 1,
    "NGRAD": 0,
    "FAC": 1.0,
    "RCEPTZ": 0.0,
    "NTEMP": 1,
    "NDEF": 0,
    "KLOW": 2,
    "ICA": [1, 2, 3, 4, 5, 6],
    "KHIGH": 2,
    "ICP": [1, 2, 3, 4, 5, 6],
    "DELR": 100.0,
    "RAT": 1.0,
    "CV": 1000.0,
    # XG, YG: the south-west corner of the sources, rounded down to whole RAT.
    "TOA": 15.0,
    # TXX: RAT x CV.
    "DINT": 4.0,
    "YD": 1.0,
    "YN": 1.0,
    "SZA": [30.0] * 6,
    # GB: 4 hours for the pollutant NSO2 names, 999999 for the other.
    "UE": [0.15, 0.15, 0.20, 0.25, 0.25, 0.30],
    "U": [1.5, 2.5, 4.3, 6.8, 9.5, 12.5],
    "HL": [1500.0, 1200.0, 1000.0, 800.0, 400.0, 200.0],
}
SPEED_BOUNDS = [1.8, 3.3, 5.4, 8.5, 10.8]
CALM_SPEED = 0.5


class ProjectError(ValueError):
    def __init__(self, problems):
        self.problems = list(problems) if isinstance(problems, list) else [problems]
        super().__init__("\n".join(self.problems))


def _exact_number(text, where, column=None) -> Fraction:
    """A cell of a table: a decimal ASCII number, exactly (empty reads 0)."""
    t = text.strip()
    if t == "":
        return Fraction(0)
    try:
        return _numbers.exact(t)
    except _numbers.NumberError as e:
        raise ProjectError("%s: %s%s" % (where, e.not_a_number(), _column(column))) from None


def _column(column):
    return "" if column is None else " (column %d)" % column


def _integer_cell(text, where, what, column=None):
    """A cell that holds an integer: decimal ASCII digits, optionally signed."""
    try:
        return _numbers.integer(text.strip())
    except _numbers.NumberError as e:
        raise ProjectError("%s: the %s must be an integer: %s%s"
                           % (where, what, e.reason, _column(column))) from None


class _Row(dict):
    """A row of a table by lower-case column name; `columns` the place
    (from 1) of each column in the line."""

    columns: dict = {}


def _place(row, name):
    """The place (from 1) of a row's column in its line, or None."""
    return getattr(row, "columns", {}).get(name)


def _number(text, where, column=None):
    return deckdoc.single_of_fraction(_exact_number(text, where, column))


def _rows(path, required):
    """The rows of a CSV file with a header row, as (line number, dict of
    lower-case column names)."""
    with deck_hourly.utf8_table(path, ProjectError) as f:
        reader = csv.DictReader(f, strict=True)
        try:
            yield from _dict_rows(path, reader, required)
        except csv.Error as e:
            raise ProjectError("%s line %d: %s" % (path, reader.line_num, e)) from None


def _dict_rows(path, reader, required):
    """The rows of a DictReader, checked against the required columns."""
    if reader.fieldnames is None:
        raise ProjectError("%s: empty, a header row is needed" % path)
    names = [n.strip().lower() for n in reader.fieldnames]
    missing = [c for c in required if c not in names]
    if missing:
        raise ProjectError("%s: no column %s" % (path, ", ".join(missing)))
    columns = {}
    for i, n in enumerate(names):
        columns.setdefault(n, i + 1)
    for row in reader:
        r = _Row({n.strip().lower(): (v if isinstance(v, str) else "")
                  for n, v in row.items() if n is not None})
        r.columns = columns
        yield reader.line_num, r


def _source(values, where):
    """A source object from its values by name, with its kind checked."""
    o = {k: values.get(k, 0.0) for k in deckdoc.SOURCE_FIELDS}
    kind = values.get("kind")
    if kind:
        if kind not in ("area", "stack"):
            raise ProjectError("%s: kind %r is not area or stack" % (where, kind))
        o["kind"] = kind
        if (kind == "area") != (o["width"] > 0):
            raise ProjectError("%s: kind %s, but a width of %s makes it %s" % (
                where, kind, deckdoc.free_real_text(deckdoc.single(o["width"])),
                "an area source" if o["width"] > 0 else "a stack"))
    if o["q1"] + o["q2"] <= 0:
        raise ProjectError("%s: Q1 + Q2 is 0 or less, which would end the inventory; "
                           "leave the source out" % where)
    return o


def _sources_csv(path, metres=False):
    out = []
    for line, row in _rows(path, ["x", "y", "q1", "q2"]):
        where = "%s line %d" % (path, line)
        v = {k: _number(row.get(k, ""), "%s, %s" % (where, k), _place(row, k))
             for k in deckdoc.SOURCE_FIELDS}
        if metres:
            for k in ("x", "y"):
                v[k] = _in_km(_exact_number(row.get(k, ""), "%s, %s" % (where, k),
                                            _place(row, k)))
        kind = row.get("kind", "").strip().lower()
        if kind:
            v["kind"] = kind
        out.append(_source(v, where))
    return out


def _sources_gpkg(path, layer, cv, metres=False):
    from osgeo import ogr
    ds = ogr.Open(path)
    if ds is None:
        raise ProjectError("%s: not a GeoPackage GDAL can open" % path)
    lyr = ds.GetLayerByName(layer) if layer else ds.GetLayer(0)
    if lyr is None:
        raise ProjectError("%s: no layer %r" % (path, layer))
    defn = lyr.GetLayerDefn()
    fields = {defn.GetFieldDefn(i).GetName().lower(): defn.GetFieldDefn(i).GetName()
              for i in range(defn.GetFieldCount())}
    out = []
    for feat in lyr:
        where = "%s layer %s feature %d" % (path, lyr.GetName(), feat.GetFID())
        g = feat.GetGeometryRef()
        if g is None:
            raise ProjectError("%s: no geometry" % where)
        v = {}
        for k in deckdoc.SOURCE_FIELDS + ["kind"]:
            if k in fields and feat.IsFieldSet(fields[k]) and not feat.IsFieldNull(fields[k]):
                v[k] = feat.GetField(fields[k])
        for k in deckdoc.SOURCE_FIELDS:
            v[k] = deckdoc.single(float(v[k])) if k in v else 0.0
        name = ogr.GeometryTypeToName(g.GetGeometryType()).lower()
        # In a project in metres the layer is in metres, the deck in km.
        place = _in_km if metres else deckdoc.single
        if "point" in name:
            v["x"], v["y"] = place(g.GetX()), place(g.GetY())
            v.setdefault("kind", "stack")
        else:
            minx, maxx, miny, maxy = g.GetEnvelope()
            v["x"], v["y"] = place(minx), place(miny)
            if not v["width"]:
                v["width"] = deckdoc.single(Fraction(maxx - minx) * (1 if metres else Fraction(cv)))
            v.setdefault("kind", "area")
        if isinstance(v.get("kind"), str):
            v["kind"] = v["kind"].strip().lower()
        out.append(_source(v, where))
    return out


def _named_file(folder, table, key, where):
    """The path of the file a project's table names under `key`, beside the
    project file."""
    name = table[key]
    if not isinstance(name, str) or not name or "\0" in name:
        raise ProjectError("%s.%s: %r is not a file name" % (where, key, name))
    return os.path.join(folder, name)


def _is_number(v, integer=False) -> bool:
    """A TOML number (an integer, or a float with no fraction, for a count)."""
    if isinstance(v, bool) or not isinstance(v, (int, float)):
        return False
    if isinstance(v, float) and not math.isfinite(v):
        return False
    return not integer or isinstance(v, int) or v.is_integer()


def _pair(v, what, integer=False):
    kind = "integers" if integer else "numbers"
    if _is_number(v, integer):
        return [v, v]
    if not isinstance(v, list) or len(v) != 2:
        raise ProjectError("%s: two %s are needed" % (what, kind))
    for i, x in enumerate(v):
        if not _is_number(x, integer):
            raise ProjectError("%s[%d]: %r is not one of the %s needed" % (what, i, x, kind))
    return v


# Receptors a project may make unless its max_receptors allows more: a
# mistyped count would otherwise run for days.
MAX_RECEPTORS = 1_000_000


def _planned_receptors(table) -> int:
    """The receptors the grid and the rings of [receptors] make, counted
    before any is made (the rows of a csv are counted as they are read)."""
    n = 0
    g = table.get("grid")
    if isinstance(g, dict) and "counts" in g:
        counts = g["counts"]
        counts = [counts, counts] if isinstance(counts, (int, float)) else counts
        if isinstance(counts, list) and len(counts) == 2 and all(
                isinstance(c, (int, float)) and not isinstance(c, bool) and math.isfinite(c)
                for c in counts):
            n += max(0, int(counts[0])) * max(0, int(counts[1]))
    p = table.get("polar")
    if isinstance(p, dict) and isinstance(p.get("radii"), list):
        d = p.get("directions", 16)
        if isinstance(d, (int, float)) and not isinstance(d, bool) and math.isfinite(d):
            n += len(p["radii"]) * max(0, int(d))
    return n


def _receptors(table, folder, metres=False):
    """The receptors; in a project in metres (`metres`) the coordinates,
    spacings and radii are in metres and the receptors in km."""
    scale = KM if metres else 1
    limit = table.get("max_receptors", MAX_RECEPTORS)
    if isinstance(limit, bool) or not isinstance(limit, int) or limit < 1:
        raise ProjectError("receptors.max_receptors: %r: a whole number of receptors, 1 or more"
                           % (limit,))
    planned = _planned_receptors(table)
    if planned > limit:
        raise ProjectError("receptors: the project makes %d receptors, more than %d; "
                           "max_receptors under [receptors] allows more" % (planned, limit))
    out = []
    if "csv" in table:
        path = _named_file(folder, table, "csv", "receptors")
        for line, row in _rows(path, ["x", "y"]):
            where = "%s line %d" % (path, line)
            r = {"x": deckdoc.single_of_fraction(
                     _exact_number(row["x"], where + ", x", _place(row, "x")) / scale),
                 "y": deckdoc.single_of_fraction(
                     _exact_number(row["y"], where + ", y", _place(row, "y")) / scale)}
            for k in ("observed1", "observed2", "detail"):
                t = row.get(k, "").strip()
                r[k] = _integer_cell(t, where + ", " + k, k, _place(row, k)) if t else 0
            out.append(r)
            if len(out) + planned > limit:
                raise ProjectError("receptors: %s makes more than %d receptors with the grid "
                                   "and the rings; max_receptors under [receptors] allows more"
                                   % (path, limit))
    if "grid" in table:
        g = table["grid"]
        try:
            (x0, y0) = _pair(g["origin"], "receptors.grid.origin")
            (dx, dy) = _pair(g["spacing"], "receptors.grid.spacing")
            (nx, ny) = _pair(g["counts"], "receptors.grid.counts", integer=True)
        except KeyError as e:
            raise ProjectError("receptors.grid: no %s" % e.args[0]) from None
        for j in range(int(ny)):
            for i in range(int(nx)):
                out.append({"x": deckdoc.single((_exact(x0) + i * _exact(dx)) / scale),
                            "y": deckdoc.single((_exact(y0) + j * _exact(dy)) / scale)})
    if "polar" in table:
        p = table["polar"]
        try:
            (cx, cy) = _pair(p["centre"], "receptors.polar.centre")
            radii = p["radii"]
        except KeyError as e:
            raise ProjectError("receptors.polar: no %s" % e.args[0]) from None
        if not isinstance(radii, list):
            raise ProjectError("receptors.polar.radii: a list of numbers is needed, not %r"
                               % (radii,))
        for i, r in enumerate(radii):
            if not _is_number(r):
                raise ProjectError("receptors.polar.radii[%d]: %r is not a number" % (i, r))
        n = p.get("directions", 16)
        if not _is_number(n, integer=True) or n < 1:
            raise ProjectError("receptors.polar.directions: %r is not a count of directions"
                               % (n,))
        n = int(n)
        for r in radii:
            for k in range(n):
                a = 2 * math.pi * k / n
                out.append({"x": deckdoc.single((cx + r * math.sin(a)) / scale),
                            "y": deckdoc.single((cy + r * math.cos(a)) / scale)})
    if not out:
        raise ProjectError("receptors: give csv, grid or polar")
    return out


def _stability(t, where):
    t = t.strip().upper()
    if t in ("1", "2", "3", "4", "5", "6"):
        return int(t)
    if len(t) == 1 and "A" <= t <= "F":
        return ord(t) - ord("A") + 1
    raise ProjectError("%s: stability %r is not 1 to 6 or A to F" % (where, t))


def _exact(v, what="a value") -> Fraction:
    """A number of the project file as the decimal it was written as (3.3
    is 33/10, not the binary double nearest to it)."""
    try:
        return _numbers.exact_value(v)
    except _numbers.NumberError as e:
        raise ProjectError("%s: %s" % (what, e.reason)) from None


def _decimals(v):
    """Reals of the project file kept as the decimals written, so that each
    is rounded once to single precision."""
    if isinstance(v, list):
        return [_decimals(x) for x in v]
    return decimal.Decimal(repr(v)) if isinstance(v, float) else v


def sector_of(direction: float, n: int) -> int:
    """The sector (1..n) of a wind direction in degrees from north."""
    w = Fraction(360, n)
    k = math.floor((Fraction(direction) + w / 2) / w) % n
    return k + 1


def speed_class(speed: float, bounds) -> int:
    for j, b in enumerate(bounds):
        if speed <= b:
            return j + 1
    return len(bounds) + 1


def hourly_counts(path, n, bounds, calm_speed, station=None):
    """The counts of the hourly observations (deck_hourly.count, the whole
    file as one period)."""
    try:
        return deck_hourly.count(path, n, bounds, calm_speed, station)[None]
    except deck_hourly.HourlyError as e:
        raise ProjectError(str(e)) from None


def frequencies_of_counts(counts, calms, n):
    """The joint frequency function of the counts: calm hours spread evenly
    over the sectors of their class in speed class 1, divided by the hours
    used."""
    total = sum(counts.values()) + sum(calms)
    if total == 0:
        raise ProjectError("meteorology.hourly: no hour can be used")
    out = {}
    for s in range(1, 7):
        for k in range(1, n + 1):
            row = []
            for j in range(1, 7):
                q = Fraction(counts.get((s, j, k), 0))
                if j == 1:
                    q += Fraction(calms[s], n)
                row.append(deckdoc.single_of_fraction(q / total))
            out[(s, k)] = row
    return out


def _table(path, n):
    out = {(s, k): [0.0] * 6 for s in range(1, 7) for k in range(1, n + 1)}
    for line, row in _rows(path, ["stability", "speed", "sector", "frequency"]):
        where = "%s line %d" % (path, line)
        s = _stability(row["stability"], where)
        j = _integer_cell(row["speed"], where, "speed class", _place(row, "speed"))
        k = _integer_cell(row["sector"], where, "sector", _place(row, "sector"))
        if not 1 <= j <= 6 or not 1 <= k <= n:
            raise ProjectError("%s: speed class 1 to 6 and sector 1 to %d" % (where, n))
        out[(s, k)][j - 1] = _number(row["frequency"], where + ", frequency",
                                     _place(row, "frequency"))
    return out


METEOROLOGY_KEYS = ("table", "hourly", "speed_bounds", "calm_speed", "latitude", "longitude",
                    "utc_offset", "cloud", "ceiling_unit")
# In a project whose map units are metres the deck is in kilometres.
KM = Fraction(1000)


def _station(met):
    """The station of [meteorology] for classes derived from cloud, or None
    when it gives no latitude and longitude."""
    if "latitude" not in met and "longitude" not in met:
        return None
    try:
        lat, lon = met["latitude"], met["longitude"]
    except KeyError as e:
        raise ProjectError("meteorology.%s: needed with the station's other coordinate"
                           % e.args[0]) from None
    for name, v, top in (("latitude", lat, 90), ("longitude", lon, 180)):
        if isinstance(v, bool) or not isinstance(v, (int, float)) or not -top <= v <= top:
            raise ProjectError("meteorology.%s: %r: a number of degrees from %d to %d"
                               % (name, v, -top, top))
    offset = met.get("utc_offset", 0)
    if isinstance(offset, bool) or not isinstance(offset, (int, float)) or \
            not -14 <= offset <= 14:
        raise ProjectError("meteorology.utc_offset: %r: the hours the times are ahead of UTC, "
                           "-14 to 14" % (offset,))
    cloud, ceiling = met.get("cloud", "oktas"), met.get("ceiling_unit", "m")
    if cloud not in ("oktas", "tenths"):
        raise ProjectError('meteorology.cloud: %r: "oktas" or "tenths"' % (cloud,))
    if ceiling not in ("m", "ft"):
        raise ProjectError('meteorology.ceiling_unit: %r: "m" or "ft"' % (ceiling,))
    return deck_hourly.Station(lat, lon, _exact(offset), cloud, ceiling)


def _in_km(v):
    """A coordinate of a project in metres, in the deck's kilometres:
    the exact quotient rounded once to single precision."""
    return deckdoc.single_of_fraction(Fraction(v) / KM)


def build(project_path):
    """(document, counts) of a project file; counts is None unless the
    meteorology comes from hourly observations."""
    (_, doc, counts), = build_periods(project_path, None)
    return doc, counts


def build_periods(project_path, by):
    """[(period, document, counts)] of a project file: with `by` None the
    one period None, else one per season ("season") or month ("month") of
    the hourly observations, the document None for a period without an
    hour.  Each counts dict also has "notes", lines for the report."""
    with open(project_path, "rb") as f:
        try:
            pr = tomllib.load(f)
        except tomllib.TOMLDecodeError as e:
            raise ProjectError("not a TOML file: %s" % e) from None
    folder = os.path.dirname(os.path.abspath(project_path))
    for k in pr:
        if k not in ("title", "map_units", "options", "sources", "receptors", "meteorology",
                     "templates"):
            raise ProjectError("%s: unknown table or key" % k)
    metres = "map_units" in pr
    if metres and pr["map_units"] != "m":
        raise ProjectError('map_units: %r: "m" (coordinates in metres) or leave it out (in '
                           'the deck\'s map units)' % (pr["map_units"],))
    opts = dict(pr.get("options", {}))
    for k in opts:
        if k not in deckdoc.PARAMETER_KINDS or k == "title":
            raise ProjectError("options.%s: not a parameter of a deck" % k)
    notes = []
    if metres:
        for k in ("CV", "TXX"):
            if k in opts:
                raise ProjectError("options.%s: set by map_units = \"m\" (the deck is in "
                                   "kilometres, CV 1000); leave it out" % k)
        notes.append("map units: the project's coordinates are in metres; the deck's are in "
                     "kilometres (CV = 1000)")
    doc = {"format": "zeb2-deck", "version": 1}
    doc["title"] = pr.get("title", DEFAULTS["title"])
    for name, kind, n, width in deckdoc.PARAMETERS[1:]:
        if name in opts:
            doc[name] = _decimals(opts[name])
        elif name in DEFAULTS:
            doc[name] = _decimals(DEFAULTS[name])
    if metres:
        for k in ("XG", "YG", "RAT"):
            if k in opts:
                doc[k] = _in_km(_exact(opts[k]))
    nso2 = doc["NSO2"]
    if "GB" not in doc:
        doc["GB"] = [4.0 if nso2 == 1 else 999999.0, 4.0 if nso2 == 2 else 999999.0]
    if "TXX" not in doc:
        doc["TXX"] = deckdoc.single(Fraction(deckdoc.single(doc["RAT"])) * Fraction(deckdoc.single(doc["CV"])))

    src = pr.get("sources")
    if not isinstance(src, dict):
        raise ProjectError("sources: the table is missing")
    if "csv" in src:
        sources = _sources_csv(_named_file(folder, src, "csv", "sources"), metres)
    elif "gpkg" in src:
        sources = _sources_gpkg(_named_file(folder, src, "gpkg", "sources"), src.get("layer"),
                                deckdoc.single(doc["CV"]), metres)
    else:
        raise ProjectError("sources: give csv or gpkg")
    doc["sources"] = sources
    rat = deckdoc.single(doc["RAT"])
    for axis, key in (("XG", "x"), ("YG", "y")):
        if axis not in doc:
            if not sources:
                raise ProjectError("options.%s: needed when there are no sources" % axis)
            low = min(Fraction(s[key]) for s in sources)
            doc[axis] = deckdoc.single(math.floor(low / Fraction(rat)) * Fraction(rat))

    rec = pr.get("receptors")
    if not isinstance(rec, dict):
        raise ProjectError("receptors: the table is missing")
    doc["receptors"] = _receptors(rec, folder, metres)

    n = doc["N1636"]
    if n not in (16, 36):
        raise ProjectError("options.N1636: %r: valid values are 16 or 36" % n)
    met = pr.get("meteorology", {})
    for k in met:
        if k not in METEOROLOGY_KEYS:
            raise ProjectError("meteorology.%s: unknown key" % k)
    tpl = pr.get("templates", {})
    if "hourly" in met:
        bounds = met.get("speed_bounds", SPEED_BOUNDS)
        if len(bounds) != 5 or list(bounds) != sorted(bounds):
            raise ProjectError("meteorology.speed_bounds: five increasing upper bounds")
        try:
            periods = deck_hourly.count(_named_file(folder, met, "hourly", "meteorology"), n, bounds,
                                        met.get("calm_speed", CALM_SPEED), _station(met), by)
        except deck_hourly.HourlyError as e:
            raise ProjectError(str(e)) from None
        untimed = periods.pop("untimed", 0)
        if untimed:
            notes.append("hours without a time, in no period: %d" % untimed)
        out = []
        for p, counts in periods.items():
            counts["notes"] = notes
            if p is not None and not counts["counts"] and not any(counts["calms"]):
                out.append((p, None, counts))
                continue
            freqs = frequencies_of_counts(counts["counts"], counts["calms"], n)
            out.append((p, _finish(dict(doc), freqs, tpl), counts))
        return out
    if by is not None:
        raise ProjectError("--by %s: needs hourly observations (meteorology.hourly)" % by)
    if "table" in met:
        freqs = _table(_named_file(folder, met, "table", "meteorology"), n)
    else:
        even = deckdoc.single_of_fraction(Fraction(1, 36 * n))
        freqs = {(s, k): [even] * 6 for s in range(1, 7) for k in range(1, n + 1)}
    return [(None, _finish(doc, freqs, tpl), {"notes": notes} if notes else None)]


def _finish(doc, freqs, tpl):
    """The document with its frequencies and format cards."""
    sources = doc["sources"]
    doc["frequencies"] = [{"class": s, "sector": k, "speeds": v}
                          for (s, k), v in sorted(freqs.items())]
    doc["end_record"] = None
    try:
        checked_rows = {
            "frequency": [v for _, v in sorted(freqs.items())],
            "source": [[deckdoc.single(s[k]) for k in deckdoc.SOURCE_FIELDS] for s in sources],
            "receptor": [[deckdoc.single(r["x"]), deckdoc.single(r["y"]), r.get("observed1", 0),
                          r.get("observed2", 0), r.get("detail", 0)] for r in doc["receptors"]],
        }
    except (TypeError, ValueError) as e:
        raise ProjectError(str(e)) from None
    kinds = {"frequency": [deckdoc.REAL] * 6, "source": [deckdoc.REAL] * 10,
             "receptor": deckdoc.RECEPTOR_KINDS}
    doc["templates"] = {k: tpl.get(k) or deckdoc.standard_template(
        kinds[k], checked_rows[k], deckdoc.STANDARD_MINIMUM[k]) for k in deckdoc.TEMPLATE_KEYS}
    return doc


def counts_report(counts) -> str:
    """The notes and counts of the hourly observations, as text."""
    if counts is None:
        return ""
    notes = "".join(line + "\n" for line in counts.get("notes", []))
    if "counts" not in counts:
        return notes
    return notes + deck_hourly.report(counts)
