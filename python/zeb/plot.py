"""zeb.plot: maps, roses, wind roses and observed-against-calibrated scatters
from the tables of zeb2-export.

Every drawing function returns a matplotlib Figure (not registered with
pyplot, so nothing stays open behind the caller's back) and takes the tables
as pandas DataFrames, as dicts of columns, as lists of row dicts, or as read
by the readers here:

    from zeb import plot
    receptors = plot.read_receptors("out/city.csv")
    run = plot.read_run("out/city.geojson")
    fig = plot.map(receptors, "SO2", run=run, grid=plot.read_grid("out/city-grid.csv"),
                   levels=[10, 20, 30, 40, 50, 60, 70, 80], limit=50)
    plot.save(fig, "city-SO2.png")

    plot.rose(plot.read_roses("out/city-roses.csv"), 4, run=run)
    plot.windrose(run)                       # the deck's joint frequency function
    plot.scatter(receptors, "SO2", run=run)  # observed against calibrated

Values that are not numbers (nan, inf, an empty field, null) are left out of
contours, colour scales and bars; the pictures say so in a note, and receptors
without a value are drawn as hollow markers.  Text from the deck (title,
pollutant names) is drawn as written: a "$" is a dollar sign, never the start
of mathematics.

The module needs numpy and matplotlib only (no compiled part of zeb), so the
command zeb2-plot runs wherever the Python sources are.
"""

import csv
import io
import json
import math
import os
import re
import signal
import sys

import numpy as np
import matplotlib
from matplotlib.figure import Figure
from matplotlib.colors import BoundaryNorm, Normalize
from matplotlib.lines import Line2D
from matplotlib.patches import Patch, Rectangle
from matplotlib.collections import PatchCollection
import matplotlib.tri as mtri
import matplotlib.ticker

try:
    from . import _outfile
except ImportError:
    # Loaded as a file of its own (zeb2-plot where the package cannot be
    # imported): the module of output files beside this one.
    import importlib.util as _util
    _spec = _util.spec_from_file_location(
        "zeb_outfile", os.path.join(os.path.dirname(os.path.abspath(__file__)), "_outfile.py"))
    _outfile = _util.module_from_spec(_spec)
    _spec.loader.exec_module(_outfile)

# map is left out of the names a star import gives, so that it cannot hide
# Python's own map: call it as plot.map.
__all__ = ["rose", "windrose", "scatter", "save", "read_receptors",
           "read_roses", "read_run", "read_grid", "InputError", "main"]

VERSION = "zeb2-plot 2.0"
UNIT = "\u00b5g/m\u00b3"
USAGE = ("usage: zeb2-plot CSV [--roses FILE] [--geojson FILE] [--grid FILE] [--out DIR] "
         "[--format png,svg] [--dpi N] [--levels L1,L2,...] [--limit V]")

# Exit statuses of the command (docs/exit-status.md).
EXIT_INPUT = 1      # an input that is not what zeb2-export writes
EXIT_USAGE = 2      # a usage error or a missing input
EXIT_OUTPUT = 3     # an output folder or picture that cannot be created or written
EXIT_INTERNAL = 4   # a fault of zeb2-plot itself

# Every figure is built with these settings: deck text is never mathematics,
# SVG text stays text, and an SVG is the same file every time.
_STYLE = {"text.parse_math": False, "svg.fonttype": "none", "svg.hashsalt": "zeb2-plot"}


class InputError(Exception):
    """An input table or layer that is not what zeb2-export writes."""


class OutputError(Exception):
    """A picture or output folder that cannot be created or written."""


# ----------------------------------------------------------------------------
# Tables

def _number(text):
    """A table field as a float: nan for an empty field or null, nan and inf
    in any spelling Python reads (also "-nan"); None for anything else."""
    if text is None:
        return math.nan
    if isinstance(text, (int, float, np.integer, np.floating)):
        return float(text)
    t = str(text).strip()
    if t == "" or t.lower() in ("null", "none"):
        return math.nan
    try:
        return float(t)
    except ValueError:
        return None


def _numbers(values, what):
    out = np.empty(len(values), dtype=float)
    for i, v in enumerate(values):
        f = _number(v)
        if f is None:
            raise InputError("%s, row %d: %r is not a number" % (what, i + 1, v))
        out[i] = f
    return out


def _columns(table, what):
    """Any accepted table as {column name: list of values} in column order."""
    if table is None:
        return {}
    if hasattr(table, "columns") and hasattr(table, "__getitem__") and not isinstance(table, dict):
        return {str(c): list(table[c]) for c in table.columns}  # a pandas DataFrame
    if isinstance(table, dict):
        return {str(k): list(v) for k, v in table.items()}
    rows = list(table)
    if rows and isinstance(rows[0], dict):
        names = list(rows[0].keys())
        return {n: [r.get(n) for r in rows] for n in names}
    if not rows:
        return {}
    raise InputError("%s: not a table (a DataFrame, a dict of columns or a list of rows)" % what)


def _read_csv(path, what):
    try:
        with open(path, newline="", encoding="latin-1") as f:
            rows = list(csv.reader(f))
    except csv.Error as e:
        raise InputError("%s: %s" % (path, e))
    if not rows:
        raise InputError("%s is empty: not a %s" % (path, what))
    head = rows[0]
    for n, r in enumerate(rows[1:], start=2):
        if len(r) != len(head):
            raise InputError("%s, line %d: %d fields, the header has %d"
                             % (path, n, len(r), len(head)))
    return {h: [r[i] for r in rows[1:]] for i, h in enumerate(head)}


def read_receptors(path):
    """The receptor table of zeb2-export (NAME.csv) as {column: values}."""
    return _read_csv(path, "receptor table of zeb2-export")


def read_roses(path):
    """The rose table of zeb2-export (NAME-roses.csv) as {column: values}."""
    return _read_csv(path, "rose table of zeb2-export")


def read_grid(path):
    """The grid table of zeb2-export --grid-csv (NAME-grid.csv) as {column: values}."""
    return _read_csv(path, "grid table of zeb2-export")


def read_run(path):
    """The member "run" of zeb2-export's GeoJSON layer: title, pollutants,
    metres per map unit, region, stacks, area squares, frequencies, ..."""
    try:
        with open(path, encoding="utf-8") as f:
            layer = json.load(f)
    except (ValueError, UnicodeDecodeError) as e:
        raise InputError("%s is not JSON: %s" % (path, e))
    if not isinstance(layer, dict) or layer.get("type") != "FeatureCollection":
        raise InputError(path + " is not a GeoJSON FeatureCollection")
    run = layer.get("run") or {}
    if not isinstance(run, dict):
        raise InputError(path + ": its member run is not an object")
    return run


