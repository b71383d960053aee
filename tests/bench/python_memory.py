#!/usr/bin/env python3
"""Usage: python_memory.py BUILD SOURCE_DIR [RECEPTORS]

The peak memory of the Python package on a deck of many receptors (the
city example's cards with RECEPTORS receptor records, 200,000 by default):
zeb.read_deck and zeb.run each in a process of their own, the peak resident
size above that of a process that only imported zeb (and pandas), beside
the size of the outputs a result holds (every unit's bytes and the
receptor and rose tables)."""
import os
import subprocess
import sys
import tempfile

CHILD = r"""
import resource, sys
import zeb, pandas  # noqa: F401
base = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
if sys.argv[1] == "run":
    r = zeb.run(sys.argv[2])
    held = sum(len(b) for b in r.units.values()) + len(r.receptors_csv) + len(r.roses_csv)
else:
    d = zeb.read_deck(sys.argv[2])
    held = 0
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
print((peak - base) * 1024, held)
"""


def big_deck(city: bytes, n: int) -> bytes:
    lines = city.split(b"\r\n")
    at = max(i for i, r in enumerate(lines) if r.startswith(b"(2F10"))
    recs = [b"%10.2f%10.2f    0    0    0" % (345 + (k % 200) * 0.1, 5798 + (k // 200) * 0.014)
            for k in range(n)]
    return b"\r\n".join(lines[:at + 1] + recs) + b"\r\n"


def main():
    build, source = sys.argv[1], sys.argv[2]
    n = int(sys.argv[3]) if len(sys.argv) > 3 else 200000
    with open(os.path.join(source, "examples", "city.deck"), "rb") as f:
        deck = big_deck(f.read(), n)
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "python"))
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "many.deck")
        with open(path, "wb") as f:
            f.write(deck)
        for what in ("read_deck", "run"):
            out = subprocess.run([sys.executable, "-c", CHILD, what, path], env=env,
                                 capture_output=True, text=True, check=True).stdout.split()
            peak, held = int(out[0]), int(out[1])
            line = "python %s: %d receptors, peak %.1f MB above the imports" % (
                what, n, peak / 1e6)
            if held:
                line += ", outputs held %.1f MB (%.2f times)" % (held / 1e6, peak / held)
            print(line)


if __name__ == "__main__":
    main()
