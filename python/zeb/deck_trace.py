"""The document of a deck from the engine's read trace.

The engine's deck reader records every input statement it makes: its unit,
the records it read, what it was doing ("reading the options card (card
3)"), the template (none for free format) and every item stored, with its
kind, record, first column, width and value::

    zeb._core.trace_deck(deck: bytes, units: dict) ->
        {"statements": [{"unit", "records", "doing", "template",
                         "fields": [{"kind", "record", "column", "width",
                                     "item", "value"}]}],
         "outcome": ..., "messages" or "diagnostic": ..., "units": ...}

The statements come in the deck reader's order: cards 1 to 3, records 4 to
6, cards 7 and 8, records 9 to 11, the frequency format card and the
6 x N1636 frequency records, the source format card and the source records
up to the end record, the receptor format card and the receptor records.
Every field names its item (from 1) with its "item" key: a free-format
statement may store fewer items than it reads (an empty value, "r*" and
"/" leave items as they were), and the items it does not store keep their
value, 0 before the first statement.  Text items are 4-character values: a card's text is the
concatenation of its fields.
"""

from __future__ import annotations

from . import deckdoc


class TraceError(ValueError):
    pass


def trace_function():
    """zeb._core.trace_deck, or None when this build of the package lacks
    it."""
    try:
        from . import _core
    except ImportError:
        return None
    return getattr(_core, "trace_deck", None)


def _values(st, count, previous=None):
    vals = list(previous) if previous is not None else [0] * count
    fields = st.get("fields", [])
    if any("item" in f for f in fields):
        for f in fields:
            vals[int(f["item"]) - 1] = f["value"]
    elif len(fields) == count:
        vals = [f["value"] for f in fields]
    else:
        vals[:len(fields)] = [f["value"] for f in fields]
    return vals


def _str(v) -> str:
    return v.decode("latin-1") if isinstance(v, (bytes, bytearray)) else str(v)


def _text(st):
    return "".join(_str(f["value"]) for f in st.get("fields", []))


def document_from_trace(trace: dict, rest_file: str | None = None) -> dict:
    """The document of a deck that the engine read to its end.  TraceError
    when the trace stops before the receptor format card (a deck that fails
    a check or cannot be read)."""
    sts = list(trace.get("statements", []))
    if len(sts) < 12:
        raise TraceError("the deck reader stopped at statement %d" % len(sts))
    p = {}
    p["title"] = _text(sts[0]).ljust(80)[:80]
    v = _values(sts[1], 3)
    p["NSO2"], p["POLNAM"] = v[0], [_str(v[1]), _str(v[2])]
    v = _values(sts[2], 13)
    p["LBL1"], p["LBL2"] = [_str(v[0]), _str(v[1])], [_str(v[2]), _str(v[3])]
    for k, x in zip(["NRUN", "NPRINT", "IREAD", "IPRNT", "IPNCH"], v[4:9]):
        p[k] = x
    p["CALA"], p["CALB"] = list(v[9:11]), list(v[11:13])
    v = _values(sts[3], 9)
    for k, x in zip(["N1636", "NP50", "NPDH", "NSTDW", "NGRAD", "FAC", "RCEPTZ", "NTEMP",
                     "NDEF"], v):
        p[k] = x
    v = _values(sts[4], 7)
    p["KLOW"], p["ICA"] = v[0], v[1:]
    v = _values(sts[5], 7)
    p["KHIGH"], p["ICP"] = v[0], v[1:]
    v = _values(sts[6], 7)
    for k, x in zip(["DELR", "RAT", "CV", "XG", "YG", "TOA", "TXX"], v):
        p[k] = x
    v = _values(sts[7], 11)
    p["DINT"], p["YD"], p["YN"], p["SZA"], p["GB"] = v[0], v[1], v[2], v[3:9], v[9:11]
    p["UE"] = _values(sts[8], 6)
    p["U"] = _values(sts[9], 6)
    p["HL"] = _values(sts[10], 6)
    at = 11
    templates = {"frequency": _text(sts[at])}
    at += 1
    n = p["N1636"]
    freqs = {}
    for s in range(1, 7):
        for k in range(1, n + 1):
            if at >= len(sts):
                raise TraceError("the trace ends in the frequency records")
            freqs[(s, k)] = _values(sts[at], 6)
            at += 1
    templates["source"] = _text(sts[at])
    at += 1
    sources, end = [], None
    while at < len(sts):
        v = _values(sts[at], 10)
        at += 1
        if v[3] + v[4] <= 0:
            end = v
            break
        sources.append(v)
    if end is None or at >= len(sts):
        raise TraceError("the trace ends in the source inventory")
    templates["receptor"] = _text(sts[at])
    at += 1
    receptors = [_values(st, 5) for st in sts[at:]]
    return deckdoc.document(p, templates, freqs, sources, end, receptors,
                            rest_file or ("FORT%d" % p["IREAD"] if p["IREAD"] != 5 else None))
