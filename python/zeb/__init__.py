"""zeb: long-term air-pollutant concentrations as Python objects.

    import zeb
    r = zeb.run("examples/city.deck")
    r.receptors              # pandas DataFrame, the columns of zeb2-export's CSV
    r.report, r.punch        # the printer and punch units' bytes
    d = zeb.read_deck("examples/city.deck")
    d.N1636, d.frequencies.shape, d.sources

    zeb.report("examples/city.deck", "city.html", crs="EPSG:25833", grid=250)
    zeb.evaluate(r)          # the statistics against the observations

`zeb.run` and `zeb.read_deck` write no file; `zeb.report` writes the page.  A deck that fails a check
raises zeb.CheckError, a run-time error zeb.RunError, both zeb.Error.
`zeb.grid` computes a grid of receptors, on a Dask cluster if given one,
as an xarray Dataset.  `zeb.plot` draws maps and roses from the tables; `zeb.notation` writes and
reads records in the notation of the deck's cards, as the program does.
"""

from __future__ import annotations

import io
import os
import stat
from typing import NamedTuple

import numpy as np

from . import _core_api, notation
from ._core_api import CoreMissing

__all__ = ["run", "read_deck", "grid", "report", "evaluate", "Result", "Deck", "Error", "CheckError",
           "RunError", "ArcLimitWarning", "CoreMissing", "notation", "__version__"]

__version__ = "2.0"


# ---------------------------------------------------------------------------
# Errors.

class Error(Exception):
    """A deck that zeb2 does not run to its end."""


class CheckError(Error):
    """The deck failed a check.  `messages`: each message ("*** VALID VALUES
    FOR ..." and the value read), as zeb2 prints it without the
    carriage-control column; `report`: the printer unit's bytes, the
    messages and the termination line, as zeb2 writes them."""

    def __init__(self, messages: list[str], report: bytes, units: dict[int, bytes] | None = None):
        super().__init__("\n".join(messages))
        self.messages = list(messages)
        self.report = report
        self.units = dict(units or {})


class RunError(Error):
    """A run-time error.  `diagnostic`: the text zeb2 writes on standard
    error; `units`: every unit's bytes as written before the error."""

    def __init__(self, diagnostic: str, units: dict[int, bytes]):
        super().__init__(diagnostic.rstrip("\n"))
        self.diagnostic = diagnostic
        self.units = dict(units)


def _raise_for(error: dict | None) -> None:
    if error is None:
        return
    if error["kind"] == "check":
        raise CheckError(error["messages"], error["report"], error.get("units"))
    raise RunError(error["diagnostic"], error.get("units", {}))


# ---------------------------------------------------------------------------
# Inputs.

def _read_stream(f) -> bytes:
    """What zeb2 would read of a device, a pipe or a terminal: everything to
    its end, but no further than the first record longer than the record
    layer takes (the run stops there with zeb2's diagnostic) or a record
    that begins with control-Z (the end of a text file)."""
    longest = _core_api.record_limit() + 1  # the CR of CR LF fits
    chunks, since_lf, last = [], 0, b"\n"
    while True:
        b = f.read(1 << 16)
        if not b:
            break
        chunks.append(b)
        if (last + b).find(b"\n\x1a") >= 0:
            break
        i = b.rfind(b"\n")
        since_lf = len(b) - i - 1 if i >= 0 else since_lf + len(b)
        if since_lf > longest:
            break
        last = b[-1:]
    return b"".join(chunks)


def _read_input(what, name: str) -> bytes:
    if isinstance(what, (bytes, bytearray, memoryview)):
        return bytes(what)
    if isinstance(what, (str, os.PathLike)):
        with open(what, "rb") as f:
            if stat.S_ISREG(os.fstat(f.fileno()).st_mode):
                return f.read()
            return _read_stream(f)
    raise TypeError("%s must be a path (str or os.PathLike) or bytes, not %s"
                    % (name, type(what).__name__))


def _inputs(deck, units) -> tuple[bytes, dict[int, bytes]]:
    data = _read_input(deck, "deck")
    given: dict[int, bytes] = {}
    for n, what in (units or {}).items():
        if not isinstance(n, int) or isinstance(n, bool) or not 0 <= n <= 255:
            raise ValueError("a unit number is an int from 0 to 255, not %r" % (n,))
        if n == 5:
            raise ValueError("unit 5 is the deck itself (standard input): give it as deck")
        given[n] = _read_input(what, "unit %d" % n)
    return data, given


