"""The command zeb2-deck.

    zeb2-deck from-json FILE [-o DECK] [--rest FILE] [--widen]
    zeb2-deck build PROJECT.toml [-o DECK] [--rest FILE] [--report FILE]
                    [--by season|month]
    zeb2-deck check FILE|DECK [--rest FILE]
    zeb2-deck to-json DECK [-o FILE]
    zeb2-deck explain DECK

Exit status: 0 done (check, explain: no warnings), 1 check or explain found
warnings (explain: or the deck fails the program's checks), 2 a usage error
or a document, project or deck that cannot be read or written, 70 a fault of
zeb2-deck itself (one line naming it).
"""

from __future__ import annotations

import argparse
import os
import stat
import sys

from . import _outfile, deckdoc
from ._core_api import CoreMissing

USAGE = __doc__.split("\n\n")[1]


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        sys.stderr.write("zeb2-deck: %s\n%s\n" % (message, USAGE))
        raise SystemExit(2)


def _folder_of_deck(out: str | None) -> str:
    """The folder of the deck's second file: the deck's own, or the current
    folder when the deck goes to standard output, a device, a pipe or a
    terminal."""
    if out is None or out == "-":
        return os.getcwd()
    try:
        if not stat.S_ISREG(os.stat(out).st_mode):
            return os.getcwd()
    except OSError:
        pass  # not there yet
    return os.path.dirname(os.path.abspath(out))


def _write_deck(text: deckdoc.DeckText, out: str | None, rest: str | None):
    """The deck to `out` (standard output without it) and, for a deck whose
    IREAD is not 5, the rest of it to `rest` or to the document's file name
    beside the deck."""
    if text.rest is not None:
        if rest is None:
            rest = os.path.join(_folder_of_deck(out), text.rest_file)
        _outfile.write(rest, text.rest)
        sys.stderr.write("zeb2-deck: the cards after card 3 are in %s (unit %d): run with "
                         "FORT%d=%s\n" % (rest, text.unit, text.unit, rest))
    if out is None or out == "-":
        sys.stdout.buffer.write(text.deck)
        sys.stdout.flush()
    else:
        _outfile.write(out, text.deck)


def _cannot_write(e: OSError) -> int:
    sys.stderr.write("zeb2-deck: cannot write %s: %s\n" % (e.filename, e.strerror or e))
    return 2


def _problems(where: str, e: Exception) -> int:
    for p in getattr(e, "problems", [str(e)]):
        sys.stderr.write("zeb2-deck: %s: %s\n" % (where, p))
    return 2


def _from_json(a) -> int:
    try:
        doc = deckdoc.load(sys.stdin if a.file == "-" else a.file)
        text = deckdoc.write(doc, widen=a.widen)
    except OSError as e:
        sys.stderr.write("zeb2-deck: %s: %s\n" % (a.file, e.strerror))
        return 2
    except deckdoc.DocumentError as e:
        return _problems(a.file, e)
    try:
        _write_deck(text, a.output, a.rest)
    except OSError as e:
        return _cannot_write(e)
    return 0


def _period_path(path: str, period: str) -> str:
    """The file of one period: study.deck gives study-DJF.deck."""
    stem, ext = os.path.splitext(path)
    return "%s-%s%s" % (stem, period, ext)


