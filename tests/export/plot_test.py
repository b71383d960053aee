"""zeb2-plot on the bundled example and on awkward tables.

    plot_test.py ZEB2_EXPORT ZEB2_PLOT SOURCE_DIR SCRATCH_DIR

Run with the Python that has matplotlib.  The pictures must exist, be valid
PNG and SVG, be of a real size and not be blank; the SVG must carry the
run's title and the pollutant names.
"""

import os
import shutil
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

EXPORT, PLOT, SOURCE, SCRATCH = sys.argv[1:5]
failures = []
passed = 0


def check(cond, what):
    global passed
    if cond:
        passed += 1
    else:
        failures.append(what)
        print("FAILED: " + what)


# matplotlib's cache in the scratch folder: no home folder needed, and no
# note about one on standard error.
os.environ["MPLCONFIGDIR"] = os.path.join(SCRATCH, "mplconfig")
ENV = dict(os.environ)


def run(argv, cwd):
    return subprocess.run(argv, cwd=cwd, capture_output=True, text=True, timeout=240, env=ENV)


def plot(args, cwd):
    return run([sys.executable, PLOT] + args, cwd)


def png_ok(path, min_bytes=15000):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return "not a PNG"
    width, height = struct.unpack(">II", data[16:24])
    if width < 300 or height < 300:
        return "only %dx%d pixels" % (width, height)
    if len(data) < min_bytes:
        return "only %d bytes" % len(data)
    import matplotlib.image
    pixels = matplotlib.image.imread(path)
    colours = {tuple(p) for p in pixels.reshape(-1, pixels.shape[-1])[::7]}
    if len(colours) < 30:
        return "only %d colours: a blank picture" % len(colours)
    return ""


def svg_ok(path, words, min_bytes=10000):
    if os.path.getsize(path) < min_bytes:
        return "only %d bytes" % os.path.getsize(path)
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        return "not XML: %s" % e
    if root.tag != "{http://www.w3.org/2000/svg}svg":
        return "root is %s" % root.tag
    text = " ".join(t for el in root.iter() for t in [el.text or ""])
    missing = [w for w in words if w not in text]
    return "no text %r" % missing if missing else ""


def svg_text(path):
    root = ET.parse(path).getroot()
    return "\n".join(t for el in root.iter() for t in [el.text or ""])


def one_line_failure(r, status, what):
    """A failure: the status, one line on standard error, no traceback."""
    check(r.returncode == status and r.stderr.startswith("zeb2-plot: ")
          and r.stderr.count("\n") == 1 and "Traceback" not in r.stderr,
          "%s: status %d (want %d), %r" % (what, r.returncode, status, r.stderr))


def pictures_ok(written, words):
    for path in written:
        if path.endswith(".png"):
            bad = png_ok(path)
        else:
            bad = svg_ok(path, words)
        check(bad == "", "%s: %s" % (os.path.basename(path), bad))


def has_frequencies(layer):
    """Whether zeb2-export put the joint frequency function into the layer
    (then a wind rose is drawn too)."""
    import json
    with open(layer) as f:
        return json.load(f).get("run", {}).get("frequencies") is not None


def fresh(name):
    d = os.path.join(SCRATCH, name)
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(d)
    return d


# The bundled example: a map per pollutant, a rose per detail receptor.
d = fresh("city")
r = run([EXPORT, os.path.join(SOURCE, "examples", "city.deck"), "--out", "data"], d)
check(r.returncode == 0, "zeb2-export on the example: %d %s" % (r.returncode, r.stderr))
r = plot(["data/city.csv", "--out", "pictures"], d)
check(r.returncode == 0, "zeb2-plot on the example: %d %s" % (r.returncode, r.stderr))
written = [os.path.join(d, p) for p in r.stdout.split()]
kinds = ["map-SO2", "map-PART", "rose-4", "rose-16", "scatter-SO2", "scatter-PART"]
if has_frequencies(os.path.join(d, "data", "city.geojson")):
    kinds.append("windrose")
want = {"pictures/city-%s.%s" % (n, f) for n in kinds for f in ("png", "svg")}
check({os.path.relpath(p, d) for p in written} == want,
      "pictures of the example: %s" % sorted(os.path.relpath(p, d) for p in written))
