"""The deck read by zeb.read_deck agrees with the program's own reading
where the notation has its traps: receptor records under templates with
implied decimals, exponents, blanks inside numbers, positioning and
records split by /, checked against the receptors the program computed
(the exporter's x and y); free-format records written in other ways,
checked by the program's report being the same."""

from __future__ import annotations

import numpy as np
import pytest

import zeb
from conftest import cards, join, read, source

CITY = "examples/city.deck"


def city_with_receptors(template: bytes, records: list[bytes]) -> bytes:
    recs = cards(read(source(CITY)))
    at = next(i for i, r in enumerate(recs) if r.startswith(b"(2F10.0,3I5)"))
    return join(recs[:at] + [template] + records)


RECEPTOR_LAYOUTS = {
    "implied decimals": (b"(2F10.2,3I5)", [b"     35550    580050   38   41    0",
                                           b"   35200      5801 0   44   45    1"]),
    "exponents": (b"(2E10.3,3I5)", [b" 3.5550E+2  5.8005E3   38   41    0",
                                    b"   3552-01 58010D-01   44   45    0",
                                    b"  0.3535e3  5802.5+0   51   52    0"]),
    "blanks inside numbers": (b"(2F10.0,3I5)", [b"   3 5 0.5  58 00.5    3  8      0",
                                                b"  - 1.25       7.     4 4  4 5    0"]),
    "positioning": (b"(2X,F8.1,T21,F10.1,3I5)", [b"xx   350.5 ignored      5800.5   38   41    0",
                                                 b"..   352.0 .........    5801.0   44   45    1"]),
    "a record split in two": (b"(2F10.0/3I5)", [b"     350.5    5800.5", b"   38   41    0",
                                                b"     352.0    5801.0", b"   44   45    0"]),
    "groups and BZ": (b"(BZ,2(F5.1,5X),3I5)", [b" 3505" + b"....." + b"58005" + b"....." + b"   38   41    0",
                                               b" 35 2" + b"....." + b"58 1 " + b"....." + b"   44   45    1"]),
}


@pytest.mark.parametrize("name", sorted(RECEPTOR_LAYOUTS))
def test_receptor_records_are_read_as_the_program_reads_them(name):
    template, records = RECEPTOR_LAYOUTS[name]
    deck = city_with_receptors(template, records)
    computed = zeb.run(deck).receptors
    d = zeb.read_deck(deck)
    assert len(d.receptors) == len(computed) >= 2
    assert d.receptors["x"].tolist() == computed["x"].tolist()
    assert d.receptors["y"].tolist() == computed["y"].tolist()
    assert d.receptors["observed1"].tolist() == computed["SO2_observed"].tolist()
    assert d.receptors["observed2"].tolist() == computed["PART_observed"].tolist()


def city_with(index: int, *lines: bytes) -> bytes:
    recs = cards(read(source(CITY)))
    return join(recs[:index] + list(lines) + recs[index + 1:])


# Card index, the card written otherwise, the same values written plainly.
FREE_FORMS = {
    "commas and a run over two lines": (3, [b"16,0,1,1,0,", b"0.5 1.5 1 0"], b"16 0 1 1 0 0.5 1.5 1 0"),
    "repeat counts": (9, [b"2*1.5,2.5 4.3 6.8 9.5"], b"1.5 1.5 2.5 4.3 6.8 9.5"),
    "a slash keeps the rest": (3, [b"16 0 1 1 0 0.5 1.5 1 /"], b"16 0 1 1 0 0.5 1.5 1 0"),
    "empty values keep theirs": (3, [b"16,,1,1,,0.5,1.5,1,0"], b"16 0 1 1 0 0.5 1.5 1 0"),
}


@pytest.mark.parametrize("name", sorted(FREE_FORMS))
def test_free_format_records_written_otherwise_read_the_same(name):
    index, lines, plain_line = FREE_FORMS[name]
    plain, variant = city_with(index, plain_line), city_with(index, *lines)
    a, b = zeb.read_deck(plain), zeb.read_deck(variant)
    assert b.parameters.keys() == a.parameters.keys()
    for k, v in a.parameters.items():
        w = b.parameters[k]
        assert (np.array_equal(v, w) if isinstance(v, np.ndarray) else v == w), k
    # The program read the same values too: its report is the same.
    ra, rb = zeb.run(plain), zeb.run(variant)
    assert ra.report == rb.report and ra.punch == rb.punch