def pollutants_of(receptors):
    """The pollutant names of a receptor table, in column order."""
    return [c[:-len("_total")] for c in _columns(receptors, "receptor table")
            if c.endswith("_total")]


class _Receptors:
    """A receptor table checked and converted: numbers as float arrays."""

    def __init__(self, table):
        cols = _columns(table, "receptor table")
        for need in ("run", "receptor", "x", "y"):
            if need not in cols:
                raise InputError("the table has no column %r: not a receptor table of zeb2-export"
                                 % need)
        self.pollutants = [c[:-len("_total")] for c in cols if c.endswith("_total")]
        if not self.pollutants:
            raise InputError("the table has no column of total concentrations")
        self.cols = cols
        self.number = [_label(v) for v in cols["receptor"]]
        self.run = [_label(v) for v in cols["run"]]
        self.x = _numbers(cols["x"], "column x")
        self.y = _numbers(cols["y"], "column y")

    def values(self, column):
        if column not in self.cols:
            return None
        return _numbers(self.cols[column], "column " + column)


def _label(v):
    """A receptor or run number as text: 4.0 and "4" are both "4"."""
    f = _number(v)
    if f is not None and math.isfinite(f) and f == int(f):
        return str(int(f))
    return str(v).strip()


def _roses_by_receptor(roses):
    """{receptor: {"x", "y", (pollutant, source, breakdown): [(index, label, value)]}}."""
    cols = _columns(roses, "rose table")
    need = ("receptor", "x", "y", "pollutant", "source", "breakdown", "index", "label", "value")
    missing = [n for n in need if n not in cols]
    if missing:
        raise InputError("the table has no column %r: not a rose table of zeb2-export" % missing[0])
    values = _numbers(cols["value"], "column value")
    index = _numbers(cols["index"], "column index")
    # The directions each sector covers, where the table gives them.
    spans = (cols["from_deg"], cols["to_deg"]) if "from_deg" in cols and "to_deg" in cols \
        else None
    out = {}
    for i in range(len(values)):
        if not math.isfinite(index[i]):
            raise InputError("rose table, row %d: the index is not a number" % (i + 1))
        r = _label(cols["receptor"][i])
        d = out.setdefault(r, {"x": _number(cols["x"][i]), "y": _number(cols["y"][i])})
        key = (str(cols["pollutant"][i]), str(cols["source"][i]), str(cols["breakdown"][i]))
        d.setdefault(key, []).append((int(index[i]), str(cols["label"][i]), values[i]))
        if spans is not None and key[2] == "sector":
            lo, hi = _number(spans[0][i]), _number(spans[1][i])
            if lo is not None and hi is not None and math.isfinite(lo) and math.isfinite(hi):
                d.setdefault("spans", {})[int(index[i])] = (lo, hi)
    for d in out.values():
        for k, v in d.items():
            if isinstance(k, tuple):
                v.sort()
    return out


def sector_span(k, n, spans=None):
    """The directions sector k of n covers, clockwise from north: sector 1
    is centred on north, so of 36 it covers 355 to 5 degrees (its label in
    the tables is 000-010).  `spans` {sector: (from, to)} as a rose table
    gives them, where it does."""
    if spans and k in spans:
        return spans[k]
    width = 360.0 / n
    return ((k - 1) * width - width / 2) % 360.0, ((k - 1) * width + width / 2) % 360.0


def _span_label(k, n, spans=None):
    lo, hi = sector_span(k, n, spans)
    return "%g\u2013%g\u00b0" % (lo, hi)


def _grid_arrays(grid, column):
    """The grid table's cell centres and one column as 2-D arrays (row 0 the
    northern edge); a cell missing from the table is nan."""
    cols = _columns(grid, "grid table")
    for need in ("row", "column", "x", "y"):
        if need not in cols:
            raise InputError("the grid table has no column %r" % need)
    if column not in cols:
        raise InputError("the grid table has no column %r" % column)
    rows = _numbers(cols["row"], "grid column row")
    columns = _numbers(cols["column"], "grid column column")
    if len(rows) == 0:
        raise InputError("the grid table has no cells")
    if not (np.all(np.isfinite(rows)) and np.all(np.isfinite(columns))
            and np.all(rows >= 0) and np.all(columns >= 0)
            and np.all(rows == np.floor(rows)) and np.all(columns == np.floor(columns))):
        raise InputError("the grid table's row and column are not whole numbers from 0")
    nr, nc = int(rows.max()) + 1, int(columns.max()) + 1
    if nr < 2 or nc < 2 or nr * nc > 25_000_000:
        raise InputError("the grid table has %d x %d cells: not a grid to contour" % (nr, nc))
    x = _numbers(cols["x"], "grid column x")
    y = _numbers(cols["y"], "grid column y")
    z = _numbers(cols[column], "grid column " + column)
    X = np.full((nr, nc), np.nan)
    Y = np.full((nr, nc), np.nan)
    Z = np.full((nr, nc), np.nan)
    ri, ci = rows.astype(int), columns.astype(int)
    X[ri, ci], Y[ri, ci], Z[ri, ci] = x, y, z
    # A regular grid: x by column and y by row, each from its first cells.
    xs = np.nanmean(X, axis=0)
    ys = np.nanmean(Y, axis=1)
    if not (np.all(np.isfinite(xs)) and np.all(np.isfinite(ys))
            and np.all(np.diff(xs) > 0) and np.all(np.diff(ys) < 0)):
        raise InputError("the grid table's cell centres do not form a grid "
                         "(x growing with the column, y falling with the row)")
    return xs, ys, Z


# ----------------------------------------------------------------------------
# Pieces shared by the pictures

def _text(v):
    return "" if v is None else str(v)


def _heading(run, receptors=None):
    """The run's title (empty without the layer) and "run N"."""
    run = run or {}
    title = _text(run.get("title")).strip()
    number = run.get("number")
    if number is None and receptors is not None and receptors.run:
        number = receptors.run[0]
    return title, "run %s" % (number if number is not None else "?")


def _suptitle(run, receptors, line):
    title, runline = _heading(run, receptors)
    return ("%s\n%s: %s" % (title, runline, line)) if title else ("%s: %s" % (runline, line))