check(all(os.path.isfile(p) for p in written), "every picture named exists")
title = "CITY AIR QUALITY STUDY"
pictures_ok([p for p in written if "map-SO2" in p], [title, "SO2"])
pictures_ok([p for p in written if "map-PART" in p], [title, "PART"])
pictures_ok([p for p in written if "-rose-" in p], [title, "SO2", "PART", "NNE", "receptor",
                                                   "stability class"])
pictures_ok([p for p in written if "windrose" in p], [title, "NNE", "wind rose", "12.5 m/s"])
pictures_ok([p for p in written if "scatter" in p], [title, "observed", "one to one"])
check("interpolated between 20 receptors" in svg_text(os.path.join(d, "pictures/city-map-SO2.svg")),
      "a map without a grid says it is interpolated between the 20 receptors")

# 36 sectors: roses of ten-degree bars; only PNG asked for.
d = fresh("deck36")
with open(os.path.join(SOURCE, "tests", "decks", "deck-36.deck"), newline="") as f:
    deck = f.read()
n = 0
for x in (440.0, 443.3, 446.0, 460.0):
    for y in (4415.0, 4421.7, 4430.0, 4500.0):
        n += 1
        deck += "%10.2f%10.2f%5d%5d%5d\r\n" % (x, y, 0, 0, 1 if n % 5 == 0 else 0)
with open(os.path.join(d, "d36.deck"), "w", newline="") as f:
    f.write(deck)
r = run([EXPORT, "d36.deck"], d)
check(r.returncode == 0, "zeb2-export on 36 sectors: %s" % r.stderr)
r = plot(["d36.csv", "--format", "png", "--dpi", "80"], d)
check(r.returncode == 0, "zeb2-plot on 36 sectors: %s" % r.stderr)
written = [os.path.join(d, p) for p in r.stdout.split()]
check(len(written) == 2 + 3 + has_frequencies(os.path.join(d, "d36.geojson"))
      and all(p.endswith(".png") for p in written),
      "36 sectors: two maps and three roses, PNG only: %s" % r.stdout)
pictures_ok(written, [])

# Awkward tables without roses or layer: two receptors, receptors on one
# line, a pollutant that is zero everywhere.
head = ("run,receptor,x,y,SO2_area,SO2_point,SO2_total,SO2_calibrated,SO2_observed,"
        "PART_area,PART_point,PART_total,PART_calibrated,PART_observed\r\n")
tables = {
    "two": [(1, 2, 5.5), (3, 4, 1.25)],
    "line": [(i, 2 * i, 1.0 + i) for i in range(5)],
    "grid": [(i, j, (i - 3) ** 2 + j) for i in range(7) for j in range(6)],
}
for name, rows in tables.items():
    d = fresh("table-" + name)
    with open(os.path.join(d, name + ".csv"), "w", newline="") as f:
        f.write(head)
        for k, (x, y, v) in enumerate(rows, start=1):
            f.write("7,%d,%s,%s,%s,0,%s,%s,0,0,0,0,0,0\r\n" % (k, x, y, v, v, v))
    r = plot([name + ".csv", "--format", "png"], d)
    check(r.returncode == 0, "zeb2-plot on the %s table: %s" % (name, r.stderr))
    written = r.stdout.split()
    check(written == ["./%s-map-SO2.png" % name, "./%s-map-PART.png" % name],
          "%s table: %s" % (name, written))
    for p in written:
        bad = png_ok(os.path.join(d, p), min_bytes=5000)
        check(bad == "", "%s: %s" % (p, bad))

# Help and version on standard output.
r = plot(["--help"], SCRATCH)
check(r.returncode == 0 and "usage: zeb2-plot CSV" in r.stdout and "--levels" in r.stdout
      and r.stderr == "", "zeb2-plot --help: %d %r" % (r.returncode, r.stderr))
r = plot(["--version"], SCRATCH)
check(r.returncode == 0 and r.stdout.startswith("zeb2-plot "), "zeb2-plot --version: %r" % r.stdout)

# Usage errors exit 2, a file that is no receptor table 1.
d = fresh("errors")
with open(os.path.join(d, "notes.csv"), "w") as f:
    f.write("a,b\r\n1,2\r\n")
with open(os.path.join(d, "short.csv"), "w") as f:
    f.write(head + "7,1,1,2,3,0,3,3,0,0,0,0,0,0\r\n7,2,1\r\n")
with open(os.path.join(d, "word.csv"), "w") as f:
    f.write(head + "7,1,1,2,3,0,three,3,0,0,0,0,0,0\r\n")
