"""The texts the writer puts in a field read back as the same single-
precision value in gfortran's runtime, a record layer nobody here wrote."""

import random
import shutil
import struct
import subprocess

import pytest

import deck_support
from zeb import deckdoc

PACKAGE = deck_support.PYTHON_DIR  # the built package, put on the path by deck_support

READER = """
program rd
  character(len=200) :: fmt
  real :: x
  integer :: ios
  read(*,'(A)') fmt
  do
    read(*, fmt, iostat=ios) x
    if (ios /= 0) exit
    write(*,'(Z8.8)') transfer(x, 0)
  end do
end program
"""


@pytest.fixture(scope="module")
def gfortran_reader(tmp_path_factory):
    if shutil.which("gfortran") is None:
        pytest.skip("gfortran is not installed")
    d = tmp_path_factory.mktemp("gfortran")
    (d / "rd.f90").write_text(READER)
    subprocess.run(["gfortran", "-o", str(d / "rd"), str(d / "rd.f90")], check=True)
    return d / "rd"


def values():
    rnd = random.Random(17)
    out = [deckdoc.single(rnd.uniform(-1, 1) * 10 ** rnd.uniform(-12, 12)) for _ in range(700)]
    out += [deckdoc.single(rnd.randint(-10 ** 7, 10 ** 7)) for _ in range(300)]
    out += [deckdoc.single(x) for x in (0.0, 1e-45, 1.17549435e-38, 3.4028235e38, 0.1, 999999, 0.000202)]
    return out


@pytest.mark.parametrize("template", ["(F10.0)", "(F14.0)", "(F8.3)", "(1PE14.0)",
                                      "(-3P,F16.0)", "(BZ,F12.0)", "(G13.0)", "(F6.0)"])
def test_gfortran_reads_what_the_writer_writes(template, gfortran_reader):
    lines, wanted = [], []
    for x in values():
        try:
            lines += deckdoc.write_card(template, [deckdoc.REAL], [x], ["x"])
        except ValueError:
            continue  # too wide for the field: refused, never written
        wanted.append(struct.unpack("<I", struct.pack("<f", x))[0])
    assert len(wanted) > 20
    p = subprocess.run([str(gfortran_reader)], input="\n".join([template] + lines) + "\n",
                       capture_output=True, text=True, check=True)
    got = [int(h, 16) for h in p.stdout.split()]
    assert got == wanted
