"""Scenario files: each bad row named with its line and reason before
anything runs; the TOML form gives the decks of the CSV form; the array-job
way (--only per scenario, then --collect) gives the files of a sweep on a
local cluster the command starts itself; the receptor table's numbers
written as the C++ library writes them."""

import io
import shutil
import subprocess

import numpy as np
import pytest

from sweep_support import CITY, ROOT, SWEEP_COMMAND, assert_folder_matches, need_programs

from zeb import sweep
from zeb import sweep_scenarios as S

HEADER = "scenario,action,target,value\n"

# (rows after the header, the reason expected on the line of the last row)
BAD = [
    ("a,shift,stack:1,2\n", "action 'shift'"),
    ("a,scale,stack:9,2\n", "stack:9: the base deck has 5 stacks"),
    ("a,scale,area:8:1,2\n", "area:8: the base deck has 7 area sources"),
    ("a,scale,chimneys,2\n", "target 'chimneys'"),
    ("a,scale,all,two\n", "factor 'two' is not a number"),
    ("a,scale,all,-1\n", "a factor is 0 or more"),
    ("a,scale,group:none,2\n", "group 'none' is not defined"),
    ("a,set,stack:1.colour,3\n", "field 'colour'"),
    ("a,set,run.FAC,1.5\n", "FAC: 1.5: valid values range from 0 to 1"),
    ("a,set,run.KLOW,2.5\n", "2.5 is not an integer"),
    ("a,set,run.ICA,3\n", "run.ICA(i): i from 1 to 6"),
    ("a,set,run.GB(3),3\n", "run.GB(i): i from 1 to 2"),
    ("a,set,run.NP50,1\n", "run.NP50: one of"),
    ("a,set,run.DELR,12345678\n", "DELR"),
    ("a,met,,nowhere.deck\n", "nowhere.deck: No such file"),
    ("a,drop,stack:1,\na,drop,stack:1,\n", "stack:1 is dropped by line 3"),
    ("a,drop,area:1,\na,set,stack:1.height,5\na,scale,area:1,2\n", "area:1 is dropped by line 3"),
    ("a,drop,all,\n", "target 'all': stack:N or area:N"),
    ('a,add,,"1,2,3"\n', "3 values: a source record has 6 to 10"),
    ('a,add,,"355,5805,0,0,0,60"\n', "Q1 + Q2 is 0 or less"),
    ('a,add,area,"355,5805,0,1,1,60"\n', "a width of 0 makes it a stack"),
    ("a,add,,355,5805\n", "5 fields, not 4"),
    ("base,scale,all,2\n", "'base' is the name of the base deck"),
    ("a/b,scale,all,2\n", "scenario 'a/b'"),
]


@pytest.mark.parametrize("rows,reason", BAD, ids=[b[1][:30] for b in BAD])
def test_a_bad_row_is_named_before_anything_runs(tmp_path, rows, reason):
    (tmp_path / "sc.csv").write_text(HEADER + "ok,scale,all,2\n" + rows)
    err = io.StringIO()
    out = tmp_path / "out"
    status = sweep.main([str(CITY), str(tmp_path / "sc.csv"), "--out", str(out)], stream=err)
    line = 2 + rows.count("\n")
    assert status == 2
    assert "sc.csv, line %d: " % line in err.getvalue() and reason in err.getvalue(), err.getvalue()
    assert "nothing was run" in err.getvalue()
    assert not out.exists()


# A met deck that the deck reader stops on: the row is named with what the
# program says, as for any bad row (not a traceback).
BAD_MET_DECKS = [
    (lambda cards: cards.__setitem__(3, "20" + cards[3][2:]), "VALID VALUES FOR N1636"),
    (lambda cards: cards.__setitem__(6, "  x" + cards[6][3:]), "unreadable input"),
    (lambda cards: cards.__delitem__(slice(20, None)), "end of input"),
]


