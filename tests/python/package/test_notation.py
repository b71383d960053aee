"""zeb.notation: the record layer of the compiled core, held against
gfortran's formatted I/O (a runtime nobody here wrote) on a table of
templates, written and read; its layout of a statement's items; and its
refusals with the record layer's own reasons."""

from __future__ import annotations

import shutil
import struct
import subprocess

import pytest

import zeb
from conftest import needs_core
from zeb import notation

pytestmark = needs_core

# Templates and the values one WRITE statement takes.  Values whose
# decimal rounding is an exact tie, and negative values that print as zero,
# are left out: there the record layer's rules are its own (a tie goes
# toward zero, no minus sign on a zero), not gfortran's.
WRITES = [
    ("(I5,F8.2)", [12, 1.5]),
    ("(I6.4,1X,I3)", [-7, 42]),
    ("(F10.3,E12.4)", [3.14159, -2.5e-7]),
    ("(1PE12.4,0PF8.2)", [1234.56, 0.7]),
    ("(E12.4E3)", [6.02e23]),
    ("(G12.4,G12.4,G12.4)", [0.05, 123.4, 1.0e9]),
    ("(SP,I4,F7.2,SS,I4)", [5, 2.3, 5]),
    ("(2(I3,1X),A4)", [1, 2, "ab"]),
    ("(A2,A6)", ["abcd", "wxyz"]),
    ("(3I4/2F6.1)", [1, 2, 3, 1.3, -2.3]),
    ("(T10,I3,TL6,I2)", [7, 8]),
    ("(I3)", [1, 2, 3]),
    ("(I2,2(1X,F5.1))", [1, 2.1, 3.2, 4.1, 5.1, 6.2]),
    ("('X=',F6.2,:,' Y=',F6.2)", [1.25]),
    ("(F5.0)", [123456.0]),
    ("(I3)", [12345]),
    ("(2PF10.3)", [1.2345]),
    ("(-1PE12.4)", [1234.567]),
    ("(D14.6)", [1.0e-10]),
    ("(F8.3,Z10)", [0.0, 255]),
    ("(4HABCD,I3,3X,'it''s')", [9]),
    ("(F12.1)", [3.4028235e38]),
    ("(E10.3)", [1.0e-40]),
]

# Templates, the records one READ statement reads and the kinds of its
# items.
READS = [
    ("(I5,F8.2)", ["   12   1.5  "], "int real"),
    ("(BZ,I5)", ["  1 2"], "int"),
    ("(F8.2)", ["   12345"], "real"),
    ("(F10.0)", [" 1.5E+03"], "real"),
    ("(2PF8.0)", ["   12.5"], "real"),
    ("(2PE12.0)", ["   12.5E1"], "real"),
    ("(E12.4)", ["  1.2345E-02"], "real"),
    ("(3I4)", ["   1   2   3"], "int int int"),
    ("(I4/I4)", ["  11", "  22"], "int int"),
    ("(T5,I2,TL4,I2)", ["ab1234cd"], "int int"),
    ("(A4,A2)", ["abcdef"], "text text"),
    ("(G10.3,I3)", ["  2.5E-1  7"], "real int"),
    ("(D12.3)", ["    1.5D+02"], "real"),
    ("(F6.3)", ["  -.5 "], "real"),
    ("(I5,I5)", ["   12"], "int int"),
    ("(F9.0,F9.0)", ["  0.1    3.4028235E38"[0:9] + "3.4028E38"], "real real"),
    ("(F20.0)", ["0.30000001192092896"], "real"),
    ("(F10.2)", ["   -0.0"], "real"),
    ("(I10)", ["-2147483648"[0:10]], "int"),
    ("(F12.0)", ["1.1754944E-38"[0:12]], "real"),
    ("(Z8)", ["7FFFFFFF"], "int"),
    ("(1X,F5.0,5X,I2)", [" 12.5     42"], "real int"),
]


def fortran_literal(text: str) -> str:
    return "'" + text.replace("'", "''") + "'"


