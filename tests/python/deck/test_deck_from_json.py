"""from-json: decks written back from their documents give zeb2's outputs
byte for byte; bad documents are refused with the field's path."""

import copy
import json

import pytest

from deck_support import FIXTURE_DECKS, engine_document, run_zeb2
from zeb import deckdoc, notation


@pytest.mark.parametrize("deck", FIXTURE_DECKS, ids=lambda p: p.name)
def test_written_back_deck_gives_the_same_outputs(deck, tmp_path):
    original = deck.read_bytes()
    doc = deckdoc.loads(deckdoc.dumps(engine_document(original)))
    written = deckdoc.write(doc)
    assert written.rest is None
    assert all(line.endswith(b"\r") or line == b"" for line in written.deck.split(b"\n"))
    want = run_zeb2(tmp_path / "original", original)
    got = run_zeb2(tmp_path / "written", written.deck)
    assert want[0] == 0
    assert got == want


ROOT = FIXTURE_DECKS[0].parents[2]
CITY = ROOT / "examples" / "city.deck"


def city_doc():
    return engine_document(CITY.read_bytes())


def city_outputs(tmp_path, cache={}):
    if "city" not in cache:
        cache["city"] = run_zeb2(tmp_path / "city", CITY.read_bytes())
    return cache["city"]


# The same values under templates that use the rest of the notation: the
# deck written with each gives the outputs of the example deck.
TEMPLATES = [
    ("frequency", "(3F12.0/3F12.0)"),  # two records per frequency record
    ("frequency", "(F11.0)"),  # reversion: one value a record
    ("frequency", "(1P6E12.3)"),  # a scale factor: written with an exponent
    ("frequency", "(-2P,6F12.0)"),
    ("frequency", "(6F13.8)"),  # implied decimals; every value has its point
    ("source", "(2F10.0,T25,F7.0,TL3,3X,7F8.0)"),
    ("source", "(BZ,2F9.1,8G9.2)"),
    ("source", "(5F8.0/5F8.0,:,'TEXT')"),
    ("receptor", "(2F10.0,3I5,/)"),  # a blank record after each receptor
    ("receptor", "(2(F9.0,1X),2I4,I2)"),
    ("receptor", "(2F10.0,2Z9,L2)"),
]


@pytest.mark.parametrize("key,template", TEMPLATES, ids=[t for _, t in TEMPLATES])
def test_any_template_reads_back_the_same_values(key, template, tmp_path):
    doc = city_doc()
    doc["templates"][key] = template
    written = deckdoc.write(doc)
    # Read back by the engine's deck reader, the deck holds exactly the
    # document's values, and zeb2 gives the example's outputs.
    again = engine_document(written.deck)
    assert again == doc
    assert run_zeb2(tmp_path / "w", written.deck) == city_outputs(tmp_path)


def test_a_deck_whose_rest_is_on_another_unit(tmp_path):
    # The example deck by hand with IREAD 10: cards 1-3 on standard input.
    lines = CITY.read_bytes().split(b"\r\n")
    lines[2] = lines[2][:26] + b"   10" + lines[2][31:]
    by_hand = run_zeb2(tmp_path / "hand", b"\r\n".join(lines[:3]) + b"\r\n",
                       {"FORT10": b"\r\n".join(lines[3:])})
    assert by_hand[0] == 0 and b"ZEB2" in by_hand[1]
    doc = city_doc()
    doc["IREAD"] = 10
    written = deckdoc.write(doc)
    assert written.unit == 10 and written.rest_file == "FORT10"
    assert written.deck.count(b"\r\n") == 3
    assert run_zeb2(tmp_path / "w", written.deck, {"FORT10": written.rest}) == by_hand


def test_shortest_text_that_reads_back():
    # Every float of a sweep of magnitudes, written in its shortest form,
    # reads back as itself; none is longer than 9 digits needs.
    import random
    rnd = random.Random(5)
    values = [deckdoc.single(rnd.uniform(-1, 1) * 10 ** rnd.uniform(-40, 38))
              for _ in range(3000)]
    values += [deckdoc.single(x) for x in (0.1, 0.3, 1e-45, 3.4028235e38, 16777217, 2 ** -126)]
    for x in values:
        texts = deckdoc.real_texts(x)
        for t in texts:
            w = max(20, len(t))
            assert notation.read("(F%d.0)" % w, t.rjust(w)) == [x], t
        digits = texts[2].split("E")[0].lstrip("-").replace(".", "").rstrip("0")
        assert len(digits) <= 9


