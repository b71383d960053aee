"""The record notation of a deck, as far as writing and checking decks needs it.

What is here:

- single-precision reals: the nearest float to a decimal text (rounded once,
  as the record layer's input does), and the shortest decimal text that reads
  back as the same float;
- record templates: a parser of the edit-descriptor notation with the same
  rules and messages as the program's record layer, and the layout of one
  input statement under a template (which item goes to which record and
  columns, under which scale factor and blank mode);
- the fields of a record read back as the record layer reads them (the I and
  F family conversions), for the checks that look at raw cards;
- the text of a value in a field of a given template item, or the reason it
  cannot be written there.

Everything works on Python floats that hold single-precision values exactly.
"""

from __future__ import annotations

import functools
import math
import struct
from dataclasses import dataclass, field
from fractions import Fraction

# ---------------------------------------------------------------------------
# Single-precision reals.

F32_MAX = float.fromhex("0x1.fffffep127")
# Half a unit in the last place above the largest float: from here on a
# decimal rounds to infinity.
_F32_OVERFLOW = Fraction(F32_MAX) + Fraction(2) ** 103


class ValueProblem(ValueError):
    """A value that cannot be stored or written; str() is the reason."""


def f32_of_fraction(q: Fraction, negative_zero: bool = False) -> float:
    """The single-precision value nearest to q (ties to even), as a float.

    Infinity when q lies beyond the largest single-precision value."""
    if q == 0:
        return -0.0 if negative_zero else 0.0
    neg = q < 0
    a = -q if neg else q
    if a >= _F32_OVERFLOW:
        return -math.inf if neg else math.inf
    e = a.numerator.bit_length() - a.denominator.bit_length()
    if Fraction(2) ** e > a:
        e -= 1
    e = max(e, -126)  # below the normal range the quantum stays 2**-149
    quantum = Fraction(2) ** (e - 23)
    n = round(a / quantum)  # a Fraction rounds half to even
    v = float(n * quantum)
    return -v if neg else v


def f32(x) -> float:
    """A number (int, float, Fraction, decimal.Decimal) rounded once to
    single precision."""
    if isinstance(x, float):
        if math.isnan(x) or math.isinf(x):
            return x
        return f32_of_fraction(Fraction(x), negative_zero=math.copysign(1.0, x) < 0)
    q = Fraction(x)
    negz = False
    try:
        negz = q == 0 and str(x).strip().startswith("-")
    except Exception:
        pass
    return f32_of_fraction(q, negative_zero=negz)


def f32_of_text(s: str) -> float:
    """A decimal text ("1.5", "-2.E6") read as the record layer reads it."""
    s = s.strip()
    return f32_of_fraction(Fraction(s), negative_zero=s.startswith("-"))


def is_f32(x: float) -> bool:
    return math.isnan(x) or math.isinf(x) or f32(x) == x


@dataclass(frozen=True)
class Digits:
    """value = sign * 0.DIGITS x 10**exp, DIGITS without trailing zeros."""

    neg: bool
    digits: str  # "" for zero
    exp: int


def shortest_digits(x: float) -> Digits:
    """The fewest significant digits that read back as the float x."""
    if not math.isfinite(x):
        raise ValueProblem("not a finite number")
    neg = math.copysign(1.0, x) < 0
    if x == 0:
        return Digits(neg, "", 0)
    # Zeros are settled above: a cache keyed by the value could not tell
    # 0.0 from -0.0, every other float is its own key.
    return _shortest_digits_of_nonzero(x)


@functools.lru_cache(maxsize=1 << 16)
def _shortest_digits_of_nonzero(x: float) -> Digits:
    """shortest_digits of a finite x that is not zero, remembered: decks
    written one after another (a sweep's scenarios) hold the same values."""
    neg = x < 0
    a = abs(x)
    for p in range(1, 10):
        s = "%.*e" % (p - 1, a)
        mant, ex = s.split("e")
        ds = mant.replace(".", "")
        base = int(ds)
        # The nearest p-digit decimal, and its neighbours (the interval of
        # values that round to x is not always centred on x).
        for cand in (base, base - 1, base + 1):
            if cand <= 0:
                continue
            c = str(cand)
            e = int(ex) + 1 + (len(c) - p)
            if f32_of_fraction(Fraction(int(c)) * Fraction(10) ** (e - len(c))) == a:
                c = c.rstrip("0")
                return Digits(neg, c, e)
    raise AssertionError("no decimal of 9 digits reads back as %r" % x)


