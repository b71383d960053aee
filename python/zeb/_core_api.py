"""What the compiled core `zeb._core` offers the package, in one place.

The core is a few plain functions that take and return plain Python values
(bytes, str, int, float, lists, dicts, numpy arrays); the package's classes
(zeb.Result, zeb.Deck, the exceptions) are built on them in Python.  The
core runs decks in this process, on the engine's run object, each run on a
record-layer runtime of its own with its units in memory.  A package built
without its compiled core (the sanitized build makes none) imports, and
its functions that run decks raise CoreMissing.

version() -> str
    The engine's version text.

run(deck: bytes, units: dict[int, bytes], cpus: int | None,
    contributions: bool = False, crs: str | None = None,
    geojson: bool = False, observed: bytes | None = None,
    observed_name: str = "observations", backgrounds: list[str] = [],
    no2: str | None = None) -> dict
    Runs the deck, its bytes read as zeb2 reads its standard input, with
    `units` the bytes each input unit reads instead of its file (the deck's
    IREAD unit when it is not 5), on at most `cpus` threads (None: the
    process's CPU affinity).  `contributions`: each stack's share is
    computed too and the contributions table written; `crs`: the CRS of
    the map units as zeb2-export's --crs takes it (ValueError with
    zeb2-export's message when GDAL and PROJ do not know it, or once the
    deck is read when its unit does not fit CV); `geojson` (or a `crs`):
    the receptor layer is written; `observed` (a file of observations'
    bytes, named `observed_name` in messages), `backgrounds` (each
    NAME=VALUE) and `no2` (NAME or NAME=RATIO): as zeb2-export's
    --observed, --background and --no2, the same C++ (ValueError with its
    message).  Nothing is written to any file.  The GIL is
    released while the engine runs; on the main thread the signal handlers
    are polled (at most every 10 ms, the GIL held briefly) and a
    KeyboardInterrupt stops the run after the receptors under way.
    Returns:
      "units":         dict[int, bytes], every unit written, with exactly the
                       bytes zeb2 writes there: 6 as on standard output (its
                       carriage control turned into bytes), 0 as on standard
                       error (the termination line included), every other
                       unit as its file;
      "printer_unit":  IPRNT (None when the options card cannot be read);
      "punch_unit":    IPNCH (likewise);
      "receptors_csv": str, the receptor CSV exactly as zeb2-export --csv
                       writes it (CR LF, header row);
      "roses_csv":     str, the rose CSV exactly as zeb2-export --rose-csv
                       writes it;
      "contributions_csv":
                       str, the contributions table exactly as zeb2-export
                       --contributions writes it, or None when not asked;
      "geojson":       str, the receptor layer exactly as zeb2-export
                       --geojson writes it (with --crs the run's crs), or
                       None when not asked;
      "crs":           the CRS as WKT (the layer's run.crs), or None;
      "warnings":      list of (receptor number from 1, radius in km) for
                       each receptor that met the arc limit, in receptor
                       order; the radius is the one the report prints (the
                       first arc left out);
      "deck":          the deck as read: the "deck" value of read_deck, or
                       None after an error;
      "error":         None, or the failure as data:
                       {"kind": "check", "messages": [str], "report": bytes,
                        "units": {...}}    a check of the deck failed: each
                       message its records (without the carriage-control
                       column) joined by "\\n", in the order written; the
                       printer unit's bytes with the messages and the
                       termination line; every unit written;
                       {"kind": "run", "diagnostic": str, "units": {...}}
                       a run-time error: what zeb2 writes on standard error,
                       and every unit as written up to the error.
      Problems that are not the deck's (an interrupt, no memory) are raised
      as Python exceptions.

report(deck: bytes, units: dict[int, bytes], cpus: int | None, path: str,
       crs: str, grid: float = 0, extent: tuple | None = None,
       contours: list[float] = [], limits: list[tuple[str, float]] = [],
       tiles: str = "", tiles_attribution: str = "",
       contributions: bool = False, options: list[str] = [],
       scenarios: list[tuple[str, str]] = [], observed: bytes | None = None,
       observed_name: str = "observations", backgrounds: list[str] = [],
       no2: str | None = None) -> dict
    Runs the deck as run() does and writes the report page to `path`, the
    page zeb2-export DECK --crs CRS --html FILE writes with the same
    options, the words of its options aside (grid > 0: --grid, extent: --extent, contours, limits as
    (pollutant, level): --limit, tiles, tiles_attribution, contributions:
    --contributions); `options` are the words shown as the run's options;
    `scenarios` (name, receptor CSV text) pairs of a sweep, the receptors
    of the deck in the same order, which give the page its scenario
    selector; `observed` (the file's bytes, named `observed_name` in
    messages), `backgrounds` (each NAME=VALUE) and `no2` (NAME or
    NAME=RATIO) as run() takes them.  The page is renamed into place only
    when complete.  ValueError for a CRS, grid, limit or scenario that does not fit (with
    zeb2-export's message) and for a page that cannot be written.  Returns
    {"error": ...} as run() does (the page not written after an error).

statistics(receptors_csv: str, observed_file: bool = False) -> str
    The statistics table of zeb2-export --stats for a receptor table as
    zeb2-export --csv writes it (the observed values 0 for not measured;
    with `observed_file`, a file's: empty for not measured, 0 measured),
    NO2 included where the table has NO2_total and NO2_calibrated.
    ValueError for a text that is no receptor table.

read_deck(deck: bytes, units: dict[int, bytes]) -> dict
    Reads and checks the deck up to and including its receptor records,
    without computing any receptor (nor the models' reuse tables).  Returns {"deck": ..., "error": ...},
    "error" as for run, and "deck" (None only if "error" is set):
      "params":      dict of the parameters as read (after the default
                     options when NDEF is positive), named as in docs/deck.md:
                     TITLE (80 characters), NSO2, POLNAM [2 str of 4], LBL1,
                     LBL2 [2 str of 4 each], NRUN, NPRINT, IREAD, IPRNT,
                     IPNCH, CALA, CALB [2 floats], N1636, NP50, NPDH, NSTDW,
                     NGRAD, FAC, RCEPTZ, NTEMP, NDEF, KLOW, ICA [6], KHIGH,
                     ICP [6], DELR, RAT, CV, XG, YG, TOA (degrees C, as on the
                     card), TXX, DINT, YD, YN, SZA [6], GB [2], UE [6], U [6],
                     HL [6], frequency_format, source_format,
                     receptor_format (the 64 columns of each template card).
                     Reals are float32 values held in Python floats;
      "frequencies": numpy float32 array of shape (6, 6, N1636): stability
                     class, wind-speed class, sector;
      "sources":     list, one per source record in deck order (the end
                     record not included), each the record's ten values:
                     x, y, W, Q1, Q2, height, diameter, exit speed, gas
                     temperature, coefficient (W above 0: an area source);
      "receptors":   the receptor records column by column: "x", "y"
                     (numpy float32 arrays), "observed1", "observed2",
                     "detail" (numpy int32 arrays), one element per record.

above_lid_shares(deck: bytes, units: dict[int, bytes]) -> list[float] | None
    Reads the deck as read_deck does and gives, for each stack in deck
    order, the share of its joint frequency (stability, speed and sector)
    whose plume ends above the mixing lid of a neutral or unstable class
    and so adds nothing: the point model's own plume rise and lid test.
    None when the deck cannot be read or fails a check.

trace_deck(deck: bytes, units: dict[int, bytes], fields: bool = True) -> dict
    Reads the deck as read_deck does and returns every card the engine's
    deck reader (and its receptor loop) read, in order, each named by what
    it is:
      "cards":       [{"card" (below), "number" (of a frequency, source or
                     receptor record, from 1; else 0), "class", "sector" (of
                     a frequency record; else 0), "unit", "records" (record
                     numbers on the unit), "doing" (what the program says it
                     is doing there), "template" (None for free format),
                     "items": [{"name", "index" (from 1 in an array of the
                     card, 0 for a scalar), "kind", "value"}] (every item of
                     the statement, one it did not store as 0),
                     "fields": [{"item" (from 1), "name", "index", "kind"
                     ("int", "real", "text"), "record", "column", "width",
                     "value"}] (the items stored, as read; left out
                     with fields=False)}];
                     "card" is one of "title", "pollutants", "options",
                     "technical options", "area schemes", "point schemes",
                     "first grid card", "second grid card", "profile
                     exponents", "wind speeds", "mixing heights", "frequency
                     format", "frequency record", "source format", "source
                     record", "end record" (the source record that ends the
                     inventory), "receptor format", "receptor record",
                     "other";
      "outcome":     "valid", "check" (with "messages", as for run) or
                     "error" (with "diagnostic", what zeb2 writes on
                     standard error);
      "units":       every unit written, as for run.

deck_geometry(deck: bytes, units: dict[int, bytes]) -> dict | None
    The geometry of the deck's traps, worked out on the deck as read (None
    when the deck cannot be read to its receptors):
      "on_grid":      per source record in deck order, whether it lies on
                      the emission grid (an area source as the deck reader
                      places it, a stack within the grid's extent);
      "arc_limit_km": per receptor record, the radius (km) beyond which the
                      area model runs out of arcs, or None;
      "extent":       (x0, x1, y0, y1) of the grid in map units;
      "area_sources": the area sources placed on the grid.

grid_layout(deck: bytes, units: dict, dx: float, extent=None, crs=None, *,
            backgrounds=[], no2=None, contributions=False, groups=None,
            groups_name="groups") -> dict
    The deck read and checked and the grid of zeb2-export --grid DX
    (--extent, --crs) made on it: {"error": None, "columns", "rows", "x"
    (float32, the columns' centres in map units, as the receptor records
    hold them), "y" (the rows', from the north), "bands" (the names of the
    grid's bands, in order)}, or {"error": the deck's error as for run}.
    The bands are those of zeb2-export with --background (`backgrounds`,
    each NAME=VALUE), --no2 (`no2`, NAME or NAME=RATIO), the share bands
    (`contributions`) and the groups file's bytes (`groups`, named
    `groups_name` in messages).  ValueError for a grid, CRS or option that
    cannot be.

GridCells(deck: bytes, units: dict, cpus: int | None = None, *,
          backgrounds=[], no2=None, contributions=False, groups=None,
          groups_name="groups")
    The deck read, checked and its tables prepared, the options as for
    grid_layout (ValueError for a deck that does not run or a bad option);
    .bands the names of its bands; .compute(x, y) computes the cells at
    the float32 positions x[i], y[i] as receptor records with observed
    values 0 and returns a float32 array of shape (bands, n): the grid's
    bands as zeb2-export computes them.  The GIL is released while it
    computes.

grid_netcdf(deck, units, dx, extent, crs, values, path, *, backgrounds=[],
            no2=None, contributions=False, groups=None,
            groups_name="groups") -> None
    The grid's NetCDF file at `path`, from its values (float32, shape
    (bands, rows, columns)), as zeb2-export --netcdf writes it.

The record notation (zeb.notation), the deck writer (zeb.deckdoc) and the
exporter's groups reader are the core's too: notation_write,
notation_read, notation_layout, write_card, write_rows (many rows under one
template: (lines, messages of the rows that cannot be written)), free_card,
standard_template, real_texts, free_real_text, json_number, shortest,
single, scaled (q x n x 10^k exactly, rounded once to single precision, or
None where the core cannot show its evaluation exact), read_groups; and
the exporter's CSV text cells: csv_field, csv_text.
"""