def _build(a) -> int:
    from . import deck_build, deck_hourly
    if a.by and a.output in (None, "-"):
        sys.stderr.write("zeb2-deck: --by writes one deck per period: -o DECK names them "
                         "(DECK-DJF.deck, ...)\n")
        return 2
    try:
        built = deck_build.build_periods(a.project, a.by)
        texts = [(p, deckdoc.write(doc) if doc is not None else None, c) for p, doc, c in built]
    except OSError as e:
        sys.stderr.write("zeb2-deck: %s: %s\n" % (e.filename or a.project, e.strerror))
        return 2
    except (deck_build.ProjectError, deckdoc.DocumentError) as e:
        return _problems(a.project, e)
    if a.by:
        notes = texts[0][2].get("notes", []) if texts else []
        report = "".join(line + "\n" for line in notes)
        for p, text, counts in texts:
            path = _period_path(a.output, p)
            report += "\n%s%s\n" % ("deck %s\n" % path if text else "",
                                    deck_hourly.report(counts).rstrip("\n"))
    else:
        report = deck_build.counts_report(texts[0][2])
    made = [doc for _, doc, _ in built if doc is not None]
    if made:
        report += "receptors: %d\n" % len(made[0]["receptors"])
    try:
        if a.report:
            _outfile.write(a.report, report.encode())
        else:
            sys.stderr.write(report)
        for p, text, _ in texts:
            if text is None:
                continue
            if p is None:
                _write_deck(text, a.output, a.rest)
            else:
                rest = _period_path(a.rest, p) if a.rest else (
                    _period_path(a.output, p) + "." + text.rest_file if text.rest is not None
                    else None)
                _write_deck(text, _period_path(a.output, p), rest)
    except OSError as e:
        return _cannot_write(e)
    return 0


def _is_document(path: str) -> bool:
    """A JSON document begins with "{" (after blanks); a deck with its
    title card."""
    with open(path, "rb") as f:
        head = f.read(4096).lstrip(b" \t\r\n\xef\xbb\xbf")
    return head.startswith(b"{")


def _document_of_deck(a):
    """The document of the deck named by `check`, read with the engine's
    deck reader; or the exit status when it cannot be had."""
    a.deck = a.file
    traced = _read_traced(a)
    if isinstance(traced, int):
        return traced
    _, _, trace = traced
    return _document_of_trace(a, trace)


def _check(a) -> int:
    from . import deck_traps
    try:
        if a.file != "-" and not _is_document(a.file):
            doc = _document_of_deck(a)
            if isinstance(doc, int):
                return doc
        else:
            doc = deckdoc.load(sys.stdin if a.file == "-" else a.file)
        checked = deckdoc.check(doc)
    except OSError as e:
        sys.stderr.write("zeb2-deck: %s: %s\n" % (a.file, e.strerror))
        return 2
    except deckdoc.DocumentError as e:
        return _problems(a.file, e)
    warnings = deck_traps.document_warnings(checked)
    for w in warnings:
        sys.stdout.write("WARNING: %s\n" % w)
    return 1 if warnings else 0


def _needs_trace(a) -> int:
    sys.stderr.write("zeb2-deck: %s needs the engine's deck reader (zeb._core.trace_deck), "
                     "which this build of the package does not have\n" % a.command)
    return 2


def _units_of(deck: bytes, deck_path: str, rest: str | None) -> dict:
    """The file of unit IREAD for a deck whose IREAD is not 5: --rest, else
    as zeb2 finds it (the variable FORTn in any letter case, else FORTn in
    the current folder)."""
    iread = deckdoc.iread_of(deck)
    if iread is None or iread == 5:
        return {}
    if rest is None:
        key = "FORT%d" % iread
        rest = os.environ.get(key) or next(
            (v for k, v in os.environ.items() if k.upper() == key and v), key)
    with open(rest, "rb") as f:
        return {iread: f.read()}


def _read_traced(a):
    """The deck named by the command, its input units and the engine's read
    trace of it; or the exit status when it cannot be had."""
    from ._core_api import HAS_CORE, trace_deck
    if not HAS_CORE:
        return _needs_trace(a)
    try:
        with open(a.deck, "rb") as f:
            deck = f.read()
        units = _units_of(deck, a.deck, a.rest)
    except OSError as e:
        sys.stderr.write("zeb2-deck: %s: %s\n" % (e.filename, e.strerror))
        return 2
    return deck, units, trace_deck(deck, units)


def _unread(a, trace, e=None) -> int:
    """The reason the deck reader did not read the deck to its end: zeb2's
    check messages or its diagnostic; status 2."""
    for m in trace.get("messages") or [trace.get("diagnostic") or str(e)]:
        sys.stderr.write("zeb2-deck: %s: %s\n" % (a.deck, str(m).rstrip()))
    return 2


def _document_of_trace(a, trace):
    """The document of a deck read to its end, or the exit status: a deck
    that zeb2 stops on (a check, a run-time error anywhere, the receptor
    records too) has no document."""
    if trace.get("outcome", "valid") != "valid":
        return _unread(a, trace)
    try:
        return deckdoc.document_of_cards(trace)
    except deckdoc.TraceError as e:
        return _unread(a, trace, e)


