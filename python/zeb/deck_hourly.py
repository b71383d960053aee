"""Hourly observations counted into a joint frequency function.

The hourly file is a CSV with a header row: ``time``, ``direction``
(degrees from north, the direction the wind comes from, 0 to 360),
``speed`` (m/s) and ``stability`` (1 to 6 or A to F); or, instead of the
class or for the hours whose class is empty, ``cloud`` (the cloud cover in
oktas or tenths) and ``ceiling`` (the height of the lowest broken or
overcast layer, in metres or feet; empty for none), from which the class
is derived by the net radiation index scheme (deck_stability) with the
sun's elevation at the hour's time.

Every number is decimal ASCII (sign, digits, point, exponent); anything
else is refused with its file, line and column.

An hour whose speed is below the calm speed and whose class is known is a
calm, whatever its direction (given, empty or out of range); the report
counts the calms without a direction.  Any other hour with an empty value
it needs is skipped and counted.  A direction out of 0 to 360 on an hour
that is not calm is refused.

By period (``by = "season"``: DJF, MAM, JJA, SON; ``"month"``: 01 to 12)
the hours are counted apart by the month of their time as written, and
each period's data capture is the hours used over the hours of its months
from the first hour's month to the last hour's, in full.
"""

from __future__ import annotations

import calendar
import csv
import io
from fractions import Fraction

from . import _numbers
from . import deck_stability as S

SEASONS = {12: "DJF", 1: "DJF", 2: "DJF", 3: "MAM", 4: "MAM", 5: "MAM",
           6: "JJA", 7: "JJA", 8: "JJA", 9: "SON", 10: "SON", 11: "SON"}
PERIODS = {"season": ["DJF", "MAM", "JJA", "SON"],
           "month": ["%02d" % m for m in range(1, 13)]}
CAPTURE_WARNING = Fraction(75, 100)


class HourlyError(ValueError):
    pass


def utf8_table(path, error):
    """The text of a CSV table (UTF-8, an optional byte-order mark) as an
    open text stream; `error` (an exception taking one message) naming the
    file, line and column of the first byte that is not UTF-8."""
    with open(path, "rb") as f:
        data = f.read()
    bom = 3 if data.startswith(b"\xef\xbb\xbf") else 0
    try:
        text = data[bom:].decode("utf-8")
    except UnicodeDecodeError as e:
        at = e.start + bom
        start = data.rfind(b"\n", 0, at) + 1
        raise error("%s line %d, column %d: byte 0x%02x is not UTF-8 text"
                    % (path, data.count(b"\n", 0, at) + 1, at - start + 1, data[at])) from None
    return io.StringIO(text, newline="")

def decimal(text: str, fail, name: str) -> Fraction:
    """A decimal ASCII number, exactly; else `fail(name, message)` (also for
    a magnitude beyond the largest single-precision value)."""
    try:
        return _numbers.exact(text.strip())
    except _numbers.NumberError as e:
        fail(name, "%s %s" % (name, e.reason))


def exact(v) -> Fraction:
    """A number of the project file as the decimal it was written as."""
    return Fraction(repr(v)) if isinstance(v, float) else Fraction(v)


def period_of(month: int, by: str) -> str:
    return SEASONS[month] if by == "season" else "%02d" % month


def period_hours(first, last, by):
    """The hours of each period's months from the month of `first` to that
    of `last` (datetimes), both in full."""
    out = {p: 0 for p in PERIODS[by]}
    y, m = first.year, first.month
    while (y, m) <= (last.year, last.month):
        out[period_of(m, by)] += 24 * calendar.monthrange(y, m)[1]
        y, m = (y + 1, 1) if m == 12 else (y, m + 1)
    return out


def _stability(t, fail):
    t = t.strip().upper()
    if t in ("1", "2", "3", "4", "5", "6"):
        return int(t)
    if len(t) == 1 and "A" <= t <= "F":
        return ord(t) - ord("A") + 1
    fail("stability", "stability %r is not 1 to 6 or A to F" % t)