# ---------------------------------------------------------------------------
# The deck.

def _frozen(values, dtype) -> np.ndarray:
    a = np.array(values, dtype=dtype)
    a.flags.writeable = False
    return a


_SOURCE_COLUMNS = ["x", "y", "width", "q1", "q2", "height", "diameter", "velocity",
                   "temperature", "coefficient"]


class Deck:
    """A deck as read and checked.  Its parameters are read-only attributes
    named as in docs/deck.md (`N1636`, `DELR`, `DINT`, `UE`, `U`, `HL`, `GB`,
    ...; vectors as read-only numpy arrays, index 0 for the manual's 1);
    `frequencies` is the joint frequency function, shape (6, 6, N1636):
    stability class, wind-speed class, sector; `sources` a DataFrame with one
    row per source record in deck order and its `kind` ("area" or "stack");
    `receptors` one row per receptor record.  `run()` runs it."""

    __slots__ = ("_params", "_frequencies", "_sources", "_receptors", "_input")

    def __init__(self, data: dict, deck_input: tuple[bytes, dict[int, bytes]] | None = None):
        import pandas as pd
        params = {}
        for k, v in data["params"].items():
            if isinstance(v, (list, tuple)):
                v = tuple(v) if v and isinstance(v[0], str) else \
                    _frozen(v, np.int32 if isinstance(v[0], int) else np.float32)
            params[k] = v
        object.__setattr__(self, "_params", params)
        freq = np.array(data["frequencies"], dtype=np.float32)
        freq.flags.writeable = False
        object.__setattr__(self, "_frequencies", freq)
        src = np.array(data["sources"], dtype=np.float32).reshape(-1, 10)
        sources = pd.DataFrame(src, columns=_SOURCE_COLUMNS)
        sources.insert(0, "kind", np.where(src[:, 2] > 0, "area", "stack"))
        sources.insert(0, "source", np.arange(1, len(src) + 1))
        object.__setattr__(self, "_sources", sources)
        rec = data["receptors"]  # column by column, as arrays
        receptors = pd.DataFrame({
            "receptor": np.arange(1, len(rec["x"]) + 1),
            "x": np.asarray(rec["x"], dtype=np.float32),
            "y": np.asarray(rec["y"], dtype=np.float32),
            "observed1": np.asarray(rec["observed1"], dtype=np.int32),
            "observed2": np.asarray(rec["observed2"], dtype=np.int32),
            "detail": np.asarray(rec["detail"], dtype=np.int32),
        })
        object.__setattr__(self, "_receptors", receptors)
        object.__setattr__(self, "_input", deck_input)

    def __getattr__(self, name):
        params = object.__getattribute__(self, "_params")
        if name in params:
            return params[name]
        raise AttributeError("a deck has no parameter %r" % name)

    def __setattr__(self, name, value):
        raise AttributeError("a deck's parameters are read-only")

    def __dir__(self):
        return sorted(set(object.__dir__(self)) | set(self._params))

    @property
    def parameters(self) -> dict:
        """Every parameter by its name (a copy)."""
        return dict(self._params)

    @property
    def frequencies(self) -> np.ndarray:
        return self._frequencies

    @property
    def sources(self):
        return self._sources.copy()

    @property
    def receptors(self):
        return self._receptors.copy()

    def run(self, *, cpus: int | None = None, contributions: bool = False,
            crs: str | None = None, observed=None, background=None, no2=None) -> "Result":
        """Runs the deck this was read from (the keywords as for zeb.run)."""
        if self._input is None:
            raise Error("this deck was not read from an input that can be run")
        deck, units = self._input
        return _run(deck, units, cpus, contributions, crs, CV=self._params.get("CV"),
                    additions=_additions(observed, background, no2))

    def __repr__(self):
        return "<zeb.Deck %r: N1636=%d, %d sources, %d receptors>" % (
            self._params.get("TITLE", "").rstrip(), self._params.get("N1636", 0),
            len(self._sources), len(self._receptors))


# ---------------------------------------------------------------------------
# The result.

class ArcLimitWarning(NamedTuple):
    """A receptor whose area contribution met the arc limit: area sources
    beyond `radius_km` are not included (the report's WARNING line)."""
    receptor: int
    radius_km: float


