"""The deck's values read in Python, for the provisional core.

Until the compiled core reads decks with the engine's own reader, this
module reads a deck the way the program does, card by card, so that
`zeb.read_deck` can hand out the parameters, the joint frequency function
and the source and receptor records as read.  It reads what the README
describes: fixed-column cards, free-format value lists and the three
templates of the deck (F, E, D, G, I, X, T, TL, TR, /, BN, BZ, P and
repeated groups).  Whether the deck passes its checks, and every message,
still come from the program itself (see _provisional.py); this reader only
supplies values, and says so when it meets something it does not know
(`Unreadable`), in which case the program's own run decides.
"""

from __future__ import annotations

import re
from fractions import Fraction

import numpy as np

__all__ = ["Unreadable", "read_values"]


class Unreadable(Exception):
    """The reader cannot read the deck (the program's own run says why)."""


# ---------------------------------------------------------------------------
# Numbers.

def to_float32(text_value: Fraction) -> float:
    """The float nearest to an exact decimal value, ties to even (as strtof)."""
    guess = np.float32(float(text_value))
    if not np.isfinite(guess):
        raise Unreadable("a value out of range")
    best = guess
    for cand in (np.nextafter(guess, np.float32(-np.inf)), np.nextafter(guess, np.float32(np.inf))):
        d_best = abs(Fraction(float(best)) - text_value)
        d_cand = abs(Fraction(float(cand)) - text_value)
        if d_cand < d_best or (d_cand == d_best and (cand.view(np.int32) & 1) == 0):
            best = cand
    return float(best)


def field_int(f: str, bz: bool = False) -> int:
    s = f.lstrip(" ")
    neg = False
    if s[:1] in "+-" and s:
        neg = s[0] == "-"
        s = s[1:]
    a = 0
    for c in s:
        if c == " ":
            if bz:
                a *= 10
        elif c.isdigit():
            a = a * 10 + int(c)
        else:
            raise Unreadable("not an integer")
    v = -a if neg else a
    if not -2**31 <= v < 2**31:
        raise Unreadable("out of range")
    return v


_EXP_START = set("EDed+-")


def field_real(f: str, d: int = 0, k: int = 0, bz: bool = False) -> float:
    s = f.lstrip(" ")
    i, sign = 0, 1
    if s[:1] in ("+", "-") and s:
        sign = -1 if s[0] == "-" else 1
        i = 1
    digits, point = "", -1
    while i < len(s):
        c = s[i]
        if c.isdigit() or (c == " " and bz):
            digits += "0" if c == " " else c
        elif c == " ":
            pass
        elif c == ".":
            if point >= 0:
                raise Unreadable("two decimal points")
            point = len(digits)
        elif c in _EXP_START:
            break
        else:
            raise Unreadable("not a number")
        i += 1
    has_exp, ex = False, 0
    if i < len(s):
        has_exp = True
        if s[i] not in "+-":
            i += 1
        e = s[i:].replace(" ", "0" if bz else "")
        if not re.fullmatch(r"[+-]?\d*", e):
            raise Unreadable("not a number")
        ex = int(e) if e not in ("", "+", "-") else 0
    if not digits:
        if point >= 0 or has_exp:
            raise Unreadable("a number needs digits")
        return 0.0
    scale = ex - (len(digits) - point if point >= 0 else d) - (0 if has_exp else k)
    value = Fraction(int(digits)) * (Fraction(10) ** scale)
    return to_float32(sign * value) if value else (-0.0 if sign < 0 else 0.0)


# ---------------------------------------------------------------------------
# Record templates.

_TOKEN = re.compile(
    r"\s*(?:(?P<open>(?P<orep>\d*)\()|(?P<close>\))|(?P<slash>/)|(?P<comma>,)|"
    r"(?P<scale>[+-]?\d+P)|(?P<bnbz>B[NZ])|(?P<x>(?P<xn>\d*)X)|(?P<tab>T[LR]?)(?P<tn>\d+)|"
    r"(?P<data>(?P<rep>\d*)(?P<letter>[FEDGIA])(?P<w>\d*)(?:\.(?P<d>\d+))?(?:E(?P<e>\d+))?))",
    re.IGNORECASE)