@pytest.mark.parametrize("change,reason", BAD_MET_DECKS, ids=[b[1] for b in BAD_MET_DECKS])
def test_a_met_deck_the_program_stops_on_is_named_with_its_message(tmp_path, change, reason):
    cards = CITY.read_bytes().decode("latin-1").split("\r\n")
    change(cards)
    (tmp_path / "bad.deck").write_bytes("\r\n".join(cards).encode("latin-1"))
    (tmp_path / "sc.csv").write_text(HEADER + "ok,scale,all,2\nwet,met,,bad.deck\n")
    err = io.StringIO()
    out = tmp_path / "out"
    status = sweep.main([str(CITY), str(tmp_path / "sc.csv"), "--out", str(out)], stream=err)
    assert status == 2, err.getvalue()
    assert "sc.csv, line 3: bad.deck: " in err.getvalue() and reason in err.getvalue(), \
        err.getvalue()
    assert not out.exists()


def test_every_bad_row_is_named_at_once_and_a_bad_header(tmp_path):
    (tmp_path / "sc.csv").write_text(HEADER + "a,scale,stack:9,2\nb,set,run.FAC,2\n")
    with pytest.raises(S.ScenarioError) as e:
        S.make_decks(str(CITY), S.read_scenarios(str(tmp_path / "sc.csv")))
    assert [p.split(":")[0] for p in e.value.problems] == ["sc.csv, line 2", "sc.csv, line 3"]
    (tmp_path / "sc.csv").write_text("name,what\na,b\n")
    with pytest.raises(S.ScenarioError, match="line 1: the header is name,what"):
        S.read_scenarios(str(tmp_path / "sc.csv"))


def test_the_toml_form_gives_the_decks_of_the_csv_form(tmp_path):
    met = ROOT / "tests" / "decks" / "deck-36.deck"
    shutil.copy(met, tmp_path / "other.deck")
    (tmp_path / "groups.csv").write_text("stack,group\n2,heating\n3,heating\n")
    (tmp_path / "sc.csv").write_text(HEADER + "\n".join([
        "gas,scale,group:heating:1,0.05", "gas,set,run.ICP(2),3", "met,met,,other.deck",
        'more,add,,"355,5805,0,50,5,60,2,10,400"', "more,drop,area:1,"]) + "\n")
    (tmp_path / "sc.toml").write_text("""
[groups]
heating = [2, 3]

[[change]]
scenario = "gas"
action = "scale"
target = "group:heating:1"
value = 0.05

[[change]]
scenario = "gas"
action = "set"
target = "run.ICP(2)"
value = 3

[[change]]
scenario = "met"
action = "met"
value = "other.deck"

[[change]]
scenario = "more"
action = "add"
value = [355, 5805, 0, 50, 5, 60, 2, 10, 400]

[[change]]
scenario = "more"
action = "drop"
target = "area:1"

[[change]]
scenario = "bad"
action = "drop"
target = "stack:77"
""")
    from_csv = S.make_decks(str(CITY), S.read_scenarios(str(tmp_path / "sc.csv"),
                                                        str(tmp_path / "groups.csv")))
    text = (tmp_path / "sc.toml").read_text()
    last = text[:text.rindex("[[change]]")].count("\n") + 1  # the line of the last table
    with pytest.raises(S.ScenarioError, match=r"sc.toml, line %d: stack:77" % last):
        S.make_decks(str(CITY), S.read_scenarios(str(tmp_path / "sc.toml")))
    (tmp_path / "sc.toml").write_text(text[:text.rindex("[[change]]")])
    from_toml = S.make_decks(str(CITY), S.read_scenarios(str(tmp_path / "sc.toml")))
    assert list(from_toml) == ["base", "gas", "met", "more"]
    assert from_toml == from_csv