def _table(text: str, ints: set[str], texts: set[str], observed_file: bool = False):
    """A CSV table of the exporter: reals read into float32 exactly (the
    shortest decimals read back to the same float), integers as int64,
    names kept as text whatever they spell ("NA" stays "NA"); the observed
    values as the deck's integers, or with a file of observations as
    float32 with NaN where not measured."""
    import pandas as pd
    from . import _csvtext
    frame = pd.read_csv(io.StringIO(text), dtype=str, keep_default_na=False, na_filter=False)
    # The deck's text as it is: without the apostrophe that keeps a cell
    # from being a spreadsheet's formula.
    frame.columns = [_csvtext.text(c) for c in frame.columns]
    for col in frame.columns:
        if col in texts:
            frame[col] = frame[col].map(_csvtext.text)
            continue
        if col in ints or (col.endswith("_observed") and not observed_file):
            frame[col] = frame[col].astype(np.int64)
        else:
            # An empty cell (not measured, no sector) is NaN.
            frame[col] = frame[col].replace("", "nan").astype(np.float64).astype(np.float32)
    return frame


class Result:
    """One run of a deck.

    units      dict unit number -> the bytes zeb2 writes there (6 as on
               standard output, with its carriage control; 0 as on standard
               error)
    report     the printer unit's bytes; punch: the punch unit's
    receptors  DataFrame, the columns of zeb2-export's CSV, in receptor order
    roses      DataFrame, the columns of the rose CSV
    receptors_csv, roses_csv
               the same tables as the bytes zeb2-export writes
    contributions
               DataFrame, the columns of zeb2-export's contributions table:
               per receptor and pollutant the area sources' value and each
               stack's share of the point-source value (computed with the
               run when asked for, zeb.run(..., contributions=True), or by
               running the deck again when first used)
    warnings   list of ArcLimitWarning (receptor number, radius in km)
    deck       the deck as read (zeb.Deck), or None where not available
    crs        the CRS of the map units (zeb.run(..., crs=...)) as WKT, or
               None; also receptors.attrs["crs"]
    geojson()  the receptor layer as zeb2-export --geojson writes it (with
               the CRS: longitude and latitude)
    """

    def __init__(self, data: dict, deck_input=None, cpus=None, additions=None):
        self.units: dict[int, bytes] = dict(data["units"])
        self.report: bytes = self.units.get(data["printer_unit"], b"")
        self.punch: bytes = self.units.get(data["punch_unit"], b"")
        # The tables are made from the exporter's text when first asked for.
        self._receptors_csv = data["receptors_csv"]
        self._roses_csv = data["roses_csv"]
        self._receptors = None
        self._roses = None
        self.warnings = [ArcLimitWarning(int(n), float(km)) for n, km in data["warnings"]]
        self._deck_data = data.get("deck")
        self._deck_input = deck_input
        self._deck = None
        self._cpus = cpus
        self.crs: str | None = data.get("crs")
        self._contributions_csv = data.get("contributions_csv")
        self._contributions = None
        self._geojson = data.get("geojson")
        # observed=, background= and no2= as given to the core.
        self._additions = dict(additions or {})

    def _again(self, **asked) -> dict:
        """The deck run again for what was not asked for the first time."""
        if self._deck_input is None:
            raise Error("this result's deck cannot be run again")
        deck, units = self._deck_input
        data = _core_api.run(deck, units, self._cpus, **asked, **self._additions)
        _raise_for(data["error"])
        return data

    @property
    def contributions_csv(self) -> bytes:
        """The contributions table as the bytes zeb2-export --contributions
        writes."""
        if self._contributions_csv is None:
            self._contributions_csv = self._again(contributions=True)["contributions_csv"]
        return self._contributions_csv.encode("latin-1")

    @property
    def contributions(self):
        """DataFrame with the columns of zeb2-export's contributions table:
        run, receptor, x, y, pollutant, source ("area", or the stack's
        number in deck order, as text) and value; for each receptor and
        pollutant the area sources' concentration (the receptors' _area
        value), then each stack's share of the point-source concentration
        (together the _point value, within single-precision rounding).
        Computed with the run when zeb.run(..., contributions=True) asked
        for it, else by running the deck again when first used."""
        if self._contributions is None:
            text = self.contributions_csv.decode("latin-1")
            self._contributions = _table(text, {"run", "receptor"}, {"pollutant", "source"})
        return self._contributions

    def geojson(self) -> str:
        """The receptor layer as zeb2-export --geojson writes it: with the
        run's crs= as zeb2-export --crs writes it (RFC 7946, longitude and
        latitude on WGS 84), else in the deck's map units.  Made with a
        run that has a CRS, else by running the deck again when first
        asked for."""
        if self._geojson is None:
            self._geojson = self._again(geojson=True)["geojson"]
        return self._geojson

    @property
    def receptors_csv(self) -> bytes:
        """The receptor table as the bytes zeb2-export --csv writes."""
        return self._receptors_csv.encode("latin-1")

    @property
    def roses_csv(self) -> bytes:
        """The rose table as the bytes zeb2-export --rose-csv writes."""
        return self._roses_csv.encode("latin-1")

    @property
    def receptors(self):
        """DataFrame, the columns of zeb2-export's CSV, in receptor order."""
        if self._receptors is None:
            self._receptors = _table(self._receptors_csv, {"run", "receptor"}, set(),
                                     self._additions.get("observed") is not None)
            if self.crs is not None:
                self._receptors.attrs["crs"] = self.crs
        return self._receptors

    @property
    def roses(self):
        """DataFrame, the columns of the rose CSV."""
        if self._roses is None:
            self._roses = _table(self._roses_csv, {"run", "receptor", "index"},
                                 {"pollutant", "source", "breakdown", "label"})
        return self._roses

    @property
    def deck(self):
        """The deck as read (zeb.Deck), or None where it is not available."""
        if self._deck is None and self._deck_data is not None:
            data = self._deck_data() if callable(self._deck_data) else self._deck_data
            self._deck_data = None
            if data is not None:
                self._deck = Deck(data, self._deck_input)
        return self._deck

    def __repr__(self):
        return "<zeb.Result: %d receptors, %d warnings>" % (len(self.receptors), len(self.warnings))


