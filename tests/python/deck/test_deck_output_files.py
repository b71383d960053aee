"""The files zeb2-deck writes: a FIFO, a terminal or a device named as an
output is written as it is and stays what it is; a regular file is replaced whole and
keeps its mode, a new one gets the mode the umask gives; a document's
rest_file is a plain file name beside the deck, anything else is refused."""

import json
import os
import stat

import pytest

from deck_support import FIXTURE_DECKS, deck_command, engine_document
import special_files  # noqa: E402  (on the path deck_support sets)
from test_deck_build import project
from zeb import deckdoc

ROOT = FIXTURE_DECKS[0].parents[2]
CITY = ROOT / "examples" / "city.deck"


def city_doc(**more):
    doc = engine_document(CITY.read_bytes())
    doc.update(more)
    return doc


def make_folder(folder):
    """A folder with the inputs of every command: the city deck's document,
    the same with IREAD 10 and its rest named by the document, a project."""
    folder.mkdir()
    (folder / "city.json").write_text(deckdoc.dumps(city_doc()))
    (folder / "split.json").write_text(deckdoc.dumps(city_doc(IREAD=10, rest_file="city.rest")))
    project(folder)
    (folder / "split.toml").write_text(
        (folder / "study.toml").read_text().replace("[sources]", "IREAD = 10\n[sources]"))
    return folder


# Every command and option that writes a file: its arguments in a folder
# made by make_folder, with OUT where the file named goes.
WRITERS = {
    "to-json -o": ["to-json", CITY, "-o", "OUT"],
    "from-json -o": ["from-json", "city.json", "-o", "OUT"],
    "from-json --rest": ["from-json", "split.json", "-o", "split.deck", "--rest", "OUT"],
    "from-json rest_file": ["from-json", "split.json", "-o", "split.deck"],
    "build -o": ["build", "study.toml", "-o", "OUT"],
    "build --rest": ["build", "split.toml", "-o", "split.deck", "--rest", "OUT"],
    "build --report": ["build", "study.toml", "-o", "study.deck", "--report", "OUT"],
}


def out_name(case):
    return "city.rest" if case == "from-json rest_file" else "OUT"


def has_reader(args):
    """to-json reads the deck with the engine's reader (the compiled core)."""
    from zeb import _core_api
    return args[0] != "to-json" or _core_api.HAS_CORE


def needs_reader(args):
    if not has_reader(args):
        pytest.skip("to-json needs the compiled core, which this build has not")


def run_in(folder, case, **kw):
    needs_reader(WRITERS[case])
    p = deck_command(*WRITERS[case], cwd=folder, **kw)
    assert p.returncode == 0, p.stderr
    return p


@pytest.mark.parametrize("kind", special_files.KINDS)
@pytest.mark.parametrize("case", list(WRITERS))
def test_a_fifo_a_terminal_or_a_device_is_written_in_place(case, kind, tmp_path):
    # The bytes the command writes to a regular file of that name.
    plain = make_folder(tmp_path / "plain")
    run_in(plain, case)
    want = (plain / out_name(case)).read_bytes()
    assert want

    here = make_folder(tmp_path / "special")
    target = here / out_name(case)
    reader = special_files.make(target, kind)
    run_in(here, case)
    still = special_files.is_kind(target, kind)
    got = reader.bytes()
    assert still, "%s is no longer a %s" % (target, kind)
    assert got == want or (got is None and kind == "device")
    assert not [f for f in os.listdir(here) if f.startswith(".")], "a temporary is left"


def test_a_deck_sent_to_a_pipe_has_its_rest_in_the_current_folder(tmp_path):
    here = make_folder(tmp_path / "here")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    reader = special_files.make(elsewhere / "deck", "fifo")
    p = deck_command("from-json", here / "split.json", "-o", elsewhere / "deck", cwd=here)
    assert p.returncode == 0, p.stderr
    doc = city_doc(IREAD=10, rest_file="city.rest")
    assert reader.bytes() == deckdoc.write(doc).deck
    assert (here / "city.rest").read_bytes() == deckdoc.write(doc).rest
    assert sorted(os.listdir(elsewhere)) == ["deck"]
    # /dev/stdout on a pipe (a link of /proc that no readlink follows).
    (here / "city.rest").unlink()
    p = deck_command("from-json", "split.json", "-o", "/dev/stdout", cwd=here)
    assert p.returncode == 0, p.stderr
    assert p.stdout == deckdoc.write(doc).deck
    assert (here / "city.rest").read_bytes() == deckdoc.write(doc).rest