def test_array_job_way_gives_the_files_of_a_local_cluster_sweep(tmp_path):
    need_programs()
    (tmp_path / "sc.csv").write_text(HEADER + "\n".join([
        "low,scale,all:2,0.25", "tall,set,stack:2.height,130", "calm,set,run.U(1),1"]) + "\n")
    # The command as a modeller runs it, on a local cluster of its own.
    p = subprocess.run([str(SWEEP_COMMAND), str(CITY), "sc.csv", "--out", "cluster",
                        "--workers", "2"], cwd=tmp_path, capture_output=True, timeout=120)
    assert p.returncode == 0, p.stderr
    assert b"4 of 4 done" in p.stderr
    # One process per scenario, then the summary of the finished folders.
    args = [str(CITY), str(tmp_path / "sc.csv"), "--out", str(tmp_path / "array")]
    err = io.StringIO()
    assert sweep.main(args + ["--collect"], stream=err) == 1
    assert "not done yet: base, low, tall, calm" in err.getvalue()
    for name in ("calm", "base", "tall", "low"):
        assert sweep.main(args + ["--only", name], stream=err) == 0, err.getvalue()
    assert sweep.main(args + ["--only", "low"], stream=err) == 0
    assert "low is done already" in err.getvalue()
    assert sweep.main(args + ["--only", "nobody"], stream=err) == 2
    assert sweep.main(args + ["--collect"], stream=err) == 0, err.getvalue()
    for name in ("base", "low", "tall", "calm"):
        for f in ("deck", "report.txt", "punch.txt", "receptors.csv"):
            assert (tmp_path / "array" / name / f).read_bytes() == \
                (tmp_path / "cluster" / name / f).read_bytes()
        assert_folder_matches(tmp_path / "array" / name, tmp_path / "ref")
    assert (tmp_path / "array" / "summary.csv").read_bytes() == \
        (tmp_path / "cluster" / "summary.csv").read_bytes()


def test_numbers_are_written_as_the_cpp_library_writes_them(tmp_path):
    """std::to_chars, the exporter's own writer, against the table's."""
    if shutil.which("g++") is None:
        pytest.skip("no g++")
    rng = np.random.default_rng(7)
    values = np.concatenate([
        rng.integers(0, 2**32, 20000, dtype=np.uint64).astype(np.uint32).view(np.float32),
        (rng.integers(-10**6, 10**6, 5000) / 2.0 ** rng.integers(0, 24, 5000)).astype(np.float32),
        np.array([0, -0.0, 1e-45, 3.4028235e38, 1e-5, 1e-4, 1e7, 16777217, 123456792, np.inf,
                  -np.inf], np.float32)])
    values = values[~np.isnan(values)]
    (tmp_path / "v.bin").write_bytes(values.tobytes())
    (tmp_path / "t.cpp").write_text(r"""
#include <charconv>
#include <cstdio>
int main() {
  std::FILE* f = std::fopen("v.bin", "rb");
  float v; char b[64];
  while (std::fread(&v, 4, 1, f) == 1) { auto r = std::to_chars(b, b + 64, v); *r.ptr = 0; std::puts(b); }
}
""")
    subprocess.run(["g++", "-std=c++20", "-O1", "t.cpp", "-o", "t"], cwd=tmp_path, check=True)
    want = subprocess.run(["./t"], cwd=tmp_path, capture_output=True, check=True).stdout.decode().split()
    got = [sweep._shortest(v) for v in values]
    assert got == want


def test_a_deck_read_from_a_second_unit(tmp_path):
    """IREAD 10: each folder holds the deck and its FORT10, which zeb2 reads."""
    need_programs()
    lines = CITY.read_bytes().split(b"\r\n")
    c3 = lines[2].decode("latin-1")
    (tmp_path / "deck").write_bytes(b"\r\n".join(
        lines[:2] + [(c3[:26] + "%5d" % 10 + c3[31:]).encode("latin-1")]) + b"\r\n")
    (tmp_path / "FORT10").write_bytes(b"\r\n".join(lines[3:]))
    (tmp_path / "sc.csv").write_text(HEADER + "t,set,stack:1.height,170\nd,drop,area:1,\n")
    args = [str(tmp_path / "deck"), str(tmp_path / "sc.csv"), "--out", str(tmp_path / "out")]
    err = io.StringIO()
    for name in ("base", "t", "d"):
        assert sweep.main(args + ["--only", name], stream=err) == 0, err.getvalue()
        assert (tmp_path / "out" / name / "FORT10").exists()
        assert_folder_matches(tmp_path / "out" / name, tmp_path / "ref")
    assert (tmp_path / "out" / "base" / "FORT10").read_bytes() == (tmp_path / "FORT10").read_bytes()