class _Coordinates:
    """Map units to the axes' unit: metres or kilometres from the deck's CV
    (metres per map unit), or the deck's map units when it is not known."""

    def __init__(self, run, span):
        cv = _number((run or {}).get("metres_per_unit"))
        if cv is not None and math.isfinite(cv) and cv > 0:
            if span * cv >= 5000:
                self.factor, self.unit = cv / 1000.0, "km"
            else:
                self.factor, self.unit = cv, "m"
            self.metres = cv
        else:
            self.factor, self.unit, self.metres = 1.0, "map units of the deck", None

    def __call__(self, v):
        return np.asarray(v, dtype=float) * self.factor


def _nice_length(span):
    """A round length near a fifth of span: 1, 2 or 5 times a power of ten."""
    if not (span > 0 and math.isfinite(span)):
        return None
    target = span / 5.0
    p = 10.0 ** math.floor(math.log10(target))
    for m in (5, 2, 1):
        if m * p <= target:
            return m * p
    return p


def _scale_bar_and_north(ax, coords):
    from mpl_toolkits.axes_grid1.anchored_artists import AnchoredSizeBar
    x0, x1 = ax.get_xlim()
    length = _nice_length(x1 - x0)
    if length:
        unit = coords.unit if coords.metres else "map units"
        label = "%g %s" % (length, unit)
        bar = AnchoredSizeBar(ax.transData, length, label, loc="lower right", pad=0.4,
                              borderpad=0.6, sep=3, frameon=True, size_vertical=0,
                              fontproperties={"size": 8})
        bar.patch.set_alpha(0.8)
        ax.add_artist(bar)
    from matplotlib import patheffects
    halo = [patheffects.withStroke(linewidth=3.5, foreground="white")]
    arrow = ax.annotate("", xy=(0.955, 0.92), xytext=(0.955, 0.80), xycoords="axes fraction",
                        arrowprops={"arrowstyle": "-|>", "color": "black", "lw": 1.5},
                        zorder=9)
    arrow.arrow_patch.set_path_effects(halo)
    ax.text(0.955, 0.925, "N", transform=ax.transAxes, ha="center", va="bottom",
            fontsize=11, fontweight="bold", zorder=9,
            bbox={"boxstyle": "round,pad=0.15", "facecolor": "white", "edgecolor": "none",
                  "alpha": 0.8})


def _notes(ax, notes):
    if notes:
        ax.text(0.01, 0.01, "\n".join(notes), transform=ax.transAxes, ha="left", va="bottom",
                fontsize=7.5, zorder=10,
                bbox={"boxstyle": "round,pad=0.3", "facecolor": "white", "alpha": 0.85,
                      "edgecolor": "0.6"})


def _finite_box(v):
    v = [float(a) for a in v]
    return len(v) == 4 and all(math.isfinite(a) for a in v)


def _check_levels(levels):
    if levels is None:
        return None
    lv = [float(v) for v in levels]
    if len(lv) < 2 or not all(math.isfinite(v) for v in lv) or any(
            b <= a for a, b in zip(lv, lv[1:])):
        raise ValueError("levels must be at least two finite numbers in increasing order")
    return lv


def _describe_bad(values):
    kinds = []
    if np.any(np.isnan(values)):
        kinds.append("nan")
    if np.any(np.isposinf(values)):
        kinds.append("inf")
    if np.any(np.isneginf(values)):
        kinds.append("-inf")
    return ", ".join(kinds)


# ----------------------------------------------------------------------------
# The map

def map(receptors, pollutant=None, *, grid=None, run=None, details=(), levels=None,
        limit=None):
    """The total concentration of one pollutant as a map; returns a Figure.

    receptors: the receptor table.  grid: the grid table (NAME-grid.csv), whose
    cells are contoured; without it the contours are interpolated between the
    receptors (and the map says so).  run: the layer's run member (title,
    metres per map unit, area-source region, stacks, area squares).
    details: receptor numbers drawn as numbered triangles.  levels: fixed
    contour levels (two or more, increasing); limit: a limit value drawn as
    a red contour line."""
    rec = _Receptors(receptors)
    if pollutant is None:
        pollutant = rec.pollutants[0]
    if pollutant not in rec.pollutants:
        raise InputError("no pollutant %r in the table (it has %s)"
                         % (pollutant, ", ".join(rec.pollutants)))
    levels = _check_levels(levels)
    if limit is not None and not math.isfinite(float(limit)):
        raise ValueError("the limit value must be a finite number")
    run = run or {}
    with matplotlib.rc_context(_STYLE):
        return _draw_map(rec, pollutant, grid, run, {str(_label(d)) for d in details},
                         levels, None if limit is None else float(limit))