def _to_json(a) -> int:
    traced = _read_traced(a)
    if isinstance(traced, int):
        return traced
    deck, units, trace = traced
    doc = _document_of_trace(a, trace)
    if isinstance(doc, int):
        return doc
    try:  # never a document that from-json refuses
        deckdoc.check(doc)
    except deckdoc.DocumentError as e:
        return _problems(a.deck, e)
    text = deckdoc.dumps(doc).encode()
    if a.output in (None, "-"):
        sys.stdout.buffer.write(text)
    else:
        try:
            _outfile.write(a.output, text)
        except OSError as e:
            return _cannot_write(e)
    return 0


def _explain(a) -> int:
    from . import deck_explain
    traced = _read_traced(a)
    if isinstance(traced, int):
        return traced
    deck, units, trace = traced
    out = []
    status = deck_explain.explain(trace, deck, units, out.append)
    sys.stdout.write("".join(line + "\n" for line in out))
    sys.stdout.flush()
    return status


def main(argv=None) -> int:
    parser = _Parser(prog="zeb2-deck", description="Decks as JSON documents, decks built "
                     "from a project file, and the checks of a deck's traps.")
    sub = parser.add_subparsers(dest="command", metavar="COMMAND")
    p = sub.add_parser("from-json", help="the deck of a JSON document")
    p.add_argument("file", help="the document (- for standard input)")
    p.add_argument("-o", "--output", help="the deck (default: standard output)")
    p.add_argument("--rest", help="with IREAD not 5: the file of the cards after card 3")
    p.add_argument("--widen", action="store_true",
                   help="replace a template that cannot hold its values by a standard one")
    p = sub.add_parser("build", help="a deck from a project file")
    p.add_argument("project", help="the project file (TOML)")
    p.add_argument("-o", "--output", help="the deck (default: standard output)")
    p.add_argument("--rest", help="with IREAD not 5: the file of the cards after card 3")
    p.add_argument("--report", help="the counts of the hourly observations (default: "
                   "standard error)")
    p.add_argument("--by", choices=["season", "month"],
                   help="one deck per season (DJF, MAM, JJA, SON) or month (01 to 12) of "
                   "the hourly observations, named after -o DECK: DECK-DJF.deck, ...")
    p = sub.add_parser("check", help="a document's or a deck's values and traps")
    p.add_argument("file", help="the document or deck (- for a document on standard input)")
    p.add_argument("--rest", help="a deck with IREAD not 5: the file of the cards after card 3 "
                   "(default: as zeb2 finds it)")
    p = sub.add_parser("to-json", help="the JSON document of a deck")
    p.add_argument("deck")
    p.add_argument("-o", "--output", help="the document (default: standard output)")
    p.add_argument("--rest", help="with IREAD not 5: the file of the cards after card 3 "
                   "(default: as zeb2 finds it)")
    p = sub.add_parser("explain", help="a deck card by card, with its checks and traps")
    p.add_argument("deck")
    p.add_argument("--rest", help="with IREAD not 5: the file of the cards after card 3 "
                   "(default: as zeb2 finds it)")
    a = parser.parse_args(argv)
    if a.command is None:
        parser.error("a command is needed")
    command = {"from-json": _from_json, "build": _build, "check": _check,
               "to-json": _to_json, "explain": _explain}[a.command]
    try:
        return command(a)
    except CoreMissing as e:  # the notation and the deck reader are the core's
        sys.stderr.write("zeb2-deck: %s\n" % e)
        return 2
    except deckdoc.DocumentError as e:  # a deck's values a document cannot hold
        return _problems(getattr(a, "deck", None) or getattr(a, "file", "?"), e)
    except (KeyboardInterrupt, BrokenPipeError):
        raise
    except Exception as e:  # a fault of this command, not of its input
        sys.stderr.write("zeb2-deck: internal error: %s: %s\n"
                         % (type(e).__name__, str(e).splitlines()[0] if str(e) else ""))
        return 70