# ---------------------------------------------------------------------------
# The entry points.

def _real_text(v, what: str) -> str:
    """A number as zeb2-export's command line gives it: a Python float as
    its shortest decimal (which reads back as the same float32 a command
    line's text gives), a str as it is."""
    if isinstance(v, str):
        return v.strip()
    if isinstance(v, bool) or not isinstance(v, (int, float, np.integer, np.floating)):
        raise TypeError("%s is a number, not %r" % (what, v))
    return repr(float(v))


def _additions(observed, background, no2) -> dict:
    """observed=, background= and no2= as the core takes them: the file of
    observations as bytes with its name, each background as NAME=VALUE,
    NO2 as NAME or NAME=RATIO."""
    out = {}
    if observed is not None:
        out["observed"] = _read_input(observed, "observed")
        out["observed_name"] = (os.fspath(observed) if isinstance(observed, (str, os.PathLike))
                                else "observations")
    if background:
        if not isinstance(background, dict):
            raise TypeError("background is a dict {pollutant: value}, not %r" % (background,))
        out["backgrounds"] = ["%s=%s" % (name, _real_text(v, "the background of %s" % name))
                              for name, v in background.items()]
    if no2 is not None:
        if isinstance(no2, str):
            out["no2"] = no2
        elif isinstance(no2, tuple) and len(no2) == 2 and isinstance(no2[0], str):
            out["no2"] = "%s=%s" % (no2[0], _real_text(no2[1], "the NO2 ratio"))
        else:
            raise TypeError("no2 is the NOx pollutant's name, or (name, ratio), not %r" % (no2,))
    return out


def _run(deck: bytes, units: dict[int, bytes], cpus, contributions: bool = False,
         crs: str | None = None, CV: float | None = None, additions: dict | None = None) -> Result:
    if cpus is not None and (not isinstance(cpus, int) or not 1 <= cpus < 2**31):
        raise ValueError("cpus is a number of CPUs, 1 or more, or None")
    if not isinstance(contributions, bool):
        raise TypeError("contributions is True or False, not %r" % (contributions,))
    if crs is not None and not isinstance(crs, str):
        # The CRS is checked as zeb2-export checks its --crs, by the core:
        # a CRS PROJ knows, then (once the deck is read) its unit against
        # the deck's CV, with zeb2-export's messages.
        raise TypeError("crs is the text of a coordinate reference system (str), not %s"
                        % type(crs).__name__)
    additions = additions or {}
    data = _core_api.run(deck, units, cpus, contributions=contributions, crs=crs,
                         geojson=crs is not None, **additions)
    _raise_for(data["error"])
    return Result(data, (deck, units), cpus, additions)