def _positional(d: Digits, shift: int, lead_zero: bool) -> str:
    """The value times 10**shift, written with a point and no exponent."""
    sign = "-" if d.neg else ""
    if not d.digits:
        return sign + "0."
    e = d.exp + shift
    ds = d.digits
    if e <= 0:
        return sign + ("0" if lead_zero else "") + "." + "0" * (-e) + ds
    if e >= len(ds):
        return sign + ds + "0" * (e - len(ds)) + "."
    return sign + ds[:e] + "." + ds[e:]


def _scientific(d: Digits, letter: bool, point_first: bool) -> str:
    sign = "-" if d.neg else ""
    if not d.digits:
        return sign + "0."
    if point_first:
        mant, ex = "." + d.digits, d.exp
    else:
        mant, ex = d.digits[0] + "." + d.digits[1:], d.exp - 1
    if letter:
        return "%s%sE%d" % (sign, mant, ex)
    return "%s%s%+d" % (sign, mant, ex)


def real_texts(x: float, scale: int = 0):
    """Texts of x that an F, E, D or G input field reads back as x, in the
    order of preference: positional with a leading zero, positional, with an
    exponent ("1.5E-7", ".15E-6"), with a signed exponent and no letter.

    `scale` is the kP scale factor in force: it divides a field without an
    exponent by 10**k, so the positional texts are shifted to make up for it."""
    d = shortest_digits(x)
    out = []
    for t in (
        _positional(d, scale, True),
        _positional(d, scale, False),
        _scientific(d, True, False),
        _scientific(d, True, True),
        _scientific(d, False, False),
        _scientific(d, False, True),
    ):
        if t not in out:
            out.append(t)
    return out


def free_real_text(x: float) -> str:
    """x as a free-format value: the positional text unless an exponent is
    much shorter."""
    texts = real_texts(x)
    pos, best = texts[0], min(texts[:4], key=len)
    return pos if len(pos) <= len(best) + 3 else best


# ---------------------------------------------------------------------------
# Record templates.

NUMMAX = 65536
DEPTHMAX = 32
STEPMAX = 1000000
RECMAX = 65536

DATA_CODES = ("I", "F", "E", "D", "G", "L", "A", "Z")


class TemplateError(ValueError):
    """A template the record layer refuses; str() says why and where."""


@dataclass
class Op:
    code: str  # "(" ")" I F E D G L A Z text X T TL TR / : S SP SS BN BZ P
    rep: int = 1
    w: int = 0
    d: int = 0
    e: int = 0
    m: int = -1
    has_w: bool = False
    link: int = 0
    length: int = 0  # characters of a text

    def describe(self) -> str:
        """"F10.2", "1X", "I5": the descriptor without its repeat count."""
        c = self.code
        if c == "X":
            return "%dX" % self.w
        if c in ("T", "TL", "TR"):
            return "%s%d" % (c, self.w)
        if c == "P":
            return "%dP" % self.w
        if c not in DATA_CODES:
            return c
        s = c
        if c != "A" or self.has_w:
            s += str(self.w)
        if c in ("F", "E", "D", "G"):
            s += ".%d" % self.d
            if self.e > 0:
                s += "E%d" % self.e
        if self.m >= 0:
            s += ".%d" % self.m
        return s


@dataclass
class Template:
    src: str
    ops: list = field(default_factory=list)
    rev: int = 1  # where reversion resumes
    used: int = 0  # characters of src up to the closing ")"


