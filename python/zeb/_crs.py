"""The coordinate reference system of a deck's map units, checked as
zeb2-export checks its --crs: a CRS PROJ knows (pyproj), in a linear unit,
so that a map unit of CV metres is CV / (metres per CRS unit) of its units.
The messages are zeb2-export's own."""

from __future__ import annotations

import numpy as np


def shortest(value: float) -> str:
    """The shortest decimal that reads back as the same float32, as the
    exporter writes reals: plain or with an exponent, whichever is shorter
    (plain on a tie); "nan", "inf", "-inf" for those."""
    v = np.float32(value)
    if np.isnan(v):
        return "nan"
    if np.isinf(v):
        return "inf" if v > 0 else "-inf"
    plain = np.format_float_positional(v, unique=True, trim="-")
    exp = np.format_float_scientific(v, unique=True, trim="-", exp_digits=2)
    return plain if len(plain) <= len(exp) else exp


def _crs_of(text: str):
    from pyproj import CRS
    from pyproj.exceptions import CRSError
    try:
        crs = CRS.from_user_input(text)
    except (CRSError, TypeError, ValueError):
        crs = None
    if crs is None:
        raise ValueError("--crs %s is not a coordinate reference system PROJ knows" % text)
    return crs


def _unit(crs) -> tuple[str, float, bool]:
    """The CRS's unit: its name, metres per unit (linear units only) and
    whether it is linear."""
    axes = crs.axis_info
    name = axes[0].unit_name if axes else ""
    factor = axes[0].unit_conversion_factor if axes else 0.0
    engineering = getattr(crs, "is_engineering", False)
    if crs.is_projected or engineering or (not crs.is_geographic and not crs.is_geocentric):
        return name or "metre", float(factor), float(factor) > 0
    if crs.is_geocentric:
        return "metre (geocentric)", 0.0, False
    return name or "degree", 0.0, False


_KINDS = {"Vertical CRS": "a vertical CRS", "Geocentric CRS": "a geocentric CRS",
          "Engineering CRS": "an engineering CRS", "Temporal CRS": "a temporal CRS"}


def _horizontal(crs):
    """The horizontal axes of `crs` (its first part when compound, its
    source when bound) and what kind of CRS that part is, when a map
    cannot use it as it stands."""
    for _ in range(4):
        if crs.is_compound and crs.sub_crs_list:
            crs = crs.sub_crs_list[0]
        elif crs.is_bound and crs.source_crs is not None:
            crs = crs.source_crs
        else:
            break
    axes = [a for a in crs.axis_info
            if a.direction not in ("up", "down", "future", "past")
            and not a.direction.startswith("geocentric")]
    return len(axes), _KINDS.get(crs.type_name, "")


def parse(text: str):
    """The CRS `text` (EPSG:n, WKT or a PROJ string) as a pyproj CRS;
    ValueError with zeb2-export's message when PROJ does not know it, when
    it has no two horizontal axes or no way to longitude and latitude."""
    if not isinstance(text, str):
        raise TypeError("crs is the text of a coordinate reference system (str), not %s"
                        % type(text).__name__)
    crs = _crs_of(text)
    n, kind = _horizontal(crs)
    if n != 2:
        raise ValueError("--crs %s is %s without two horizontal axes, which cannot place the "
                         "deck's map points" % (text, kind or "a CRS"))
    if kind == "an engineering CRS":
        raise ValueError("--crs %s is an engineering CRS: PROJ finds no way to longitude and "
                         "latitude on WGS 84" % text)
    from pyproj import Transformer
    from pyproj.exceptions import ProjError
    try:
        Transformer.from_crs(crs, "EPSG:4326", always_xy=True)
    except (ProjError, ValueError, TypeError):
        raise ValueError("--crs %s: PROJ finds no way to longitude and latitude on WGS 84"
                         % text) from None
    return crs


def fit(crs, text: str, CV: float) -> None:
    """ValueError with zeb2-export's message when the unit of `crs` (parsed
    from `text`) does not fit a map unit of CV metres."""
    name, _metres, linear = _unit(crs)
    if not linear or not CV > 0:
        raise ValueError("the CRS %s has the unit %s, which does not fit the deck's map unit "
                         "of CV = %s metres" % (text, name, shortest(CV)))


def check(text: str, CV: float):
    """parse, then fit: the pyproj CRS of the map units of a deck whose map
    unit is CV metres."""
    crs = parse(text)
    fit(crs, text, CV)
    return crs