def _sector(direction: Fraction, n: int) -> int:
    w = Fraction(360, n)
    return int((direction + w / 2) // w) % n + 1


def _speed_class(speed: Fraction, bounds) -> int:
    for j, b in enumerate(bounds):
        if speed <= b:
            return j + 1
    return len(bounds) + 1


class Station:
    """What deriving a class needs: the station's place, the offset of
    times without one, the units of cloud and ceiling."""

    def __init__(self, latitude, longitude, utc_offset=0, cloud="oktas", ceiling="m"):
        self.latitude, self.longitude = latitude, longitude
        self.utc_offset = Fraction(utc_offset)
        self.cloud_whole = {"oktas": 8, "tenths": 10}[cloud]
        self.ceiling_metres = {"m": Fraction(1), "ft": S.FOOT}[ceiling]


def _new_counts(n, bounds):
    return {"counts": {}, "calms": [0] * 7, "calms_without_direction": 0, "skipped": 0,
            "read": 0, "derived": 0, "repeated": [], "sectors": n, "bounds": bounds}


def count(path, n, bounds, calm_speed, station: Station | None = None, by: str | None = None):
    """The counts of the hourly file: {period: counts} (the one period
    None without `by`).  `bounds` and `calm_speed` are exact (Fraction);
    `periods["untimed"]` is the number of hours that had no time to place
    them by (with `by`; they are not counted anywhere else).  Each counts
    dict has "counts" {(class, speed class, sector): hours},
    "calms" by class, "calms_without_direction", "skipped", "read",
    "derived" (hours whose class came from the cloud), "repeated" (line
    and earlier line of each hour whose time, as an instant, was read
    before; such hours are counted as any other), and with `by` the
    period's "hours" (in its months) and "capture" (a Fraction)."""
    with utf8_table(path, HourlyError) as f:
        reader = csv.reader(f, strict=True)
        try:
            return _count(path, reader, n, bounds, calm_speed, station, by)
        except csv.Error as e:
            raise HourlyError("%s line %d: %s" % (path, reader.line_num, e)) from None


def _count(path, reader, n, bounds, calm_speed, station, by):
    """count, on the records of a csv reader."""
    try:
        header = next(reader)
    except StopIteration:
        raise HourlyError("%s: empty, a header row is needed" % path) from None
    names = [h.strip().lower() for h in header]
    column = {name: i for i, name in reversed(list(enumerate(names)))}
    missing = [c for c in ("direction", "speed") if c not in column]
    if "stability" not in column and "cloud" not in column:
        missing.append("stability (or cloud and ceiling)")
    if "cloud" in column and "ceiling" not in column:
        missing.append("ceiling")
    if missing:
        raise HourlyError("%s: no column %s" % (path, ", ".join(missing)))
    derive = "cloud" in column
    if derive and station is None:
        raise HourlyError("%s: a cloud column needs the station's latitude and longitude "
                          "(meteorology.latitude, meteorology.longitude)" % path)
    timed = derive or by is not None
    if timed and "time" not in column:
        raise HourlyError("%s: no column time" % path)
    periods = {p: _new_counts(n, bounds) for p in (PERIODS[by] if by else [None])}
    untimed = 0
    exact_bounds = [exact(b) for b in bounds]
    calm_speed = exact(calm_speed)
    first = last = None
    seen = {}   # the line of each time read, by its instant
    for row in reader:
        line = reader.line_num

        def cell(name):
            i = column.get(name)
            return row[i].strip() if i is not None and i < len(row) else ""

        def fail(name, message):
            raise HourlyError("%s line %d: %s (column %d)"
                              % (path, line, message, column[name] + 1))

        if not any(c.strip() for c in row):
            continue
        when = None
        if timed and cell("time"):
            try:
                when = S.parse_time(cell("time"), station.utc_offset if station else 0)
            except ValueError as e:
                fail("time", "time %s" % e)
            first = when if first is None or when < first else first
            last = when if last is None or when > last else last
        if by and when is None:  # no time to place it by
            untimed += 1
            continue
        c = periods[period_of(when.month, by) if by else None]
        c["read"] += 1
        if when is not None:
            if when in seen:
                c["repeated"].append((line, seen[when]))
            else:
                seen[when] = line
        d, s = cell("direction"), cell("speed")
        if not s:
            c["skipped"] += 1
            continue
        s = decimal(s, fail, "speed")
        if s < 0:
            fail("speed", "a negative speed")
        cls = None
        if cell("stability"):
            cls = _stability(cell("stability"), fail)
        elif derive and cell("cloud") and when is not None:
            cover = decimal(cell("cloud"), fail, "cloud")
            if not (0 <= cover <= station.cloud_whole and cover.denominator == 1):
                fail("cloud", "cloud %s is not a whole number from 0 to %d"
                     % (cell("cloud"), station.cloud_whole))
            ceiling = None
            if cell("ceiling"):
                ceiling = decimal(cell("ceiling"), fail, "ceiling") * station.ceiling_metres
                if ceiling < 0:
                    fail("ceiling", "a negative ceiling")
            place = (station.latitude, station.longitude)
            elevation = S.sun_elevation(when, *place)
            try:
                index = S.net_radiation_index(cover / station.cloud_whole, ceiling,
                                              elevation, S.is_night(when, *place))
            except ValueError:
                c["skipped"] += 1  # the ceiling is needed and missing
                continue
            cls = S.stability_class(s, index)
            c["derived"] += 1
        if cls is None:
            c["skipped"] += 1
            continue
        if s < calm_speed:
            c["calms"][cls] += 1
            if not d or not 0 <= decimal(d, fail, "direction") <= 360:
                c["calms_without_direction"] += 1
            continue
        if not d:
            c["skipped"] += 1
            continue
        dv = decimal(d, fail, "direction")
        if not 0 <= dv <= 360:
            fail("direction", "direction %s is not 0 to 360 degrees" % d)
        key = (cls, _speed_class(s, exact_bounds), _sector(dv, n))
        c["counts"][key] = c["counts"].get(key, 0) + 1
    if by:
        hours = period_hours(first, last, by) if first else {p: 0 for p in PERIODS[by]}
        for p, c in periods.items():
            c["period"], c["hours"] = p, hours[p]
            used = sum(c["counts"].values()) + sum(c["calms"])
            c["capture"] = Fraction(used, hours[p]) if hours[p] else Fraction(0)
        periods["untimed"] = untimed
    return periods


def report(counts) -> str:
    """The counts of one period (or of the whole file), as text."""
    c, calms = counts["counts"], counts["calms"]
    used = sum(c.values()) + sum(calms)
    lines = []
    if "period" in counts:
        lines.append("period %s: %d hours used of %d, data capture %.1f %%"
                     % (counts["period"], used, counts["hours"], 100 * float(counts["capture"])))
        if counts["capture"] < CAPTURE_WARNING:
            lines.append("WARNING: period %s: data capture below 75 %%%s" % (
                counts["period"], "" if used else ": no hour, no deck written"))
    lines.append("hourly observations: %d read, %d used, %d skipped (a value missing), %d calm "
                 "(%d without a direction)" % (counts["read"], used, counts["skipped"],
                                               sum(calms), counts["calms_without_direction"]))
    if counts["repeated"]:
        line, earlier = counts["repeated"][0]
        lines.append("WARNING: %d hours repeat the time of an earlier hour (the first on line "
                     "%d, as line %d); each is counted" % (len(counts["repeated"]), line,
                                                           earlier))
    if counts["derived"]:
        lines.append("stability derived from cloud, ceiling, wind and the sun's elevation: "
                     "%d hours" % counts["derived"])
    lines += ["speed classes (m/s): " + ", ".join(
                  ["up to %s" % b for b in counts["bounds"]]
                  + ["above %s" % counts["bounds"][-1]]),
              "hours by stability class (rows) and speed class (columns), calm hours apart:",
              "class " + "".join("%8d" % j for j in range(1, 7)) + "    calm"]
    for s in range(1, 7):
        row = [sum(v for (a, j, _), v in c.items() if a == s and j == m) for m in range(1, 7)]
        lines.append("%5s " % "ABCDEF"[s - 1] + "".join("%8d" % v for v in row)
                     + "%8d" % calms[s])
    return "\n".join(lines) + "\n"
