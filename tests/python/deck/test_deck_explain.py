"""zeb2-deck explain: the deck card by card as the engine reads it, the
program's checks, the traps' warnings and the exit statuses (one deck per
trap)."""

import re

import pytest

from deck_support import ROOT, deck_command, engine_document
from zeb import deckdoc

CITY = ROOT / "examples" / "city.deck"
CARDS = CITY.read_bytes().decode().split("\r\n")
FIRST_SOURCE = 109  # index of the first source card
FIRST_RECEPTOR = FIRST_SOURCE + 14


def from_doc(change):
    doc = engine_document(CITY.read_bytes())
    change(doc)
    return deckdoc.write(doc, widen=True).deck


def from_cards(change):
    lines = list(CARDS)
    change(lines)
    return "\r\n".join(lines).encode()


def scale_frequencies(doc, f):
    for r in doc["frequencies"]:
        r["speeds"] = [v * f for v in r["speeds"]]


def set_line(i, text):
    def change(lines):
        lines[i] = text
    return change


def source_switched_off(lines):
    lines[FIRST_SOURCE + 3] = lines[FIRST_SOURCE + 3][:23] + "      0.      0." + \
        lines[FIRST_SOURCE + 3][39:]


# name, deck, exit status, a line the explanation holds (a regular expression)
CASES = [
    ("frequencies add up to 1.05", lambda: from_doc(lambda d: scale_frequencies(d, 1.05)), 1,
     r"^WARNING: frequencies: they add up to 1\.05\d*, not 1 within 1 per cent"),
    ("area source off the grid", lambda: from_doc(lambda d: d["sources"][2].update(x=399.0)), 1,
     r"^WARNING: sources\[2\]: the area source at x 399\., y 5800\."),
    ("stack outside the grid", lambda: from_doc(lambda d: d["sources"][9].update(y=5850.5)), 1,
     r"^WARNING: sources\[9\]: the stack at x 356\.75, y 5850\.5 lies outside the emission grid"),
    ("receptors reach the arc limit", lambda: from_doc(lambda d: d.update(DELR=50.0)), 1,
     r"^WARNING: receptors\[\d+\]: at x [\d.]+, y [\d.]+ the area sources need more than 99 "
     r"arcs"),
    ("receptor on a stack",
     lambda: from_doc(lambda d: d["receptors"][3].update(x=357.35, y=5804.8)), 1,
     r"^WARNING: receptors\[3\]: at x 357\.35, y 5804\.8 it stands on the stack sources\[7\]"),
    ("receptor digits the format does not read",
     lambda: from_cards(set_line(FIRST_RECEPTOR + 4, "    355.00   5805.00   68   58    0    7")),
     1, r"^WARNING: line 128: receptor record 5 does not fit the receptor format "
        r"\(2F10\.0,3I5\): column 40 is not read"),
    ("inventory ending at a source switched off", lambda: from_cards(source_switched_off), 2,
     r"^WARNING: line 113: the inventory ends at this record \(Q1 \+ Q2 is 0 or less\), but "
     r"the 8 cards after it read as source records"),
    ("a check that fails", lambda: from_cards(set_line(1, "3   SO2 PART")), 1,
     r"^      \*\*\* VALID VALUES FOR NSO2 ARE 0, 1, OR 2\."),
    ("a card that cannot be read", lambda: from_cards(lambda ls: ls.__setitem__(
        7, ls[7][:3] + "x" + ls[7][4:])), 2,
     r"^The deck cannot be read: .*second grid card \(card 8.*record 8, column 4"),
]


@pytest.mark.parametrize("name,make,status,line", CASES, ids=[c[0] for c in CASES])
def test_explain_names_each_trap(name, make, status, line, tmp_path):
    deck = tmp_path / "deck"
    deck.write_bytes(make())
    p = deck_command("explain", deck)
    out = p.stdout.decode()
    assert p.returncode == status, out + p.stderr.decode()
    assert any(re.search(line, x) for x in out.splitlines()), out[-3000:]


def test_explain_lists_every_card_with_its_fields_and_a_clean_deck_has_no_warnings():
    p = deck_command("explain", CITY)
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode().splitlines()
    # Card 7: each field with its name, columns, value and unit.
    at = out.index("line 7: card 7 (first grid card), (12F6.0)")
    assert out[at + 1].split() == ["DELR", "columns", "1-6", "250.0", "m"]
    assert out[at + 6].split() == ["TOA", "columns", "31-36", "10.0", "degrees", "C"]
    assert "line 108: frequency record of class 6 and sector 16, (6F10.0)" in out
    assert "line 122: the end record (Q1 + Q2 is 0 or less: the inventory ends here), " \
        "(2F8.0,F7.0,2F8.0,5F7.0)" in out
    assert "line 143: receptor record 20, (2F10.0,3I5)" in out
    assert out[out.index("The checks the program makes:") + 1] == "  passed: NSO2 is 0, 1 or 2"
    assert out[-1] == "No warnings."


def test_a_deck_whose_cards_follow_on_another_unit(tmp_path):
    lines = list(CARDS)
    lines[2] = lines[2][:26] + "   10" + lines[2][31:]
    (tmp_path / "deck").write_bytes(("\r\n".join(lines[:3]) + "\r\n").encode())
    (tmp_path / "rest").write_bytes("\r\n".join(lines[3:]).encode())
    p = deck_command("explain", tmp_path / "deck", "--rest", tmp_path / "rest")
    assert p.returncode == 0, p.stderr
    out = p.stdout.decode().splitlines()
    assert "unit 10 line 4: card 7 (first grid card), (12F6.0)" in out
    assert out[-1] == "No warnings."


def test_a_free_format_value_left_empty_keeps_its_item_and_names_the_next(tmp_path):
    # Record 4 with NP50 left out (two commas): the items after it keep their names.
    deck = tmp_path / "deck"
    deck.write_bytes(from_cards(set_line(3, "16,,1 1 0 0.5 1.5 1 0")))
    p = deck_command("explain", deck)
    assert p.returncode == 0, p.stdout.decode()[-2000:]
    out = p.stdout.decode().splitlines()
    at = out.index("line 4: record 4 (technical options), free format")
    assert [x.split()[:3] for x in out[at + 1:at + 4]] == [
        ["N1636", "columns", "1-2"], ["NPDH", "column", "5"], ["NSTDW", "column", "7"]]
    p = deck_command("to-json", deck)
    assert p.returncode == 0, p.stderr
    doc = deckdoc.loads(p.stdout.decode())
    assert (doc["N1636"], doc["NP50"], doc["NPDH"]) == (16, 0, 1)