class _Parser:
    def __init__(self, s: str):
        self.s = s
        self.p = 0
        self.t = Template(s)

    def bad(self, at, why):
        raise TemplateError("column %d of the template: %s" % (at + 1, why))

    def skip(self):
        while self.p < len(self.s) and self.s[self.p] in " \t":
            self.p += 1

    def peek(self):
        self.skip()
        return self.s[self.p].upper() if self.p < len(self.s) else ""

    def digit_next(self):
        return self.peek().isdigit() and self.peek() in "0123456789"

    def number(self):
        at, v = self.p, 0
        while self.digit_next():
            v = v * 10 + int(self.s[self.p])
            if v > NUMMAX:
                self.bad(at, "the number is larger than %d" % NUMMAX)
            self.p += 1
        return v

    def needed(self, what):
        if not self.digit_next():
            self.bad(self.p, "a number is missing: " + what)
        return self.number()

    def data(self, c, rep, at):
        op = Op(c)
        if rep == 0:
            self.bad(at, "a repeat count must be at least 1")
        op.rep = rep
        if c == "A":
            if self.digit_next():
                op.has_w, op.w = True, self.number()
            else:
                op.w = 4
        else:
            op.w = self.needed(c + " needs a width")
        if op.w == 0:
            self.bad(at, "the width of %s must be at least 1" % c)
        if c in "FEDG":
            if self.peek() != ".":
                self.bad(self.p, "%s%d needs a point and digits (%s%d.d)" % (c, op.w, c, op.w))
            self.p += 1
            op.d = self.needed("digits after the point")
            if c in "EG" and self.peek() == "E":
                self.p += 1
                op.e = self.needed("exponent digits after E")
                if op.e == 0:
                    self.bad(self.p, "the exponent needs at least one digit")
        elif c in "IZ" and self.peek() == ".":
            self.p += 1
            op.m = self.needed("minimum digits after the point")
        self.t.ops.append(op)

    def parse(self) -> Template:
        s, ops = self.s, self.t.ops
        opens, steps = [0], [0]

        def count(n):
            steps[-1] += n
            if steps[-1] > STEPMAX:
                raise TemplateError(
                    "column %d of the template: the template repeats more than %d edit steps"
                    % (self.p + 1, STEPMAX))

        if self.peek() != "(":
            self.bad(self.p, 'a template must begin with "("')
        self.p += 1
        ops.append(Op("(", 1))
        while True:
            c = self.peek()
            at = self.p
            if c == "":
                self.bad(at, 'the template ends before its closing ")"')
            if c == ",":
                self.p += 1
                continue
            if c == ")":
                self.p += 1
                o = opens.pop()
                ops[o].link = len(ops)
                inner = steps.pop() * ops[o].rep + 1
                ops.append(Op(")", link=o))
                if not opens:
                    break
                steps[-1] += inner
                if steps[-1] > STEPMAX:
                    raise TemplateError(
                        "column %d of the template: the template repeats more than %d edit steps"
                        % (at + 1, STEPMAX))
                continue
            if c in "+-":
                self.p += 1
                if not self.digit_next():
                    self.bad(at, "a sign must be followed by a scale factor (kP)")
                k = self.number()
                if self.peek() != "P":
                    self.bad(at, "a signed number must be a scale factor (kP)")
                self.p += 1
                ops.append(Op("P", w=-k if c == "-" else k))
                count(1)
                continue
            counted, n = False, 1
            if c.isdigit():
                counted, n = True, self.number()
                c = self.peek()
                if c == "":
                    self.bad(at, "the template ends after a number")
            if c == "P":
                if not counted:
                    self.bad(at, "P needs a scale factor before it (kP)")
                self.p += 1
                ops.append(Op("P", w=n))
                count(1)
            elif c in ("X", "T"):
                self.p += 1
                if c == "X":
                    if not counted:
                        self.bad(at, "X needs a count of positions (nX)")
                    op = Op("X", w=n)
                else:
                    if counted:
                        self.bad(at, "a number cannot stand before T")
                    c2 = self.peek()
                    code = "T"
                    if c2 in ("L", "R"):
                        self.p += 1
                        code = "T" + c2
                    op = Op(code, w=self.needed("T, TL and TR need a position or count"))
                if op.w == 0:
                    self.bad(at, "a position or count must be at least 1")
                ops.append(op)
                count(1)
            elif c == "H":
                if not counted:
                    self.bad(at, "H needs a count of characters before it (nH)")
                self.p += 1
                if n == 0:
                    self.bad(at, "H needs a count of characters")
                if self.p + n > len(s):
                    self.bad(at, "%dH needs %d characters after it" % (n, n))
                ops.append(Op("text", length=n))
                self.p += n
                count(1)
            elif c == "'":
                self.p += 1
                length = 0
                while True:
                    if self.p >= len(s):
                        self.bad(at, "the quoted text has no closing apostrophe")
                    if s[self.p] == "'":
                        if self.p + 1 < len(s) and s[self.p + 1] == "'":
                            length += 1
                            self.p += 2
                            continue
                        self.p += 1
                        break
                    length += 1
                    self.p += 1
                if n == 0:
                    self.bad(at, "a repeat count must be at least 1")
                ops.append(Op("text", rep=n, length=length))
                count(n)
            elif c == "(":
                if n == 0:
                    self.bad(at, "a repeat count must be at least 1")
                if len(opens) >= DEPTHMAX:
                    raise TemplateError(
                        "column %d of the template: groups are nested more than %d deep"
                        % (at + 1, DEPTHMAX))
                self.p += 1
                if len(opens) == 1:
                    self.t.rev = len(ops)
                opens.append(len(ops))
                steps.append(0)
                ops.append(Op("(", rep=n))
            elif c == "/":
                if n == 0:
                    self.bad(at, "a repeat count must be at least 1")
                self.p += 1
                ops.append(Op("/", rep=n))
                count(n)
            elif c in (":", "S", "B"):
                if counted:
                    self.bad(at, "a number cannot stand before " + c)
                self.p += 1
                if c == ":":
                    code = ":"
                elif c == "S":
                    c2 = self.peek()
                    code = "SP" if c2 == "P" else "SS" if c2 == "S" else "S"
                    if code != "S":
                        self.p += 1
                else:
                    c2 = self.peek()
                    if c2 not in ("N", "Z"):
                        self.bad(at, "B must be BN or BZ")
                    self.p += 1
                    code = "B" + c2
                ops.append(Op(code))
                count(1)
            elif c in DATA_CODES:
                self.p += 1
                self.data(c, n, at)
                count(n)
            else:
                if c == '"':
                    self.bad(self.p, "only the apostrophe delimits text")
                self.bad(self.p, '"%s" is not an edit descriptor' % s[self.p])
        self.t.used = self.p
        return self.t