def _draw_map(rec, pollutant, grid, run, details, levels, limit):
    column = pollutant + "_total"
    z = rec.values(column)
    placed = np.isfinite(rec.x) & np.isfinite(rec.y)
    valued = placed & np.isfinite(z)
    notes = []

    g = None
    if grid is not None:
        gx, gy, gz = _grid_arrays(grid, column)
        g = (gx, gy, gz)

    # The extent in map units: receptors, grid, region, stacks.
    xs = list(rec.x[placed])
    ys = list(rec.y[placed])
    if g:
        dx = (g[0][-1] - g[0][0]) / (len(g[0]) - 1)
        dy = (g[1][0] - g[1][-1]) / (len(g[1]) - 1)
        xs += [g[0][0] - dx / 2, g[0][-1] + dx / 2]
        ys += [g[1][-1] - dy / 2, g[1][0] + dy / 2]
    region = run.get("area_region")
    if region is not None and not (isinstance(region, (list, tuple)) and _finite_box(region)):
        region = None
    if region:
        xs += [region[0], region[2]]
        ys += [region[1], region[3]]
    stacks = _stacks(run)
    xs += [s[0] for s in stacks]
    ys += [s[1] for s in stacks]
    span = (max(xs) - min(xs)) if xs else 0.0
    coords = _Coordinates(run, max(span, (max(ys) - min(ys)) if ys else 0.0))

    fig = Figure(figsize=(8.4, 7.4))
    ax = fig.add_subplot()
    if g:
        how = "from a grid of %d x %d cells" % (len(g[1]), len(g[0]))
        if coords.metres:
            how += " of %g m" % float(np.float32(dx * coords.metres))
    elif np.any(valued):
        how = "interpolated between %d receptors" % int(np.sum(valued))
    else:
        how = "no receptor has a value"
    ax.set_title(_suptitle(run, rec, "total %s concentration (%s)\n%s" % (pollutant, UNIT, how)),
                 fontsize=10)

    cmap = matplotlib.colormaps["viridis"]
    surface = None      # what the colour bar shows
    finite = None       # the values contoured
    if g:
        finite = g[2][np.isfinite(g[2])]
        bad = g[2].size - finite.size
        if bad:
            notes.append("%d of %d grid cells have no value (%s): left blank"
                         % (bad, g[2].size, _describe_bad(g[2])))
        if finite.size and (levels or finite.max() > finite.min()):
            Z = np.ma.masked_invalid(g[2])
            GX, GY = np.meshgrid(coords(g[0]), coords(g[1]))
            surface = ax.contourf(GX, GY, Z, levels=levels or 12, cmap=cmap,
                                  extend="both" if levels else "neither")
            ax.contour(GX, GY, Z, levels=surface.levels, colors="k", linewidths=0.3, alpha=0.5)
            if limit is not None and finite.min() < limit < finite.max():
                ax.contour(GX, GY, Z, levels=[limit], colors="red", linewidths=2.0, zorder=4)
        elif finite.size:
            notes.append("%g in every grid cell: no contours" % finite[0])
        else:
            notes.append("no grid cell has a value: no contours")
    else:
        finite = z[valued]
        px, py = rec.x[valued], rec.y[valued]
        if len(set(zip(px, py))) >= 3 and finite.size and (levels or finite.max() > finite.min()):
            try:
                tri = mtri.Triangulation(coords(px), coords(py))
                surface = ax.tricontourf(tri, finite, levels=levels or 12, cmap=cmap,
                                         extend="both" if levels else "neither")
                ax.tricontour(tri, finite, levels=surface.levels, colors="k", linewidths=0.3,
                              alpha=0.5)
                if limit is not None and finite.min() < limit < finite.max():
                    ax.tricontour(tri, finite, levels=[limit], colors="red", linewidths=2.0,
                                  zorder=4)
            except (ValueError, RuntimeError):
                surface = None  # receptors on one line: no surface to fill
        if surface is None and finite.size:
            if finite.max() == finite.min() and not levels:
                notes.append("%g at every receptor with a value: no contours" % finite[0])
            else:
                notes.append("too few receptors off one line for contours")

    # Area-source squares, the region and the stacks.
    squares = _squares(run)
    if squares:
        ax.add_collection(PatchCollection(
            [Rectangle((coords(s[0]), coords(s[1])), coords(s[2] - s[0]), coords(s[3] - s[1]))
             for s in squares], facecolor="none", edgecolor="#ff4fb0", linewidth=0.8,
            zorder=2))
    if region:
        x0, y0, x1, y1 = (float(v) for v in region)
        ax.add_patch(Rectangle((coords(x0), coords(y0)), coords(x1 - x0), coords(y1 - y0),
                               fill=False, edgecolor="darkorange", linewidth=1.5, linestyle="--",
                               zorder=2))

    # The receptors: filled by value when there are no contours, hollow
    # when they have no value.
    handles = []
    if surface is not None:
        ax.scatter(coords(rec.x[valued]), coords(rec.y[valued]), s=12, c="white",
                   edgecolors="black", linewidths=0.6, zorder=5)
        handles.append(Line2D([], [], marker="o", linestyle="", markerfacecolor="white",
                              markeredgecolor="black", label="receptor"))
    elif finite is not None and np.any(valued):
        if levels:
            norm = BoundaryNorm(levels, cmap.N, extend="both")
        else:
            lo, hi = float(z[valued].min()), float(z[valued].max())
            norm = Normalize(lo - 0.5, hi + 0.5) if lo == hi else Normalize(lo, hi)
        surface = ax.scatter(coords(rec.x[valued]), coords(rec.y[valued]), s=40, c=z[valued],
                             cmap=cmap, norm=norm, edgecolors="black", linewidths=0.6, zorder=5)
        handles.append(Line2D([], [], marker="o", linestyle="", markerfacecolor="tab:green",
                              markeredgecolor="black", label="receptor"))
        if limit is not None:
            over = valued & (z > limit)
            if np.any(over):
                ax.scatter(coords(rec.x[over]), coords(rec.y[over]), s=90, facecolors="none",
                           edgecolors="red", linewidths=1.6, zorder=6)
    hollow = placed & ~np.isfinite(z)
    if np.any(hollow):
        ax.scatter(coords(rec.x[hollow]), coords(rec.y[hollow]), s=40, facecolors="none",
                   edgecolors="crimson", linewidths=1.2, zorder=6)
        handles.append(Line2D([], [], marker="o", linestyle="", markerfacecolor="none",
                              markeredgecolor="crimson", label="receptor without a value"))
        notes.append("%d of %d receptors have no value (%s): hollow, left out of %s"
                     % (int(np.sum(hollow)), len(z), _describe_bad(z[hollow]),
                        "the colours" if g else "the contours and colours"))
    unplaced = int(np.sum(~placed))
    if unplaced:
        notes.append("%d receptors without a position are not drawn" % unplaced)

    det = np.array([n in details for n in rec.number]) & placed
    if np.any(det):
        ax.scatter(coords(rec.x[det]), coords(rec.y[det]), s=70, marker="^", c="red",
                   edgecolors="black", linewidths=0.6, zorder=7)
        for i in np.flatnonzero(det):
            ax.annotate(rec.number[i], (coords(rec.x[i]), coords(rec.y[i])),
                        textcoords="offset points", xytext=(5, 5), fontsize=8, zorder=8)
        handles.append(Line2D([], [], marker="^", linestyle="", markerfacecolor="red",
                              markeredgecolor="black", label="detail receptor (rose)"))
    if stacks:
        ax.scatter(coords([s[0] for s in stacks]), coords([s[1] for s in stacks]), s=130,
                   marker="*", c="black", edgecolors="white", linewidths=0.7, zorder=7)
        handles.append(Line2D([], [], marker="*", markersize=10, linestyle="",
                              markerfacecolor="black", markeredgecolor="white", label="stack"))
    if squares:
        handles.append(Patch(facecolor="none", edgecolor="#ff4fb0", label="area-source square"))
    if region:
        handles.append(Patch(fill=False, edgecolor="darkorange", linestyle="--",
                             label="area-source region"))
    if limit is not None:
        handles.append(Line2D([], [], color="red", linewidth=2.0,
                              label="limit value %g %s" % (limit, UNIT)))
        if finite is not None and finite.size:
            if finite.max() <= limit:
                notes.append("no value reaches the limit value %g (maximum %.4g)"
                             % (limit, finite.max()))
            elif finite.min() >= limit:
                notes.append("every value is above the limit value %g (minimum %.4g)"
                             % (limit, finite.min()))
            else:
                where = "grid cells" if g else "receptors"
                notes.append("%d of %d %s above the limit value %g (maximum %.4g)"
                             % (int(np.sum(finite > limit)), finite.size, where, limit,
                                finite.max()))

    if surface is not None:
        fig.colorbar(surface, ax=ax, label="%s (%s)" % (pollutant, UNIT), shrink=0.9)
    if xs:
        lo_x, hi_x, lo_y, hi_y = min(xs), max(xs), min(ys), max(ys)
        padx = (hi_x - lo_x) * 0.04 or 1.0
        pady = (hi_y - lo_y) * 0.04 or 1.0
        ax.set_xlim(coords(lo_x - padx), coords(hi_x + padx))
        ax.set_ylim(coords(lo_y - pady), coords(hi_y + pady))
    ax.set_aspect("equal", adjustable="datalim")
    crs = _crs_name(run.get("crs"))
    ax.set_xlabel("x (%s)%s" % (coords.unit, ", " + crs if crs else ""))
    ax.set_ylabel("y (%s)" % coords.unit)
    ax.ticklabel_format(useOffset=False, style="plain")
    if handles:
        ax.legend(handles=handles, loc="upper left", fontsize=7.5, framealpha=0.85)
    _scale_bar_and_north(ax, coords)
    _notes(ax, notes)
    fig.tight_layout()
    return fig


