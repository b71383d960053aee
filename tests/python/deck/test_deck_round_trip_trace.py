"""to-json on the engine's own deck reader, then from-json: the deck written
back gives zeb2's outputs byte for byte on every fixture and example deck,
and the document holds what gfortran's runtime, a record layer nobody here
wrote, reads from the deck's cards with the deck's own templates."""

import shutil
import struct
import subprocess

import pytest

from deck_support import FIXTURE_DECKS, deck_command, run_zeb2


@pytest.mark.parametrize("deck", FIXTURE_DECKS, ids=lambda p: p.name)
def test_to_json_then_from_json_gives_the_same_outputs(deck, tmp_path):
    doc = tmp_path / "deck.json"
    p = deck_command("to-json", deck, "-o", doc)
    assert p.returncode == 0, p.stderr
    p = deck_command("from-json", doc, "-o", tmp_path / "back.deck")
    assert p.returncode == 0, p.stderr
    assert run_zeb2(tmp_path / "back", (tmp_path / "back.deck").read_bytes()) == \
        run_zeb2(tmp_path / "original", deck.read_bytes())


# The deck read card by card as the program reads it (IREAD 5): the fixed
# cards with the program's templates, records 4-6 and 9-11 list-directed,
# the frequency, source and receptor records with the templates of their
# format cards.  One value a line: integers as they are, reals as the bits
# of their single-precision value, texts in quotes.
DECK_READER = """
program deckrd
  implicit none
  character(len=4) :: title(20), pol(2), lbl(4), ffmt(16), sfmt(16), rfmt(16)
  character(len=64) :: fmt
  integer :: nso2, nrun, nprint, iread, iprnt, ipnch, n1636, np50, npdh, nstdw, ngrad
  integer :: ntemp, ndef, klow, ica(6), khigh, icp(6), i, k, ios, iv(3)
  real :: cala(2), calb(2), fac, rceptz, g7(7), g8(11), ue(6), u(6), hl(6), f(6), s(10), xy(2)
  read(5, '(20A4)') title
  call texts(title)
  read(5, '(I1,3X,2A4)') nso2, pol
  call ints([nso2])
  call texts(pol)
  read(5, '(4A4,5I5,4F9.0)') lbl, nrun, nprint, iread, iprnt, ipnch, cala, calb
  call texts(lbl)
  call ints([nrun, nprint, iread, iprnt, ipnch])
  call reals(cala)
  call reals(calb)
  n1636 = 0; np50 = 0; npdh = 0; nstdw = 0; ngrad = 0; fac = 0; rceptz = 0; ntemp = 0; ndef = 0
  read(5, *) n1636, np50, npdh, nstdw, ngrad, fac, rceptz, ntemp, ndef
  call ints([n1636, np50, npdh, nstdw, ngrad])
  call reals([fac, rceptz])
  call ints([ntemp, ndef])
  klow = 0; ica = 0; khigh = 0; icp = 0
  read(5, *) klow, ica
  call ints([klow])
  call ints(ica)
  read(5, *) khigh, icp
  call ints([khigh])
  call ints(icp)
  read(5, '(12F6.0)') g7
  call reals(g7)
  read(5, '(12F6.0)') g8
  call reals(g8)
  ue = 0; u = 0; hl = 0
  read(5, *) ue
  call reals(ue)
  read(5, *) u
  call reals(u)
  read(5, *) hl
  call reals(hl)
  read(5, '(16A4)') ffmt
  call texts(ffmt)
  write(fmt, '(16A4)') ffmt
  do i = 1, 6
    do k = 1, n1636
      read(5, fmt) f
      call reals(f)
    end do
  end do
  read(5, '(16A4)') sfmt
  call texts(sfmt)
  write(fmt, '(16A4)') sfmt
  do
    read(5, fmt) s
    call reals(s)
    if (s(4) + s(5) <= 0) exit
  end do
  read(5, '(16A4)') rfmt
  call texts(rfmt)
  write(fmt, '(16A4)') rfmt
  do
    read(5, fmt, iostat=ios) xy, iv
    if (ios /= 0) exit
    call reals(xy)
    call ints(iv)
  end do
contains
  subroutine ints(v)
    integer, intent(in) :: v(:)
    integer :: j
    do j = 1, size(v)
      write(*, '(I0)') v(j)
    end do
  end subroutine
  subroutine reals(v)
    real, intent(in) :: v(:)
    integer :: j
    do j = 1, size(v)
      write(*, '(Z8.8)') transfer(v(j), 0)
    end do
  end subroutine
  subroutine texts(v)
    character(len=4), intent(in) :: v(:)
    integer :: j
    do j = 1, size(v)
      write(*, '(3A)') '"', v(j), '"'
    end do
  end subroutine
end program
"""