def parse_template(text: str) -> Template:
    """A template parsed as the record layer parses it (TemplateError if bad)."""
    return _Parser(text).parse()


# Kinds of the items of a statement.
INT, REAL = "int", "real"


@dataclass
class Placement:
    """Where one item of an input statement is read from."""

    item: int  # index of the item, from 0
    op: Op  # its data descriptor
    record: int  # record of the statement, from 0
    column: int  # first column, from 0
    scale: int  # kP in force
    bz: bool  # blanks count as zeros


@dataclass
class Layout:
    placements: list
    records: int  # records the statement reads


def _kind_fits(op: Op, kind: str) -> bool:
    c = op.code
    if c in ("G", "Z"):
        return True
    if kind == REAL:
        return c in ("F", "E", "D")
    return c in ("I", "L")


_KIND_NAME = {INT: "an integer", REAL: "a real value"}


def layout(t: Template, kinds: list) -> Layout:
    """The fields that one input statement with items of these kinds reads,
    walking the template as the record layer does (repeat counts, groups,
    reversion, "/", ":", positioning, scale factor and blank modes).

    TemplateError when the statement would fail whatever the values: an item
    that the descriptor cannot read, items left without a data descriptor, a
    record longer than the record layer takes."""
    ops = t.ops
    placements = []
    record, pos = 0, 0
    k, bz = 0, False
    stack = [[0, 1]]
    pc, took, item = 1, False, 0
    n = len(kinds)

    def check_pos(p):
        if p > RECMAX:
            raise TemplateError("the record would be longer than %d characters" % RECMAX)

    while True:
        op = ops[pc]
        c = op.code
        if c == "(":
            stack.append([pc, op.rep])
            pc += 1
        elif c == ")":
            if len(stack) > 1:
                stack[-1][1] -= 1
                if stack[-1][1] > 0:
                    pc = stack[-1][0] + 1
                else:
                    stack.pop()
                    pc += 1
                continue
            if item >= n:
                break
            if not took:
                raise TemplateError(
                    "item %d and those after it have no data descriptor to take them" % (item + 1))
            took = False
            record, pos = record + 1, 0
            pc = t.rev
        elif c == ":":
            if item >= n:
                break
            pc += 1
        elif c == "/":
            record, pos = record + op.rep, 0
            pc += 1
        elif c in DATA_CODES:
            stop = False
            for _ in range(op.rep):
                if item >= n:
                    stop = True
                    break
                if not _kind_fits(op, kinds[item]):
                    raise TemplateError(
                        "item %d is %s, which cannot be read with %s"
                        % (item + 1, _KIND_NAME[kinds[item]], op.describe()))
                check_pos(pos + op.w)
                placements.append(Placement(item, op, record, pos, k, bz))
                pos += op.w
                item += 1
                took = True
            if stop:
                break
            pc += 1
        else:
            if c == "text":
                check_pos(pos + op.length * op.rep)
                pos += op.length * op.rep
            elif c in ("X", "TR"):
                check_pos(pos + op.w)
                pos += op.w
            elif c == "T":
                check_pos(op.w - 1)
                pos = op.w - 1
            elif c == "TL":
                pos = pos - op.w if pos > op.w else 0
            elif c in ("S", "SS", "SP"):
                pass
            elif c == "BN":
                bz = False
            elif c == "BZ":
                bz = True
            elif c == "P":
                k = op.w
            pc += 1
    return Layout(placements, record + 1)


