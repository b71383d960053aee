#!/usr/bin/env python3
"""Writes the benchmark decks examples/bench-heavy.deck,
examples/bench-medium.deck and tests/bench/threads.deck (CR LF records; the
last, the medium kind with 1,300 receptors, for the runs on every CPU).  The decks are committed; run this
again only to change them.  Values come from a fixed pseudo-random sequence so
the decks are the same on every run."""
import math
import os
import random


def f(v, w, d):
    s = f"{v:{w}.{d}f}"
    assert len(s) == w, (v, w, d)
    return s


def deck(n1636, npts, area_blocks, nrec, delr, dint, txx, seed, title):
    rnd = random.Random(seed)
    c = []
    c.append(title.ljust(80))
    c.append("1   SO2 NOX ")
    # labels, NRUN, NPRINT, IREAD, IPRNT, IPNCH, CALA(2), CALB(2)
    c.append("SA1 SA2 SP1 SP2 " + "   42" + "    5" + "    5" + "    8" + "    7" +
             f(1.5, 9, 2) + f(0.0, 9, 2) + f(0.9, 9, 3) + f(1.0, 9, 3))
    c.append(f"{n1636} 1 1 1 1 0.3 1.5 0 0")
    c.append("2 1 2 3 4 5 6")
    c.append("2 1 2 3 4 6 7")
    # map units are metres: RAT = TXX, CV = 1
    c.append(f(delr, 6, 1) + f(txx, 6, 1) + f(1.0, 6, 2) + f(0, 6, 1) + f(0, 6, 1) +
             f(8.5, 6, 1) + f(txx, 6, 0))
    c.append(f(dint, 6, 1) + f(1.0, 6, 2) + f(0.6, 6, 2) +
             "".join(f(v, 6, 1) for v in (10, 8, 6, 4, 3, 2)) + f(4, 6, 1) + f(999999, 6, 0))
    c.append("0.07 0.07 0.10 0.15 0.35 0.55")
    c.append("1.5 2.5 4.3 6.8 9.5 12.5")
    c.append("1600 1300 1000 800 500 300")
    c.append("(6F10.6)")
    # A prevailing south-westerly with every class present, a few class pairs
    # left empty as real decks have.
    w = []
    for s in range(6):
        for k in range(n1636):
            ang = 2 * math.pi * k / n1636
            base = 1.0 + 0.8 * math.cos(ang - math.radians(225))
            row = []
            for m in range(6):
                v = base * rnd.random() if rnd.random() > 0.15 else 0.0
                row.append(v)
            w.append(row)
    tot = sum(sum(r) for r in w)
    for row in w:
        c.append("".join(f(v / tot, 10, 6) for v in row))
    c.append("(2F10.1,8F8.2)")
    # Area sources: square blocks tiling the grid's south-west corner.
    nb, bw = area_blocks
    for i in range(nb):
        for j in range(nb):
            x, y = i * bw * txx, j * bw * txx
            q1 = rnd.uniform(0.5, 6.0) * bw * bw
            q2 = rnd.uniform(0.2, 3.0) * bw * bw
            c.append(f(x, 10, 1) + f(y, 10, 1) + f(bw * txx, 8, 1) + f(q1, 8, 2) +
                     f(q2, 8, 2) + f(rnd.uniform(5, 25), 8, 2) + f(0, 8, 2) * 4)
    ext = nb * bw * txx
    for _ in range(npts):
        x, y = rnd.uniform(0, ext), rnd.uniform(0, ext)
        c.append(f(x, 10, 1) + f(y, 10, 1) + f(0, 8, 2) + f(rnd.uniform(1, 80), 8, 2) +
                 f(rnd.uniform(0.5, 40), 8, 2) + f(rnd.uniform(20, 200), 8, 2) +
                 f(rnd.uniform(0.5, 6), 8, 2) + f(rnd.uniform(3, 25), 8, 2) +
                 f(rnd.uniform(60, 250), 8, 2) + f(0, 8, 2))
    c.append("")
    c.append("(2F10.1,3I5)")
    side = int(math.ceil(math.sqrt(nrec)))
    n = 0
    for i in range(side):
        for j in range(side):
            if n == nrec:
                break
            x = (i + 0.5) * ext / side
            y = (j + 0.5) * ext / side
            c.append(f(x, 10, 1) + f(y, 10, 1) + f"{rnd.randint(0, 80):5d}" +
                     f"{rnd.randint(0, 40):5d}" + f"{1 if n % 97 == 50 else 0:5d}")
            n += 1
    return "".join(r + "\r\n" for r in c)


here = os.path.dirname(os.path.abspath(__file__))
ex = os.path.join(here, "..", "..", "examples")
with open(os.path.join(ex, "bench-heavy.deck"), "w", newline="") as fh:
    fh.write(deck(36, 200, (50, 1), 400, 50.0, 20.0, 500.0, 1,
                  "BENCHMARK, HEAVY: 36 SECTORS, FULL 50 X 50 AREA GRID, 200 STACKS"))
with open(os.path.join(ex, "bench-medium.deck"), "w", newline="") as fh:
    fh.write(deck(16, 50, (8, 3), 300, 100.0, 6.0, 1000.0, 2,
                  "BENCHMARK, MEDIUM: 16 SECTORS, 24 X 24 AREA GRID, 50 STACKS"))
with open(os.path.join(here, "threads.deck"), "w", newline="") as fh:
    fh.write(deck(16, 50, (8, 3), 1300, 100.0, 6.0, 1000.0, 3,
                  "BENCHMARK, THREADS: 16 SECTORS, 24 X 24 AREA GRID, 50 STACKS, 1300 RECEPTORS"))