BAD = [
    (lambda d: d["sources"][3].update(q1="x"), "sources[3].q1: not a number"),
    (lambda d: d["sources"][3].update(q1=0, q2=0), "sources[3]: Q1 + Q2 is 0 or less"),
    (lambda d: d["sources"][3].update(hieght=3), "sources[3].hieght: unknown field"),
    (lambda d: d["sources"][3].update(kind="stack"), "sources[3].kind: stack, but a width"),
    (lambda d: d["sources"][0].pop("height"), "sources[0].height: missing"),
    (lambda d: (d["sources"][3].pop("height"), d["sources"][3].update(hieght=3)),
     "sources[3].hieght: unknown field"),
    (lambda d: d["receptors"][2].update(detail=1.5), "receptors[2].detail: not an integer"),
    (lambda d: d.update(NSO2=3), "NSO2: 3: valid values are 0, 1 or 2"),
    (lambda d: d.update(N1636=20), "N1636: 20: valid values are 16 or 36"),
    (lambda d: d.update(FAC=1.01), "FAC: 1.01: valid values range from 0 to 1"),
    (lambda d: d["ICA"].__setitem__(2, 9), "ICA[2]: 9: valid values range from 1 to 7"),
    (lambda d: d.update(KHIGH=0), "KHIGH: 0: valid values range from 1 to 7"),
    (lambda d: d.update(TXX=1011), "TXX: the product of RAT and CV"),
    (lambda d: d.update(DINT=20.1), "DINT: 20.1: valid values range from 2 to 20"),
    (lambda d: d.update(IPRNT=256), "IPRNT: 256: a unit number lies in 0..255"),
    (lambda d: d.update(XG=350.125), "XG: 350.125 does not fit in F6.0 (6 columns)"),
    (lambda d: d.update(NRUN=123456), "NRUN: 123456 does not fit in I5"),
    (lambda d: d["POLNAM"].__setitem__(0, "SULFUR"), "POLNAM[0]: 6 characters, at most 4"),
    (lambda d: d["sources"][0].update(x=352.03125),
     "sources[0].x: 352.03125 does not fit in F8.0 (8 columns), it needs 9"),
    (lambda d: d["receptors"][0].update(observed1=123456),
     "receptors[0].observed1: 123456 does not fit in I5"),
    (lambda d: d["frequencies"][5]["speeds"].__setitem__(0, 1e39),
     "frequencies[5].speeds[0]: 1E+39 is beyond the largest single-precision value"),
    (lambda d: d["frequencies"].pop(7), "frequencies: 1 of the 96 class and sector pairs are "
     "missing (class 1 sector 8)"),
    (lambda d: d["templates"].update(source="(2F8.0,F7.0,2F8.0,5I7)"),
     "templates.source: item 6 is a real value, which cannot be read with I7"),
    (lambda d: d["templates"].update(receptor="2F10.0,3I5)"),
     'templates.receptor: column 1 of the template: a template must begin with "("'),
    (lambda d: d.update(end_record={"x": 1, "y": 1, "width": 0, "q1": 1, "q2": 0, "height": 0}),
     "end_record: Q1 + Q2 is above 0"),
    (lambda d: d["sources"].extend([dict(d["sources"][8])] * 200),
     "sources[207]: the 201st stack: a deck holds at most 200"),
]


@pytest.mark.parametrize("change,message", BAD, ids=[m.split(":")[0] for _, m in BAD])
def test_a_bad_value_is_refused_with_its_path(change, message):
    doc = city_doc()
    change(doc)
    with pytest.raises(deckdoc.DocumentError) as e:
        deckdoc.write(deckdoc.loads(json.dumps(doc)))
    assert any(p.startswith(message) for p in e.value.problems), e.value.problems