# ---------------------------------------------------------------------------
# Values into fields.


def field_text(value, kind: str, pl: Placement) -> str:
    """The text of a value in its field, right-justified to the field width,
    that the record layer reads back as exactly that value.  ValueProblem
    with the reason when there is none."""
    op, w = pl.op, pl.op.w
    code = op.code
    if code == "G":
        code = "I" if kind == INT else "F"
    if code == "Z":
        bits = struct.unpack("<I", struct.pack("<f", value))[0] if kind == REAL \
            else value & 0xFFFFFFFF
        t = "%X" % bits
    elif code == "L":
        if value not in (0, 1):
            raise ValueProblem("%s holds only 1 (T) or 0 (F)" % op.describe())
        t = "T" if value else "F"
    elif code == "I":
        t = str(value)
    else:
        texts = real_texts(value, pl.scale)
        # Last of all, the digits without a point, which the field reads
        # with its d implied decimals ("999999" under F6.0).
        implied = _positional(shortest_digits(value), op.d + pl.scale, True)
        if implied.endswith("."):
            texts.append(implied[:-1])
        fits = [t for t in texts if len(t) <= w]
        if not fits:
            raise ValueProblem("%s does not fit in %s (%d columns), it needs %d"
                               % (real_texts(value, pl.scale)[0], op.describe(), w,
                                  min(len(t) for t in real_texts(value, pl.scale))))
        t = fits[0]
    if len(t) > w:
        raise ValueProblem("%s does not fit in %s (%d columns)" % (t, op.describe(), w))
    return t.rjust(w)


def write_statement(t: Template, kinds: list, values: list, names: list) -> list:
    """The records (lines without their ends) that one input statement with
    this template reads back as `values`.  ValueProblem naming the item (by
    `names`) when a value cannot be written."""
    lay = layout(t, kinds)
    recs = [dict() for _ in range(lay.records)]  # column -> character
    for pl in lay.placements:
        try:
            text = field_text(values[pl.item], kinds[pl.item], pl)
        except ValueProblem as e:
            raise ValueProblem("%s: %s" % (names[pl.item], e)) from None
        rec = recs[pl.record]
        for i, ch in enumerate(text):
            col = pl.column + i
            if rec.get(col, ch) != ch:
                raise ValueProblem(
                    "%s: the template reads column %d for two items that differ there"
                    % (names[pl.item], col + 1))
            rec[col] = ch
    lines = []
    for rec in recs:
        if not rec:
            lines.append("")
            continue
        line = [" "] * (max(rec) + 1)
        for col, ch in rec.items():
            line[col] = ch
        lines.append("".join(line).rstrip())
    return lines


