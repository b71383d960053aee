"""zeb.grid: the grid as an xarray Dataset, on a Dask client or here: the
values and attributes of zeb2-export's NetCDF file; the deck's own errors
as zeb.run raises them."""

import numpy as np
import pytest

from grid_support import CITY, dask_cluster, grid_args, need_programs, reference

import zeb


@pytest.fixture(scope="module")
def netcdf(tmp_path_factory):
    need_programs()
    import xarray as xr
    ref = tmp_path_factory.mktemp("ref")
    reference(CITY, grid_args(dx=750, contours=None), ref)
    with xr.open_dataset(ref / "grid.nc", engine="netcdf4", mask_and_scale=False) as ds:
        return ds.load()


@pytest.mark.parametrize("on_cluster", [True, False])
def test_the_dataset_is_zeb2_export_s_netcdf(tmp_path, netcdf, on_cluster):
    kw = dict(extent=(344, 5797, 366, 5813), crs="EPSG:32633", block=50)
    if on_cluster:
        with dask_cluster(tmp_path / "cluster", workers=2) as c:
            ds = zeb.grid(str(CITY), 750, client=c.client, **kw)
    else:
        ds = zeb.grid(CITY.read_bytes(), 750, **kw)
    assert dict(ds.sizes) == {"y": 22, "x": 30}
    assert list(ds["SO2_total"].dims) == ["y", "x"]
    assert ds["SO2_total"].dtype == np.float32
    assert ds["SO2_total"].attrs["grid_mapping"] == "crs"
    assert "crs_wkt" in ds["crs"].attrs or "spatial_ref" in ds["crs"].attrs
    assert float(ds["y"][0]) > float(ds["y"][-1])  # rows from the north
    assert len(ds.attrs.pop("deck_hash")) == 64
    assert ds.identical(netcdf)


def test_the_deck_s_errors_are_those_of_zeb_run(tmp_path):
    need_programs()
    lines = CITY.read_bytes().split(b"\r\n")
    bad = b"\r\n".join(lines[:3] + [b"20" + lines[3][2:]] + lines[4:])  # 20 sectors
    with pytest.raises(zeb.CheckError) as run_error:
        zeb.run(bad)
    with pytest.raises(zeb.CheckError) as grid_error:
        zeb.grid(bad, 500)
    assert grid_error.value.messages == run_error.value.messages
    for dx, kw in [(0, {}), (-5, {}), (500, {"extent": (1, 2, 3)}),
                   (500, {"extent": (366, 5797, 344, 5813)}), (500, {"crs": "EPSG:999999"}),
                   (1e-6, {})]:
        with pytest.raises(ValueError):
            zeb.grid(CITY, dx, **kw)


def test_the_bands_of_background_no2_and_contributions(tmp_path):
    # zeb.grid takes zeb.run's keywords (and the groups file of --groups):
    # the Dataset is zeb2-export's NetCDF file with the same options.
    need_programs()
    import xarray as xr
    groups = tmp_path / "groups.csv"
    groups.write_text("stack,group\n1,works\n2,works\n4,town\n")
    ref = tmp_path / "ref"
    reference(CITY, grid_args(dx=750, contours=None)
              + ["--background", "SO2=5", "--background", "NO2=2.5", "--no2", "PART=0.6",
                 "--contributions", "contrib.csv", "--groups", str(groups)], ref)
    with xr.open_dataset(ref / "grid.nc", engine="netcdf4", mask_and_scale=False) as want:
        want = want.load()
    assert "PART_group_town" in want and "SO2_stack_5" in want and "NO2_total" in want
    kw = dict(extent=(344, 5797, 366, 5813), crs="EPSG:32633", block=70,
              background={"SO2": 5, "NO2": 2.5}, no2=("PART", 0.6), contributions=True)
    with dask_cluster(tmp_path / "cluster", workers=2) as c:
        on_cluster = zeb.grid(CITY, 750, client=c.client, groups=groups, **kw)
    here = zeb.grid(CITY.read_bytes(), 750, groups=groups.read_bytes(), **kw)
    for ds in (on_cluster, here):
        ds.attrs.pop("deck_hash")
        assert ds.identical(want)
    # What zeb2-export refuses, with its message.
    for bad, says in [(dict(background={"NOPE": 5}), "NOPE"), (dict(no2=("PART", 7)), "PART=7"),
                      (dict(contributions=True, groups=b"stack,group\n9,a\n"), "stack 9"),
                      (dict(groups=groups), "groups needs contributions")]:
        with pytest.raises(ValueError, match=says):
            zeb.grid(CITY, 1000, **bad)
