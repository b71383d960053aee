"""Shared helpers of the zeb2-deck tests: where the sources and the built
zeb2 are, and a run of zeb2 on a deck in a folder of its own."""

import os
import subprocess
import sys
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[3]
# The built package (with its compiled core, whose deck reader to-json and
# explain use) where the build names it, else the sources.
PYTHON_DIR = Path(os.environ.get("ZEB_PYTHON_DIR", ROOT / "python"))
sys.path.insert(0, str(PYTHON_DIR))
sys.path.append(str(ROOT / "tests" / "support"))  # special_files

from zeb import _core_api  # noqa: E402

# zeb2-deck reads and writes every card with the compiled core's record
# layer and deck reader; a package without it (the sanitized build makes
# none) has no zeb2-deck to test.
if not _core_api.HAS_CORE:
    pytest.skip("the package of this build has no compiled core (a sanitized build makes none)",
                allow_module_level=True)

ZEB2 = Path(os.environ.get("ZEB2", ROOT / "build" / "driver" / "zeb2"))
DECK_COMMAND = Path(os.environ.get("ZEB2_DECK", ROOT / "python" / "bin" / "zeb2-deck"))
FIXTURE_DECKS = sorted((ROOT / "tests" / "decks").glob("*.deck")) + \
    sorted((ROOT / "examples").glob("*.deck"))


def run_zeb2(folder: Path, deck: bytes, files=None):
    """zeb2 on a deck in `folder` (created empty, with `files` in it): its
    exit status, standard output and error, and every file it wrote."""
    if not ZEB2.exists():
        pytest.skip("zeb2 is not built (make build)")
    folder.mkdir(parents=True, exist_ok=True)
    for name, data in (files or {}).items():
        (folder / name).write_bytes(data)
    env = {k: v for k, v in os.environ.items() if not k.upper().startswith("FORT")}
    p = subprocess.run([str(ZEB2)], input=deck, capture_output=True, cwd=folder, env=env,
                       timeout=120)
    written = {f.name: f.read_bytes() for f in folder.iterdir() if f.name not in (files or {})}
    return p.returncode, p.stdout, p.stderr, written


def deck_command(*args, cwd=None, input=None, umask=-1):
    """zeb2-deck as a modeller runs it (under `umask` when given)."""
    return subprocess.run([str(DECK_COMMAND), *map(str, args)], capture_output=True, cwd=cwd,
                          input=input, timeout=120, umask=umask)


def engine_document(deck: bytes, units=None) -> dict:
    """The document of a deck as the engine's deck reader reads it (the
    cards of its read trace)."""
    from zeb import deckdoc
    return deckdoc.document_of_cards(_core_api.trace_deck(deck, dict(units or {})))


def engine_cards(deck: bytes, units=None):
    """The deck as the traps take it: its document and where its cards are,
    from the engine's deck reader."""
    from zeb import deck_explain
    units = dict(units or {})
    return deck_explain.located(_core_api.trace_deck(deck, units), deck, units)