@pytest.fixture(scope="module")
def gfortran_deck_reader(tmp_path_factory):
    if shutil.which("gfortran") is None:
        pytest.skip("gfortran is not installed")
    d = tmp_path_factory.mktemp("gfortran-deck")
    (d / "deckrd.f90").write_text(DECK_READER)
    subprocess.run(["gfortran", "-o", str(d / "deckrd"), str(d / "deckrd.f90")], check=True)
    return d / "deckrd"


def bits(x: float) -> str:
    return "%08X" % struct.unpack("<I", struct.pack("<f", x))[0]


def document_values(doc: dict) -> list:
    """The document's values in the order the deck reader reads them, as
    the Fortran reader writes them."""
    out = []
    texts = lambda t, n: out.extend('"%s"' % t.ljust(4 * n)[4 * i:4 * i + 4] for i in range(n))  # noqa: E731
    ints = lambda v: out.extend(str(x) for x in v)  # noqa: E731
    reals = lambda v: out.extend(bits(x) for x in v)  # noqa: E731
    texts(doc["title"], 20)
    ints([doc["NSO2"]])
    texts("".join(p.ljust(4) for p in doc["POLNAM"]), 2)
    texts("".join(p.ljust(4) for p in doc["LBL1"] + doc["LBL2"]), 4)
    ints([doc[k] for k in ("NRUN", "NPRINT", "IREAD", "IPRNT", "IPNCH")])
    reals(doc["CALA"] + doc["CALB"])
    ints([doc[k] for k in ("N1636", "NP50", "NPDH", "NSTDW", "NGRAD")])
    reals([doc["FAC"], doc["RCEPTZ"]])
    ints([doc["NTEMP"], doc["NDEF"], doc["KLOW"]] + doc["ICA"] + [doc["KHIGH"]] + doc["ICP"])
    reals([doc[k] for k in ("DELR", "RAT", "CV", "XG", "YG", "TOA", "TXX", "DINT", "YD", "YN")]
          + doc["SZA"] + doc["GB"] + doc["UE"] + doc["U"] + doc["HL"])
    texts(doc["templates"]["frequency"], 16)
    for f in doc["frequencies"]:
        reals(f["speeds"])
    texts(doc["templates"]["source"], 16)
    fields = ["x", "y", "width", "q1", "q2", "height", "diameter", "velocity", "temperature",
              "coefficient"]
    for s in doc["sources"]:
        reals([s.get(k, 0.0) for k in fields])
    end = doc["end_record"] or {}
    reals([end.get(k, 0.0) for k in fields])
    texts(doc["templates"]["receptor"], 16)
    for r in doc["receptors"]:
        reals([r["x"], r["y"]])
        ints([r.get("observed1", 0), r.get("observed2", 0), r.get("detail", 0)])
    return out


@pytest.mark.parametrize("deck", FIXTURE_DECKS, ids=lambda p: p.name)
def test_the_document_holds_what_gfortran_reads_from_the_cards(deck, tmp_path,
                                                              gfortran_deck_reader):
    p = deck_command("to-json", deck, "-o", tmp_path / "deck.json")
    assert p.returncode == 0, p.stderr
    from zeb import deckdoc
    doc = deckdoc.load(tmp_path / "deck.json")
    c = deckdoc.check(doc)
    # The reals as the document stores them (each JSON number rounded once).
    doc = deckdoc.document(
        dict(c.params), {k: v[0] for k, v in c.templates.items()}, c.frequencies, c.sources,
        c.end_record, c.receptors)
    g = subprocess.run([str(gfortran_deck_reader)], input=deck.read_bytes(), capture_output=True,
                       check=True)
    assert document_values(doc) == g.stdout.decode("latin-1").splitlines()