good = os.path.join(d, "good.csv")
with open(good, "w") as f:
    f.write(head + "7,1,1,2,3,0,3,3,0,0,0,0,0,0\r\n")
with open(os.path.join(d, "bad.geojson"), "w") as f:
    f.write('{"type": "FeatureCollection", "run": ')
with open(os.path.join(d, "bad-roses.csv"), "w") as f:
    f.write("run,receptor,x,y,pollutant,source,breakdown,index,label,value\r\n"
            "7,1,1,2,SO2,area,sector,one,N,3\r\n")
with open(os.path.join(d, "bad-grid.csv"), "w") as f:
    f.write("row,column,x,y,SO2_total\r\n0,0,1,2,3\r\n")
with open(os.path.join(d, "afile"), "w") as f:
    f.write("a file, not a folder\n")
cases = [
    ([], 2), (["missing.csv"], 2), (["notes.csv", "--format", "gif"], 2),
    (["notes.csv", "--bogus"], 2), (["good.csv", "--roses", "none.csv"], 2),
    (["good.csv", "--levels", "30,20"], 2), (["good.csv", "--levels", "5"], 2),
    (["good.csv", "--levels", "1,nan"], 2), (["good.csv", "--limit", "high"], 2),
    (["good.csv", "--dpi", "5"], 2),
    (["notes.csv"], 1), (["short.csv"], 1), (["word.csv"], 1),
    (["good.csv", "--geojson", "bad.geojson"], 1), (["good.csv", "--roses", "bad-roses.csv"], 1),
    (["good.csv", "--grid", "bad-grid.csv"], 1),
    # An output folder that cannot be made or written.
    (["good.csv", "--out", "afile"], 3), (["good.csv", "--out", "afile/sub"], 3),
    (["good.csv", "--out", "/proc/zeb2-plot-test"], 3),
]
for args, status in cases:
    one_line_failure(plot(args, d), status, "zeb2-plot " + " ".join(args))
check(sorted(os.listdir(d)) == sorted(["notes.csv", "short.csv", "word.csv", "good.csv",
                                       "bad.geojson", "bad-roses.csv", "bad-grid.csv", "afile"]),
      "no picture after an error: %s" % os.listdir(d))

# A folder that is not writable (for a user other than root, who may write
# anywhere).
if os.geteuid() != 0:
    ro = os.path.join(d, "readonly")
    os.makedirs(ro)
    os.chmod(ro, 0o555)
    one_line_failure(plot(["good.csv", "--out", "readonly"], d), 3, "a read-only output folder")
    os.chmod(ro, 0o755)

# A full disk: the size limit of the process stops the writes (EFBIG, as
# ENOSPC would), after the first picture.  The picture of that name that was
# there stays as it was, and no cut-off picture or temporary file is left.
d = fresh("full")
shutil.copy(good, d)
with open(os.path.join(d, "good-map-SO2.png"), "wb") as f:
    f.write(b"the older picture")


def small_files():
    import resource
    resource.setrlimit(resource.RLIMIT_FSIZE, (12000, 12000))


r = subprocess.run([sys.executable, PLOT, "good.csv", "--format", "png"], cwd=d, env=ENV,
                   capture_output=True, text=True, timeout=240, preexec_fn=small_files)
one_line_failure(r, 3, "a full disk")
check("good-map-SO2.png" in r.stderr, "the full disk names the picture: %r" % r.stderr)
with open(os.path.join(d, "good-map-SO2.png"), "rb") as f:
    check(f.read() == b"the older picture", "the older picture stays as it was")
check(sorted(os.listdir(d)) == ["good-map-SO2.png", "good.csv"],
      "nothing left by the full disk: %s" % os.listdir(d))

# A mixing height of 0: zeb2-export writes tables of NaN.  Every picture is
# drawn, the receptors without a value hollow, with a note; nothing on
# standard error.
d = fresh("nan")
with open(os.path.join(SOURCE, "examples", "city.deck"), newline="") as f:
    deck = f.read()
hl = "1600. 1300. 1000. 800. 300. 150."
check(hl in deck, "the example deck has its mixing heights")
with open(os.path.join(d, "hl0.deck"), "w", newline="") as f:
    f.write(deck.replace(hl, "0. 0. 0. 0. 0. 0."))
r = run([EXPORT, "hl0.deck"], d)
check(r.returncode == 0, "zeb2-export with a mixing height of 0: %s" % r.stderr)
with open(os.path.join(d, "hl0.csv")) as f:
    check("nan" in f.read(), "a mixing height of 0 gives NaN in the table")
