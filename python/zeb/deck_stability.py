"""Stability classes from observations: the net radiation index scheme.

An hour that gives cloud cover and ceiling height instead of a stability
class gets its class from the wind speed, the sun's elevation and the
cloud, by the net radiation index scheme of Turner (1964):

1. Insolation class from the sun's elevation (degrees above the horizon):

   ===================  ===============  =====
   elevation            insolation       class
   ===================  ===============  =====
   above 60             strong           4
   above 35, up to 60   moderate         3
   above 15, up to 35   slight           2
   up to 15             weak             1
   ===================  ===============  =====

2. Net radiation index (cloud cover as a fraction of the sky, 8 oktas or
   10 tenths being the whole sky; the ceiling is the height of the lowest
   broken or overcast layer):

   - cover 10/10 and ceiling below 7000 ft (2133.6 m): 0, day or night;
   - night (from one hour before sunset to one hour after sunrise: the
     sun at or below the horizon an hour before or an hour after the
     hour's time): -2 with cover up to 4/10, -1 with more;
   - day with cover up to 5/10: the insolation class;
   - day with more cover: the insolation class less 2 with a ceiling below
     7000 ft, less 1 with a ceiling from 7000 ft to below 16000 ft
     (4876.8 m), less 1 more with cover 10/10 (ceiling 7000 ft or higher);
     at least 1.

3. Stability class from the wind speed in whole knots (the speed in m/s
   divided by 0.514444 = 1852/3600, rounded to the nearest knot, halves
   up) and the index; 1 is A, 6 is F, and 7 (extremely stable) is taken as
   6:

   ============  ===========  ==  ==  ==  ==  ==  ==  ==
   knots         m/s below    4   3   2   1   0   -1  -2
   ============  ===========  ==  ==  ==  ==  ==  ==  ==
   0, 1          0.77         1   1   2   3   4   6   7
   2, 3          1.80         1   2   2   3   4   6   7
   4, 5          2.83         1   2   3   4   4   5   6
   6             3.34         2   2   3   4   4   5   6
   7             3.86         2   2   3   4   4   4   5
   8, 9          4.89         2   3   3   4   4   4   5
   10            5.40         3   3   4   4   4   4   5
   11            5.92         3   3   4   4   4   4   4
   12 or more                 3   4   4   4   4   4   4
   ============  ===========  ==  ==  ==  ==  ==  ==  ==

The cloud and ceiling tests compare exact fractions.  The sun's elevation
is that of the hour's time stamp, from the station's latitude and
longitude, by the low-precision formulas of the Astronomical Almanac
(about 0.01 degree from 1950 to 2050), without refraction.
"""

from __future__ import annotations

import datetime as _dt
import math
import re
from fractions import Fraction

# Index columns 4, 3, 2, 1, 0, -1, -2; rows by whole knots.
_ROWS = [
    (1, [1, 1, 2, 3, 4, 6, 7]),
    (3, [1, 2, 2, 3, 4, 6, 7]),
    (5, [1, 2, 3, 4, 4, 5, 6]),
    (6, [2, 2, 3, 4, 4, 5, 6]),
    (7, [2, 2, 3, 4, 4, 4, 5]),
    (9, [2, 3, 3, 4, 4, 4, 5]),
    (10, [3, 3, 4, 4, 4, 4, 5]),
    (11, [3, 3, 4, 4, 4, 4, 4]),
    (None, [3, 4, 4, 4, 4, 4, 4]),
]
KNOT = Fraction(1852, 3600)       # m/s
FOOT = Fraction(3048, 10000)      # m
LOW_CEILING = 7000 * FOOT         # m
HIGH_CEILING = 16000 * FOOT       # m


def insolation_class(elevation: float) -> int:
    if elevation > 60:
        return 4
    if elevation > 35:
        return 3
    if elevation > 15:
        return 2
    return 1


