"""zeb.plot as a Python user calls it: tables in every accepted shape, grids,
fixed levels, values that are not numbers, deck text with "$", and pictures
that are complete or not there at all.

    plot_module_test.py SOURCE_DIR SCRATCH_DIR

Run with the Python that has matplotlib and numpy.
"""

import errno
import io
import math
import os
import shutil
import sys
import unittest
from unittest import mock

SOURCE, SCRATCH = sys.argv[1:3]
del sys.argv[1:3]
os.environ.setdefault("MPLCONFIGDIR", os.path.join(SCRATCH, "mplconfig"))
# The package of the build under test where the build names it, else the sources.
sys.path.insert(0, os.environ.get("ZEB_PYTHON_DIR") or os.path.join(SOURCE, "python"))

import numpy as np                      # noqa: E402
from matplotlib.figure import Figure    # noqa: E402
from zeb import plot                    # noqa: E402


def receptors(values, pollutant="SO2", observed=None):
    """A receptor table (dict of columns) on a 4 x 4 pattern of positions."""
    n = len(values)
    xs = [350.0 + (k % 4) * 2.5 + (k // 4) * 0.3 for k in range(n)]
    ys = [5800.0 + (k // 4) * 2.0 + (k % 4) * 0.2 for k in range(n)]
    return {"run": [1] * n, "receptor": list(range(1, n + 1)), "x": xs, "y": ys,
            pollutant + "_area": values, pollutant + "_point": [0] * n,
            pollutant + "_total": values, pollutant + "_calibrated": values,
            pollutant + "_observed": observed if observed is not None else [0] * n}


def grid(rows, cols, value, x0=350.25, y0=5811.75, step=0.5, order=None):
    """A grid table, row 0 the northern edge; value(x, y) gives the cell."""
    cells = [(i, j) for i in range(rows) for j in range(cols)]
    if order is not None:
        cells = [cells[k] for k in order]
    t = {"row": [], "column": [], "x": [], "y": [], "SO2_total": []}
    for i, j in cells:
        x, y = x0 + step * j, y0 - step * i
        t["row"].append(i)
        t["column"].append(j)
        t["x"].append(x)
        t["y"].append(y)
        t["SO2_total"].append(value(x, y))
    return t


def texts(fig):
    """Every text drawn in the figure."""
    fig.canvas.draw()
    return "\n".join(t.get_text() for t in fig.findobj(lambda a: hasattr(a, "get_text")))


def colour_bar_levels(fig):
    for ax in fig.axes:
        bar = getattr(ax, "_colorbar", None)
        if bar is not None:
            return list(getattr(bar.mappable, "levels", []))
    return None


RUN = {"number": 2, "title": "CITY STUDY $^$ 1988", "metres_per_unit": 1000,
       "area_region": [350, 5800, 359, 5809],
       "stacks": [{"number": 1, "x": 355.0, "y": 5804.0}],
       "area_squares": [[352, 5803, 353, 5804, 1, 0]]}


class Tables(unittest.TestCase):
    def test_every_shape_of_table_gives_the_same_map(self):
        t = receptors([float(k) for k in range(16)])
        rows = [dict(zip(t, v)) for v in zip(*t.values())]
        shapes = {"dict": t, "rows": rows,
                  "text": {k: [str(v) for v in c] for k, c in t.items()}}
        try:
            import pandas
            shapes["DataFrame"] = pandas.DataFrame(t)
        except ImportError:
            pass
        got = {name: colour_bar_levels(plot.map(table, "SO2")) for name, table in shapes.items()}
        first = got["dict"]
        self.assertTrue(first)
        for name, levels in got.items():
            self.assertEqual(levels, first, name)

    def test_fields_that_are_not_numbers(self):
        for field in ("", "nan", "-nan", "inf", "-inf", "null", None):
            v = plot._number(field)
            self.assertTrue(v is not None and not math.isfinite(v), repr(field))
        self.assertIsNone(plot._number("three"))
        with self.assertRaises(plot.InputError):
            plot.map(receptors(["1", "three", "2", "3"]), "SO2")

    def test_grid_rows_in_any_order_and_a_missing_cell(self):
        f = lambda x, y: x * 1000 + y  # noqa: E731
        order = list(reversed(range(12)))
        xs, ys, z = plot._grid_arrays(grid(3, 4, f, order=order), "SO2_total")
        self.assertEqual(list(xs), [350.25, 350.75, 351.25, 351.75])
        self.assertEqual(list(ys), [5811.75, 5811.25, 5810.75])  # row 0 north
        self.assertEqual(z[2, 3], f(351.75, 5810.75))
        t = grid(3, 4, f)
        for c in t.values():
            del c[5]
        _, _, z = plot._grid_arrays(t, "SO2_total")
        self.assertTrue(math.isnan(z[1, 1]))
        self.assertEqual(int(np.sum(np.isnan(z))), 1)

    def test_tables_that_are_no_grid(self):
        bad = grid(3, 4, lambda x, y: 1.0)
        bad["y"] = list(reversed(bad["y"]))  # row 0 in the south
        with self.assertRaises(plot.InputError):
            plot._grid_arrays(bad, "SO2_total")
        with self.assertRaises(plot.InputError):
            plot._grid_arrays(grid(1, 5, lambda x, y: 1.0), "SO2_total")
        with self.assertRaises(plot.InputError):
            plot._grid_arrays(grid(3, 4, lambda x, y: 1.0), "PART_total")


class Maps(unittest.TestCase):
    def test_fixed_levels_are_the_same_for_two_runs(self):
        levels = [5, 10, 20, 40, 80]
        a = plot.map(receptors([float(k) for k in range(16)]), levels=levels)
        b = plot.map(receptors([float(k) * 9 for k in range(16)]), levels=levels)
        self.assertEqual(colour_bar_levels(a), levels)
        self.assertEqual(colour_bar_levels(b), levels)
        with self.assertRaises(ValueError):
            plot.map(receptors([1.0] * 16), levels=[3, 2])

    def test_grid_map_with_nan_cells_limit_and_layer(self):
        g = grid(20, 24, lambda x, y: 100.0 / (1 + (x - 355) ** 2 + (y - 5805) ** 2))
        g["SO2_total"][30] = math.nan
        g["SO2_total"][31] = math.inf
        fig = plot.map(receptors([1.0] * 16), grid=g, run=RUN, limit=50, details=[3])
        words = texts(fig)
        for w in ("from a grid of 20 x 24 cells of 500 m", "2 of 480 grid cells have no value (nan, inf)",
                  "above the limit value 50", "CITY STUDY $^$ 1988", "x (km)", "stack",
                  "area-source square", "detail receptor"):
            self.assertIn(w, words)
        fig = plot.map(receptors([1.0] * 16), grid=g, levels=[10, 20], limit=500)
        self.assertIn("no value reaches the limit value 500", texts(fig))

    def test_receptors_without_values(self):
        v = [float(k) for k in range(16)]
        v[3], v[7] = math.nan, math.inf
        words = texts(plot.map(receptors(v)))
        self.assertIn("interpolated between 14 receptors", words)
        self.assertIn("2 of 16 receptors have no value (nan, inf)", words)
        words = texts(plot.map(receptors([math.nan] * 16)))
        self.assertIn("no receptor has a value", words)
        self.assertIn("16 of 16 receptors have no value (nan)", words)
        # One value, or the same everywhere: coloured receptors, no contours.
        self.assertIn("at every receptor", texts(plot.map(receptors([4.0] * 16))))

    def test_the_coordinate_system_is_named(self):
        wkt = 'PROJCRS["ETRS89 / UTM zone 32N",BASEGEOGCRS["ETRS89"]]'
        self.assertIn("x (km), ETRS89 / UTM zone 32N",
                      texts(plot.map(receptors([float(k) for k in range(16)]),
                                     run=dict(RUN, crs=wkt))))

    def test_axes_in_metres_or_map_units(self):
        small = dict(RUN, metres_per_unit=1, area_region=None, stacks=[], area_squares=[])
        self.assertIn("x (m)", texts(plot.map(receptors([float(k) for k in range(16)]), run=small)))
        self.assertIn("x (map units of the deck)",
                      texts(plot.map(receptors([float(k) for k in range(16)]))))


class Text(unittest.TestCase):
    def test_dollars_are_drawn_as_written(self):
        t = receptors([float(k) for k in range(16)], pollutant="S$O2")
        fig = plot.map(t, "S$O2", run=RUN)
        buf = io.BytesIO()
        fig.savefig(buf, format="png")  # mathematics would fail on "$^$"
        words = texts(fig)
        self.assertIn("CITY STUDY $^$ 1988", words)
        self.assertIn("total S$O2 concentration", words)
        buf = io.BytesIO()
        plot.scatter(dict(t, **{"S$O2_observed": [5.0] * 16}), "S$O2", run=RUN).savefig(buf, format="svg")
        self.assertIn(b"CITY STUDY $^$ 1988", buf.getvalue())


class Scatter(unittest.TestCase):
    def test_observed_values_of_a_file_keep_a_measured_zero(self):
        cal = [10.0, 20.0, 30.0, 40.0]
        # the deck's integers: 0 is no observation
        deck = receptors(cal, observed=[0, 18, 33, 0])
        self.assertIn("2 receptors without an observation left out", texts(plot.scatter(deck)))
        # a file's values: empty is no observation, 0 a measured 0
        table = receptors(cal, observed=["0", "18.5", "", "41.25"])
        words = texts(plot.scatter(table))
        self.assertIn("3 receptors", words)
        self.assertIn("1 receptors without an observation left out", words)
        self.assertTrue(plot.has_observations(receptors(cal, observed=["", "", "", "0"]), "SO2"))
        self.assertFalse(plot.has_observations(receptors(cal, observed=[0, 0, 0, 0]), "SO2"))
        self.assertTrue(plot.has_observations(receptors(cal, observed=[0, 0, 0, 0]), "SO2",
                                              {"observed": "obs.csv"}))


class Roses(unittest.TestCase):
    def roses(self, bad=None):
        t = {c: [] for c in ("run", "receptor", "x", "y", "pollutant", "source", "breakdown",
                             "index", "label", "value")}
        for src in ("area", "point"):
            for b, n in (("stability", 6), ("sector", 16)):
                for k in range(1, n + 1):
                    v = float(k)
                    if bad and bad[:3] == (src, b, k):
                        v = bad[3]
                    for c, x in zip(t, (1, 9, 354, 5804, "SO2", src, b, k, str(k), v)):
                        t[c].append(x)
        return t

    def test_a_rose_with_an_infinite_value_is_drawn_without_it(self):
        fig = plot.rose(self.roses(bad=("point", "sector", 5, math.inf)), 9)
        words = texts(fig)
        self.assertIn("point sources, sectors 5: inf, left out", words)
        bars = [p.get_height() for p in fig.axes[0].patches]
        self.assertEqual(len(bars), 32)
        self.assertTrue(all(math.isfinite(h) for h in bars))
        self.assertEqual(bars[16 + 4], 0.0)
        self.assertIn("SO2 by stability class", words)
        fig = plot.rose(self.roses(bad=("area", "stability", 2, math.nan)), "9")
        self.assertIn("area sources, classes 2: nan, left out", texts(fig))
        with self.assertRaises(plot.InputError):
            plot.rose(self.roses(), 10)

    def test_36_sectors_are_labelled_by_the_directions_they_cover(self):
        # Sector 1 of 36 is centred on north: 355 to 5 degrees, though its
        # label in the tables is 000-010.
        t = {c: [] for c in ("run", "receptor", "x", "y", "pollutant", "source", "breakdown",
                             "index", "label", "value", "from_deg", "to_deg")}
        for k in range(1, 37):
            lo, hi = ((k - 1) * 10 - 5) % 360, (k - 1) * 10 + 5
            for c, x in zip(t, (1, 9, 354, 5804, "SO2", "area", "sector", k,
                                "%03d-%03d" % ((k - 1) * 10, k * 10), 1.0, lo, hi)):
                t[c].append(x)
        ticks = [x.get_text() for x in plot.rose(t, 9).axes[0].get_xticklabels()]
        self.assertEqual(ticks[:3], ["355\u20135\u00b0", "25\u201335\u00b0", "55\u201365\u00b0"])
        self.assertNotIn("000-010", texts(plot.rose(t, 9)))
        wind = [x.get_text() for x in plot.windrose(np.ones((6, 6, 36))).axes[0].get_xticklabels()]
        self.assertEqual(wind[0], "355\u20135\u00b0")
        self.assertEqual(plot.sector_span(1, 16), (348.75, 11.25))

    def test_wind_rose_in_per_cent(self):
        f = np.zeros((6, 6, 16))
        f[:, 0, 0] = 0.1       # light winds from the north, in every class
        f[2, 5, 4] = 0.4       # strong winds from the east, in class 3
        fig = plot.windrose({"frequencies": f.tolist(), "U": [1, 2, 3, 4, 5, 6.5],
                             "title": "$x$"})
        heights = [p.get_height() for p in fig.axes[0].patches]
        self.assertAlmostEqual(sum(heights), 100.0)
        self.assertAlmostEqual(heights[0], 60.0)           # speed class 1, north
        self.assertAlmostEqual(heights[5 * 16 + 4], 40.0)  # speed class 6, east
        words = texts(fig)
        self.assertIn("6.5 m/s", words)
        self.assertIn("$x$", words)
        f[0, 0, 3] = math.inf
        self.assertIn("1 frequencies that are not numbers (inf) left out", texts(plot.windrose(f)))
        with self.assertRaises(plot.InputError):
            plot.windrose(np.zeros((6, 5, 16)))
        with self.assertRaises(plot.InputError):
            plot.windrose({"title": "no frequencies"})


class Saving(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.join(SCRATCH, "saving")
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        self.fig = plot.map(receptors([float(k) for k in range(16)]))

    def test_complete_pictures_replace_the_old_one(self):
        path = os.path.join(self.dir, "m.svg")
        with open(path, "w") as f:
            f.write("old")
        plot.save(self.fig, path)
        with open(path, "rb") as f:
            self.assertTrue(f.read().rstrip().endswith(b"</svg>"))
        self.assertEqual(os.listdir(self.dir), ["m.svg"])
        self.assertEqual(os.stat(path).st_mode & 0o777, 0o666 & ~current_umask())

    def test_a_pipe_is_written_as_it_is_a_replaced_picture_keeps_its_mode(self):
        import stat
        import threading
        fifo = os.path.join(self.dir, "m.png")
        os.mkfifo(fifo)
        got = []

        def read():
            with open(fifo, "rb") as f:
                got.append(f.read())

        reader = threading.Thread(target=read, daemon=True)
        reader.start()
        plot.save(self.fig, fifo)
        reader.join(30)
        self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
        self.assertEqual(got[0][:8], b"\x89PNG\r\n\x1a\n")
        self.assertEqual(os.listdir(self.dir), ["m.png"])
        path = os.path.join(self.dir, "p.png")
        plot.save(self.fig, path)
        os.chmod(path, 0o600)
        before = os.stat(path).st_ino
        plot.save(self.fig, path)
        self.assertEqual((os.stat(path).st_mode & 0o777, os.stat(path).st_ino != before),
                         (0o600, True))

    def test_a_write_that_fails_leaves_nothing_cut_off(self):
        path = os.path.join(self.dir, "m.png")
        with open(path, "wb") as f:
            f.write(b"old picture")

        def full_disk(target, **kwargs):
            target.write(b"\x89PNG\r\n\x1a\n half a picture")
            raise OSError(errno.ENOSPC, "No space left on device")

        for fail in (full_disk, KeyboardInterrupt()):
            with mock.patch.object(Figure, "savefig", side_effect=fail):
                with self.assertRaises(plot.OutputError if fail is full_disk else KeyboardInterrupt):
                    plot.save(self.fig, path)
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"old picture")
            self.assertEqual(os.listdir(self.dir), ["m.png"])
        with self.assertRaises(plot.OutputError):
            plot.save(self.fig, os.path.join(self.dir, "no-such-folder", "m.png"))

    def test_the_command_reports_a_full_disk_in_one_line(self):
        table = os.path.join(self.dir, "t.csv")
        t = receptors([float(k) for k in range(16)])
        with open(table, "w") as f:
            f.write(",".join(t) + "\r\n")
            for row in zip(*t.values()):
                f.write(",".join(str(v) for v in row) + "\r\n")
        out, err = io.StringIO(), io.StringIO()
        with mock.patch.object(Figure, "savefig",
                               side_effect=OSError(errno.ENOSPC, "No space left on device")):
            status = plot.main([table, "--format", "png"], stdout=out, stderr=err)
        self.assertEqual(status, plot.EXIT_OUTPUT)
        self.assertEqual(err.getvalue(),
                         "zeb2-plot: cannot write %s: No space left on device\n"
                         % os.path.join(self.dir, "t-map-SO2.png"))
        self.assertEqual(out.getvalue(), "")
        self.assertEqual(sorted(os.listdir(self.dir)), ["t.csv"])
        # A signal while a picture is written: no temporary file is left,
        # one line, the status 128 + the signal.
        import signal

        def terminated(target, **kwargs):
            target.write(b"part of a picture")
            os.kill(os.getpid(), signal.SIGTERM)

        saved = {s: signal.getsignal(s) for s in (signal.SIGTERM, signal.SIGHUP)}
        try:
            err = io.StringIO()
            with mock.patch.object(Figure, "savefig", side_effect=terminated):
                status = plot.main([table], stdout=io.StringIO(), stderr=err)
        finally:
            for s, h in saved.items():
                signal.signal(s, h)
        self.assertEqual((status, err.getvalue()),
                         (128 + signal.SIGTERM, "zeb2-plot: ended by signal %d\n" % signal.SIGTERM))
        self.assertEqual(sorted(os.listdir(self.dir)), ["t.csv"])
        # A fault of the program itself is one line too.
        err = io.StringIO()
        with mock.patch.object(plot, "map", side_effect=ZeroDivisionError("float division")):
            status = plot.main([table], stdout=io.StringIO(), stderr=err)
        self.assertEqual((status, err.getvalue()),
                         (plot.EXIT_INTERNAL,
                          "zeb2-plot: internal error: ZeroDivisionError: float division\n"))


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


if __name__ == "__main__":
    unittest.main(verbosity=1)