def _crs_name(wkt):
    """The name of a coordinate reference system given as WKT (its first
    quoted item), or None."""
    if not isinstance(wkt, str):
        return None
    m = re.match(r'\s*[A-Za-z0-9_]+\[\s*"([^"]+)"', wkt)
    return m.group(1) if m else None


def _stacks(run):
    out = []
    for s in run.get("stacks") or []:
        if isinstance(s, dict):
            x, y = _number(s.get("x")), _number(s.get("y"))
            if x is not None and y is not None and math.isfinite(x) and math.isfinite(y):
                out.append((x, y))
    return out


def _squares(run):
    out = []
    for s in run.get("area_squares") or []:
        if isinstance(s, (list, tuple)) and len(s) >= 4:
            v = [_number(a) for a in s[:4]]
            if all(a is not None and math.isfinite(a) for a in v) and v[2] > v[0] and v[3] > v[1]:
                out.append(v)
    return out


# ----------------------------------------------------------------------------
# Roses

def rose(roses, receptor, *, run=None, pollutants=None):
    """The roses of one detail receptor, one row per pollutant: the
    concentration by wind direction (the direction the wind comes from, north
    up, clockwise; area sources below, point sources stacked on them) and,
    beside it, the breakdown by stability class.  Returns a Figure."""
    by = _roses_by_receptor(roses)
    key = _label(receptor)
    if key not in by:
        raise InputError("receptor %s has no roses in the table" % key)
    d = by[key]
    if pollutants is None:
        pollutants = []
        for k in d:
            if isinstance(k, tuple) and k[0] not in pollutants:
                pollutants.append(k[0])
    with matplotlib.rc_context(_STYLE):
        return _draw_rose(key, d, list(pollutants), run or {})


def _finite_or_zero(values, what, notes):
    """The values with those that are not numbers as 0 (no bar), and a note
    saying how many were left out."""
    v = np.array([x for _, _, x in values], dtype=float)
    bad = ~np.isfinite(v)
    if np.any(bad):
        names = [lbl for (_, lbl, _), b in zip(values, bad) if b]
        which = ", ".join(names) if len(names) <= 4 else "%d of %d" % (len(names), len(v))
        notes.append("%s %s: %s, left out" % (what, which, _describe_bad(v[bad])))
    return list(np.where(bad, 0.0, v))