def parse_template(text: str) -> list:
    """The template as a nested list of edits: ('group', reps, [...]),
    ('data', letter, w, d), ('x', n), ('t', kind, n), ('/',), ('bn', bz),
    ('p', k)."""
    s = text.rstrip()
    if not s.lstrip().startswith("("):
        raise Unreadable("a template begins with (")
    pos = s.index("(") + 1
    stack: list[list] = [[]]
    while True:
        m = _TOKEN.match(s, pos)
        if not m or m.end() == pos:
            raise Unreadable("a template this reader does not know: " + text.strip())
        pos = m.end()
        if m.group("open"):
            stack.append([int(m.group("orep") or 1)])
        elif m.group("close"):
            if len(stack) == 1:
                return stack[0]
            grp = stack.pop()
            stack[-1].append(("group", grp[0], grp[1:]))
        elif m.group("slash"):
            stack[-1].append(("/",))
        elif m.group("comma"):
            pass
        elif m.group("scale"):
            stack[-1].append(("p", int(m.group("scale")[:-1])))
        elif m.group("bnbz"):
            stack[-1].append(("bz", m.group("bnbz").upper() == "BZ"))
        elif m.group("x"):
            stack[-1].append(("x", int(m.group("xn") or 1)))
        elif m.group("tab"):
            stack[-1].append(("t", m.group("tab").upper(), int(m.group("tn"))))
        else:
            letter = m.group("letter").upper()
            if not m.group("w"):
                raise Unreadable("a data edit without a width")
            for _ in range(int(m.group("rep") or 1)):
                stack[-1].append(("data", letter, int(m.group("w")), int(m.group("d") or 0)))


class Lines:
    """The records of one unit, counted as they are read."""

    def __init__(self, data: bytes):
        text = data.decode("latin-1")
        # A control-Z record ends the input; CR LF or a lone LF ends a record.
        recs = text.split("\n")
        if recs and recs[-1] == "":
            recs.pop()
        self.records = []
        for r in recs:
            if r.endswith("\r"):
                r = r[:-1]
            if r.startswith("\x1a"):
                break
            self.records.append(r)
        self.next = 0  # index of the next record to read

    def read(self) -> str:
        if self.next >= len(self.records):
            raise EOFError
        r = self.records[self.next]
        self.next += 1
        return r


def read_template(lines: Lines, template: list, kinds: list[str]) -> list:
    """One READ of `kinds` ('i' or 'r' items) with a parsed template."""
    values: list = []
    state = {"rec": lines.read(), "pos": 0, "bz": False, "k": 0}

    def new_record():
        state["rec"], state["pos"] = lines.read(), 0

    def run(edits) -> bool:  # False once every item has been read
        for e in edits:
            if e[0] == "group":
                for _ in range(e[1]):
                    if not run(e[2]):
                        return False
            elif e[0] == "data":
                if len(values) == len(kinds):
                    return False
                _, letter, w, d = e
                rec = state["rec"]
                f = rec[state["pos"]:state["pos"] + w].ljust(w)
                state["pos"] += w
                want = kinds[len(values)]
                if letter == "A":
                    raise Unreadable("a text edit for a number")
                if want == "i":
                    if letter != "I":
                        raise Unreadable("a real edit for an integer item")
                    values.append(field_int(f, state["bz"]))
                else:
                    if letter == "I":
                        raise Unreadable("an integer edit for a real item")
                    values.append(field_real(f, d, state["k"], state["bz"]))
            elif e[0] == "/":
                if len(values) == len(kinds):
                    return False
                new_record()
            elif e[0] == "x":
                state["pos"] += e[1]
            elif e[0] == "t":
                kind, n = e[1], e[2]
                state["pos"] = (n - 1 if kind == "T" else
                                max(0, state["pos"] - n) if kind == "TL" else state["pos"] + n)
            elif e[0] == "bz":
                state["bz"] = e[1]
            elif e[0] == "p":
                state["k"] = e[1]
        return len(values) < len(kinds)

    if not run(template):
        return values
    if not any(_has_data(e) for e in template):
        raise Unreadable("a template without data edits")
    # Items are left at the end of the template: a new record, and the
    # template again from its last group (or from its start).
    groups = [i for i, e in enumerate(template) if e[0] == "group"]
    again = template[groups[-1]:] if groups else template
    while True:
        new_record()
        if not run(again):
            return values


def _has_data(e) -> bool:
    if e[0] == "data":
        return True
    return e[0] == "group" and any(_has_data(x) for x in e[2])


def read_free(lines: Lines, kinds: list[str], defaults: list) -> list:
    """One free-format READ: values separated by blanks or commas, r*c,
    r*, empty values and / as the README says."""
    values = list(defaults)
    n = 0
    rec, pos = lines.read(), 0
    after_value = False
    while n < len(kinds):
        if pos >= len(rec):
            rec, pos = lines.read(), 0
            continue
        ch = rec[pos]
        if ch == " ":
            pos += 1
            continue
        if ch == ",":
            pos += 1
            if after_value:
                after_value = False
            else:
                n += 1
            continue
        if ch == "/":
            break
        if ch == "'":
            raise Unreadable("a quoted value")
        start = pos
        while pos < len(rec) and rec[pos] not in " ,/":
            pos += 1
        v = rec[start:pos]
        reps = 1
        if "*" in v:
            r, v = v.split("*", 1)
            if not r.isdigit() or int(r) == 0:
                raise Unreadable("a bad repeat count")
            reps = int(r)
        for _ in range(reps):
            if n >= len(kinds):
                break
            if v:
                values[n] = field_int(v) if kinds[n] == "i" else field_real(v)
            n += 1
        after_value = True
    return values


