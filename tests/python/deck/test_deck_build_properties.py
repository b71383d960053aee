"""Property-based runs of the project file's reader: random and mutated
project files and CSV tables (sources, receptors, hourly observations, a
frequency table), each either refused cleanly (ProjectError or
DocumentError, one line per problem) or built into a deck that zeb2's
reader takes.  ZEB_HYPOTHESIS_EXAMPLES sets the number of examples (a
handful by default, so that make test stays quick)."""

import os
import tempfile
from pathlib import Path

import pytest

hypothesis = pytest.importorskip("hypothesis")
from hypothesis import HealthCheck, event, given, settings, strategies as st  # noqa: E402

import deck_support  # noqa: E402  (puts the built package on the path)
from zeb import deck_build, deckdoc  # noqa: E402

PACKAGE = deck_support.PYTHON_DIR

EXAMPLES = int(os.environ.get("ZEB_HYPOTHESIS_EXAMPLES", "25"))
SETTINGS = settings(max_examples=EXAMPLES, deadline=None, database=None,
                    suppress_health_check=list(HealthCheck))

CELLS = st.one_of(
    st.integers(-5, 400).map(str), st.floats(-1e4, 1e4, allow_nan=False).map(repr),
    st.sampled_from(["1_0", "\u0663", "1/3", "0x10", "inf", "nan", "1e999999999",
                     "-1e999999999", "1e-999999999", "3.5e38", "", " 2 ", "1e", ".",
                     "1" * 300, "2.5", "-0", '"3"', "A", "D", "f", "7"]))
GOOD = st.sampled_from(["352", "5803", "0", "1", "2.5", "15", "400", "10"])


def table(header, rows):
    return header + "\n" + "".join(",".join(r) + "\n" for r in rows)


def spoiled(draw, row):
    """`row` as it is, or (one time in two) with one cell drawn from CELLS."""
    row = list(row)
    if row and draw(st.booleans()):
        row[draw(st.integers(0, len(row) - 1))] = draw(CELLS)
    return row


@st.composite
def project(draw):
    src = [spoiled(draw, [draw(GOOD) for _ in range(3)] + ["5", draw(GOOD)] +
                   [draw(GOOD) for _ in range(5)])
           for _ in range(draw(st.integers(1, 4)))]
    rec = [spoiled(draw, [draw(GOOD), draw(GOOD), "1", "2", draw(st.sampled_from("01"))])
           for _ in range(draw(st.integers(0, 4)))]
    hours = [spoiled(draw, [draw(st.sampled_from(["2026-01-01T00", "2026-07-01T12", ""])),
                            str(draw(st.integers(0, 360))),
                            draw(st.sampled_from(["0.3", "2", "6.5", "12"])),
                            draw(st.sampled_from(["1", "4", "D", "F"]))])
             for _ in range(draw(st.integers(0, 6)))]
    jff = [spoiled(draw, [draw(st.sampled_from(["1", "D", "f"])), str(draw(st.integers(1, 6))),
                          str(draw(st.integers(1, 16))),
                          draw(st.sampled_from(["0.5", "0.25", "1"]))])
           for _ in range(draw(st.integers(0, 4)))]
    counts = draw(st.sampled_from(["[2, 3]", "[0, 0]", "[100000, 100000]", "[1001, 1000]",
                                   "[3, 1]"]))
    limit = draw(st.sampled_from(["", "max_receptors = 10", "max_receptors = 2000000"]))
    if counts in ("[100000, 100000]", "[1001, 1000]") and limit.endswith("2000000"):
        limit = "max_receptors = 1000999"  # refused by one receptor, without making any
    met = draw(st.sampled_from(['table = "jff.csv"', 'hourly = "hours.csv"', ""]))
    files = {
        "sources.csv": table("x,y,width,q1,q2,height,diameter,velocity,temperature,"
                             "coefficient", src),
        "receptors.csv": table("x,y,observed1,observed2,detail", rec),
        "hours.csv": table("time,direction,speed,stability", hours),
        "jff.csv": table("stability,speed,sector,frequency", jff),
        "study.toml": 'title = "PROPERTY RUN"\n[options]\nXG = 350.0\nYG = 5800.0\n'
                      '[sources]\ncsv = "sources.csv"\n[receptors]\ncsv = "receptors.csv"\n'
                      "grid = { origin = [351.0, 5801.0], spacing = [1.0, 1.0], "
                      "counts = %s }\n%s\n[meteorology]\n%s\n" % (counts, limit, met),
    }
    # Mutate one of the tables a little, character by character.
    name = draw(st.sampled_from(sorted(files)))
    text = files[name]
    for _ in range(draw(st.sampled_from([0, 0, 1, 3]))):
        at = draw(st.integers(0, len(text)))
        c = draw(st.sampled_from([",", '"', "\n", "9", "e", "_", "-", ".", "\u00b2", ""]))
        text = text[:at] + c + text[at + 1:]
    files[name] = text
    return files


@pytest.fixture(scope="module")
def scratch():
    with tempfile.TemporaryDirectory() as d:
        yield Path(d)


@SETTINGS
@given(files=project())
def test_random_and_mutated_projects_are_refused_cleanly_or_read_by_zeb2(scratch, files):
    import zeb
    for name, text in files.items():
        (scratch / name).write_text(text, encoding="utf-8")
    try:
        built = deck_build.build_periods(str(scratch / "study.toml"), None)
        texts = [deckdoc.write(doc) for _, doc, _ in built if doc is not None]
    except OSError as e:  # a table the project names is not there (a mutated name)
        assert e.filename, e
        event("refused: no such file")
        return
    except (deck_build.ProjectError, deckdoc.DocumentError) as e:
        assert e.problems
        for p in e.problems:
            assert isinstance(p, str) and p and "\n" not in p, p
        event("refused")
        return
    event("built")
    for t in texts:
        units = {t.unit: t.rest} if t.rest is not None else None
        try:
            zeb.read_deck(t.deck, units=units)
        except zeb.Error as e:
            raise AssertionError("the built deck is refused by zeb2: %s" % e)