# ---------------------------------------------------------------------------
# Fields read back as the record layer reads them.


class FieldError(ValueError):
    pass


def read_I(f: str, bz: bool) -> int:
    i = 0
    w = len(f)
    while i < w and f[i] == " ":
        i += 1
    neg = False
    if i < w and f[i] in "+-":
        neg = f[i] == "-"
        i += 1
    a = 0
    for ch in f[i:]:
        if ch == " ":
            if bz:
                a *= 10
        elif ch in "0123456789":
            a = a * 10 + int(ch)
        else:
            raise FieldError("the character %r cannot stand in an integer field" % ch)
        if a > 2147483648:
            raise FieldError("a value out of range")
    if not neg and a > 2147483647:
        raise FieldError("a value out of range")
    return -a if neg else a


def read_F(f: str, d: int, k: int, bz: bool) -> float:
    w = len(f)
    i = 0
    while i < w and f[i] == " ":
        i += 1
    sign = ""
    if i < w and f[i] in "+-":
        sign = f[i]
        i += 1
    digits, point = "", -1
    while i < w:
        ch = f[i]
        if ch in "0123456789" or (ch == " " and bz):
            digits += "0" if ch == " " else ch
        elif ch == " ":
            pass
        elif ch == ".":
            if point >= 0:
                raise FieldError("a second decimal point")
            point = len(digits)
        elif ch in "EDed+-":
            break
        else:
            raise FieldError("the character %r cannot stand in a real field" % ch)
        i += 1
    has_exp, ex = False, 0
    if i < w:
        has_exp = True
        if f[i] not in "+-":
            i += 1
        while i < w and f[i] == " ":
            i += 1
        eneg = False
        if i < w and f[i] in "+-":
            eneg = f[i] == "-"
            i += 1
        while i < w:
            ch = f[i]
            if ch in "0123456789" or (ch == " " and bz):
                if ex < 100000000:
                    ex = ex * 10 + (0 if ch == " " else int(ch))
            elif ch != " ":
                raise FieldError("the character %r cannot stand in an exponent" % ch)
            i += 1
        if eneg:
            ex = -ex
    if not digits:
        if point >= 0 or has_exp:
            raise FieldError("no digits")
        return 0.0
    scale = ex - ((len(digits) - point) if point >= 0 else d) - (0 if has_exp else k)
    q = Fraction(int(digits)) * Fraction(10) ** scale
    v = f32_of_fraction(-q if sign == "-" else q, negative_zero=sign == "-")
    if math.isinf(v):
        raise FieldError("a value out of range")
    return v


def read_statement(t: Template, kinds: list, lines: list, start: int):
    """Reads one input statement from lines[start:] as the record layer
    would: (values, records used).  FieldError for an unreadable field,
    EOFError when the lines end first."""
    lay = layout(t, kinds)
    if start + lay.records > len(lines):
        raise EOFError("the deck ends inside the statement")
    values = [None] * len(kinds)
    for pl in lay.placements:
        rec = lines[start + pl.record]
        f = rec[pl.column:pl.column + pl.op.w].ljust(pl.op.w).replace("\t", " ")
        code = pl.op.code
        if code == "G":
            code = "I" if kinds[pl.item] == INT else "F"
        if code == "I":
            values[pl.item] = read_I(f, pl.bz)
        elif code in ("F", "E", "D"):
            values[pl.item] = read_F(f, pl.op.d, pl.scale, pl.bz)
        elif code == "L":
            s = f.strip().lstrip(".")
            if not s:
                values[pl.item] = 0
            elif s[0] in "Tt":
                values[pl.item] = 1
            elif s[0] in "Ff":
                values[pl.item] = 0
            else:
                raise FieldError("not a logical value")
        else:  # Z
            bits = int(f.replace(" ", "0" if pl.bz else "") or "0", 16)
            if bits > 0xFFFFFFFF:
                raise FieldError("a value out of range")
            if kinds[pl.item] == REAL:
                values[pl.item] = struct.unpack("<f", struct.pack("<I", bits))[0]
            else:
                values[pl.item] = struct.unpack("<i", struct.pack("<I", bits))[0]
    return values, lay.records
