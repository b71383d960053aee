#!/usr/bin/env python3
"""Reference values for the dispersion-curve tests, computed in double
precision from the published coefficient tables (each coefficient rounded to
the nearest float first).  Prints C++ table rows for tests/dispersion.

  python3 sigmaz_reference.py sigmaz   -> rows {KS, KC, X, expected sigma-z}
  python3 sigmaz_reference.py virtx    -> virtual distances of the search
"""
import math
import struct
import sys
from fractions import Fraction


def f32(v):
    """Nearest float to a double (round to nearest even)."""
    return struct.unpack('f', struct.pack('f', v))[0]


def f32_exact(q):
    """Nearest float to an exact rational q (no double rounding)."""
    c = f32(float(q))
    best = None
    for cand in (c, next_down(c), next_up(c)):
        e = abs(Fraction(cand) - q)
        if best is None or e < best[0] or (e == best[0] and even(cand)):
            best = (e, cand)
    return best[1]


def bits(v):
    return struct.unpack('I', struct.pack('f', v))[0]


def even(v):
    return bits(v) % 2 == 0


def next_down(v):
    if v == 0:
        return -1.4e-45
    b = bits(v)
    b = b - 1 if v > 0 else b + 1
    return struct.unpack('f', struct.pack('I', b))[0]


def next_up(v):
    if v == 0:
        return 1.4e-45
    b = bits(v)
    b = b + 1 if v > 0 else b - 1
    return struct.unpack('f', struct.pack('I', b))[0]


# Schemes 1 and 2: (AZ, BZ, CZ) by curve.
RATIONAL = {
    1: [(0.2, 0, 1), (0.12, 0, 1), (0.08, 0.0002, 0.5), (0.06, 0.0015, 0.5),
        (0.06, 0.0015, 0.5), (0.03, 0.0003, 1), (0.016, 0.0003, 1)],
    2: [(0.24, 0.001, -0.5), (0.24, 0.001, -0.5), (0.2, 0, 1), (0.14, 0.0003, 0.5),
        (0.14, 0.0003, 0.5), (0.08, 0.0015, 0.5), (0.08, 0.0015, 0.5)],
}
# Schemes 3, 4, 5: (AZ, BZ) by curve.
POWER = {
    3: [(0.4, 0.91), (0.4, 0.91), (0.33, 0.86), (0.22, 0.78), (0.22, 0.78),
        (0.06, 0.71), (0.06, 0.71)],
    4: [(0.017, 1.38), (0.072, 1.021), (0.076, 0.879), (0.14, 0.727), (0.14, 0.727),
        (0.217, 0.61), (0.262, 0.5)],
    5: [(0.079, 1.2), (0.079, 1.2), (0.131, 1.046), (0.91, 0.702), (0.91, 0.702),
        (1.93, 0.465), (1.93, 0.465)],
}
# Scheme 6: per curve, (coefficient, exponent) of ranges 1 (>= 5000 m),
# 2 (500..5000 m), 3 (< 500 m).
PGZEB = [
    [(0.0002539, 2.0886), (0.0002539, 2.0886), (0.0383, 1.2812)],
    [(0.04936, 1.1137), (0.04936, 1.1137), (0.1393, 0.9467)],
    [(0.1154, 0.9109), (0.1014, 0.926), (0.112, 0.91)],
    [(0.7368, 0.5642), (0.2591, 0.6869), (0.0856, 0.865)],
    [(0.7368, 0.5642), (0.2591, 0.6869), (0.0856, 0.865)],
    [(1.2969, 0.4421), (0.2527, 0.6341), (0.0818, 0.8155)],
    [(1.5763, 0.3606), (0.2017, 0.602), (0.0545, 0.8124)],
]
# Scheme 7: per curve, (lower bound km, coefficient, exponent) of each range
# in order; None is the open bottom range of curve 7.
PGSIG = [
    [(0.5, 453.85, 2.1166), (0.4, 346.75, 1.7283), (0.3, 258.89, 1.4094),
     (0.25, 217.41, 1.2644), (0.2, 179.52, 1.1262), (0.15, 170.22, 1.0932),
     (0.1, 158.08, 1.0542), (0, 122.8, 0.9447)],
    [(0.4, 109.3, 1.0971), (0.2, 98.483, 0.98332), (0, 90.673, 0.93198)],
    [(0, 61.141, 0.91465)],
    [(0, 33.504, 0.8098)],
    [(30, 44.053, 0.51179), (10, 36.65, 0.56589), (3, 33.504, 0.60486),
     (1, 32.093, 0.64403), (0.3, 32.093, 0.81066), (0, 34.459, 0.86974)],
    [(40, 47.618, 0.29592), (20, 35.42, 0.37615), (10, 26.97, 0.46713),
     (4, 24.703, 0.50527), (2, 22.534, 0.57154), (1, 21.628, 0.63077),
     (0.3, 21.628, 0.7566), (0.1, 23.331, 0.81956), (0, 24.26, 0.8366)],
    [(60, 34.219, 0.21716), (30, 27.074, 0.27436), (15, 22.651, 0.32681),
     (7, 17.836, 0.41507), (3, 16.187, 0.4649), (2, 14.823, 0.54503),
     (1, 13.953, 0.63227), (0.7, 13.953, 0.68465), (0.2, 14.457, 0.78407),
     (None, 15.209, 0.81558)],
]