from __future__ import annotations

try:
    from . import _core
except ImportError:  # only the Python sources are there
    _core = None


class CoreMissing(ImportError):
    """This build of the package has no compiled core."""


def _missing(*_args, **_kwargs):
    raise CoreMissing("zeb: this build of the package has no compiled core zeb._core "
                      "(build it with `make build`)")


run = getattr(_core, "run", _missing)
read_deck = getattr(_core, "read_deck", _missing)
report = getattr(_core, "report", _missing)
statistics = getattr(_core, "statistics", _missing)
csv_field = getattr(_core, "csv_field", _missing)
csv_text = getattr(_core, "csv_text", _missing)
trace_deck = getattr(_core, "trace_deck", _missing)
deck_geometry = getattr(_core, "deck_geometry", _missing)
above_lid_shares = getattr(_core, "above_lid_shares", _missing)
grid_layout = getattr(_core, "grid_layout", _missing)
grid_netcdf = getattr(_core, "grid_netcdf", _missing)
GridCells = getattr(_core, "GridCells", _missing)


def core_function(name: str):
    """The compiled core's function `name`; without the core, one that
    raises CoreMissing."""
    return getattr(_core, name, _missing) if _core is not None else _missing

# True where the package has its compiled core and runs decks itself.
HAS_CORE = _core is not None


def record_limit() -> int:
    """The most characters the record layer takes in one record."""
    return core_function("record_limit")()


def version() -> str:
    return _core.version() if _core is not None else "zeb 2.0 (Python sources only)"
