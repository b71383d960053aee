"""Property-based runs of the scenario file's reader: random and mutated
scenario files (CSV and TOML) and groups files, each either refused
cleanly (ScenarioError, one line per problem) or made into decks that
zeb2's reader takes.  ZEB_HYPOTHESIS_EXAMPLES sets the number of examples
(a handful by default, so that make test stays quick)."""

import os
import tempfile
from pathlib import Path

import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, event, given, settings, strategies as st  # noqa: E402

from sweep_support import CITY, ROOT, need_programs  # noqa: E402

from zeb import sweep_scenarios as S  # noqa: E402

EXAMPLES = int(os.environ.get("ZEB_HYPOTHESIS_EXAMPLES", "25"))
SETTINGS = settings(max_examples=EXAMPLES, deadline=None, database=None,
                    suppress_health_check=list(HealthCheck))

NUMBERS = st.one_of(
    st.integers(-10, 10).map(str), st.floats(-1e6, 1e6, allow_nan=False).map(repr),
    st.sampled_from(["1_0", "\u0663", "1/3", "0x10", "inf", "nan", "1e999999999",
                     "-1e999999999", "1e-999999999", "3.5e38", "3.4028234e38", "", " 2 ",
                     "1e", ".", "+", "1" * 400, "0." + "0" * 300 + "1", "2.5", "-0"]))
TARGETS = st.one_of(
    st.sampled_from(["all", "area", "all:1", "area:2", "group:heating", "group:none",
                     "stack", "", "run.DELR", "run.FAC", "run.KLOW", "run.ICA(3)",
                     "run.U(7)", "run.GB(1)", "run.CALB(2)", "run.RCEPTZ", "run.HL(0)"]),
    st.builds(lambda k, n: "%s:%d" % (k, n), st.sampled_from(["stack", "area"]),
              st.integers(0, 9)),
    st.builds(lambda n, f: "stack:%d.%s" % (n, f), st.integers(0, 6),
              st.sampled_from(list(S.STACK_FIELDS) + ["colour"])))
ACTIONS = st.sampled_from(list(S.ACTIONS) + ["shift", "SCALE"])
NAMES = st.one_of(st.sampled_from(["a", "b", "base", "x.y", "-a", "a/b", ""]),
                  st.text(max_size=6))
# Rows that apply to the city deck, most of which a hostile row then spoils.
GOOD_ROWS = st.sampled_from([
    ("a", "scale", "all", "0.5"), ("a", "scale", "stack:2", "3"), ("b", "set", "run.DELR", "300"),
    ("b", "set", "stack:1.height", "80"), ("a", "drop", "area:3", ""),
    ("c", "add", "", "355,5805,0,50,5,60,2,10,400"), ("c", "met", "", "met.deck"),
    ("b", "scale", "group:heating:1", "0.25"), ("a", "set", "run.U(2)", "3"),
])
ROWS = st.lists(st.one_of(GOOD_ROWS, GOOD_ROWS, st.tuples(NAMES, ACTIONS, TARGETS, st.one_of(
    NUMBERS, st.lists(NUMBERS, min_size=5, max_size=11).map(",".join),
    st.sampled_from(["met.deck", "nowhere.deck", "short.deck"])))), max_size=6)


def csv_text(rows):
    def cell(v):
        return '"%s"' % v.replace('"', '""') if any(c in v for c in ',"\r\n') else v
    return "scenario,action,target,value\n" + "".join(
        ",".join(cell(x) for x in r) + "\n" for r in rows)


def toml_text(rows):
    def s(v):
        return '"%s"' % v.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
    out = ""
    for name, action, target, value in rows:
        out += "[[change]]\nscenario = %s\naction = %s\ntarget = %s\nvalue = %s\n" % (
            s(name), s(action), s(target), value if _toml_number(value) else s(value))
    return out


def _toml_number(v):
    import tomllib
    try:
        return isinstance(tomllib.loads("v = %s" % v)["v"], (int, float))
    except Exception:
        return False


@st.composite
def mutated(draw, text):
    """`text`'s bytes with a few characters deleted, replaced or put in."""
    data = bytearray(text.encode())
    for _ in range(draw(st.integers(0, 4))):
        at = draw(st.integers(0, len(data)))
        kind = draw(st.sampled_from(["delete", "insert", "replace"]))
        byte = draw(st.sampled_from([b",", b'"', b"\n", b"\r", b"[", b"]", b"=", b"\xff",
                                     b"\xc2\xb2", b"\x00", b"9", b"e", b"_", b"#"]))
        if kind == "delete" and at < len(data):
            del data[at]
        elif kind == "insert":
            data[at:at] = byte
        elif at < len(data):
            data[at:at + 1] = byte
    return bytes(data)


@pytest.fixture(scope="module")
def folder():
    need_programs()
    with tempfile.TemporaryDirectory() as d:
        d = Path(d)
        lines = CITY.read_bytes().split(b"\n")
        (d / "met.deck").write_bytes((ROOT / "tests" / "decks" / "deck-36.deck").read_bytes())
        (d / "short.deck").write_bytes(b"\n".join(lines[:5]) + b"\n")
        yield d


def check(folder, name, data, groups=None):
    """A clean refusal, or decks zeb2's reader takes."""
    import zeb
    path = folder / name
    path.write_bytes(data)
    gpath = None
    if groups is not None:
        gpath = folder / "groups.csv"
        gpath.write_bytes(groups)
    try:
        scenarios = S.read_scenarios(str(path), str(gpath) if gpath else None)
        decks = S.make_decks(str(CITY), scenarios)
    except S.ScenarioError as e:
        assert e.problems
        for p in e.problems:
            assert isinstance(p, str) and p and "\n" not in p and "Traceback" not in p, p
        event("refused")
        return
    event("made %d decks" % len(decks) if len(decks) < 3 else "made 3 or more decks")
    for n, files in decks.items():
        try:
            zeb.read_deck(files.deck, units=files.units() or None)
        except zeb.Error as e:  # a deck zeb2 refuses must not be made
            raise AssertionError("scenario %s makes a deck zeb2 refuses: %s" % (n, e))


@SETTINGS
@given(rows=ROWS, data=st.data())
def test_random_and_mutated_csv_scenario_files(folder, rows, data):
    text = csv_text(rows)
    check(folder, "sc.csv", data.draw(mutated(text)) if data.draw(st.booleans())
          else text.encode(), b"stack,group\n2,heating\n3,heating\n")


@SETTINGS
@given(rows=ROWS, data=st.data())
def test_random_and_mutated_toml_scenario_files(folder, rows, data):
    text = toml_text(rows) + data.draw(st.sampled_from(
        ["", "[groups]\nheating = [2, 3]\n", "change = [1, 2]\n", "[groups]\nx = 5\n"]))
    check(folder, "sc.toml", data.draw(mutated(text)) if data.draw(st.booleans())
          else text.encode())


@SETTINGS
@given(stacks=st.lists(st.one_of(st.integers(1, 5).map(str), st.integers(1, 5).map(str),
                                 st.integers(-2, 9).map(str),
                                 st.sampled_from(["\u00b2", "1_0", "", "x"])), max_size=4),
       data=st.data())
def test_random_and_mutated_groups_files(folder, stacks, data):
    groups = "stack,group\n" + "".join("%s,heating\n" % s for s in stacks)
    raw = data.draw(mutated(groups)) if data.draw(st.integers(0, 3)) == 0 else groups.encode()
    check(folder, "sc.csv", b"scenario,action,target,value\na,scale,group:heating,2\n", raw)