def test_sources_given_as_integers_or_doubles_are_their_single_values():
    # Every source checked at once when each value is already a single
    # float; one integer or double among them is taken as its single value.
    doc, ref = city_doc(), city_doc()
    doc["sources"][2]["q1"] = 0.1
    ref["sources"][2]["q1"] = deckdoc.single(0.1)
    doc["sources"][4]["height"] = int(doc["sources"][4]["height"])
    ref["sources"][4]["height"] = float(int(ref["sources"][4]["height"]))
    assert deckdoc.write(doc).deck == deckdoc.write(ref).deck
    assert deckdoc.check(doc).sources == deckdoc.check(ref).sources
    assert all(type(v) is float for row in deckdoc.check(doc).sources for v in row)


def test_every_fault_is_named_at_once():
    doc = city_doc()
    doc["NSO2"] = 7
    doc["sources"][1]["q1"] = "?"
    doc["receptors"][4]["x"] = None
    with pytest.raises(deckdoc.DocumentError) as e:
        deckdoc.write(doc)
    assert [p.split(":")[0] for p in e.value.problems] == [
        "NSO2", "sources[1].q1", "receptors[4].x"]


def test_widen_replaces_a_template_too_narrow(tmp_path):
    doc = city_doc()
    doc["sources"][0]["x"] = 352.03125
    doc["frequencies"][0]["speeds"][0] = deckdoc.single(0.00020212345)
    with pytest.raises(deckdoc.DocumentError) as e:
        deckdoc.write(copy.deepcopy(doc))
    assert len(e.value.problems) == 2
    written = deckdoc.write(doc, widen=True)
    again = engine_document(written.deck)
    assert again["templates"]["source"] == "(2F10.0,8F7.0)"
    assert again["templates"]["frequency"] == "(F13.0,5F10.0)"
    assert again["templates"]["receptor"] == doc["templates"]["receptor"]
    for k in ("sources", "frequencies", "receptors"):
        assert again[k] == doc[k]


def test_from_json_command(tmp_path):
    from deck_support import deck_command
    doc = city_doc()
    src = tmp_path / "city.json"
    src.write_text(deckdoc.dumps(doc))
    # To standard output, and to a file: the same deck.
    p = deck_command("from-json", src)
    assert p.returncode == 0 and p.stderr == b""
    assert p.stdout == deckdoc.write(doc).deck
    assert deck_command("from-json", src, "-o", tmp_path / "city.deck").returncode == 0
    assert (tmp_path / "city.deck").read_bytes() == p.stdout
    # IREAD 10: the rest of the deck beside it, named by the document.
    doc["IREAD"] = 10
    doc["rest_file"] = "city.rest"
    src.write_text(deckdoc.dumps(doc))
    p = deck_command("from-json", src, "-o", tmp_path / "split.deck")
    assert p.returncode == 0
    assert b"run with FORT10=" in p.stderr
    assert (tmp_path / "city.rest").read_bytes() == deckdoc.write(doc).rest
    assert sorted(f.name for f in tmp_path.iterdir()) == [
        "city.deck", "city.json", "city.rest", "split.deck"]
    # A bad document: every fault on standard error, nothing written.
    doc["sources"][0]["q2"] = "lots"
    doc["DINT"] = 1
    src.write_text(json.dumps(doc))
    p = deck_command("from-json", src, "-o", tmp_path / "bad.deck")
    assert p.returncode == 2 and p.stdout == b""
    assert p.stderr.decode().splitlines() == [
        "zeb2-deck: %s: DINT: 1.: valid values range from 2 to 20" % src,
        "zeb2-deck: %s: sources[0].q2: not a number" % src]
    assert not (tmp_path / "bad.deck").exists()
    assert deck_command("from-json").returncode == 2


def test_a_negative_zero_keeps_its_sign_through_the_document():
    import math
    doc = city_doc()
    doc["sources"][7]["coefficient"] = -0.0
    text = deckdoc.dumps(doc)
    assert '"coefficient": -0.0}' in text
    back = deckdoc.check(deckdoc.loads(text))
    assert math.copysign(1, back.sources[7][9]) == -1
    assert b"   -0." in deckdoc.write(back).deck