def program(writes, reads) -> str:
    """One Fortran program with one statement a case: each WRITE's records,
    then each READ's values (integers as they are, reals as the bits of
    their value, texts in quotes), a marker line before every case."""
    body = []
    for n, (fmt, values) in enumerate(writes):
        items = []
        for j, v in enumerate(values):
            if isinstance(v, str):
                body.append("t(%d) = %s" % (j + 1, fortran_literal(v.ljust(4))))
                items.append("t(%d)" % (j + 1))
            elif isinstance(v, float):
                bits = struct.unpack("<i", struct.pack("<f", v))[0]
                body.append("r(%d) = transfer(%d, r(1))" % (j + 1, bits))
                items.append("r(%d)" % (j + 1))
            else:
                body.append("i(%d) = %d" % (j + 1, v))
                items.append("i(%d)" % (j + 1))
        body.append("write(*, '(A)') 'case w%d'" % n)
        body.append("write(*, %s) %s" % (fortran_literal(fmt), ", ".join(items)))
    for n, (fmt, records, kinds) in enumerate(reads):
        body.append("rec = ' '")
        for j, r in enumerate(records):
            body.append("rec(%d) = %s" % (j + 1, fortran_literal(r)))
        items, shows = [], []
        for j, k in enumerate(kinds.split()):
            name = {"int": "i", "real": "r", "text": "t"}[k]
            items.append("%s(%d)" % (name, j + 1))
            shows.append(k[0] + name + "(%d)" % (j + 1))
        body.append("i = 0; r = 0; t = ' '")
        body.append("write(*, '(A)') 'case r%d'" % n)
        body.append("read(rec, %s) %s" % (fortran_literal(fmt), ", ".join(items)))
        for s in shows:
            kind, var = s[0], s[1:]
            if kind == "i":
                body.append("write(*, '(I0)') %s" % var)
            elif kind == "r":
                body.append("write(*, '(Z8.8)') transfer(%s, 0)" % var)
            else:
                body.append("write(*, '(3A)') '\"', %s, '\"'" % var)
    lines = ["program notation_cases", "  implicit none", "  integer :: i(16)", "  real :: r(16)",
             "  character(len=4) :: t(16)", "  character(len=80) :: rec(4)"]
    lines += ["  " + b for b in body]
    lines += ["end program"]
    return "\n".join(lines) + "\n"


@pytest.fixture(scope="module")
def gfortran(tmp_path_factory):
    """Every case's lines as gfortran writes and reads them, by case."""
    if shutil.which("gfortran") is None:
        pytest.skip("gfortran is not installed")
    d = tmp_path_factory.mktemp("notation")
    (d / "cases.f90").write_text(program(WRITES, READS))
    subprocess.run(["gfortran", "-o", str(d / "cases"), str(d / "cases.f90")], check=True,
                   capture_output=True)
    out = subprocess.run([str(d / "cases")], check=True, capture_output=True).stdout
    cases, name = {}, None
    for line in out.decode("latin-1").split("\n")[:-1]:
        if line.startswith("case "):
            name = line[5:]
            cases[name] = []
        else:
            cases[name].append(line)
    return cases


@pytest.mark.parametrize("n", range(len(WRITES)), ids=[w[0] for w in WRITES])
def test_write_gives_the_records_gfortran_writes(n, gfortran):
    fmt, values = WRITES[n]
    assert notation.write(fmt, values).split("\n") == gfortran["w%d" % n]


def shown(kind: str, v) -> str:
    if kind == "int":
        return str(v)
    if kind == "real":
        return "%08X" % struct.unpack("<I", struct.pack("<f", v))[0]
    return '"%s"' % v


@pytest.mark.parametrize("n", range(len(READS)), ids=[r[0] for r in READS])
def test_read_stores_the_values_gfortran_reads(n, gfortran):
    fmt, records, kinds = READS[n]
    kinds = kinds.split()
    got = notation.read(fmt, "\n".join(records), kinds)
    assert [shown(k, v) for k, v in zip(kinds, got)] == gfortran["r%d" % n]


def test_reals_are_stored_as_single_precision_first():
    # 0.1 as a double prints 0.1000000000000000055...; stored as a float it
    # is 0.100000001490116...: the ninth digit shows which was written.
    assert notation.write("(F12.9)", [0.1]) == " 0.100000001"
    assert notation.single(0.1) == struct.unpack("<f", struct.pack("<f", 0.1))[0]
    assert notation.read("(F4.1)", " 0.1") == [notation.single(0.1)]