def _draw_rose(receptor, d, pollutants, run):
    rows = max(1, len(pollutants))
    fig = Figure(figsize=(10.5, 5.0 * rows + 1.3))
    head = "receptor %s at (%g, %g), concentration by wind direction and by stability class (%s)" % (
        receptor, d["x"], d["y"], UNIT)
    fig.suptitle(_suptitle(run, None, head), fontsize=10)
    grid = fig.add_gridspec(rows, 2, width_ratios=[1.35, 1.0], hspace=0.45, wspace=0.3,
                            top=1 - 0.85 / (5.0 * rows + 1.3) - 0.03,
                            bottom=1.25 / (5.0 * rows + 1.3), left=0.05,
                            right=0.97)
    for row, p in enumerate(pollutants):
        notes = []
        ax = fig.add_subplot(grid[row, 0], projection="polar")
        area = d.get((p, "area", "sector"), [])
        point = d.get((p, "point", "sector"), [])
        n = max(len(area), len(point))
        ax.set_title(p, pad=22, fontsize=11, fontweight="bold")
        ax.set_theta_zero_location("N")
        ax.set_theta_direction(-1)
        if n:
            width = 2 * math.pi / n
            theta = [(k - 1) * width for k in range(1, n + 1)]
            av = _finite_or_zero(area, "area sources, sectors", notes) or [0.0] * n
            pv = _finite_or_zero(point, "point sources, sectors", notes) or [0.0] * n
            ax.bar(theta, av, width=width * 0.9, color="tab:green", edgecolor="black",
                   linewidth=0.4, label="area sources")
            ax.bar(theta, pv, width=width * 0.9, bottom=av, color="tab:purple",
                   edgecolor="black", linewidth=0.4, label="point sources")
            labels = [lbl for _, lbl, _ in (area or point)]
            if n == 16:
                ax.set_xticks(theta)
                ax.set_xticklabels(labels, fontsize=8)
            else:
                # Each sector by the directions it covers (not its label,
                # 000-010 for the sector of 355 to 5 degrees).
                ticks = list(range(0, n, max(1, n // 12)))
                ax.set_xticks([theta[k] for k in ticks])
                ax.set_xticklabels([_span_label(k + 1, n, d.get("spans")) for k in ticks],
                                   fontsize=7)
            tops = [a + b for a, b in zip(av, pv)]
            if min(av + tops) >= 0 and max(tops) > 0:
                ax.set_ylim(0, max(tops) * 1.05)  # no negative ring when nothing is negative
            ax.tick_params(axis="y", labelsize=7)
        bx = fig.add_subplot(grid[row, 1])
        sa = d.get((p, "area", "stability"), [])
        sp = d.get((p, "point", "stability"), [])
        m = max(len(sa), len(sp))
        if m:
            classes = [lbl for _, lbl, _ in (sa or sp)]
            av = _finite_or_zero(sa, "area sources, classes", notes) or [0.0] * m
            pv = _finite_or_zero(sp, "point sources, classes", notes) or [0.0] * m
            pos = np.arange(m)
            bx.bar(pos, av, color="tab:green", edgecolor="black", linewidth=0.4)
            bx.bar(pos, pv, bottom=av, color="tab:purple", edgecolor="black", linewidth=0.4)
            bx.set_xticks(pos)
            bx.set_xticklabels(classes)
        bx.set_xlabel("stability class")
        bx.set_ylabel("%s (%s)" % (p, UNIT))
        bx.set_title("%s by stability class" % p, fontsize=10)
        bx.tick_params(labelsize=8)
        if notes:
            ax.text(0.5, -0.09, "values that are not numbers:\n" + "\n".join(notes),
                    transform=ax.transAxes, ha="center", va="top", fontsize=7.5,
                    color="crimson")
    fig.legend(handles=[Patch(facecolor="tab:green", edgecolor="black", label="area sources"),
                        Patch(facecolor="tab:purple", edgecolor="black", label="point sources")],
               loc="lower center", ncol=2, fontsize=9, frameon=False)
    return fig


def windrose(frequencies, U=None, *, run=None):
    """The wind rose of the deck's joint frequency function: for each sector
    (the direction the wind comes from, sector 1 centred on north, clockwise)
    the frequency summed over the stability classes, stacked by wind-speed
    class, in per cent of the whole table.  frequencies: the layer's run
    member (its "frequencies" and "U"), or the nested lists / an array of
    shape (6, 6, N1636) (stability, wind-speed class, sector); U: the six
    central wind speeds (m/s).  Returns a Figure."""
    if isinstance(frequencies, dict):
        run = frequencies if run is None else run
        U = frequencies.get("U") if U is None else U
        frequencies = frequencies.get("frequencies")
    if frequencies is None:
        raise InputError("no joint frequency function (the layer has no member frequencies)")
    try:
        f = np.array([[[_number(v) for v in speed] for speed in stab] for stab in frequencies],
                     dtype=float)
    except (TypeError, ValueError):
        raise InputError("the joint frequency function is not a table of numbers")
    if f.ndim != 3 or f.shape[0] != 6 or f.shape[1] != 6 or f.shape[2] < 1:
        raise InputError("the joint frequency function has shape %s, not (6, 6, sectors)"
                         % (f.shape,))
    with matplotlib.rc_context(_STYLE):
        return _draw_windrose(f, U, run or {})


def _draw_windrose(f, U, run):
    n = f.shape[2]
    notes = []
    bad = ~np.isfinite(f)
    if np.any(bad):
        notes.append("%d frequencies that are not numbers (%s) left out"
                     % (int(np.sum(bad)), _describe_bad(f[bad])))
    g = np.where(bad, 0.0, f)
    by_speed = g.sum(axis=0)           # [speed class][sector]
    total = float(by_speed.sum())
    speeds = []
    for k in range(6):
        u = _number(U[k]) if U is not None and k < len(U) else None
        speeds.append("%g m/s" % u if u is not None and math.isfinite(u) else "class %d" % (k + 1))
    fig = Figure(figsize=(7.6, 7.4))
    ax = fig.add_subplot(projection="polar")
    fig.suptitle(_suptitle(run, None, "wind rose of the joint frequency function\n"
                           "(direction the wind comes from, %d sectors)" % n), fontsize=10)
    ax.set_theta_zero_location("N")
    ax.set_theta_direction(-1)
    width = 2 * math.pi / n
    theta = np.arange(n) * width
    if total > 0:
        share = by_speed / total * 100.0
        notes.append("the frequencies add up to %.6g (used as read); bars in per cent of that"
                     % total)
        colours = matplotlib.colormaps["YlGnBu"](np.linspace(0.25, 1.0, 6))
        bottom = np.zeros(n)
        for k in range(6):
            ax.bar(theta, share[k], width=width * 0.9, bottom=bottom, color=colours[k],
                   edgecolor="black", linewidth=0.3, label=speeds[k])
            bottom += share[k]
        if bottom.max() > 0 and share.min() >= 0:
            ax.set_ylim(0, bottom.max() * 1.05)
        ax.yaxis.set_major_formatter(matplotlib.ticker.FuncFormatter(lambda v, _: "%g%%" % v))
        fig.legend(loc="lower center", ncol=6, fontsize=8, frameon=False,
                   title="wind speed (central speed of the class)", title_fontsize=8,
                   bbox_to_anchor=(0.5, 0.0))
    else:
        notes.append("the frequencies add up to %g: nothing to draw" % total)
    if n == 16:
        names = ["N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
                 "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"]
        ax.set_xticks(theta)
        ax.set_xticklabels(names, fontsize=8)
    else:
        ticks = list(range(0, n, max(1, n // 12)))
        ax.set_xticks(theta[ticks])
        ax.set_xticklabels([_span_label(k + 1, n) for k in ticks], fontsize=7)
    ax.tick_params(axis="y", labelsize=7)
    fig.text(0.5, 0.105, "\n".join(notes), fontsize=7.5, ha="center", va="bottom")
    fig.subplots_adjust(top=0.84, bottom=0.2)
    return fig


# ----------------------------------------------------------------------------
# Observed against calibrated

def _measured(obs, run=None):
    """Which observed values were measured.  The deck's integers give 0 for
    no measurement; a file of observations (zeb2-export --observed) leaves
    the cell empty instead, and its 0 is a measured 0: a column with an
    empty cell (nan), or a run member that names the file, is such."""
    from_file = (run or {}).get("observed", "deck") != "deck" or bool(np.any(np.isnan(obs)))
    return np.isfinite(obs) if from_file else np.isfinite(obs) & (obs != 0)


def has_observations(receptors, pollutant, run=None):
    """Whether the table has measured values of the pollutant (a column of
    the deck's integers not all zero, or of a file's values not all
    empty)."""
    rec = _Receptors(receptors)
    obs = rec.values(pollutant + "_observed")
    return obs is not None and bool(np.any(_measured(obs, run)))


def scatter(receptors, pollutant=None, *, run=None):
    """Observed against calibrated concentrations of one pollutant, with the
    one-to-one line and the factor-of-two lines.  A receptor without an
    observation is left out: one whose observed value is 0 in the deck's
    integers, or empty where a file of observations gave the values (whose
    0 is a measured 0).  Returns a Figure."""
    rec = _Receptors(receptors)
    if pollutant is None:
        pollutant = rec.pollutants[0]
    obs = rec.values(pollutant + "_observed")
    cal = rec.values(pollutant + "_calibrated")
    if obs is None or cal is None:
        raise InputError("the table has no columns %s_observed and %s_calibrated"
                         % (pollutant, pollutant))
    with matplotlib.rc_context(_STYLE):
        return _draw_scatter(rec, pollutant, obs, cal, run or {})


def _draw_scatter(rec, pollutant, obs, cal, run):
    notes = []
    observed = _measured(obs, run)
    use = observed & np.isfinite(cal)
    if np.sum(~observed):
        notes.append("%d receptors without an observation left out" % int(np.sum(~observed)))
    if np.sum(observed & ~np.isfinite(cal)):
        notes.append("%d receptors whose calibrated value is not a number (%s) left out"
                     % (int(np.sum(observed & ~np.isfinite(cal))),
                        _describe_bad(cal[observed & ~np.isfinite(cal)])))
    o, c = obs[use], cal[use]
    fig = Figure(figsize=(7.0, 7.0))
    ax = fig.add_subplot()
    ax.set_title(_suptitle(run, rec, "observed and calibrated %s (%s)" % (pollutant, UNIT)),
                 fontsize=10)
    top = float(max(o.max(), c.max())) * 1.1 if o.size else 1.0
    bottom = min(0.0, float(min(o.min(), c.min())) * 1.1) if o.size else 0.0
    if not top > bottom:
        top = bottom + 1.0
    line = np.array([bottom, top])
    ax.plot(line, line, color="black", linewidth=1.2, label="one to one")
    ax.plot(line, 2 * line, color="0.4", linewidth=0.8, linestyle="--", label="factor of two")
    ax.plot(line, 0.5 * line, color="0.4", linewidth=0.8, linestyle="--")
    ax.scatter(o, c, s=30, c="tab:blue", edgecolors="black", linewidths=0.5, zorder=3,
               label="receptor")
    for i in np.flatnonzero(use):
        ax.annotate(rec.number[i], (obs[i], cal[i]), textcoords="offset points",
                    xytext=(4, 3), fontsize=7)
    if o.size:
        stats = ["%d receptors" % o.size,
                 "mean bias (calibrated - observed) %.3g" % float(np.mean(c - o))]
        within = np.sum((c >= 0.5 * o) & (c <= 2 * o)) if np.all(o > 0) else None
        if within is not None:
            stats.append("within a factor of two: %d of %d" % (int(within), o.size))
        if o.size >= 3 and np.std(o) > 0 and np.std(c) > 0:
            stats.append("correlation r = %.3f" % float(np.corrcoef(o, c)[0, 1]))
        ax.text(0.98, 0.02, "\n".join(stats), transform=ax.transAxes, ha="right", va="bottom",
                fontsize=8, bbox={"boxstyle": "round,pad=0.3", "facecolor": "white",
                                  "alpha": 0.85, "edgecolor": "0.6"})
    else:
        notes.append("no receptor has both values")
    ax.set_xlim(bottom, top)
    ax.set_ylim(bottom, top)
    ax.set_aspect("equal")
    ax.set_xlabel("observed %s (%s)" % (pollutant, UNIT))
    ax.set_ylabel("calibrated %s (%s)" % (pollutant, UNIT))
    ax.legend(loc="upper left", fontsize=8)
    if notes:
        ax.text(0.02, 0.80, "\n".join(notes), transform=ax.transAxes, ha="left", va="top",
                fontsize=7.5, color="crimson")
    fig.tight_layout()
    return fig


# ----------------------------------------------------------------------------
# Writing pictures

def save(fig, path, *, format=None, dpi=110):
    """Writes the figure to path (PNG or SVG, by format or the file's
    extension).  The picture is written to a temporary file in the same
    folder and renamed into place when complete, so a failed write (a full
    disk) leaves no cut-off picture and an older picture of that name as it
    was; a device or a pipe of that name is written as it is.  Raises
    OutputError."""
    fmt = (format or os.path.splitext(path)[1][1:] or "png").lower()
    picture = io.BytesIO()
    try:
        meta = {"Date": None} if fmt == "svg" else {}
        with matplotlib.rc_context(_STYLE):
            fig.savefig(picture, format=fmt, dpi=dpi, metadata=meta)
        _outfile.write(path, picture.getbuffer())
    except OSError as e:
        raise OutputError("cannot write %s: %s" % (path, e.strerror or e))
    return path


def safe_name(name):
    """A pollutant or receptor name as part of a file name."""
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", str(name)).strip("_") or "pollutant"


# ----------------------------------------------------------------------------
# The command

HELP = """zeb2-plot: maps, roses, wind roses and observed-against-calibrated scatters
from the files of zeb2-export.

    %s

CSV is the receptor table of zeb2-export.  Beside it, the rose table
NAME-roses.csv, the layer NAME.geojson and the grid table NAME-grid.csv of
the same run are found by themselves (NAME: the table's file name without
.csv); --roses, --geojson and --grid name them elsewhere.

Pictures, into DIR (default: the folder of CSV), as PNG and SVG (--format):
  NAME-map-POLLUTANT      the total concentration: filled contours of the grid
                          (without a grid, interpolated between the receptors,
                          as the map says), receptors, detail receptors,
                          stacks, area-source squares and region, a scale bar
                          and a north arrow; axes in m or km from CV
  NAME-rose-RECEPTOR      each detail receptor: concentration by wind
                          direction and by stability class, per pollutant
  NAME-windrose           the deck's joint frequency function (from the layer)
  NAME-scatter-POLLUTANT  observed against calibrated values, when the deck
                          has observed values

  --levels L1,L2,...  fixed contour levels (ug/m3), so that runs compare
  --limit V           a limit value (ug/m3) drawn as a red contour
  --dpi N             resolution of the PNG pictures (20 to 1200, default 110)

Exit status: 0 done, 1 an input that is not what zeb2-export writes,
2 a usage error or a missing input, 3 an output that cannot be written,
4 a fault of zeb2-plot itself.
""" % USAGE


class _UsageError(Exception):
    pass


def _parse_args(argv):
    opts = {"csv": None, "roses": None, "geojson": None, "grid": None, "out": None,
            "format": "png,svg", "dpi": "110", "levels": None, "limit": None}
    i = 0
    while i < len(argv):
        a = argv[i]
        if a in ("-h", "--help"):
            return "help"
        if a == "--version":
            return "version"
        if a.startswith("--"):
            name, eq, value = a.partition("=")
            key = name[2:]
            if key not in opts or key == "csv":
                raise _UsageError("unknown option " + name)
            if not eq:
                i += 1
                if i >= len(argv):
                    raise _UsageError("option %s needs a value" % name)
                value = argv[i]
            if not value:
                raise _UsageError("option %s needs a value" % name)
            opts[key] = value
        elif opts["csv"] is None:
            opts["csv"] = a
        else:
            raise _UsageError("more than one receptor table: %s and %s" % (opts["csv"], a))
        i += 1
    if opts["csv"] is None:
        raise _UsageError("no receptor table named")
    formats = [f.strip().lower() for f in opts["format"].split(",") if f.strip()]
    if not formats or any(f not in ("png", "svg") for f in formats):
        raise _UsageError("--format takes png, svg or png,svg")
    opts["format"] = list(dict.fromkeys(formats))
    try:
        opts["dpi"] = int(opts["dpi"])
        if not 20 <= opts["dpi"] <= 1200:
            raise ValueError
    except ValueError:
        raise _UsageError("--dpi takes a whole number from 20 to 1200")
    if opts["levels"] is not None:
        try:
            opts["levels"] = _check_levels([float(v) for v in opts["levels"].split(",")])
        except ValueError:
            raise _UsageError("--levels takes two or more numbers in increasing order, "
                              "such as 10,20,40,80")
    if opts["limit"] is not None:
        try:
            opts["limit"] = float(opts["limit"])
            if not math.isfinite(opts["limit"]):
                raise ValueError
        except ValueError:
            raise _UsageError("--limit takes a number")
    return opts


class _Stop(BaseException):
    """A signal that ends the command: its status is 128 + the signal."""

    def __init__(self, signum):
        super().__init__(signum)
        self.signum = signum


def _on_signal(signum, frame):
    raise _Stop(signum)


def main(argv=None, stdout=None, stderr=None):
    """The command zeb2-plot; returns its exit status.  Every failure is one
    line on standard error, never a traceback."""
    argv = sys.argv[1:] if argv is None else argv
    stdout = stdout or sys.stdout
    stderr = stderr or sys.stderr
    for s in (signal.SIGTERM, signal.SIGHUP):
        try:
            signal.signal(s, _on_signal)
        except (ValueError, OSError):
            pass  # not the main thread: the caller keeps its own handlers
    try:
        return _command(argv, stdout)
    except _UsageError as e:
        stderr.write("zeb2-plot: %s (zeb2-plot --help shows the usage)\n" % e)
        return EXIT_USAGE
    except InputError as e:
        stderr.write("zeb2-plot: %s\n" % _one_line(e))
        return EXIT_INPUT
    except OutputError as e:
        stderr.write("zeb2-plot: %s\n" % _one_line(e))
        return EXIT_OUTPUT
    except KeyboardInterrupt:
        stderr.write("zeb2-plot: interrupted\n")
        return 128 + signal.SIGINT
    except _Stop as e:
        stderr.write("zeb2-plot: ended by signal %d\n" % e.signum)
        return 128 + e.signum
    except MemoryError:
        stderr.write("zeb2-plot: out of memory\n")
        return EXIT_INTERNAL
    except Exception as e:  # a fault of this program: still one line
        stderr.write("zeb2-plot: internal error: %s: %s\n" % (type(e).__name__, _one_line(e)))
        return EXIT_INTERNAL


def _one_line(e):
    return " ".join(str(e).split())


def _command(argv, stdout):
    opts = _parse_args(argv)
    if opts == "help":
        stdout.write(HELP)
        return 0
    if opts == "version":
        stdout.write(VERSION + "\n")
        return 0
    table = opts["csv"]
    if not os.path.isfile(table):
        raise _UsageError("cannot read the receptor table " + table)
    stem = table[:-4] if table.lower().endswith(".csv") else table
    for key, default in (("roses", stem + "-roses.csv"), ("geojson", stem + ".geojson"),
                         ("grid", stem + "-grid.csv")):
        if opts[key] is None:
            opts[key] = default if os.path.isfile(default) else ""
        elif not os.path.isfile(opts[key]):
            raise _UsageError("cannot read " + opts[key])
    def checked(path, read, check):
        """A table read and checked in full, so that what is wrong with it
        is said with its name before any picture is drawn."""
        try:
            table = read(path)
            return table, check(table)
        except OSError as e:
            raise InputError("cannot read %s: %s" % (path, e.strerror or e))
        except InputError as e:
            message = str(e)
            raise InputError(message if message.startswith(path) else "%s: %s" % (path, message))

    def receptor_numbers(table):
        rec = _Receptors(table)
        for c in table:
            if c not in ("run", "receptor"):
                rec.values(c)
        return rec

    def grid_columns(table):
        for p in rec.pollutants:
            _grid_arrays(table, p + "_total")

    receptors, rec = checked(table, read_receptors, receptor_numbers)
    roses, by = checked(opts["roses"], read_roses, _roses_by_receptor) if opts["roses"] \
        else (None, {})
    run, _ = checked(opts["geojson"], read_run, lambda r: None) if opts["geojson"] else ({}, None)
    grid, _ = checked(opts["grid"], read_grid, grid_columns) if opts["grid"] else (None, None)
    out = opts["out"] or os.path.dirname(table) or "."
    if os.path.exists(out) and not os.path.isdir(out):
        raise OutputError("the output folder %s is not a folder" % out)
    try:
        os.makedirs(out, exist_ok=True)
    except OSError as e:
        raise OutputError("cannot create the output folder %s: %s" % (out, e.strerror or e))
    base = os.path.join(out, os.path.basename(stem))
    pictures = []
    for p in rec.pollutants:
        pictures.append(("%s-map-%s" % (base, safe_name(p)),
                         lambda p=p: map(receptors, p, grid=grid, run=run, details=by.keys(),
                                         levels=opts["levels"], limit=opts["limit"])))
    for r in by:
        # The pollutants of the roses (NO2 of --no2 has none).
        own = [p for p in rec.pollutants
               if any(k[0] == p for k in by[r] if isinstance(k, tuple))] or rec.pollutants
        pictures.append(("%s-rose-%s" % (base, safe_name(r)),
                         lambda r=r, own=own: rose(roses, r, run=run, pollutants=own)))
    if run.get("frequencies") is not None:
        pictures.append(("%s-windrose" % base, lambda: windrose(run)))
    for p in rec.pollutants:
        if has_observations(receptors, p, run):
            pictures.append(("%s-scatter-%s" % (base, safe_name(p)),
                             lambda p=p: scatter(receptors, p, run=run)))
    for name, draw in pictures:
        fig = draw()
        for fmt in opts["format"]:
            path = save(fig, name + "." + fmt, format=fmt, dpi=opts["dpi"])
            try:
                stdout.write(path + "\n")
                stdout.flush()
            except (BrokenPipeError, OSError):
                pass  # a reader that went away does not make a picture fail
    return 0
