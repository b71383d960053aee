#!/usr/bin/python3
"""A year of hourly weather for the study, as a station archive writes it:
the time in UTC, the direction the wind comes from (empty for a calm), the
speed in m/s, the cloud cover in oktas and the ceiling in metres (empty
without a broken or overcast layer); a few hours lost.  The same file every
time (a fixed seed).

    make_weather.py [FILE]     (default: hours.csv beside this script)
"""

import datetime as dt
import math
import os
import random
import sys


def hours(year=2026, seed=1988):
    r = random.Random(seed)
    t, end = dt.datetime(year, 1, 1), dt.datetime(year + 1, 1, 1)
    cloud = 4
    while t < end:
        # Westerlies most of the time, a daily cycle of the speed.
        direction = (250 + r.gauss(0, 60)) % 360
        speed = round(max(0.0, r.gammavariate(2.2, 1.6) * (1 + 0.25 * math.sin(
            2 * math.pi * (t.hour - 9) / 24))), 1)
        cloud = min(8, max(0, cloud + r.choice((-1, 0, 0, 0, 1))))
        ceiling = "" if cloud <= 4 else "%d" % (300 + 300 * r.randrange(1, 20))
        if r.random() < 0.04:          # the station lost the hour
            yield "%sZ,,,," % t.isoformat(timespec="minutes")
        elif speed < 0.5:              # a calm: no direction
            yield "%sZ,,%.1f,%d,%s" % (t.isoformat(timespec="minutes"), speed, cloud, ceiling)
        else:
            yield "%sZ,%d,%.1f,%d,%s" % (t.isoformat(timespec="minutes"), round(direction),
                                         speed, cloud, ceiling)
        t += dt.timedelta(hours=1)


def main(argv):
    path = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(
        argv[0])), "hours.csv")
    tmp = path + ".part"
    with open(tmp, "w") as f:
        f.write("time,direction,speed,cloud,ceiling\n")
        for row in hours():
            f.write(row + "\n")
    os.replace(tmp, path)


if __name__ == "__main__":
    main(sys.argv)