def run(deck, *, units=None, cpus: int | None = None, contributions: bool = False,
        crs: str | None = None, observed=None, background: dict | None = None,
        no2=None) -> Result:
    """Runs a deck: `deck` a path (str or os.PathLike) or the deck's bytes,
    read as zeb2 reads its standard input; `units` maps a unit number to a
    path or bytes, for the units the deck reads besides standard input
    (its IREAD when that is not 5); `cpus` limits the threads (default: the
    process's CPU affinity); `contributions` computes Result.contributions
    with the run; `crs` is the coordinate reference system of the deck's
    map units (EPSG:n, WKT or a PROJ string, as zeb2-export --crs takes it,
    checked against the deck's CV as zeb2-export checks it: ValueError with
    zeb2-export's message when it does not fit); `observed` a file of
    observations (path or bytes) as zeb2-export --observed takes it, whose
    values replace the deck's (receptors' NAME_observed then float32, NaN
    where not measured); `background` {pollutant: value in ug/m3} added to
    each total, with a NAME_background column (--background NAME=VALUE);
    `no2` the NOx pollutant's name, or (name, ratio), for NO2_total and
    NO2_calibrated by the ambient ratio (--no2 NAME[=RATIO], 0.75 by
    default); "NO2" may then have a background and an observed column.
    These are the same C++ as zeb2-export's, and a bad one raises
    ValueError with its message.  Writes no file.  Raises CheckError or
    RunError for a deck that does not run to its end."""
    data, given = _inputs(deck, units)
    return _run(data, given, cpus, contributions, crs,
                additions=_additions(observed, background, no2))


def read_deck(deck, *, units=None) -> Deck:
    """Reads and checks a deck without computing any receptor; arguments
    as for run().  Raises CheckError or RunError as run() does."""
    data, given = _inputs(deck, units)
    out = _core_api.read_deck(data, given)
    _raise_for(out["error"])
    return Deck(out["deck"], (data, given))


def report(deck, path, *, crs: str, grid: float | None = None, extent=None, contours=None,
           limits: dict | None = None, tiles: str | None = None,
           tiles_attribution: str | None = None, contributions: bool = False,
           units=None, cpus: int | None = None, scenarios=None, observed=None,
           background: dict | None = None, no2=None) -> str:
    """Runs a deck and writes its report page to `path`: the page of
    zeb2-export DECK --crs CRS --html FILE, written by the same compiled
    code.  `crs` the CRS of the map units (needed: the map places
    longitude and latitude); `grid` the cell width in metres (--grid),
    `extent` (X0, Y0, X1, Y1) in map units (--extent); `contours` the
    levels in ug/m3 (--contours, default round levels of the grid);
    `limits` {pollutant: level} (--limit NAME=VALUE); `tiles` a tile URL
    template for a base map and `tiles_attribution` its attribution;
    `contributions` the three largest stacks of each receptor in its
    popup; `scenarios` [(name, receptor CSV bytes or text)] of a sweep, the
    deck's receptors in the same order; `observed`, `background` and `no2`
    as for run() (--observed, --background, --no2: the page's values and
    statistics take them, and NO2 is a column of its own).  The page is
    renamed into place
    only when complete.  Returns `path`.  Raises CheckError or RunError as
    run() does, ValueError for options that do not fit the deck."""
    if not isinstance(crs, str):
        raise TypeError("crs is the text of a coordinate reference system (str)")
    if grid is not None and (isinstance(grid, bool) or not float(grid) > 0):
        raise ValueError("grid is a cell width in metres above 0")
    if extent is not None and grid is None:
        raise ValueError("extent needs grid")
    if contours is not None and grid is None:
        raise ValueError("contours needs grid")
    if not isinstance(contributions, bool):
        raise TypeError("contributions is True or False, not %r" % (contributions,))
    data, given = _inputs(deck, units)
    pairs = [(str(k), float(v)) for k, v in (limits or {}).items()]
    words = ["crs=" + crs]
    if grid is not None:
        words.append("grid=%s" % grid)
    if extent is not None:
        extent = tuple(float(v) for v in extent)
        words.append("extent=%s" % ",".join("%s" % v for v in extent))
    if contours is not None:
        contours = [float(v) for v in contours]
        words.append("contours=%s" % ",".join("%s" % v for v in contours))
    words += ["limit %s=%s" % (k, v) for k, v in pairs]
    if contributions:
        words.append("contributions")
    additions = _additions(observed, background, no2)
    words += ["background %s" % b for b in additions.get("backgrounds", [])]
    if "no2" in additions:
        words.append("no2 %s" % additions["no2"])
    if "observed" in additions:
        words.append("observed %s" % additions["observed_name"])
    sc = []
    for name, table in scenarios or []:
        if isinstance(table, (bytes, bytearray)):
            table = bytes(table).decode("latin-1")
        sc.append((str(name), table))
    out = _core_api.report(data, given, cpus, os.fspath(path), crs,
                           grid=float(grid) if grid is not None else 0.0, extent=extent,
                           contours=contours or [], limits=pairs, tiles=tiles or "",
                           tiles_attribution=tiles_attribution or "",
                           contributions=contributions, options=words, scenarios=sc,
                           **additions)
    _raise_for(out["error"])
    return os.fspath(path)


