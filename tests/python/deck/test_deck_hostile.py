"""zeb2-deck on inputs a modeller should not have to trust: every one is
refused in one line with status 2, or read exactly as zeb2 reads it."""

import json

import pytest

from deck_support import ROOT, deck_command, engine_document, run_zeb2

CITY = (ROOT / "examples" / "city.deck").read_bytes()


def records(deck: bytes) -> list:
    return deck.split(b"\r\n")


def joined(lines) -> bytes:
    return b"\r\n".join(lines)


def city_with(index, record: bytes) -> bytes:
    """city.deck with `record` put before its record `index` (negative: from
    the end)."""
    lines = records(CITY)
    lines.insert(index, record)
    return joined(lines)


def city_card(n: int, text: bytes) -> bytes:
    lines = records(CITY)
    lines[n] = text
    return joined(lines)


def one_line_refusal(p, *words):
    err = p.stderr.decode("latin-1")
    assert p.returncode == 2, err
    assert "Traceback" not in err and "internal error" not in err, err
    for w in words:
        assert w in err, err
    return err


def test_to_json_refuses_a_receptor_record_zeb2_cannot_read(tmp_path):
    deck = city_with(-3, b"         -       2.0    1    2    0")
    status, _, zerr, _ = run_zeb2(tmp_path / "zeb2", deck)
    assert status == 255
    path = tmp_path / "bad.deck"
    path.write_bytes(deck)
    for command in ("to-json", "check", "explain"):
        p = deck_command(command, path, "-o", tmp_path / "out.json") if command == "to-json" \
            else deck_command(command, path)
        one_line_refusal(p)
        said = (p.stdout + p.stderr).decode("latin-1")  # explain says it on standard output
        assert zerr.decode("latin-1").strip() in said, (command, said)
    assert not (tmp_path / "out.json").exists()


@pytest.mark.parametrize("text", [
    b"CITY TEST\t",              # a trailing tab
    b"CITY TEST\r",              # a stray carriage return before the line end
    b"CITY\x1a TEST",            # a control-Z inside the title is a character
    b"CITY \t\r  ",              # blanks after them are padding
])
def test_the_title_keeps_every_byte_zeb2_keeps(tmp_path, text):
    deck = city_card(0, text)
    status, out, _, files = run_zeb2(tmp_path / "a", deck)
    assert status == 0
    (tmp_path / "t.deck").write_bytes(deck)
    for command in ("explain", "to-json", "check"):
        p = deck_command(command, tmp_path / "t.deck")
        assert p.returncode in (0, 1), (command, p.stderr)
        assert not p.stderr, (command, p.stderr)
    doc = engine_document(deck)
    assert doc["title"].encode("latin-1") == text.rstrip(b" ")
    path = tmp_path / "doc.json"
    path.write_text(json.dumps(doc))
    p = deck_command("from-json", path, "-o", tmp_path / "again.deck")
    assert p.returncode == 0, p.stderr
    again = (tmp_path / "again.deck").read_bytes()
    status2, out2, _, files2 = run_zeb2(tmp_path / "b", again)
    assert (status2, out2, files2) == (status, out, files)


def test_a_label_keeps_its_trailing_tab_in_the_punch_records(tmp_path):
    card3 = records(CITY)[2]
    deck = city_card(2, b"PS2\t" + card3[4:])
    doc = engine_document(deck)
    assert doc["LBL1"][0] == "PS2\t"
    path = tmp_path / "doc.json"
    path.write_text(json.dumps(doc))
    p = deck_command("from-json", path, "-o", tmp_path / "again.deck")
    assert p.returncode == 0, p.stderr
    first = run_zeb2(tmp_path / "a", deck)
    second = run_zeb2(tmp_path / "b", (tmp_path / "again.deck").read_bytes())
    assert first == second


@pytest.mark.parametrize("title, message", [
    ("\x1aCITY", "title: begins with a control-Z"),
    ("CITY\nTEST", "title: holds a line end"),
])
def test_from_json_refuses_a_text_that_would_change_the_cards(tmp_path, title, message):
    doc = engine_document(CITY)
    doc["title"] = title
    path = tmp_path / "doc.json"
    path.write_text(json.dumps(doc))
    one_line_refusal(deck_command("from-json", path), message)


def document_text():
    return json.dumps(engine_document(CITY))


@pytest.mark.parametrize("text, message", [
    ("[" * 200000 + "]" * 200000, "nested too deeply"),
    ('{"title": ' + "[" * 200000 + "]" * 200000 + "}", "nested too deeply"),
    (None, "5000 digits"),  # a 5,000-digit integer
    ("{\n \xff}", "byte 0xff is not UTF-8 text (line 2, column 2)"),
], ids=["deep-array", "deep-title", "long-integer", "not-utf8"])
def test_from_json_refuses_hostile_documents(tmp_path, text, message):
    if text is None:
        doc = json.loads(document_text())
        doc["NRUN"] = 0
        text = json.dumps(doc).replace('"NRUN": 0', '"NRUN": ' + "9" * 5000)
    path = tmp_path / "doc.json"
    path.write_text(text, encoding="latin-1")
    one_line_refusal(deck_command("from-json", path), message)
    one_line_refusal(deck_command("check", path))  # as a document or, without "{", a deck