# ---------------------------------------------------------------------------
# The deck.

def _dfault(P: dict) -> None:
    """The default options (NDEF positive), as the program sets them."""
    f = lambda text: to_float32(Fraction(text))
    P["CALA"], P["CALB"] = [0.0, 0.0], [1.0, 1.0]
    P["NP50"], P["NPDH"], P["NSTDW"], P["NGRAD"] = 0, 1, 1, 0
    P["KLOW"], P["KHIGH"] = 2, 2
    P["ICA"], P["ICP"] = [1, 2, 3, 4, 5, 6], [1, 2, 3, 4, 5, 6]
    P["SZA"] = [30.0] * 6
    P["UE"] = [f(x) for x in ("0.15", "0.15", "0.20", "0.25", "0.25", "0.30")]
    nodcay, so2 = 999999.0, 4.0
    P["GB"] = [so2 if P["NSO2"] == 1 else nodcay, so2 if P["NSO2"] == 2 else nodcay]


def read_values(deck: bytes, units: dict[int, bytes]) -> dict:
    """The deck's values as the program reads them.  Raises Unreadable where
    this reader cannot follow, EOFError where the deck ends too early."""
    first = Lines(deck)
    P: dict = {}
    P["TITLE"] = first.read().ljust(80)[:80]
    c2 = first.read().ljust(12)
    P["NSO2"] = field_int(c2[0])
    P["POLNAM"] = [c2[4:8], c2[8:12]]
    c3 = first.read().ljust(80)
    P["LBL1"] = [c3[0:4], c3[4:8]]
    P["LBL2"] = [c3[8:12], c3[12:16]]
    for i, name in enumerate(("NRUN", "NPRINT", "IREAD", "IPRNT", "IPNCH")):
        P[name] = field_int(c3[16 + 5 * i:21 + 5 * i])
    cal = [field_real(c3[41 + 9 * i:50 + 9 * i]) for i in range(4)]
    P["CALA"], P["CALB"] = cal[0:2], cal[2:4]
    iread = P["IREAD"]
    if iread == 5:
        lines = first
    elif iread in units:
        lines = Lines(units[iread])
    else:
        raise Unreadable("the unit %d is not given" % iread)
    r4 = read_free(lines, list("iiiiirrii"), [0, 0, 0, 0, 0, 0.0, 0.0, 0, 0])
    for name, v in zip(("N1636", "NP50", "NPDH", "NSTDW", "NGRAD", "FAC", "RCEPTZ", "NTEMP", "NDEF"), r4):
        P[name] = v
    r5 = read_free(lines, ["i"] * 7, [0] * 7)
    P["KLOW"], P["ICA"] = r5[0], r5[1:]
    r6 = read_free(lines, ["i"] * 7, [0] * 7)
    P["KHIGH"], P["ICP"] = r6[0], r6[1:]
    f6 = parse_template("(12F6.0)")
    c7 = read_template(lines, f6, ["r"] * 7)
    for name, v in zip(("DELR", "RAT", "CV", "XG", "YG", "TOA", "TXX"), c7):
        P[name] = v
    c8 = read_template(lines, f6, ["r"] * 11)
    P["DINT"], P["YD"], P["YN"], P["SZA"], P["GB"] = c8[0], c8[1], c8[2], c8[3:9], c8[9:11]
    P["UE"] = read_free(lines, ["r"] * 6, [0.0] * 6)
    P["U"] = read_free(lines, ["r"] * 6, [0.0] * 6)
    P["HL"] = read_free(lines, ["r"] * 6, [0.0] * 6)
    n1636 = P["N1636"]
    if n1636 not in (16, 36):
        raise Unreadable("N1636 is neither 16 nor 36")
    P["frequency_format"] = lines.read().ljust(64)[:64]
    ft = parse_template(P["frequency_format"])
    freq = np.zeros((6, 6, n1636), dtype=np.float32)
    for s in range(6):
        for k in range(n1636):
            freq[s, :, k] = read_template(lines, ft, ["r"] * 6)
    if P["NDEF"] > 0:
        _dfault(P)
    P["source_format"] = lines.read().ljust(64)[:64]
    st = parse_template(P["source_format"])
    sources = []
    while True:
        v = read_template(lines, st, ["r"] * 10)
        if v[3] + v[4] <= 0:  # the end record: no emissions
            break
        sources.append(v)
    P["receptor_format"] = lines.read().ljust(64)[:64]
    receptor_format_end = lines.next  # records of IREAD up to the receptor format card
    rt = parse_template(P["receptor_format"])
    receptors = []
    while True:
        try:
            receptors.append(read_template(lines, rt, list("rriii")))
        except EOFError:
            break
    return {"params": P, "frequencies": freq, "sources": sources, "receptors": receptors,
            "receptor_format_end": receptor_format_end, "receptors_from_first": iread == 5}