r = plot(["hl0.csv", "--out", "pictures"], d)
check(r.returncode == 0 and r.stderr == "",
      "zeb2-plot on NaN tables: %d %r" % (r.returncode, r.stderr))
written = [os.path.join(d, p) for p in r.stdout.split()]
check(len(written) == 12 + 2 * has_frequencies(os.path.join(d, "hl0.geojson")),
      "NaN tables: every picture: %s" % r.stdout)
pictures_ok([p for p in written if p.endswith(".png")], [])
text = svg_text(os.path.join(d, "pictures", "hl0-map-SO2.svg"))
check("20 of 20 receptors have no value (nan)" in text and "receptor without a value" in text,
      "the NaN map says so: %r" % text[-600:])
text = svg_text(os.path.join(d, "pictures", "hl0-rose-4.svg"))
check("area sources, sectors 16 of 16: nan, left out" in text,
      "the NaN rose says so: %r" % text[-600:])

# A rose with an infinite value, a title and a pollutant name with "$"
# (drawn as written, never as mathematics), a layer with stacks, area
# squares, the frequency function and CV, and a grid beside the table.
d = fresh("layer")
title = "CITY STUDY $^$ 1988"
head2 = ("run,receptor,x,y,S$O2_area,S$O2_point,S$O2_total,S$O2_calibrated,S$O2_observed,"
         "PART_area,PART_point,PART_total,PART_calibrated,PART_observed\r\n")
with open(os.path.join(d, "t.csv"), "w", newline="") as f:
    f.write(head2)
    for k, (x, y) in enumerate([(351, 5801), (356, 5802), (353, 5807), (358, 5806), (354, 5804)],
                               start=1):
        v = 10.0 * k
        f.write("3,%d,%s,%s,%s,1,%s,%s,%d,1,1,2,2,0\r\n" % (k, x, y, v, v + 1, v + 1, 8 * k))
with open(os.path.join(d, "t-roses.csv"), "w", newline="") as f:
    f.write("run,receptor,x,y,pollutant,source,breakdown,index,label,value\r\n")
    names = ["N", "NNE", "NE", "ENE", "E", "ESE", "SE", "SSE",
             "S", "SSW", "SW", "WSW", "W", "WNW", "NW", "NNW"]
    for p in ("S$O2", "PART"):
        for src in ("area", "point"):
            for c in range(1, 7):
                f.write("3,5,354,5804,%s,%s,stability,%d,%d,%s\r\n" % (p, src, c, c, c * 0.5))
            for k, n in enumerate(names, start=1):
                v = "inf" if (p, src, k) == ("S$O2", "point", 3) else "%g" % (k % 5 + 1)
                f.write("3,5,354,5804,%s,%s,sector,%d,%s,%s\r\n" % (p, src, k, n, v))
freq = [[[0.001 * (1 + (c + s + k) % 4) for k in range(16)] for s in range(6)] for c in range(6)]
layer = {"type": "FeatureCollection", "features": [],
         "run": {"number": 3, "title": title, "pollutants": ["S$O2", "PART"], "sectors": 16,
                 "metres_per_unit": 1000, "grid": [350, 5800, 400, 5850],
                 "area_region": [350, 5800, 359, 5809],
                 "stacks": [{"number": 1, "x": 357.35, "y": 5804.8, "height": 150,
                             "diameter": 6, "velocity": 20, "temperature": 415, "q1": 450,
                             "q2": 30}],
                 "area_squares": [[352, 5803, 353, 5804, 115, 34.5], [356, 5803, 357, 5804, 72, 18.5]],
                 "U": [1.5, 2.5, 4.5, 7.0, 9.5, 12.5], "frequencies": freq, "crs": None}}
import json
with open(os.path.join(d, "t.geojson"), "w") as f:
    json.dump(layer, f)
with open(os.path.join(d, "t-grid.csv"), "w", newline="") as f:
    f.write("row,column,x,y,S$O2_area,S$O2_point,S$O2_total,S$O2_calibrated,"
            "PART_area,PART_point,PART_total,PART_calibrated\r\n")
    rows, cols = 24, 30
    for i in range(rows):
        for j in range(cols):
            x, y = 348.25 + 0.5 * j, 5811.75 - 0.5 * i
            v = 80.0 / (1 + (x - 355) ** 2 + (y - 5804) ** 2)
            sv = "nan" if (i, j) == (3, 4) else "%.6g" % v
            f.write("%d,%d,%g,%g,0,0,%s,%s,0,0,%.6g,%.6g\r\n" % (i, j, x, y, sv, sv, v / 4, v / 4))
