"""build on hostile tables and project files: numbers that are not decimal
ASCII numbers, magnitudes beyond single precision (refused at once, not
after building 10**999999999), values that only underflow, and projects
that would make more receptors than allowed."""

import pytest

from deck_support import deck_command
from test_deck_build import project


def one_line_refusal(r, message):
    assert r.returncode == 2, r.stderr
    assert r.stdout == b""
    lines = r.stderr.decode().splitlines()
    assert len(lines) == 1 and b"Traceback" not in r.stderr, r.stderr
    assert message in lines[0], lines[0]


SOURCE_ROW = "360,5810,0,{q1},1,30,1,5,400,,stack"
# (table, the row or cell put in, what the message says)
HOSTILE = [
    ("sources.csv", "1_0", "sources.csv line 6, q1: '1_0' is not a number (character 2 "
                           "cannot stand in a decimal ASCII number) (column 4)"),
    ("sources.csv", "\u0663", "q1: '\u0663' is not a number (character 1"),
    ("sources.csv", "1/3", "q1: '1/3' is not a number (character 2"),
    ("sources.csv", "0x10", "q1: '0x10' is not a number (character 2"),
    ("sources.csv", "inf", "q1: 'inf' is not a number (character 1"),
    ("sources.csv", "nan", "q1: 'nan' is not a number"),
    ("sources.csv", "1e", "q1: '1e' is not a number (it ends before"),
    ("sources.csv", "1e999999999", "q1: '1e999999999': its magnitude is beyond the largest "
                                   "single-precision value (column 4)"),
    ("sources.csv", "3.5e38", "q1: '3.5e38': its magnitude is beyond"),
    ("sources.csv", "-1" + "0" * 5000, "its magnitude is beyond"),
    ("hours.csv", "2_50", "hours.csv line 2: speed '2_50' is not a decimal number (column 3)"),
    ("hours.csv", "1e999999999", "speed '1e999999999': its magnitude is beyond the largest "
                                 "single-precision value (column 3)"),
    ("receptors.csv", "\u0663", "receptors.csv line 2, observed1: the observed1 must be an "
                                "integer: '\u0663' is not a decimal integer (column 3)"),
    ("receptors.csv", "99999999999", "'99999999999' is outside the 32-bit integers"),
]


@pytest.mark.parametrize("table, value, message", HOSTILE)
def test_a_number_that_is_not_decimal_ascii_is_refused_with_its_place(tmp_path, table, value,
                                                                      message):
    p = project(tmp_path)
    if table == "sources.csv":
        with open(tmp_path / table, "a") as f:
            f.write(SOURCE_ROW.format(q1=value) + "\n")
    elif table == "hours.csv":
        text = (tmp_path / table).read_text()
        (tmp_path / table).write_text(text.replace("2026-01-01T00,0,2.0,D",
                                                   "2026-01-01T00,0,%s,D" % value))
    else:
        text = (tmp_path / table).read_text()
        (tmp_path / table).write_text(text.replace("354.0,5804.0,72,", "354.0,5804.0,%s,"
                                                   % value))
    one_line_refusal(deck_command("build", p, "-o", tmp_path / "d.deck"), message)
    assert not (tmp_path / "d.deck").exists()


def test_a_frequency_table_with_lenient_numbers_is_refused(tmp_path):
    (tmp_path / "jff.csv").write_text("stability,speed,sector,frequency\n"
                                      "D,1_0,1,0.5\n")
    p = project(tmp_path, met='table = "jff.csv"')
    one_line_refusal(deck_command("build", p),
                     "jff.csv line 2: the speed class must be an integer: '1_0' is not a "
                     "decimal integer (column 2)")
    (tmp_path / "jff.csv").write_text("stability,speed,sector,frequency\n1,1,1,1\n1\n")
    one_line_refusal(deck_command("build", p),
                     "jff.csv line 3: the speed class must be an integer: '' is not a decimal "
                     "integer (column 2)")
    (tmp_path / "jff.csv").write_text("stability,speed,sector,frequency\n"
                                      "D,1,1,1e999999999\n")
    one_line_refusal(deck_command("build", p), "jff.csv line 2, frequency: '1e999999999': "
                                               "its magnitude is beyond")


def test_a_value_that_only_underflows_reads_as_zero(tmp_path):
    p = project(tmp_path)
    with open(tmp_path / "sources.csv", "a") as f:
        f.write(SOURCE_ROW.format(q1="1e-999999999") + "\n")
    r = deck_command("build", p, "-o", tmp_path / "d.deck")
    assert r.returncode == 0, r.stderr
    import zeb
    sources = zeb.read_deck((tmp_path / "d.deck").read_bytes()).sources
    assert list(sources.iloc[-1][["q1", "q2"]]) == [0, 1]


@pytest.mark.parametrize("grid, limit, status, said", [
    ("counts = [100000, 100000]", "", 2,
     "receptors: the project makes 10000000016 receptors, more than 1000000; max_receptors "
     "under [receptors] allows more"),
    ("counts = [1000, 1001]", "", 2, "makes 1001016 receptors, more than 1000000"),
    ("counts = [10, 10]", "max_receptors = 100", 2, "makes 116 receptors, more than 100"),
    ("counts = [10, 10]", "max_receptors = 0", 2, "receptors.max_receptors: 0: a whole number"),
    ("counts = [10, 10]", "max_receptors = 118", 0, "receptors: 118\n"),
    ("counts = [4, 3]", "", 0, "receptors: 30\n"),
])
def test_a_project_of_more_receptors_than_allowed_is_refused(tmp_path, grid, limit, status,
                                                             said):
    p = project(tmp_path)
    text = p.read_text().replace("counts = [4, 3]", grid)
    text = text.replace('csv = "receptors.csv"\n', 'csv = "receptors.csv"\n%s\n' % limit)
    p.write_text(text)
    r = deck_command("build", p, "-o", tmp_path / "d.deck")
    if status:
        one_line_refusal(r, said)
    else:
        assert r.returncode == 0, r.stderr
        assert r.stderr.decode().endswith(said)
