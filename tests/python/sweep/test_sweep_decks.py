"""The scenario decks as the sweep writes them: the same bytes for every
action as the decks of the exact-fraction arithmetic they were first made
with, and the core's exact scaling held against exact fractions on many
values."""

import decimal
import hashlib
import math
import random
import shutil
import struct
from fractions import Fraction

import pytest

from sweep_support import CITY, ROOT

from zeb import _core_api, deckdoc
from zeb import sweep_scenarios as S

# Every action, with factors the core scales itself (0.9, 7.77, 1e-30) and
# one it leaves to exact fractions (24 digits); a scale to 0 that drops
# the source, rows applied in turn.
SCENARIOS = """scenario,action,target,value
scale-all,scale,all,0.9
scale-area,scale,area,1.1
scale-stack,scale,stack:2:2,7.77
scale-group,scale,group:heating:1,0.05
scale-tiny,scale,all,1e-30
scale-long,scale,area:1,0.333333333333333333333333
scale-zero,scale,stack:1,0
scale-twice,scale,all,0.3
scale-twice,scale,area,1.5E+3
set-stack,set,stack:1.height,180
set-temp,set,stack:3.temperature,420.123456789
set-run,set,run.DELR,250
set-run,set,run.U(2),3.3
met,met,,city-1991.deck
drop,drop,stack:4,
drop,drop,area:2,
add,add,,"357.1,5804.2,0,35,4,60,2.5,12,430"
add,add,area,"355,5805,500,1e-3,0,10"
mixed,scale,all,2.5
mixed,drop,stack:1,
mixed,add,,"357.1,5804.2,0,35,4,60"
mixed,set,stack:2.diameter,3.25
"""

# The first 16 hex digits of the SHA-256 of each deck as the sweep wrote
# it with Python's exact fractions for every value.
EARLIER = {
    "base": "975cd88436ecfe14",
    "scale-all": "cde62abb3c02085d",
    "scale-area": "5f67d3fa53993093",
    "scale-stack": "ce68ae51d76c6bf7",
    "scale-group": "fe84deed47691d40",
    "scale-tiny": "43e82a96136a66f4",
    "scale-long": "2280c78bfce1d00c",
    "scale-zero": "6d3b0a45c20a9f37",
    "scale-twice": "bafcc71fd78c565e",
    "set-stack": "3b6697ab193cf679",
    "set-temp": "82087d3b7791fcb1",
    "set-run": "0aebf80438b8d4c9",
    "met": "f56eb53c5d188cf1",
    "drop": "7dc170db2b1df611",
    "add": "7ed60b6dc1232ba1",
    "mixed": "36092355d9260f98",
}


def _decks(tmp_path):
    for f in ("city-1991.deck", "groups.csv"):
        shutil.copy(ROOT / "examples" / "sweep" / f, tmp_path / f)
    (tmp_path / "sc.csv").write_text(SCENARIOS)
    return S.make_decks(str(CITY), S.read_scenarios(str(tmp_path / "sc.csv"),
                                                    str(tmp_path / "groups.csv")))


def test_every_action_gives_the_decks_it_gave_before(tmp_path):
    decks = _decks(tmp_path)
    got = {n: hashlib.sha256(f.deck + (f.rest or b"")).hexdigest()[:16] for n, f in decks.items()}
    assert got == EARLIER


def test_the_decks_are_those_of_exact_fractions_throughout(tmp_path, monkeypatch):
    fast = _decks(tmp_path)
    monkeypatch.setattr(S, "_core_scaled", lambda q, n, k: None)
    assert _decks(tmp_path) == fast


def _fraction_rule(q, factor):
    return deckdoc.single_of_fraction(Fraction(q) * Fraction(factor))


def _same(a, b):
    return a == b and math.copysign(1, a) == math.copysign(1, b) or (a != a and b != b)


def _core_of(q, factor):
    sign, digits, exponent = factor.as_tuple()
    return _core_api.core_function("scaled")(q, int("".join(map(str, digits))), exponent)