def sigma(ks, kc, x, nb=0, dh=0.0):
    """sigma-z in double from float coefficients; x is a float value."""
    k = min(kc, 7) - 1
    if ks in RATIONAL:
        a, b, c = (f32(v) for v in RATIONAL[ks][k])
        s = a * x / (1 + b * x) ** c
    elif ks in POWER:
        a, b = (f32(v) for v in POWER[ks][k])
        s = a * x ** b
        if ks == 3 and k >= 4:
            s = min(s, 50.0)
    elif ks == 6:
        r = 0 if x >= 5000 else (1 if x >= 500 else 2)
        a, b = (f32(v) for v in PGZEB[k][r])
        s = a * x ** b
    else:
        xk = f32_exact(Fraction(x) / 1000)
        for lo, a, b in PGSIG[k]:
            if lo is None or xk >= f32(lo):
                break
        s = f32(a) * xk ** f32(b)
        s = min(s, 5000.0)
    if nb > 0:
        s = math.sqrt(f32(s) ** 2 + dh * dh / 12.25)
    return s


def distances(ks, kc):
    xs = [0.0, 1.0, 100.0, 1000.0, 30000.0, 100000.0]
    if ks == 3:
        xs += [1050.0, 2000.0]
    if ks == 6:
        xs += [next_down(500.0), 500.0, next_down(5000.0)]
    if ks == 7:
        for lo, _, _ in PGSIG[min(kc, 7) - 1]:
            if lo:
                b = f32(lo * 1000)
                xs += [b, next_down(b)]
        xs += [50.0, 131072.0]
    return sorted(set(xs))


def virtx(ks, kc, sz0, nb=0, dh=0.0):
    """The doubling and refinement search, trial values in floats."""
    xmax = 100000.0
    if ks == 3 and kc in (5, 6, 7) and sz0 >= 50:
        return xmax
    sz = lambda x: f32(sigma(ks, kc, x, nb, dh))
    x = 1.0
    s = sz(x)
    while not s > sz0 and not x > xmax:
        x *= 2
        s = sz(x)
    if x == 1.0:
        return 1.0
    if not s > sz0:
        return xmax
    x /= 2
    dx = x / 4
    while True:
        s = sz(x)
        if not s > sz0:
            x += dx
        elif dx >= 0.4:
            x -= dx
            dx /= 4
        else:
            return x


def lit(v):
    """A C++ float literal that reads back as v."""
    t = '%.9g' % v
    if '.' not in t and 'e' not in t:
        t += '.0'
    return t + 'f'


def main():
    what = sys.argv[1] if len(sys.argv) > 1 else 'sigmaz'
    if what == 'sigmaz':
        for ks in range(1, 8):
            for kc in range(1, 8):
                for x in distances(ks, kc):
                    print('    {%d, %d, %s, %.17g},' % (ks, kc, lit(x), sigma(ks, kc, x)))
    else:
        cases = [(1, 1, 30.0), (1, 1, 0.1), (3, 7, 49.9), (7, 7, 95.0), (7, 7, 99.0),
                 (3, 4, 60.0), (2, 1, 20.0), (4, 1, 10.0), (5, 6, 7.5), (6, 4, 18.505),
                 (6, 1, 200.0), (7, 1, 104.0), (7, 5, 40.0), (7, 3, 4999.0),
                 (1, 6, 25.0), (2, 7, 3.0)]
        for ks, kc, t in cases:
            t = f32(t)
            print('    {%d, %d, %s, %s},' % (ks, kc, lit(t), lit(virtx(ks, kc, t))))


main()
