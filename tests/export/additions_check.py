"""zeb2-export's additions read back by GDAL's Python bindings and xarray:
a background in the totals of the GeoTIFF and NetCDF (and in their
metadata), NO2 bands by the ambient ratio, a band per stack and per group
whose values add up to the point band, a GeoPackage layer per group, the
directions each sector covers in the roses table and each stack's share
above the lid in the stacks layer.

    additions_check.py FOLDER BACKGROUND RATIO "GROUP1;GROUP2"

FOLDER holds c.tif, c.nc, c.gpkg, c.geojson from the example deck (SO2 with
the background, NO2 from PART) and GROUPS the groups of stacks 1 and 2
(first) and of stack 3."""

import json
import sys

import numpy as np
import xarray
from osgeo import gdal, ogr

gdal.UseExceptions()


def fail(msg):
    print("FAIL: " + msg)
    sys.exit(1)


def main():
    folder, background, ratio = sys.argv[1], np.float32(sys.argv[2]), np.float32(sys.argv[3])
    groups = sys.argv[4].split(";")
    ds = gdal.Open(folder + "/c.tif")
    bands = {ds.GetRasterBand(i + 1).GetDescription(): ds.GetRasterBand(i + 1)
             for i in range(ds.RasterCount)}
    a = {n: b.ReadAsArray().astype(np.float32) for n, b in bands.items()}
    if ds.GetMetadataItem("SO2_background") != sys.argv[2]:
        fail("no SO2_background in the GeoTIFF's metadata: %r" % ds.GetMetadata())
    if bands["SO2_total"].GetMetadataItem("background") != sys.argv[2]:
        fail("the SO2_total band does not name its background")
    # The background joins the two models in one sum rounded once (the
    # double sum of three floats of these sizes is exact).
    want = (a["SO2_area"].astype(np.float64) + a["SO2_point"] + np.float64(background))
    if not np.array_equal(a["SO2_total"], want.astype(np.float32)):
        fail("SO2_total is not area + point + background")
    if not np.array_equal(a["PART_total"], a["PART_area"] + a["PART_point"]):
        fail("PART_total without a background is not area + point")
    no2 = (np.float64(ratio) * a["PART_total"]).astype(np.float32)
    if not np.array_equal(a["NO2_total"], no2):
        fail("NO2_total is not the ratio times the PART total")
    if not np.array_equal(a["NO2_calibrated"],
                          (np.float64(ratio) * a["PART_calibrated"]).astype(np.float32)):
        fail("NO2_calibrated is not the ratio times the calibrated PART")
    for p in ("SO2", "PART"):
        stacks = [a["%s_stack_%d" % (p, j)] for j in range(1, 6)]
        total = np.sum(np.array(stacks, dtype=np.float64), axis=0)
        point = a[p + "_point"].astype(np.float64)
        worst = float(np.max(np.abs(total - point) / np.maximum(point, 1e-30)))
        if worst > 2e-6:
            fail("%s: the stacks' bands differ from the point band by %g" % (p, worst))
        first = (stacks[0].astype(np.float64) + stacks[1]).astype(np.float32)
        if not np.array_equal(a["%s_group_%s" % (p, groups[0])], first):
            fail("%s: the group band is not its stacks' sum" % p)
        if not np.array_equal(a["%s_group_%s" % (p, groups[1])], stacks[2]):
            fail("%s: a group of one stack is not that stack" % p)
    print("GeoTIFF: %d bands, background, NO2 and shares as worked" % len(bands))

    nc = xarray.open_dataset(folder + "/c.nc")
    if float(nc["SO2_total"].attrs.get("background", -1)) != background:
        fail("the NetCDF SO2_total has no attribute background")
    if float(nc["NO2_total"].attrs.get("ambient_ratio", -1)) != ratio:
        fail("the NetCDF NO2_total has no attribute ambient_ratio")
    for name, band in a.items():
        var = "".join(c if c.isalnum() or c == "_" else "_" for c in name)
        if not np.array_equal(nc[var].values.astype(np.float32), band):
            fail("NetCDF variable %s differs from the GeoTIFF band %s" % (var, name))
    print("NetCDF: %d variables as the GeoTIFF's bands" % len(nc.data_vars))

    gp = ogr.Open(folder + "/c.gpkg")
    for g in groups:
        layer = gp.GetLayerByName("grid_group_" + g)
        if layer is None:
            fail("no GeoPackage layer grid_group_" + g)
        if layer.GetFeatureCount() != ds.RasterXSize * ds.RasterYSize:
            fail("grid_group_%s has %d cells" % (g, layer.GetFeatureCount()))
        for f in layer:
            r, c = f.GetField("row"), f.GetField("column")
            for p in ("SO2", "PART"):
                if np.float32(f.GetField(p)) != a["%s_group_%s" % (p, g)][r, c]:
                    fail("grid_group_%s cell %d,%d differs from the band" % (g, r, c))
    rec = gp.GetLayerByName("receptors")
    for f in rec:
        if f.GetField("SO2_background") != background or f.GetField("NO2_total") is None:
            fail("a receptor without SO2_background or NO2_total")
    sectors = 0
    for f in gp.GetLayerByName("roses"):
        if f.GetField("breakdown") != "sector":
            if f.GetField("from_deg") is not None:
                fail("a stability row with from_deg")
            continue
        sectors += 1
        k = f.GetField("index")
        if (f.GetField("from_deg"), f.GetField("to_deg")) != \
                ((k - 1) * 22.5 - 11.25 + (360 if k == 1 else 0), (k - 1) * 22.5 + 11.25):
            fail("sector %d covers %s to %s" % (k, f.GetField("from_deg"), f.GetField("to_deg")))
    layer = json.load(open(folder + "/c.geojson"))
    shares = [s["above_lid_share"] for s in layer["run"]["stacks"]]
    got = [f.GetField("above_lid_share") for f in gp.GetLayerByName("stacks")]
    if got != shares or not all(0 <= s <= 1 for s in got) or max(got) <= 0:
        fail("the stacks' shares above the lid: GeoPackage %s, GeoJSON %s" % (got, shares))
    print("GeoPackage: group layers, receptors, %d sector rows, stacks above the lid %s"
          % (sectors, got))


main()