def evaluate(result, observed=None):
    """The statistics of a run against the observations (zeb2-export
    --stats, computed by the same compiled code): one row per pollutant and
    compared value (`values`: total, calibrated) with n, FAC2, MB, MGE,
    NMB, NMGE, RMSE, r, COE and IOA over the receptors with an observed
    value; NaN where a statistic cannot be computed (fewer than two pairs,
    no spread).  `result` is a zeb.Result, or a receptor table's bytes as
    zeb2-export --csv writes them.  `observed`, a file of observations as
    run() takes it (path or bytes), compares the result with those instead
    of the ones it was run with (its deck is run again with them, its
    background and NO2 as they were)."""
    import pandas as pd
    observed_file = False
    if observed is not None:
        if not isinstance(result, Result):
            raise TypeError("evaluate(..., observed=) takes a zeb.Result")
        if result._deck_input is None:
            raise Error("this result's deck cannot be run again")
        deck, units = result._deck_input
        again = dict(result._additions)
        again.update(_additions(observed, None, None))
        data = _core_api.run(deck, units, result._cpus, **again)
        _raise_for(data["error"])
        text = data["receptors_csv"]
        observed_file = True
    elif isinstance(result, Result):
        text = result._receptors_csv
        # A file of observations: an empty cell not measured, a 0 measured.
        observed_file = result._additions.get("observed") is not None
    elif isinstance(result, (bytes, bytearray)):
        text = bytes(result).decode("latin-1")
    else:
        raise TypeError("evaluate takes a zeb.Result or a receptor table's bytes")
    table = _core_api.statistics(text, observed_file)
    frame = pd.read_csv(io.StringIO(table), dtype={"pollutant": str, "values": str},
                        keep_default_na=False, na_values={c: [""] for c in (
                            "FAC2", "MB", "MGE", "NMB", "NMGE", "RMSE", "r", "COE", "IOA")})
    from . import _csvtext
    frame["pollutant"] = frame["pollutant"].map(_csvtext.text)  # the deck's text
    frame["n"] = frame["n"].astype(np.int64)
    for c in ("FAC2", "MB", "MGE", "NMB", "NMGE", "RMSE", "r", "COE", "IOA"):
        frame[c] = frame[c].astype(np.float64)
    return frame


def grid(deck, dx: float, *, extent=None, crs: str | None = None, client=None, units=None,
         block: int | None = None, contributions: bool = False, background: dict | None = None,
         no2=None, groups=None):
    """The grid of zeb2-export --grid DX as an xarray Dataset (dimensions y,
    from the north, and x; a float32 variable per pollutant and part; with
    `crs` its CF grid mapping), its cells computed in blocks on the Dask
    cluster of `client`, or here without one.  `background`, `no2` and
    `contributions` as for run() (the totals with their backgrounds, the
    NO2 variables, each stack's share), `groups` a groups file (path or
    bytes) for each group's share.  See zeb.grid_cluster.grid."""
    from .grid_cluster import grid as on_grid
    return on_grid(deck, dx, extent=extent, crs=crs, client=client, units=units, block=block,
                   contributions=contributions, background=background, no2=no2, groups=groups)


def __getattr__(name):
    # zeb.plot (matplotlib) is imported when first used.
    if name == "plot":
        import importlib
        return importlib.import_module(".plot", __name__)
    raise AttributeError("module 'zeb' has no attribute %r" % name)