def test_numpy_values_are_items_as_python_numbers_are():
    import numpy as np
    assert notation.write("(I5,F8.2,I3)", [np.int64(12), np.float32(1.5), np.int32(7)]) == \
        notation.write("(I5,F8.2,I3)", [12, 1.5, 7])
    with pytest.raises(notation.NotationError, match="32-bit integer"):
        notation.write("(I12)", [np.int64(2 ** 40)])
    with pytest.raises(TypeError):
        notation.write("(I5)", [True])


def test_read_without_kinds_takes_those_of_the_descriptors():
    assert notation.read("(I3,F5.1,A4,2(I2))", "  7  2.5abcd 1 2") == [7, 2.5, "abcd", 1, 2]


def test_layout_gives_each_items_descriptor_and_columns():
    fields = notation.layout("(1X,2(F6.2,2X),BZ,2PE10.3/T5,I3,A)")
    assert [(f["item"], f["kind"], f["descriptor"], f["width"], f["decimals"], f["record"],
             f["first"], f["last"], f["scale"], f["blank_zero"]) for f in fields] == [
        (1, "real", "F6.2", 6, 2, 1, 2, 7, 0, False),
        (2, "real", "F6.2", 6, 2, 1, 10, 15, 0, False),
        (3, "real", "E10.3", 10, 3, 1, 18, 27, 2, True),
        (4, "int", "I3", 3, 0, 2, 5, 7, 2, True),
        (5, "text", "A", 4, 0, 2, 8, 11, 2, True),
    ]
    # With more items than one pass takes, the template reverts to its last
    # group, on a new record, as a statement does.
    fields = notation.layout("(I2,(F5.1))", ["int", "real", "real"])
    assert [(f["record"], f["first"]) for f in fields] == [(1, 1), (1, 3), (2, 1)]
    assert notation.records("(I2,(F5.1))", ["int", "real", "real"]) == 2
    assert notation.records("(2F10.0,3I5,/)", ["real"] * 2 + ["int"] * 3) == 2


# A template, record or value the program would stop on: the reason the
# record layer gives.
REFUSED = [
    (lambda: notation.write("(I5", [1]),
     'column 4 of the template: the template ends before its closing ")"'),
    (lambda: notation.write("(F5.1)", [3]), "item 1 is an integer, which cannot be written "
     "with F5.1"),
    (lambda: notation.read("(I5)", "  1.5"), 'a decimal point in the I5 field "  1.5" '
     "(columns 1-5)"),
    (lambda: notation.read("(I3/I3)", " 12"), "the input ended after record 1"),
    (lambda: notation.layout("(I5)", ["real"]), "item 1 is a real value, which cannot be read "
     "with I5"),
    (lambda: notation.layout("(5X)", ["int"]), "item 1 and those after it have no data "
     "descriptor to take them"),
    (lambda: notation.write("(A4)", ["abcde"]), "a text item holds at most 4 characters"),
]


@pytest.mark.parametrize("call,reason", REFUSED, ids=[r[1][:40] for r in REFUSED])
def test_what_the_program_stops_on_is_refused_with_its_reason(call, reason):
    with pytest.raises(notation.NotationError) as e:
        call()
    assert reason in str(e.value)


def test_a_package_without_its_core_refuses_clearly(tmp_path):
    # The package's Python sources alone, as a sanitized build leaves them.
    import os
    import sys
    src = os.path.dirname(zeb.__file__)
    pkg = tmp_path / "zeb"
    pkg.mkdir()
    for name in os.listdir(src):
        if name.endswith(".py"):
            shutil.copy(os.path.join(src, name), pkg / name)
    code = ("import zeb\n"
            "from zeb import notation, deckdoc\n"
            "for call in (lambda: notation.write('(I5)', [1]), lambda: notation.read('(I5)', '1'),\n"
            "             lambda: zeb.read_deck(b'x'), lambda: deckdoc.free_real_text(1.0)):\n"
            "    try:\n"
            "        call()\n"
            "    except zeb._core_api.CoreMissing as e:\n"
            "        print('refused:', e)\n")
    p = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                       env=dict(os.environ, PYTHONPATH=str(tmp_path)))
    assert p.returncode == 0, p.stderr
    lines = p.stdout.splitlines()
    assert len(lines) == 4
    assert all(line.startswith("refused: zeb: this build of the package has no compiled core")
               for line in lines)
