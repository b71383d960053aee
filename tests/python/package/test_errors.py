"""Decks that zeb2 does not run to their end: a failed check raises
zeb.CheckError with zeb2's messages and printer unit, a run-time error
zeb.RunError with zeb2's diagnostic and every unit written before it; and
zeb.read_deck raises the same."""

from __future__ import annotations

import pytest

import zeb
from conftest import cards, edited, join, read, receptor, run_zeb2, source

BASIC = "tests/decks/deck-basic.deck"


def basic() -> bytes:
    return read(source(BASIC))


# Card index (0 the title card), its new text, the messages zeb2 prints.
CHECKS = {
    "NSO2": (1, b"3   SO2 PART",
             ["*** VALID VALUES FOR NSO2 ARE 0, 1, OR 2.\n*** USER INPUT NSO2 =    3"]),
    "N1636 and KLOW": (None, None,
                       ["*** VALID VALUES FOR N1636 ARE 16 OR 36.\n*** USER INPUT N1636 =  20",
                        "*** VALID VALUES FOR KLOW RANGE FROM 1 TO 7.\n*** USER INPUT KLOW =   9"]),
    "FAC": (3, b"16 0 1 1 0 2 1.5 0 0",
            ["*** VALID VALUES FOR FAC RANGE FROM 0 TO 1.\n*** USER INPUT FAC =  2.00"]),
    "ICA": (4, b"2 1 2 8 4 5 6",
            ["*** VALID VALUES FOR ICA RANGE FROM 1 TO 7.\n*** USER INPUT ICA(3) =   8"]),
    "RAT CV TXX": (6, b"   250     1  1000   440  4420    20  2000",
                   ["*** THE PRODUCT OF RAT AND CV MUST EQUAL TXX.\n"
                    "*** THE VALUES PROVIDED BY THE USER DO NOT CONFORM TO THIS RELATIONSHIP."]),
    "DINT": (7, b"     1     1   0.8    10    10    10     5     5     0     4999999",
             ["*** VALID VALUES FOR DINT RANGE FROM 2 TO 20.\n*** USER INPUT DINT =   1.0"]),
}


def check_deck(name: str) -> bytes:
    index, text, _ = CHECKS[name]
    if index is None:
        d = edited(basic(), 3, b"20 0 1 1 0 0.5 1.5 0 0")
        return edited(d, 4, b"9 1 2 3 4 5 6")
    return edited(basic(), index, text)


@pytest.mark.parametrize("name", sorted(CHECKS))
def test_a_failed_check_raises_with_the_messages_and_report_of_zeb2(name, tmp_path):
    deck = check_deck(name)
    legacy = run_zeb2(deck, tmp_path)
    assert legacy.status == 0
    with pytest.raises(zeb.CheckError) as caught:
        zeb.run(deck)
    e = caught.value
    assert e.messages == CHECKS[name][2]
    assert e.report == legacy.units[8]
    assert e.report.endswith(b"0*** EXECUTION TERMINATED.\r\n")
    assert e.units == legacy.units
    assert str(e) == "\n".join(e.messages)
    assert isinstance(e, zeb.Error)
    with pytest.raises(zeb.CheckError) as again:
        zeb.read_deck(deck)
    assert again.value.messages == e.messages and again.value.report == e.report


def receptors_then_bad_one() -> bytes:
    good = [receptor(440 + i, 4420, i, i, i % 2) for i in range(3)]
    return read(source(BASIC)) + join(good + [b"      12.5       X.5    1    2    0"])


RUN_ERRORS = {
    "letter in the first grid card": lambda: edited(basic(), 6, b"   25X     1  1000   440  4420    20  1000"),
    "deck ends in the frequency records": lambda: join(cards(basic())[:30]),
    "deck ends before record 4": lambda: join(cards(basic())[:3]),
    "bad receptor record after three": receptors_then_bad_one,
    "bad source template": lambda: basic().replace(b"(2F8.0,F7.0,2F8.0,5F7.0)", b"(2F8.0,F7.0,2Q8.0,5F7.0)"),
}


@pytest.mark.parametrize("name", sorted(RUN_ERRORS))
def test_a_run_time_error_raises_with_the_diagnostic_and_units_of_zeb2(name, tmp_path):
    deck = RUN_ERRORS[name]()
    legacy = run_zeb2(deck, tmp_path)
    assert legacy.status == 255
    with pytest.raises(zeb.RunError) as caught:
        zeb.run(deck)
    e = caught.value
    assert e.diagnostic == legacy.units[0].decode("latin-1")
    assert e.diagnostic.startswith("zeb2: run-time error")
    assert e.units == legacy.units
    assert str(e) == e.diagnostic.rstrip("\n")
    with pytest.raises(zeb.RunError) as again:
        zeb.read_deck(deck)
    assert again.value.diagnostic == e.diagnostic


def test_everything_before_a_bad_receptor_record_is_in_the_units(tmp_path):
    with pytest.raises(zeb.RunError) as caught:
        zeb.run(receptors_then_bad_one())
    units = caught.value.units
    # Three receptor punch records, and the report's table up to them.
    assert units[7].count(b"I") >= 3 and len(units[7].split(b"\r\n")) > 3
    assert b"  442.00   4420.00" in units[8]
