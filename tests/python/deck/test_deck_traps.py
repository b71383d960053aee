"""The traps of a deck, one deck (or document) per trap, and the check
command's exit statuses."""

import copy
import json
import re

import pytest

from deck_support import ROOT, deck_command, engine_document, run_zeb2
from zeb import deck_traps, deckdoc

CITY = ROOT / "examples" / "city.deck"


def city_doc():
    return engine_document(CITY.read_bytes())


def scale_frequencies(doc, f):
    for r in doc["frequencies"]:
        r["speeds"] = [v * f for v in r["speeds"]]


TRAPS = [
    ("frequencies add up to 1.05", lambda d: scale_frequencies(d, 1.05),
     r"^frequencies: they add up to 1\.05\d*, not 1 within 1 per cent"),
    ("area source off the grid", lambda d: d["sources"][2].update(x=399.0),
     r"^sources\[2\]: the area source at x 399\., y 5800\. \(width 2000\. m\) does not lie"),
    ("area source west of the grid", lambda d: d["sources"][6].update(x=349.4),
     r"^sources\[6\]: the area source at x 349\.4"),
    ("stack outside the grid", lambda d: d["sources"][9].update(y=5850.5),
     r"^sources\[9\]: the stack at x 356\.75, y 5850\.5 lies outside the emission grid "
     r"\(350\. to 400\., 5800\. to 5850\.\)"),
    ("receptors need more than 99 arcs", lambda d: d.update(DELR=50.0),
     r"^receptors\[\d+\]: at x [\d.]+, y [\d.]+ the area sources need more than 99 arcs; "
     r"those beyond \d+\.\d km are left out"),
    ("receptor on a stack", lambda d: d["receptors"][3].update(x=357.35, y=5804.8),
     r"^receptors\[3\]: at x 357\.35, y 5804\.8 it stands on the stack sources\[7\]"),
    ("receptor format too narrow", lambda d: d["receptors"][5].update(y=5804.0625),
     r"^receptors\[5\]\.y: 5804\.0625 does not fit in F8\.0 \(8 columns\), it needs 9; the "
     r"receptor format \(2F8\.0,3I5\) cannot hold it"),
]


@pytest.mark.parametrize("name,change,warning", TRAPS, ids=[t[0] for t in TRAPS])
def test_each_trap_gives_its_warning(name, change, warning):
    doc = city_doc()
    doc["templates"]["receptor"] = "(2F8.0,3I5)"
    assert deck_traps.document_warnings(deckdoc.check(copy.deepcopy(doc))) == []
    change(doc)
    warnings = deck_traps.document_warnings(deckdoc.check(doc))
    assert warnings
    assert all(re.match(warning, w) for w in warnings), warnings


def test_frequencies_within_one_per_cent_pass():
    doc = city_doc()
    scale_frequencies(doc, 1.009)
    assert deck_traps.frequency_sum(deckdoc.check(doc)) == []


def count_arc_warnings(report: bytes):
    return re.findall(rb"AREA SOURCES BEYOND\s+([\d.]+)KM", report)


@pytest.mark.parametrize("deck", ["city.deck", "bench-medium.deck"])
def test_arc_limit_receptors_are_those_zeb2_warns_about(deck, tmp_path):
    doc = engine_document((ROOT / "examples" / deck).read_bytes())
    if deck == "city.deck":
        doc["DELR"] = 50.0  # fine arcs: the receptors away from the centre run out
    written = deckdoc.write(doc)
    status, _, _, files = run_zeb2(tmp_path, written.deck)
    assert status == 0
    zeb2_says = count_arc_warnings(files["FORT%d" % doc["IPRNT"]])
    ours = deck_traps.arc_limit_receptors(deckdoc.check(doc))
    assert len(ours) == len(zeb2_says) > 0
    radii = [re.search(r"beyond ([\d.]+) km", w).group(1) for w in ours]
    assert ["%.1f" % float(r) for r in radii] == [r.decode() for r in zeb2_says]


CARDS = CITY.read_bytes().decode().split("\r\n")
SOURCE_FORMAT = CARDS[108]
FIRST_SOURCE = 109


def test_inventory_ending_early_at_a_source_switched_off():
    lines = list(CARDS)
    # The fourth source's emissions set to 0: eight more source cards follow.
    lines[FIRST_SOURCE + 3] = lines[FIRST_SOURCE + 3][:24] + "      0.      0." + \
        lines[FIRST_SOURCE + 3][40:]
    w = deck_traps.inventory_ends_early(lines, FIRST_SOURCE + 3, SOURCE_FORMAT)
    assert w == ["line 113: the inventory ends at this record (Q1 + Q2 is 0 or less), but the "
                 "8 cards after it read as source records with emissions; the first of them "
                 "is read as the receptor format"]
    # The blank end record of the deck as it is: the receptor format follows.
    assert deck_traps.inventory_ends_early(CARDS, FIRST_SOURCE + 12, SOURCE_FORMAT) == []


def test_receptor_cards_cut_by_the_format():
    first = FIRST_SOURCE + 14
    template = CARDS[first - 1]
    lines = list(CARDS)
    assert deck_traps.receptor_cards_cut(lines, list(range(first, first + 20)), template) == []
    lines[first + 2] = "   353.5123  5802.5   51   52    0"  # x runs into y's field
    lines[first + 4] = "    355.00   5805.00   68   58    0    7"  # a column not read
    assert deck_traps.receptor_cards_cut(lines, list(range(first, first + 20)), template) == [
        "line 126: receptor record 3 does not fit the receptor format (2F10.0,3I5): a number "
        "runs over the edge of a field at column 10",
        "line 128: receptor record 5 does not fit the receptor format (2F10.0,3I5): column 40 "
        "is not read"]


def test_check_command_exit_statuses(tmp_path):
    doc = city_doc()
    good = tmp_path / "good.json"
    good.write_text(deckdoc.dumps(doc))
    p = deck_command("check", good)
    assert (p.returncode, p.stdout, p.stderr) == (0, b"", b"")
    scale_frequencies(doc, 0.5)
    warn = tmp_path / "warn.json"
    warn.write_text(deckdoc.dumps(doc))
    p = deck_command("check", warn)
    assert p.returncode == 1 and p.stdout.startswith(b"WARNING: frequencies: they add up to 0.5")
    doc["NSO2"] = 4
    bad = tmp_path / "bad.json"
    bad.write_text(json.dumps(doc))
    p = deck_command("check", bad)
    assert p.returncode == 2
    assert p.stderr == b"zeb2-deck: %s: NSO2: 4: valid values are 0, 1 or 2\n" % str(bad).encode()