def test_a_full_device_is_a_failure_that_says_so(tmp_path):
    full = tmp_path / "full"
    special_files.make_full(full)
    p = deck_command("from-json", "-", "-o", full, input=deckdoc.dumps(city_doc()).encode())
    assert p.returncode == 2 and p.stdout == b""
    assert p.stderr == b"zeb2-deck: cannot write %s: No space left on device\n" % bytes(full)
    assert stat.S_ISCHR(full.lstat().st_mode)
    p = deck_command("from-json", "-", "-o", tmp_path / "no" / "such" / "deck",
                     input=deckdoc.dumps(city_doc()).encode())
    assert p.returncode == 2
    assert p.stderr.startswith(b"zeb2-deck: cannot write %s: " % bytes(tmp_path / "no/such/deck"))


@pytest.mark.parametrize("umask", [0o022, 0o027], ids=["022", "027"])
def test_modes_new_by_the_umask_replaced_as_they_were(umask, tmp_path):
    here = make_folder(tmp_path / "here")
    inputs = set(os.listdir(here))
    runs = [[case.replace(" ", "") + ".out" if a == "OUT" else a for a in args]
            for case, args in WRITERS.items() if has_reader(args)]
    for args in runs:
        p = deck_command(*args, cwd=here, umask=umask)
        assert p.returncode == 0, p.stderr
    written = sorted(set(os.listdir(here)) - inputs)
    assert written == sorted(["from-json-o.out", "from-json--rest.out", "city.rest",
                              "split.deck", "build-o.out", "build--rest.out",
                              "build--report.out", "study.deck"]
                             + ["to-json-o.out"] * has_reader(["to-json"]))
    for name in written:
        assert stat.S_IMODE((here / name).stat().st_mode) == 0o666 & ~umask, name
    # A file replaced keeps its mode, also through a link (which stays one).
    os.symlink("from-json-o.out", here / "link.deck")
    runs.append(["from-json", "city.json", "-o", "link.deck"])
    inodes = {}
    for name in written:
        (here / name).chmod(0o600)
        inodes[name] = (here / name).stat().st_ino
    # The old files are held open, so that their inode numbers cannot be
    # given to a file written later (a file replaced twice would otherwise
    # get its first inode number back now and then).
    held = [open(here / name, "rb") for name in written]
    for args in runs:
        p = deck_command(*args, cwd=here, umask=umask)
        assert p.returncode == 0, p.stderr
    for f in held:
        f.close()
    for name in written:
        st = (here / name).stat()
        assert stat.S_IMODE(st.st_mode) == 0o600, name
        assert st.st_ino != inodes[name], "%s was not replaced whole" % name
    assert (here / "link.deck").is_symlink()
    assert sorted(set(os.listdir(here)) - inputs) == sorted(written + ["link.deck"])


@pytest.mark.parametrize("name", ["../x", "/ABS/x", "sub/x", "..", ".", "x\0y", "", 7],
                         ids=["parent", "absolute", "folder", "dotdot", "dot", "nul", "empty",
                              "number"])
def test_rest_file_is_a_plain_file_name(name, tmp_path):
    outside = tmp_path / "abs"
    outside.mkdir()
    folder = tmp_path / "decks" / "mine"
    (folder / "sub").mkdir(parents=True)
    if isinstance(name, str):
        name = name.replace("/ABS", str(outside))
    doc = city_doc(IREAD=10, rest_file=name)
    p = deck_command("from-json", "-", "-o", folder / "deck", cwd=folder,
                     input=json.dumps(doc).encode())
    assert p.returncode == 2, p.stderr
    assert p.stderr.startswith(b"zeb2-deck: -: rest_file: "), p.stderr
    assert len(p.stderr.splitlines()) == 1
    assert sorted(os.listdir(folder)) == ["sub"] and not os.listdir(folder / "sub")
    assert not os.listdir(outside) and sorted(os.listdir(tmp_path / "decks")) == ["mine"]
    assert not (tmp_path / "x").exists()


def test_a_plain_rest_file_name_is_written_beside_the_deck(tmp_path):
    folder = tmp_path / "decks"
    folder.mkdir()
    doc = city_doc(IREAD=10, rest_file="city part 2.txt")
    p = deck_command("from-json", "-", "-o", folder / "deck", cwd=tmp_path,
                     input=json.dumps(doc).encode())
    assert p.returncode == 0, p.stderr
    assert sorted(os.listdir(folder)) == ["city part 2.txt", "deck"]
    assert (folder / "city part 2.txt").read_bytes() == deckdoc.write(doc).rest