r = plot(["t.csv", "--levels", "5,10,20,40,60,80", "--limit", "40"], d)
check(r.returncode == 0 and r.stderr == "", "zeb2-plot on the layer and grid: %d %r"
      % (r.returncode, r.stderr))
names = sorted(os.path.basename(p) for p in r.stdout.split())
want = sorted("t-%s.%s" % (n, f) for n in ("map-S_O2", "map-PART", "rose-5", "windrose",
                                           "scatter-S_O2") for f in ("png", "svg"))
check(names == want, "pictures of the layer and grid: %s" % names)
pictures_ok([os.path.join(d, p) for p in r.stdout.split()], [title])
text = svg_text(os.path.join(d, "t-map-S_O2.svg"))
for words in (title, "total S$O2 concentration", "from a grid of 24 x 30 cells of 500 m",
              "1 of 720 grid cells have no value (nan)", "limit value 40", "stack",
              "area-source square", "x (km)", "2 km", "N"):
    check(words in text, "the grid map shows %r" % words)
text = svg_text(os.path.join(d, "t-rose-5.svg"))
check("point sources, sectors NE: inf, left out" in text and "S$O2 by stability class" in text,
      "the rose with an infinite value says so: %r" % text[-500:])
text = svg_text(os.path.join(d, "t-windrose.svg"))
check("1.5 m/s" in text and "12.5 m/s" in text and "wind rose" in text,
      "the wind rose names the speeds")

# Where zeb2-export computes grids: the example's map from a grid of the
# engine's own cells.
r = run([EXPORT, "--help"], SCRATCH)
if "--grid-csv" in r.stdout + r.stderr:
    d = fresh("engine-grid")
    r = run([EXPORT, os.path.join(SOURCE, "examples", "city.deck"), "--out", ".",
             "--grid", "1000", "--extent", "344,5797,366,5813", "--grid-csv", "city-grid.csv"], d)
    check(r.returncode == 0, "zeb2-export --grid: %d %s" % (r.returncode, r.stderr))
    r = plot(["city.csv", "--format", "svg", "--limit", "50"], d)
    check(r.returncode == 0 and r.stderr == "", "zeb2-plot on a grid of zeb2-export: %d %r"
          % (r.returncode, r.stderr))
    text = svg_text(os.path.join(d, "city-map-SO2.svg"))
    for words in ("from a grid of 16 x 22 cells of 1000 m", "x (km)", "stack",
                  "area-source square", "limit value 50"):
        check(words in text, "the example's grid map shows %r" % words)
    check(os.path.isfile(os.path.join(d, "city-windrose.svg")), "the example's wind rose")

# The command from a link (as in the build folder), and from an installed
# layout whose package cannot be imported (its compiled part missing).
d = fresh("layouts")
shutil.copy(os.path.join(SCRATCH, "layer", "t.csv"), d)
os.symlink(os.path.abspath(PLOT), os.path.join(d, "linked-plot"))
r = run([sys.executable, os.path.join(d, "linked-plot"), "t.csv", "--format", "png",
         "--out", "linked"], d)
check(r.returncode == 0 and len(r.stdout.split()) == 3, "a linked zeb2-plot: %d %r %r"
      % (r.returncode, r.stdout, r.stderr))
os.makedirs(os.path.join(d, "inst", "bin"))
os.makedirs(os.path.join(d, "inst", "python", "zeb"))
shutil.copy(PLOT, os.path.join(d, "inst", "bin", "zeb2-plot"))
for module in ("plot.py", "_outfile.py"):
    shutil.copy(os.path.join(SOURCE, "python", "zeb", module),
                os.path.join(d, "inst", "python", "zeb"))
with open(os.path.join(d, "inst", "python", "zeb", "__init__.py"), "w") as f:
    f.write("raise ImportError('the compiled part is not built')\n")
r = run([sys.executable, os.path.join(d, "inst", "bin", "zeb2-plot"), "t.csv", "--format", "png",
         "--out", "installed"], d)
check(r.returncode == 0 and len(r.stdout.split()) == 3, "an installed zeb2-plot: %d %r %r"
      % (r.returncode, r.stdout, r.stderr))

print("%d passed, %d failed" % (passed, len(failures)))
sys.exit(1 if failures else 0)