def test_rest_file_into_a_missing_folder_is_a_message(tmp_path):
    lines = records(CITY)
    card3 = lines[2]
    lines[2] = card3[:26] + b"   10" + card3[31:]
    deck = joined(lines[:3]) + b"\r\n"
    rest = joined(lines[3:])
    (tmp_path / "FORT10").write_bytes(rest)
    path = tmp_path / "ten.deck"
    path.write_bytes(deck)
    p = deck_command("to-json", path, "--rest", tmp_path / "FORT10", "-o", tmp_path / "d.json")
    assert p.returncode == 0, p.stderr
    p = deck_command("from-json", tmp_path / "d.json", "-o", tmp_path / "d.deck",
                     "--rest", tmp_path / "missing" / "FORT10")
    err = one_line_refusal(p, "cannot write", "missing")
    assert len(err.strip().splitlines()) == 1, err
    assert not (tmp_path / "d.deck").exists()


def unit_card(column: int, value: bytes) -> bytes:
    card3 = records(CITY)[2]
    return city_card(2, card3[:column] + value.rjust(5) + card3[column + 5:])


# IPRNT is columns 32-36 of card 3, IPNCH columns 37-41.
@pytest.mark.parametrize("column, value", [
    (31, b"256"), (31, b"-3"), (31, b"5"), (36, b"256"), (36, b"-3"), (36, b"5"),
])
def test_units_outside_what_zeb2_takes(tmp_path, column, value):
    deck = unit_card(column, value)
    status, _, zerr, _ = run_zeb2(tmp_path / "zeb2", deck)
    path = tmp_path / "u.deck"
    path.write_bytes(deck)
    p = deck_command("to-json", path)
    if status == 255 and value != b"5":  # no document that from-json would refuse
        one_line_refusal(p)
    elif status == 255:  # read to its end: zeb2 stops at its first punch record
        assert p.returncode in (0, 2), p.stderr
    else:
        assert p.returncode == 0, p.stderr
    for command in ("explain", "check"):
        p = deck_command(command, path)
        err = p.stderr.decode("latin-1")
        assert "Traceback" not in err and "internal error" not in err, (command, err)
        assert p.returncode in (0, 1, 2), (command, err)


PROJECT = """
title = "HOSTILE"
[options]
NSO2 = 1
POLNAM = ["SO2", "PART"]
XG = 350.0
YG = 5800.0
[sources]
csv = "sources.csv"
[receptors]
%s
[meteorology]
hourly = "hours.csv"
"""


def project(folder, receptors='csv = "receptors.csv"', receptors_csv=b"x,y\n354.0,5804.0\n"):
    (folder / "sources.csv").write_text("x,y,width,q1,q2,height\n352,5803,4000,115.0,34.5,15\n")
    (folder / "receptors.csv").write_bytes(receptors_csv)
    (folder / "hours.csv").write_text("time,direction,speed,stability\n2026-01-01T00,0,2.0,D\n")
    (folder / "study.toml").write_text(PROJECT % receptors)
    return folder / "study.toml"


def test_the_small_project_builds(tmp_path):
    p = deck_command("build", project(tmp_path), "-o", tmp_path / "s.deck")
    assert p.returncode == 0, p.stderr


@pytest.mark.parametrize("receptors, message", [
    ('grid = { origin = [0.0, 0.0], spacing = [1.0, 1.0], counts = ["a", 4] }',
     "receptors.grid.counts[0]"),
    ('grid = { origin = [0.0, 0.0], spacing = [1.0, 1.0], counts = [2.5, 4] }',
     "receptors.grid.counts[0]"),
    ('grid = { origin = [0.0, 0.0], spacing = [1.0, true], counts = [2, 4] }',
     "receptors.grid.spacing[1]"),
    ('polar = { centre = [0.0, 0.0], radii = 5 }', "receptors.polar.radii"),
    ('polar = { centre = [0.0, 0.0], radii = ["1"] }', "receptors.polar.radii[0]"),
    ('polar = { centre = ["a", "b"], radii = [1.0] }', "receptors.polar.centre[0]"),
    ('polar = { centre = [0.0, 0.0], radii = [1.0], directions = "8" }',
     "receptors.polar.directions"),
])
def test_project_files_of_the_wrong_types(tmp_path, receptors, message):
    one_line_refusal(deck_command("build", project(tmp_path, receptors), "-o",
                                  tmp_path / "s.deck"), message)


@pytest.mark.parametrize("csv, where", [
    (b"x,y\n354.0,5804.0\n355.0,58\xff04.0\n", "receptors.csv line 3, column 9"),
    (b"\xef\xbb\xbfx,y\n\xc3\n", "receptors.csv line 2, column 1"),
])
def test_a_project_csv_that_is_not_utf8(tmp_path, csv, where):
    one_line_refusal(deck_command("build", project(tmp_path, receptors_csv=csv), "-o",
                                  tmp_path / "s.deck"), where, "not UTF-8")


@pytest.mark.parametrize("old, new, message", [
    ('csv = "sources.csv"', "csv = 5", "sources.csv: 5 is not a file name"),
    ('hourly = "hours.csv"', 'hourly = ["hours.csv"]', "meteorology.hourly"),
    ('csv = "sources.csv"', 'csv = "missing.csv"', "missing.csv"),
    ('[options]', '[options]\nDELR = "x"', "DELR"),
    ('title = "HOSTILE"', "title = [[[", "not a TOML file"),
])
def test_project_files_that_name_things_wrongly(tmp_path, old, new, message):
    p = project(tmp_path)
    p.write_text(p.read_text().replace(old, new, 1))
    one_line_refusal(deck_command("build", p, "-o", tmp_path / "s.deck"), message)
