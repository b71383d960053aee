"""A deck built from a project file (TOML) and the tables it names.

The project file
================

Paths are relative to the project file's folder.  Every table is optional
except ``[sources]`` and ``[receptors]``.

::

    title = "CITY AIR QUALITY STUDY"      # card 1

    [options]              # any parameter by its README name (see DEFAULTS)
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

    [meteorology]          # one of (without it: every class pair of every
                           # sector equally likely):
    table = "jff.csv"      # stability, speed, sector, frequency (used as
                           # given; pairs not listed are 0)
    hourly = "hours.csv"   # time, direction, speed, stability
    speed_bounds = [1.8, 3.3, 5.4, 8.5, 10.8]  # upper bounds (m/s) of speed
                           # classes 1 to 5; class 6 is everything above
    calm_speed = 0.5       # hours with a lower speed are calm

    [templates]            # the format cards; default: plain fields wide
    frequency = "(6F10.0)" # enough for every value (standard_template)

Hourly observations: ``time`` (any text), ``direction`` (degrees from north,
the direction the wind comes from, 0 to 360), ``speed`` (m/s),
``stability`` (1 to 6 or A to F).  An hour with a cell left empty is skipped
and counted.  Sector k of N covers the directions from (k - 1.5) x 360/N to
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


def _number(text, where):
    t = text.strip()
    if t == "":
        return 0.0
    try:
        q = Fraction(t)
    except (ValueError, ZeroDivisionError):
        raise ProjectError("%s: %r is not a number" % (where, text)) from None
    return deckdoc.single_of_fraction(q)


def _rows(path, required):
    """The rows of a CSV file with a header row, as (line number, dict of
    lower-case column names)."""
    with open(path, newline="", encoding="utf-8-sig") as f:
        reader = csv.DictReader(f)
        if reader.fieldnames is None:
            raise ProjectError("%s: empty, a header row is needed" % path)
        names = [n.strip().lower() for n in reader.fieldnames]
        missing = [c for c in required if c not in names]
        if missing:
            raise ProjectError("%s: no column %s" % (path, ", ".join(missing)))
        for row in reader:
            yield reader.line_num, {n.strip().lower(): (v or "") for n, v in row.items()
                                    if n is not None}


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


def _sources_csv(path):
    out = []
    for line, row in _rows(path, ["x", "y", "q1", "q2"]):
        where = "%s line %d" % (path, line)
        v = {k: _number(row.get(k, ""), "%s, %s" % (where, k)) for k in deckdoc.SOURCE_FIELDS}
        kind = row.get("kind", "").strip().lower()
        if kind:
            v["kind"] = kind
        out.append(_source(v, where))
    return out


def _sources_gpkg(path, layer, cv):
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
        if "point" in name:
            v["x"], v["y"] = deckdoc.single(g.GetX()), deckdoc.single(g.GetY())
            v.setdefault("kind", "stack")
        else:
            minx, maxx, miny, maxy = g.GetEnvelope()
            v["x"], v["y"] = deckdoc.single(minx), deckdoc.single(miny)
            if not v["width"]:
                v["width"] = deckdoc.single(Fraction(maxx - minx) * Fraction(cv))
            v.setdefault("kind", "area")
        if isinstance(v.get("kind"), str):
            v["kind"] = v["kind"].strip().lower()
        out.append(_source(v, where))
    return out


def _pair(v, what):
    if isinstance(v, (int, float)):
        return [v, v]
    if not isinstance(v, list) or len(v) != 2:
        raise ProjectError("%s: two numbers are needed" % what)
    return v


def _receptors(table, folder):
    out = []
    if "csv" in table:
        path = os.path.join(folder, table["csv"])
        for line, row in _rows(path, ["x", "y"]):
            where = "%s line %d" % (path, line)
            r = {"x": _number(row["x"], where + ", x"), "y": _number(row["y"], where + ", y")}
            for k in ("observed1", "observed2", "detail"):
                t = row.get(k, "").strip()
                try:
                    r[k] = int(t) if t else 0
                except ValueError:
                    raise ProjectError("%s, %s: %r is not an integer" % (where, k, t)) from None
            out.append(r)
    if "grid" in table:
        g = table["grid"]
        try:
            (x0, y0) = _pair(g["origin"], "receptors.grid.origin")
            (dx, dy) = _pair(g["spacing"], "receptors.grid.spacing")
            (nx, ny) = _pair(g["counts"], "receptors.grid.counts")
        except KeyError as e:
            raise ProjectError("receptors.grid: no %s" % e.args[0]) from None
        for j in range(int(ny)):
            for i in range(int(nx)):
                out.append({"x": deckdoc.single(_exact(x0) + i * _exact(dx)),
                            "y": deckdoc.single(_exact(y0) + j * _exact(dy))})
    if "polar" in table:
        p = table["polar"]
        try:
            (cx, cy) = _pair(p["centre"], "receptors.polar.centre")
            radii = p["radii"]
        except KeyError as e:
            raise ProjectError("receptors.polar: no %s" % e.args[0]) from None
        n = int(p.get("directions", 16))
        for r in radii:
            for k in range(n):
                a = 2 * math.pi * k / n
                out.append({"x": deckdoc.single(cx + r * math.sin(a)), "y": deckdoc.single(cy + r * math.cos(a))})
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


def _exact(v) -> Fraction:
    """A number of the project file as the decimal it was written as (3.3
    is 33/10, not the binary double nearest to it)."""
    return Fraction(repr(v)) if isinstance(v, float) else Fraction(v)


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


def hourly_counts(path, n, bounds, calm_speed):
    """The counts of the hourly observations: {(class, speed class, sector):
    hours}, calm hours by class, and what was skipped."""
    counts, calms, skipped, read = {}, [0] * 7, 0, 0
    for line, row in _rows(path, ["direction", "speed", "stability"]):
        where = "%s line %d" % (path, line)
        read += 1
        d, s, c = row["direction"].strip(), row["speed"].strip(), row["stability"].strip()
        if not d or not s or not c:
            skipped += 1
            continue
        try:
            d, s = Fraction(d), Fraction(s)
        except (ValueError, ZeroDivisionError):
            raise ProjectError("%s: direction and speed must be numbers" % where) from None
        cls = _stability(c, where)
        if s < 0:
            raise ProjectError("%s: a negative speed" % where)
        if s < _exact(calm_speed):
            calms[cls] += 1
            continue
        if not 0 <= d <= 360:
            raise ProjectError("%s: direction %s is not 0 to 360 degrees" % (where, row["direction"]))
        key = (cls, speed_class(s, [_exact(b) for b in bounds]), sector_of(d, n))
        counts[key] = counts.get(key, 0) + 1
    return counts, calms, skipped, read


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
        try:
            j, k = int(row["speed"]), int(row["sector"])
        except ValueError:
            raise ProjectError("%s: speed class and sector must be integers" % where) from None
        if not 1 <= j <= 6 or not 1 <= k <= n:
            raise ProjectError("%s: speed class 1 to 6 and sector 1 to %d" % (where, n))
        out[(s, k)][j - 1] = _number(row["frequency"], where + ", frequency")
    return out


def build(project_path):
    """(document, counts) of a project file; counts is None unless the
    meteorology comes from hourly observations."""
    with open(project_path, "rb") as f:
        try:
            pr = tomllib.load(f)
        except tomllib.TOMLDecodeError as e:
            raise ProjectError("not a TOML file: %s" % e) from None
    folder = os.path.dirname(os.path.abspath(project_path))
    for k in pr:
        if k not in ("title", "options", "sources", "receptors", "meteorology", "templates"):
            raise ProjectError("%s: unknown table or key" % k)
    opts = dict(pr.get("options", {}))
    for k in opts:
        if k not in deckdoc.PARAMETER_KINDS or k == "title":
            raise ProjectError("options.%s: not a parameter of a deck" % k)
    doc = {"format": "zeb2-deck", "version": 1}
    doc["title"] = pr.get("title", DEFAULTS["title"])
    for name, kind, n, width in deckdoc.PARAMETERS[1:]:
        if name in opts:
            doc[name] = _decimals(opts[name])
        elif name in DEFAULTS:
            doc[name] = _decimals(DEFAULTS[name])
    nso2 = doc["NSO2"]
    if "GB" not in doc:
        doc["GB"] = [4.0 if nso2 == 1 else 999999.0, 4.0 if nso2 == 2 else 999999.0]
    if "TXX" not in doc:
        doc["TXX"] = deckdoc.single(Fraction(deckdoc.single(doc["RAT"])) * Fraction(deckdoc.single(doc["CV"])))

    src = pr.get("sources")
    if not isinstance(src, dict):
        raise ProjectError("sources: the table is missing")
    if "csv" in src:
        sources = _sources_csv(os.path.join(folder, src["csv"]))
    elif "gpkg" in src:
        sources = _sources_gpkg(os.path.join(folder, src["gpkg"]), src.get("layer"),
                                deckdoc.single(doc["CV"]))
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
    doc["receptors"] = _receptors(rec, folder)

    n = doc["N1636"]
    if n not in (16, 36):
        raise ProjectError("options.N1636: %r: valid values are 16 or 36" % n)
    met = pr.get("meteorology", {})
    counts = None
    if "hourly" in met:
        bounds = met.get("speed_bounds", SPEED_BOUNDS)
        if len(bounds) != 5 or list(bounds) != sorted(bounds):
            raise ProjectError("meteorology.speed_bounds: five increasing upper bounds")
        c, calms, skipped, read = hourly_counts(os.path.join(folder, met["hourly"]), n, bounds,
                                                met.get("calm_speed", CALM_SPEED))
        freqs = frequencies_of_counts(c, calms, n)
        counts = {"counts": c, "calms": calms, "skipped": skipped, "read": read, "sectors": n,
                  "bounds": bounds}
    elif "table" in met:
        freqs = _table(os.path.join(folder, met["table"]), n)
    else:
        even = deckdoc.single_of_fraction(Fraction(1, 36 * n))
        freqs = {(s, k): [even] * 6 for s in range(1, 7) for k in range(1, n + 1)}
    doc["frequencies"] = [{"class": s, "sector": k, "speeds": v}
                          for (s, k), v in sorted(freqs.items())]
    doc["end_record"] = None

    tpl = pr.get("templates", {})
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
    return doc, counts


def counts_report(counts) -> str:
    """The counts of the hourly observations, as text."""
    if counts is None:
        return ""
    c, calms = counts["counts"], counts["calms"]
    used = sum(c.values()) + sum(calms)
    lines = ["hourly observations: %d read, %d used, %d skipped (a value missing), %d calm"
             % (counts["read"], used, counts["skipped"], sum(calms)),
             "speed classes (m/s): " + ", ".join(
                 ["up to %s" % b for b in counts["bounds"]] + ["above %s" % counts["bounds"][-1]]),
             "hours by stability class (rows) and speed class (columns), calm hours apart:",
             "class " + "".join("%8d" % j for j in range(1, 7)) + "    calm"]
    for s in range(1, 7):
        row = [sum(v for (a, j, _), v in c.items() if a == s and j == m) for m in range(1, 7)]
        lines.append("%5s " % "ABCDEF"[s - 1] + "".join("%8d" % v for v in row)
                     + "%8d" % calms[s])
    return "\n".join(lines) + "\n"
