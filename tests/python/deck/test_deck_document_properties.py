"""Random and mutated deck documents: each is refused with DocumentError (a
path and what is wrong), or written as a deck that the engine's deck reader
reads to its end, and whose document, written again, gives the same deck.

ZEB_HYPOTHESIS_EXAMPLES sets the number of documents of each test (a few
dozen by default, so that the suite stays quick)."""

import copy
import json
import os

from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from deck_support import ROOT, engine_document
from zeb import _core_api, deckdoc

EXAMPLES = int(os.environ.get("ZEB_HYPOTHESIS_EXAMPLES", "40"))
SETTINGS = settings(max_examples=EXAMPLES, deadline=None, derandomize=EXAMPLES <= 40,
                    suppress_health_check=list(HealthCheck))

BASE = engine_document((ROOT / "tests" / "decks" / "deck-basic.deck").read_bytes())

# Values a hostile document holds: JSON of any shape, numbers near and far
# beyond the ranges, texts with the bytes a card cannot or can only just
# carry.
texts = st.text(alphabet=st.sampled_from(list(" AZaz09()\t\r\n\x1a\x00\xff,/*.-+Eé€")),
                max_size=90)
numbers = st.one_of(
    st.integers(min_value=-2**40, max_value=2**40),
    st.sampled_from([0, 1, 2, 5, 6, 7, 16, 36, 255, 256, -1, 2**31 - 1, 2**31, -2**31]),
    st.floats(allow_nan=False, allow_infinity=False, width=64),
    st.floats(min_value=-1e6, max_value=1e6),
)
scalars = st.one_of(st.none(), st.booleans(), numbers, texts)
values = st.recursive(scalars, lambda inner: st.one_of(
    st.lists(inner, max_size=8), st.dictionaries(texts, inner, max_size=4)), max_leaves=12)


def paths(doc, prefix=()):
    """Every place in the document a value stands."""
    out = [prefix] if prefix else []
    if isinstance(doc, dict):
        for k, v in doc.items():
            out += paths(v, prefix + (k,))
    elif isinstance(doc, list):
        for i, v in enumerate(doc[:3] + doc[-2:] if len(doc) > 5 else doc):
            j = i if i < 3 or len(doc) <= 5 else len(doc) - 5 + i
            out += paths(v, prefix + (j,))
    return out


ALL_PATHS = paths(BASE)


def put(doc, path, value, delete=False):
    for p in path[:-1]:
        doc = doc[p]
    if delete:
        del doc[path[-1]]
    else:
        doc[path[-1]] = value


def written_and_read(doc):
    """The deck of a document, or None when the document is refused; a deck
    is read by the engine's deck reader to its end and written again the
    same."""
    try:
        text = deckdoc.write(doc)
    except deckdoc.DocumentError as e:
        assert e.problems and all(isinstance(p, str) and p for p in e.problems)
        return None
    units = {text.unit: text.rest} if text.rest is not None else {}
    trace = _core_api.trace_deck(text.deck, units)
    assert trace["outcome"] == "valid", (trace.get("diagnostic"), trace.get("messages"))
    # The trace without the fields (what the sweep reads) has every card
    # and every item of the whole trace.
    lean = _core_api.trace_deck(text.deck, units, fields=False)
    assert lean["cards"] == [{k: v for k, v in c.items() if k != "fields"}
                             for c in trace["cards"]]
    again = deckdoc.write(deckdoc.loads(deckdoc.dumps(deckdoc.document_of_cards(trace))))
    assert (again.deck, again.rest) == (text.deck, text.rest)
    return text


@SETTINGS
@given(st.lists(st.tuples(st.sampled_from(ALL_PATHS), values, st.booleans()), min_size=1,
                max_size=4))
def test_mutated_documents(changes):
    doc = copy.deepcopy(BASE)
    for path, value, delete in changes:
        try:
            put(doc, path, value, delete and not isinstance(path[-1], int))
        except (KeyError, IndexError, TypeError):
            pass  # an earlier change took the place away
    written_and_read(doc)


@SETTINGS
@given(st.sampled_from([p for p in ALL_PATHS if len(p) >= 1]), numbers)
def test_documents_with_one_number_changed(path, number):
    doc = copy.deepcopy(BASE)
    put(doc, path, number)
    written_and_read(doc)


@SETTINGS
@given(values)
def test_random_json_is_refused_or_read(value):
    text = json.dumps(value)
    try:
        doc = deckdoc.loads(text)
    except deckdoc.DocumentError:
        return
    written_and_read(doc)


def test_the_unchanged_document_is_written_and_read():
    assert written_and_read(copy.deepcopy(BASE)) is not None
