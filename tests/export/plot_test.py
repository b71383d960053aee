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


def pictures_ok(written, words):
    for path in written:
        if path.endswith(".png"):
            bad = png_ok(path)
        else:
            bad = svg_ok(path, words)
        check(bad == "", "%s: %s" % (os.path.basename(path), bad))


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
want = {"pictures/city-%s.%s" % (n, f) for n in ("map-SO2", "map-PART", "rose-4", "rose-16")
        for f in ("png", "svg")}
check({os.path.relpath(p, d) for p in written} == want,
      "pictures of the example: %s" % sorted(os.path.relpath(p, d) for p in written))
check(all(os.path.isfile(p) for p in written), "every picture named exists")
title = "CITY AIR QUALITY STUDY"
pictures_ok([p for p in written if "map-SO2" in p], [title, "SO2"])
pictures_ok([p for p in written if "map-PART" in p], [title, "PART"])
pictures_ok([p for p in written if "rose" in p], [title, "SO2", "PART", "NNE", "receptor"])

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
check(len(written) == 2 + 3 and all(p.endswith(".png") for p in written),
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

# Usage errors exit 2, a file that is no receptor table 1.
d = fresh("errors")
with open(os.path.join(d, "notes.csv"), "w") as f:
    f.write("a,b\r\n1,2\r\n")
for args, status in (([], 2), (["missing.csv"], 2), (["notes.csv", "--format", "gif"], 2),
                     (["notes.csv", "--bogus"], 2), (["notes.csv"], 1)):
    r = plot(args, d)
    check(r.returncode == status and r.stderr.startswith("zeb2-plot: "),
          "zeb2-plot %s: status %d, %r" % (" ".join(args), r.returncode, r.stderr))
check(sorted(os.listdir(d)) == ["notes.csv"], "no picture after an error: %s" % os.listdir(d))

print("%d passed, %d failed" % (passed, len(failures)))
sys.exit(1 if failures else 0)
