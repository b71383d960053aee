"""The geodata of zeb2-export read back with the field's own readers.

    geodata_check.py DIR NAME EPSG

DIR holds NAME.geojson, NAME-grid.csv, NAME.tif and NAME.nc of one run with
--crs EPSG:<EPSG>.  Checks that pyproj gives the GeoJSON's longitude and
latitude at every receptor, that every GeoTIFF cell is its row of the grid
CSV, and that xarray opens the NetCDF file with its CRS and the same values.
Prints one line per check; exits 1 on the first that fails.
"""
import csv
import json
import math
import sys

import numpy as np
import pyproj
import xarray as xr
from osgeo import gdal

gdal.UseExceptions()


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def main():
    folder, name, epsg = sys.argv[1], sys.argv[2], int(sys.argv[3])
    base = folder + "/" + name

    layer = json.load(open(base + ".geojson"))
    run = layer["run"]
    cv = run["metres_per_unit"]
    to_lonlat = pyproj.Transformer.from_crs(epsg, 4326, always_xy=True)
    if pyproj.CRS.from_wkt(run["crs"]).to_epsg() != epsg:
        fail("the run member's crs is not EPSG:%d" % epsg)
    for key in ("stacks", "area_squares", "U", "frequencies"):
        if key not in run:
            fail("the run member has no " + key)
    if len(run["frequencies"]) != 6 or len(run["frequencies"][0]) != 6 or \
            len(run["frequencies"][0][0]) != run["sectors"]:
        fail("frequencies are not [6][6][sectors]")
    worst = 0.0
    for f in layer["features"]:
        p = f["properties"]
        lon, lat = to_lonlat.transform(p["x"] * cv, p["y"] * cv)
        glon, glat = f["geometry"]["coordinates"]
        worst = max(worst, abs(lon - glon), abs(lat - glat))
    if worst > 1e-9:
        fail("GeoJSON and pyproj differ by %g degrees" % worst)
    print("pyproj: %d receptors, largest difference %g degrees" % (len(layer["features"]), worst))

    rows = list(csv.reader(open(base + "-grid.csv", newline="")))
    head, rows = rows[0], rows[1:]
    ds = gdal.Open(base + ".tif")
    bands = [ds.GetRasterBand(i + 1) for i in range(ds.RasterCount)]
    names = [b.GetDescription() for b in bands]
    if names != head[4:]:
        fail("band descriptions %s are not the CSV columns %s" % (names, head[4:]))
    arrays = [b.ReadAsArray() for b in bands]
    if len(rows) != ds.RasterXSize * ds.RasterYSize:
        fail("%d CSV rows for %d cells" % (len(rows), ds.RasterXSize * ds.RasterYSize))
    for r in rows:
        i, j = int(r[0]), int(r[1])
        for k, a in enumerate(arrays):
            want = np.float32(r[4 + k])
            got = a[i, j]
            if not (got == want or (math.isnan(got) and math.isnan(want))):
                fail("cell %d,%d band %s: GeoTIFF %r, CSV %r" % (i, j, names[k], got, want))
    gt = ds.GetGeoTransform()
    for r in rows[:: max(1, len(rows) // 50)]:
        i, j = int(r[0]), int(r[1])
        x = gt[0] + (j + 0.5) * gt[1]
        y = gt[3] + (i + 0.5) * gt[5]
        if abs(x - float(r[2]) * cv) > 1e-3 or abs(y - float(r[3]) * cv) > 1e-3:
            fail("cell %d,%d centre %r,%r is not the geotransform's %r,%r" % (i, j, r[2], r[3], x, y))
    print("GeoTIFF: %d cells x %d bands equal the grid CSV" % (len(rows), len(arrays)))

    nc = xr.open_dataset(base + ".nc", decode_coords="all")
    var = nc[names[2]]
    crs = pyproj.CRS.from_cf(nc[var.attrs.get("grid_mapping", "crs")].attrs if "grid_mapping" in var.attrs
                             else nc["crs"].attrs)
    if crs.to_epsg() != epsg:
        fail("xarray's CRS is %s" % crs.to_epsg())
    if var.attrs["units"] != "ug m-3" or "long_name" not in var.attrs:
        fail("units or long_name of " + names[2])
    for k, n in enumerate(names):
        if not np.array_equal(nc[n].values, arrays[k], equal_nan=True):
            fail("NetCDF variable %s differs from the GeoTIFF band" % n)
    if abs(float(nc["x"][0]) - (gt[0] + 0.5 * gt[1])) > 1e-6 or abs(float(nc["y"][0]) - (gt[3] + 0.5 * gt[5])) > 1e-6:
        fail("NetCDF x, y are not the cell centres")
    print("NetCDF: EPSG:%d, %d variables equal the GeoTIFF" % (crs.to_epsg(), len(names)))


main()
