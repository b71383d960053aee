"""to-json on the engine's own deck reader, then from-json: the deck written
back gives zeb2's outputs byte for byte on every fixture and example deck.
Skipped while the package has no read trace (zeb._core.trace_deck)."""

import pytest

from deck_support import FIXTURE_DECKS, deck_command, run_zeb2
from zeb import deck_trace

pytestmark = pytest.mark.skipif(deck_trace.trace_function() is None,
                                reason="zeb._core.trace_deck is not built yet")


@pytest.mark.parametrize("deck", FIXTURE_DECKS, ids=lambda p: p.name)
def test_to_json_then_from_json_gives_the_same_outputs(deck, tmp_path):
    doc = tmp_path / "deck.json"
    p = deck_command("to-json", deck, "-o", doc)
    assert p.returncode == 0, p.stderr
    p = deck_command("from-json", doc, "-o", tmp_path / "back.deck")
    assert p.returncode == 0, p.stderr
    assert run_zeb2(tmp_path / "back", (tmp_path / "back.deck").read_bytes()) == \
        run_zeb2(tmp_path / "original", deck.read_bytes())


def test_the_trace_gives_the_document_of_the_python_reader():
    from zeb import deck_text
    trace_deck = deck_trace.trace_function()
    for deck in FIXTURE_DECKS:
        data = deck.read_bytes()
        assert deck_trace.document_from_trace(trace_deck(data, {})) == \
            deck_text.read(data).doc, deck.name