def _single(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


# Products on a rounding boundary or next to one, at the ends of the range
# (the largest value, overflow, subnormals, zero) and of the factors the
# core takes (a product of up to 64 bits, 10^-17).
EDGES = [
    (1.0, "0.9"), (_single(1 + 2**-23), "0.5"), (float(2**24 - 1), "1.5"), (3.0, "2.5"),
    (_single(3.4028234663852886e38), "1"), (_single(3.4028234663852886e38), "1.0000001"),
    (_single(3.4028234663852886e38), "0.99999997"), (2.0**127, "2"), (2.0**127, "1.9999999"),
    (2.0**-149, "0.5"), (2.0**-149, "1.5"), (2.0**-149, "2.5"), (2.0**-126, "0.3"),
    (-2.5, "0.1"), (-2.0**-149, "0.4"), (-0.0, "3"), (7.0, "0"), (1.0, "1e-17"),
    (1.0, "1e13"), (123.456, "99999999999"), (0.1, "1.00000006"), (5.0, "1.2e-16"),
]


@pytest.mark.parametrize("q,factor", EDGES, ids=["%r*%s" % e for e in EDGES])
def test_the_core_scales_boundary_cases_as_exact_fractions_do(q, factor):
    f = decimal.Decimal(factor)
    got = _core_of(_single(q), f)
    assert got is not None
    assert _same(got, _fraction_rule(_single(q), f))


def test_the_core_scales_many_values_as_exact_fractions_do():
    rng = random.Random(24)
    factors = ["0.9", "1.1", "0.05", "0.333", "1e-5", "1e10", "12345.6789", "0.1", "2",
               "1.0000001", "0.99999994", "3.0517578125E-5"]
    checked = 0
    for i in range(30000):
        if i % 2:
            q = _single(math.ldexp(rng.randint(2**23, 2**24 - 1), rng.randint(-172, 104)))
        else:
            q = struct.unpack("<f", struct.pack("<I", rng.getrandbits(32)))[0]
            if not math.isfinite(q):
                continue
        if i % 3 == 0:
            f = decimal.Decimal(rng.choice(factors))
        else:
            f = decimal.Decimal(rng.randint(0, 10**rng.randint(1, 12))).scaleb(rng.randint(-17, 15))
        got = _core_of(q, f)
        if got is None:
            continue
        checked += 1
        assert _same(got, _fraction_rule(q, f)), (q, f)
    assert checked > 20000  # the core took nearly all of them


@pytest.mark.parametrize("q,factor", [(1.0, "1e-18"), (1.0, "1e28"), (1.0, "12345678901234567890"),
                                      (float("inf"), "2"), (3.0, "1e-30")])
def test_factors_the_core_cannot_show_exact_are_left_to_fractions(q, factor):
    assert _core_of(q, decimal.Decimal(factor)) is None


def test_a_rate_made_infinite_and_scaled_again_is_a_bad_row(tmp_path):
    (tmp_path / "sc.csv").write_text("scenario,action,target,value\n"
                                     "big,scale,all,1e38\nbig,scale,all,10\n")
    with pytest.raises(S.ScenarioError) as e:
        S.make_decks(str(CITY), S.read_scenarios(str(tmp_path / "sc.csv")))
    assert "sc.csv, line 3: " in str(e.value) and "beyond the largest" in str(e.value)


DECIMAL_PARTS = [("0.9", (9, -1)), ("7.77", (777, -2)), ("1e-30", (1, -30)), ("1.5E+3", (15, 2)),
                 ("0", (0, 0)), ("2", (2, 0)), ("1e30", (1, 30)), ("0.0625", (625, -4)),
                 ("0.333333333333333333333333", None), ("18446744073709551616", None)]


@pytest.mark.parametrize("text,parts", DECIMAL_PARTS, ids=[d[0] for d in DECIMAL_PARTS])
def test_a_factor_is_handed_to_the_core_as_the_decimal_it_is(text, parts):
    assert S._decimal_parts(Fraction(decimal.Decimal(text))) == parts
    assert S._decimal_parts(Fraction(1, 3)) is None