def net_radiation_index(cover: Fraction, ceiling: Fraction | None, elevation: float,
                        night: bool) -> int:
    """The index of an hour: `cover` the cloud fraction (0 to 1), `ceiling`
    in metres (None for none reported: only allowed where it is not
    needed, else ValueError), `elevation` the sun's in degrees, `night`
    as is_night gives it."""
    def low():
        if ceiling is None:
            raise ValueError("a ceiling height is needed with this cloud cover")
        return ceiling < LOW_CEILING
    if cover == 1 and low():
        return 0
    if night:
        return -2 if cover <= Fraction(4, 10) else -1
    ic = insolation_class(elevation)
    if cover <= Fraction(5, 10):
        return ic
    if low():
        ic -= 2
    elif ceiling < HIGH_CEILING:
        ic -= 1
    if cover == 1:
        ic -= 1
    return max(ic, 1)


def knots(speed: Fraction) -> int:
    """The speed (m/s) in whole knots, halves up."""
    return math.floor(speed / KNOT + Fraction(1, 2))


def stability_class(speed: Fraction, index: int) -> int:
    """The class (1..6) of the wind speed (m/s) and the index; 7 is 6."""
    k = knots(speed)
    row = next(r for top, r in _ROWS if top is None or k <= top)
    return min(row[4 - index], 6)


def sun_elevation(when: _dt.datetime, latitude: float, longitude: float) -> float:
    """The sun's elevation (degrees) at an aware time, seen from latitude
    and longitude (degrees north and east)."""
    n = when.timestamp() / 86400.0 + 2440587.5 - 2451545.0  # days from J2000.0
    mean_longitude = (280.460 + 0.9856474 * n) % 360
    g = math.radians((357.528 + 0.9856003 * n) % 360)
    lam = math.radians(mean_longitude + 1.915 * math.sin(g) + 0.020 * math.sin(2 * g))
    eps = math.radians(23.439 - 0.0000004 * n)
    ra = math.atan2(math.cos(eps) * math.sin(lam), math.cos(lam))
    dec = math.asin(math.sin(eps) * math.sin(lam))
    gmst = (18.697374558 + 24.06570982441908 * n) % 24
    ha = math.radians(gmst * 15 + longitude) - ra
    lat = math.radians(latitude)
    s = math.sin(lat) * math.sin(dec) + math.cos(lat) * math.cos(dec) * math.cos(ha)
    return math.degrees(math.asin(max(-1.0, min(1.0, s))))


def is_night(when: _dt.datetime, latitude: float, longitude: float) -> bool:
    """Night as the scheme has it, from one hour before sunset to one hour
    after sunrise: the sun is at or below the horizon an hour before the
    time or an hour after it."""
    hour = _dt.timedelta(hours=1)
    return (sun_elevation(when - hour, latitude, longitude) <= 0
            or sun_elevation(when + hour, latitude, longitude) <= 0)


_TIME = re.compile(r"[0-9]{4}-[0-9]{2}-[0-9]{2}(?:[T ][0-9]{2}(?::[0-9]{2}(?::[0-9]{2})?)?)?"
                   r"(?:Z|[+-][0-9]{2}:?[0-9]{2})?\Z")


def parse_time(text: str, utc_offset: Fraction) -> _dt.datetime:
    """An hour's time stamp, YYYY-MM-DD[Thh[:mm[:ss]]] with an optional
    offset from UTC (Z, +hh:mm); without one, `utc_offset` hours ahead of
    UTC.  ValueError when it is not such a time."""
    t = text.strip()
    if not _TIME.match(t):
        raise ValueError("%r is not a time YYYY-MM-DDThh:mm" % text)
    try:
        when = _dt.datetime.fromisoformat(t)
    except ValueError:
        raise ValueError("%r is not a time YYYY-MM-DDThh:mm" % text) from None
    if when.tzinfo is None:
        when = when.replace(tzinfo=_dt.timezone(_dt.timedelta(hours=float(utc_offset))))
    return when
