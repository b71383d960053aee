"""A deck as a JSON document, its checks, and the deck written back from it.

The document
============

One JSON object.  Parameters are named as in docs/deck.md;
every real is a single-precision value (a JSON number is rounded once to the
nearest one), every integer a 32-bit one.  Texts are padded with blanks to
their width; trailing blanks may be left out.  Indexes in the paths of
messages count from 0, as in JSON paths (``sources[0]`` is the first source
record).

=================  =====================================================
key                value
=================  =====================================================
``format``         ``"zeb2-deck"`` (optional)
``version``        ``1`` (optional)
``title``          card 1, up to 80 characters
``NSO2``           card 2, column 1: 0, 1 or 2
``POLNAM``         card 2: the two pollutant names, up to 4 characters
``LBL1``, ``LBL2`` card 3: the punch labels, two of up to 4 characters each
``NRUN``,          card 3: run number, print control, and the units of the
``NPRINT``,        rest of the deck, the printer and the punch (0..255)
``IREAD``,
``IPRNT``,
``IPNCH``
``CALA``, ``CALB`` card 3: calibration intercepts and slopes, two reals each
``N1636``,         record 4: integers ``N1636`` (16 or 36), ``NP50``,
``NP50``, ...      ``NPDH``, ``NSTDW``, ``NGRAD``, reals ``FAC`` (0 to 1),
                   ``RCEPTZ``, integers ``NTEMP``, ``NDEF``
``KLOW``, ``ICA``  record 5: scheme and six curves (1 to 7 unless ``NDEF``
                   is positive)
``KHIGH``, ``ICP`` record 6: the same for stacks
``DELR``, ``RAT``, card 7: reals (``TXX`` not 0 and ``RAT`` x ``CV`` within
``CV``, ``XG``,    1 per cent of it)
``YG``, ``TOA``,
``TXX``
``DINT``, ``YD``,  card 8: reals (``DINT`` 2 to 20), ``SZA`` six, ``GB`` two
``YN``, ``SZA``,
``GB``
``UE``, ``U``,     records 9 to 11: six reals each
``HL``
``templates``      ``{"frequency": T, "source": T, "receptor": T}``: columns
                   1-64 of the three format cards, kept as read
``frequencies``    6 x ``N1636`` objects ``{"class": s, "sector": k,
                   "speeds": [six reals]}``, each class and sector once;
                   written in deck order (class 1 sectors 1..N1636, class 2,
                   ...)
``sources``        one object per source record, in deck order: ``x``,
                   ``y``, ``width``, ``q1``, ``q2``, ``height`` (required),
                   ``diameter``, ``velocity``, ``temperature``,
                   ``coefficient`` (0 when left out), and optionally
                   ``kind`` (``"area"`` when width > 0, else ``"stack"``;
                   checked when given).  Q1 + Q2 must be above 0: the first
                   record with Q1 + Q2 of 0 or less ends the inventory.
``end_record``     the record that ends the inventory: ``null`` (or left
                   out) for a blank record, or an object like a source with
                   Q1 + Q2 of 0 or less
``receptors``      one object per receptor record: ``x``, ``y`` (reals,
                   required), ``observed1``, ``observed2``, ``detail``
                   (integers, 0 when left out)
``rest_file``      only with ``IREAD`` not 5: the file that holds the cards
                   after card 3, written beside the deck: a plain file
                   name, without a folder (default ``FORTn``, n =
                   ``IREAD``, the name zeb2 uses when no ``FORTn``
                   variable is set)
=================  =====================================================

The deck written from a document
================================

Cards 1-3, 7 and 8 with the program's own templates ("(20A4)",
"(I1,3X,2A4)", "(4A4,5I5,4F9.0)", "(12F6.0)"); records 4-6 and 9-11 in free
format (one line each, continued on the next when longer than 80 columns);
the frequency, source and receptor records under the document's templates.
Every real is the shortest decimal that reads back as the same single-
precision value, with an explicit point (an exponent only where the field is
too narrow for the plain form, or a scale factor is in force), right-justified
in its field; a value that does not fit its field under its template is
refused with the field's path and the reason (``--widen`` replaces a
template that cannot hold its values by a standard one that can).  Records
end with CR LF.  With ``IREAD`` not 5 the deck holds cards 1-3 and the rest
goes into the second file.
"""

from __future__ import annotations

import array
import decimal
import json
import math
import operator
import struct
from dataclasses import dataclass
from fractions import Fraction

from ._core_api import core_function

INT, REAL, TEXT = "int", "real", "text"


def _core(name):
    return core_function(name)


# ---------------------------------------------------------------------------
# Single-precision values of the document's numbers.

F32_MAX = float.fromhex("0x1.fffffep127")
# Half a unit in the last place above the largest float: from here on a
# number rounds to infinity.
_F32_OVERFLOW = Fraction(F32_MAX) + Fraction(2) ** 103


def single_of_fraction(q: Fraction, negative_zero: bool = False) -> float:
    """The single-precision value nearest to the exact number q (ties to
    even), as a float; infinity beyond the largest one.  The arithmetic of
    documents (sums, products and ratios worked out exactly) is rounded
    once here."""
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
    v = float(round(a / quantum) * quantum)  # a Fraction rounds half to even
    return -v if neg else v


_F32 = struct.Struct("<f")
# The smallest normal single-precision value.
_F32_NORMAL = 2.0 ** -126


def _is_single(x: float) -> bool:
    """x (a float) is a zero or a normal single-precision value."""
    return (x == 0 or _F32_NORMAL <= abs(x) <= F32_MAX) and _F32.unpack(_F32.pack(x))[0] == x


def _all_single(values: list) -> bool:
    """Every value a float that is a finite single-precision value: each
    reads back unchanged through four bytes (a value that is none comes
    back another, or infinite; not a number never compares equal), and
    none is infinite."""
    if not values or set(map(type, values)) != {float}:
        return False
    try:
        return array.array("f", values).tolist() == values and max(map(abs, values)) <= F32_MAX
    except OverflowError:
        return False


def single(x) -> float:
    """A number (int, float, Fraction, decimal.Decimal) rounded once to
    single precision."""
    if isinstance(x, float):
        if math.isnan(x) or math.isinf(x):
            return x
        # A float that is a normal single-precision value (or a zero) is its
        # own nearest one: it reads back unchanged through four bytes.  The
        # rest (subnormals, values between two singles) are rounded exactly.
        if _is_single(x):
            return x
        return single_of_fraction(Fraction(x), negative_zero=math.copysign(1.0, x) < 0)
    q = Fraction(x)
    negz = q == 0 and str(x).strip().startswith("-")
    return single_of_fraction(q, negative_zero=negz)


def free_real_text(x: float) -> str:
    """x as a free-format value of a deck (the deck writer's text)."""
    return _core("free_real_text")(x)


def real_texts(x: float, scale: int = 0) -> list:
    """Texts of x that an F, E, D or G field reads back as x, preferred first
    (the deck writer's)."""
    return _core("real_texts")(x, scale)

# The parameters of cards 1 to 11: name, kind, number of values (1: a
# scalar), width of a text.
PARAMETERS = [
    ("title", TEXT, 1, 80),
    ("NSO2", INT, 1, 0),
    ("POLNAM", TEXT, 2, 4),
    ("LBL1", TEXT, 2, 4),
    ("LBL2", TEXT, 2, 4),
    ("NRUN", INT, 1, 0),
    ("NPRINT", INT, 1, 0),
    ("IREAD", INT, 1, 0),
    ("IPRNT", INT, 1, 0),
    ("IPNCH", INT, 1, 0),
    ("CALA", REAL, 2, 0),
    ("CALB", REAL, 2, 0),
    ("N1636", INT, 1, 0),
    ("NP50", INT, 1, 0),
    ("NPDH", INT, 1, 0),
    ("NSTDW", INT, 1, 0),
    ("NGRAD", INT, 1, 0),
    ("FAC", REAL, 1, 0),
    ("RCEPTZ", REAL, 1, 0),
    ("NTEMP", INT, 1, 0),
    ("NDEF", INT, 1, 0),
    ("KLOW", INT, 1, 0),
    ("ICA", INT, 6, 0),
    ("KHIGH", INT, 1, 0),
    ("ICP", INT, 6, 0),
    ("DELR", REAL, 1, 0),
    ("RAT", REAL, 1, 0),
    ("CV", REAL, 1, 0),
    ("XG", REAL, 1, 0),
    ("YG", REAL, 1, 0),
    ("TOA", REAL, 1, 0),
    ("TXX", REAL, 1, 0),
    ("DINT", REAL, 1, 0),
    ("YD", REAL, 1, 0),
    ("YN", REAL, 1, 0),
    ("SZA", REAL, 6, 0),
    ("GB", REAL, 2, 0),
    ("UE", REAL, 6, 0),
    ("U", REAL, 6, 0),
    ("HL", REAL, 6, 0),
]
PARAMETER_KINDS = {name: (kind, n, w) for name, kind, n, w in PARAMETERS}

# The units of the values, for listings ("" for a count, a code or a pure
# number).
UNITS = {
    "CALA": "micrograms per cubic metre", "CALB": "", "FAC": "", "RCEPTZ": "m",
    "DELR": "m", "RAT": "user units", "CV": "m per user unit", "XG": "user units",
    "YG": "user units", "TOA": "degrees C", "TXX": "m", "DINT": "subsectors per sector",
    "YD": "", "YN": "", "SZA": "m", "GB": "hours", "UE": "", "U": "m/s", "HL": "m",
    "sources.x": "user units", "sources.y": "user units", "sources.width": "m",
    "sources.q1": "g/s", "sources.q2": "g/s", "sources.height": "m",
    "sources.diameter": "m", "sources.velocity": "m/s",
    "sources.temperature": "degrees F, C or K by NTEMP", "sources.coefficient": "m**2/s",
    "receptors.x": "user units", "receptors.y": "user units",
    "receptors.observed1": "micrograms per cubic metre",
    "receptors.observed2": "micrograms per cubic metre", "receptors.detail": "",
}

# The ten values of a source record, in deck order; the first six are
# required in a document.
SOURCE_FIELDS = ["x", "y", "width", "q1", "q2", "height", "diameter", "velocity",
                 "temperature", "coefficient"]
SOURCE_REQUIRED = 6
# The five values of a receptor record: two reals and three integers.
RECEPTOR_FIELDS = ["x", "y", "observed1", "observed2", "detail"]
RECEPTOR_KINDS = [REAL, REAL, INT, INT, INT]
TEMPLATE_KEYS = ["frequency", "source", "receptor"]
TOP_KEYS = (["format", "version"] + [p[0] for p in PARAMETERS] +
            ["templates", "frequencies", "sources", "end_record", "receptors", "rest_file"])

# Most point sources a deck may hold.
MAXPS = 200
# The program's own templates of the fixed-column cards.
CARD3_NUMBERS = "(16X,5I5,4F9.0)"
GRID_CARD = "(12F6.0)"


class DocumentError(ValueError):
    """A document that cannot be written as a deck.  `problems` holds one
    message per fault, each beginning with the field's path."""

    def __init__(self, problems):
        self.problems = list(problems)
        super().__init__("\n".join(self.problems))


# ---------------------------------------------------------------------------
# Reading a document.


def load(path_or_file):
    """A document read from a JSON file.  Numbers with a point or exponent
    are kept as decimals, so that each is rounded once to single precision."""
    if hasattr(path_or_file, "read"):
        data = getattr(path_or_file, "buffer", path_or_file).read()
    else:
        with open(path_or_file, "rb") as f:
            data = f.read()
    if isinstance(data, str):
        return loads(data)
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        start = data.rfind(b"\n", 0, e.start) + 1
        raise DocumentError(["not a JSON document: byte 0x%02x is not UTF-8 text (line %d, "
                             "column %d)" % (data[e.start], data.count(b"\n", 0, e.start) + 1,
                                             e.start - start + 1)]) from None
    return loads(text)


def loads(text: str):
    def bad_constant(name):
        raise DocumentError(["%s is not a number a deck can hold" % name])

    try:
        return json.loads(text, parse_float=decimal.Decimal, parse_constant=bad_constant)
    except json.JSONDecodeError as e:
        raise DocumentError(["not a JSON document: %s (line %d, column %d)"
                             % (e.msg, e.lineno, e.colno)]) from None
    except DocumentError:
        raise
    except RecursionError:
        raise DocumentError(["not a document: arrays or objects nested too deeply"]) from None
    except ValueError as e:  # an integer of more digits than Python converts
        raise DocumentError(["not a JSON document a deck can hold: %s"
                             % str(e).split(";")[0]]) from None


def _number(x) -> str:
    """A real as JSON text: the shortest decimal that reads back as the same
    single-precision value."""
    return _core("json_number")(x)


def _emit(o) -> str:
    if isinstance(o, bool) or o is None:
        return json.dumps(o)
    if isinstance(o, float):
        return _number(o)
    if isinstance(o, decimal.Decimal):
        return str(o)
    if isinstance(o, (int, str)):
        return json.dumps(o)
    if isinstance(o, dict):
        return "{" + ", ".join(json.dumps(k) + ": " + _emit(v) for k, v in o.items()) + "}"
    return "[" + ", ".join(_emit(v) for v in o) + "]"


def dumps(doc) -> str:
    """The document as JSON text: one line per parameter, per frequency
    record, per source and per receptor; every real as its shortest decimal."""
    out = []
    for k, v in doc.items():
        if isinstance(v, list) and v and isinstance(v[0], dict):
            inner = ",\n".join("  " + _emit(x) for x in v)
            out.append(" %s: [\n%s\n ]" % (json.dumps(k), inner))
        elif isinstance(v, dict) and k == "templates":
            inner = ",\n".join("  %s: %s" % (json.dumps(a), _emit(b)) for a, b in v.items())
            out.append(" %s: {\n%s\n }" % (json.dumps(k), inner))
        else:
            out.append(" %s: %s" % (json.dumps(k), _emit(v)))
    return "{\n" + ",\n".join(out) + "\n}\n"


# ---------------------------------------------------------------------------
# Checking a document.


@dataclass
class Checked:
    """A document whose values are all known good: reals as single-precision
    floats, integers as ints, texts padded."""

    params: dict
    templates: dict  # key -> (text as written, text as checked, 64 columns)
    frequencies: dict  # (class, sector) -> six floats
    frequency_index: dict  # (class, sector) -> its index in the document
    sources: list  # lists of ten floats
    end_record: list | None
    receptors: list  # [x, y, obs1, obs2, detail]
    rest_file: str | None


class _Problems:
    def __init__(self):
        self.items = []

    def add(self, path, msg):
        self.items.append("%s: %s" % (path, msg))


def _real(v, path, P):
    if isinstance(v, bool) or not isinstance(v, (int, float, decimal.Decimal)):
        P.add(path, "not a number")
        return None
    if isinstance(v, decimal.Decimal) and not v.is_finite():
        P.add(path, "not a finite number")
        return None
    if isinstance(v, float) and not math.isfinite(v):
        P.add(path, "not a finite number")
        return None
    x = single(v)
    if math.isinf(x):
        P.add(path, "%s is beyond the largest single-precision value" % v)
        return None
    return x


def _int(v, path, P):
    if isinstance(v, bool):
        P.add(path, "not an integer")
        return None
    if isinstance(v, decimal.Decimal) and v.is_finite() and v == v.to_integral_value():
        v = int(v)
    if isinstance(v, float) and v.is_integer():
        v = int(v)
    if not isinstance(v, int):
        P.add(path, "not an integer" if isinstance(v, (float, decimal.Decimal))
              else "not a number")
        return None
    if not -2**31 <= v < 2**31:
        P.add(path, "%d is outside the 32-bit integers" % v)
        return None
    return v


def _text(v, path, width, P, first=False):
    """A text field padded with blanks to its width; `first`: the field
    begins its card (a control-Z there ends the deck).  A carriage return
    or a tab is a character of the card like any other."""
    if not isinstance(v, str):
        P.add(path, "not a text")
        return None
    if len(v) > width:
        P.add(path, "%d characters, at most %d fit" % (len(v), width))
        return None
    if "\n" in v:
        P.add(path, "holds a line end")
        return None
    if first and v.startswith("\x1a"):
        P.add(path, "begins with a control-Z: the card would end the deck")
        return None
    try:
        v.encode("latin-1")
    except UnicodeEncodeError:
        P.add(path, "holds a character a card cannot carry")
        return None
    return v.ljust(width)


def _value(kind, v, path, width, P, first=False):
    if kind == REAL:
        return _real(v, path, P)
    if kind == INT:
        return _int(v, path, P)
    return _text(v, path, width, P, first)


def _record(obj, path, names, kinds, required, P):
    """The values of a source or receptor object, None for a bad one."""
    if not isinstance(obj, dict):
        P.add(path, "not an object")
        return None
    if kinds is _ALL_REAL_10:
        # The common case at once: every field there, every value already
        # single precision (what _real gives back unchanged).
        out = [obj.get(name) for name in names]
        if len(obj) - ("kind" in obj) == len(names) and _all_single(out):
            return out
    ok = True
    for k in obj:
        if k not in names and k != "kind":
            P.add("%s.%s" % (path, k), "unknown field")
            ok = False
    out = []
    for i, (name, kind) in enumerate(zip(names, kinds)):
        if name not in obj:
            if i < required:
                P.add("%s.%s" % (path, name), "missing")
                ok = False
            out.append(0.0 if kind == REAL else 0)
            continue
        v = obj[name]
        if kind == REAL and type(v) is float and _is_single(v):
            out.append(v)  # _real's own value, without its path made
            continue
        v = _real(v, "%s.%s" % (path, name), P) if kind == REAL \
            else _int(v, "%s.%s" % (path, name), P)
        ok = ok and v is not None
        out.append(v)
    return out if ok else None


_ALL_REAL_10 = [REAL] * 10


def _all_records_single(objs, names):
    """The values of every object of `objs` in the order of `names` when
    each is a dict of exactly those fields (and perhaps "kind") and every
    value a single-precision float, as _record gives each of them; else
    None (each is then checked alone)."""
    rows = []
    flat = []
    n = len(names)
    get = operator.itemgetter(*names)
    try:
        for obj in objs:
            if type(obj) is not dict or len(obj) - ("kind" in obj) != n:
                return None
            row = list(get(obj))
            rows.append(row)
            flat += row
    except KeyError:  # a field missing, another there instead
        return None
    return rows if not flat or _all_single(flat) else None


def _emits(s):
    """Q1 + Q2 above 0: the record does not end the inventory."""
    return s[3] + s[4] > 0  # the sign of a sum of two floats is exact


def check(doc) -> Checked:
    """Every value of the document checked; DocumentError with every fault
    found, each with its field's path.  The ranges are those the program
    itself refuses (its deck checks, the unit numbers, the number of stacks,
    an inventory that would end early)."""
    P = _Problems()
    if not isinstance(doc, dict):
        raise DocumentError(["the document is not a JSON object"])
    for k in doc:
        if k not in TOP_KEYS:
            P.add(k, "unknown field")
    if doc.get("format", "zeb2-deck") != "zeb2-deck":
        P.add("format", 'not "zeb2-deck"')
    if doc.get("version", 1) != 1:
        P.add("version", "only version 1 is known")

    params = {}
    for name, kind, n, width in PARAMETERS:
        if name not in doc:
            P.add(name, "missing")
            continue
        v = doc[name]
        if n == 1:
            params[name] = _value(kind, v, name, width, P, name == "title")
        elif not isinstance(v, list) or len(v) != n:
            P.add(name, "not a list of %d values" % n)
        else:
            params[name] = [_value(kind, x, "%s[%d]" % (name, i), width, P,
                                   name == "LBL1" and i == 0)
                            for i, x in enumerate(v)]

    def good(name):
        v = params.get(name)
        if isinstance(v, list):
            return None if any(x is None for x in v) else v
        return v

    # The program's own checks, with its ranges.
    nso2 = good("NSO2")
    if nso2 is not None and not 0 <= nso2 <= 2:
        P.add("NSO2", "%d: valid values are 0, 1 or 2" % nso2)
    for unit in ("IREAD", "IPRNT", "IPNCH"):
        u = good(unit)
        if u is not None and not 0 <= u <= 255:
            P.add(unit, "%d: a unit number lies in 0..255" % u)
    n1636 = good("N1636")
    if n1636 is not None and n1636 not in (16, 36):
        P.add("N1636", "%d: valid values are 16 or 36" % n1636)
    fac = good("FAC")
    if fac is not None and not 0 <= fac <= 1:
        P.add("FAC", "%s: valid values range from 0 to 1" % free_real_text(fac))
    ndef = good("NDEF")
    if ndef is not None and ndef <= 0:
        for k, c in (("KLOW", "ICA"), ("KHIGH", "ICP")):
            kv = good(k)
            if kv is not None and not 1 <= kv <= 7:
                P.add(k, "%d: valid values range from 1 to 7" % kv)
            for i, x in enumerate(params.get(c) or []):
                if x is not None and not 1 <= x <= 7:
                    P.add("%s[%d]" % (c, i), "%d: valid values range from 1 to 7" % x)
    rat, cv, txx = good("RAT"), good("CV"), good("TXX")
    if None not in (rat, cv, txx) and not rat_cv_ok(rat, cv, txx):
        P.add("TXX", "the product of RAT and CV (%s x %s) must equal TXX (%s) within 1 per cent"
              % (free_real_text(rat), free_real_text(cv), free_real_text(txx)))
    dint = good("DINT")
    if dint is not None and not 2 <= dint <= 20:
        P.add("DINT", "%s: valid values range from 2 to 20" % free_real_text(dint))

    # Templates.
    templates = {}
    tpl = doc.get("templates")
    if not isinstance(tpl, dict):
        P.add("templates", "missing" if tpl is None else "not an object")
    else:
        for k in tpl:
            if k not in TEMPLATE_KEYS:
                P.add("templates.%s" % k, "unknown template")
        kinds = {"frequency": [REAL] * 6, "source": [REAL] * 10,
                 "receptor": RECEPTOR_KINDS}
        for k in TEMPLATE_KEYS:
            path = "templates.%s" % k
            t = tpl.get(k)
            if t is None:
                P.add(path, "missing")
                continue
            t = _text(t, path, 64, P, True)
            if t is None:
                continue
            try:
                _core("notation_layout")(t, kinds[k])
            except ValueError as e:
                P.add(path, str(e))
                continue
            templates[k] = (t.rstrip(" "), t)

    # Frequencies.
    freqs, findex = {}, {}
    fl = doc.get("frequencies")
    if not isinstance(fl, list):
        P.add("frequencies", "missing" if fl is None else "not a list")
    else:
        for i, f in enumerate(fl):
            path = "frequencies[%d]" % i
            if not isinstance(f, dict):
                P.add(path, "not an object")
                continue
            for k in f:
                if k not in ("class", "sector", "speeds"):
                    P.add("%s.%s" % (path, k), "unknown field")
            s = _int(f.get("class"), path + ".class", P) if "class" in f else \
                P.add(path + ".class", "missing")
            k = _int(f.get("sector"), path + ".sector", P) if "sector" in f else \
                P.add(path + ".sector", "missing")
            sp = f.get("speeds")
            vals = None
            if not isinstance(sp, list) or len(sp) != 6:
                P.add(path + ".speeds", "not a list of 6 values")
            else:
                vals = [_real(x, "%s.speeds[%d]" % (path, j), P) for j, x in enumerate(sp)]
            if s is not None and not 1 <= s <= 6:
                P.add(path + ".class", "%d: stability classes are 1 to 6" % s)
                s = None
            if k is not None and n1636 in (16, 36) and not 1 <= k <= n1636:
                P.add(path + ".sector", "%d: sectors are 1 to %d" % (k, n1636))
                k = None
            if s is not None and k is not None:
                if (s, k) in freqs:
                    P.add(path, "class %d, sector %d is given twice" % (s, k))
                freqs[(s, k)] = vals
                findex[(s, k)] = i
        if n1636 in (16, 36):
            missing = [(s, k) for s in range(1, 7) for k in range(1, n1636 + 1)
                       if (s, k) not in freqs]
            if missing:
                shown = ", ".join("class %d sector %d" % m for m in missing[:5])
                P.add("frequencies", "%d of the %d class and sector pairs are missing (%s%s)"
                      % (len(missing), 6 * n1636, shown, ", ..." if len(missing) > 5 else ""))

    # Sources.
    sources = []
    sl = doc.get("sources")
    if not isinstance(sl, list):
        P.add("sources", "missing" if sl is None else "not a list")
    else:
        stacks = 0
        # The common case at once: every source of every field, every value
        # single precision, checked in one pass (a deck has thousands).
        fast = _all_records_single(sl, SOURCE_FIELDS)
        for i, s in enumerate(sl):
            path = "sources[%d]" % i
            v = fast[i] if fast is not None else \
                _record(s, path, SOURCE_FIELDS, _ALL_REAL_10, SOURCE_REQUIRED, P)
            if v is None:
                continue
            if not _emits(v):
                P.add(path, "Q1 + Q2 is 0 or less: this record would end the inventory "
                      "(leave the source out instead)")
            kind = s.get("kind")
            if kind is not None and kind not in ("area", "stack"):
                P.add(path + ".kind", 'not "area" or "stack"')
            elif kind is not None and (kind == "area") != (v[2] > 0):
                P.add(path + ".kind", "%s, but a width of %s makes it %s"
                      % (kind, free_real_text(v[2]), "an area source" if v[2] > 0 else "a stack"))
            if v[2] <= 0 and _emits(v):
                stacks += 1
                if stacks == MAXPS + 1:
                    P.add(path, "the %dst stack: a deck holds at most %d" % (MAXPS + 1, MAXPS))
            sources.append(v)

    end = None
    er = doc.get("end_record")
    if er is not None:
        end = _record(er, "end_record", SOURCE_FIELDS, [REAL] * 10, 0, P)
        if end is not None and _emits(end):
            P.add("end_record", "Q1 + Q2 is above 0: it would not end the inventory")

    receptors = []
    rl = doc.get("receptors")
    if not isinstance(rl, list):
        P.add("receptors", "missing" if rl is None else "not a list")
    else:
        for i, r in enumerate(rl):
            v = _record(r, "receptors[%d]" % i, RECEPTOR_FIELDS, RECEPTOR_KINDS, 2, P)
            if v is not None:
                receptors.append(v)

    rest = doc.get("rest_file")
    iread = good("IREAD")
    if rest is not None:
        problem = _plain_file_name_problem(rest)
        if problem:
            P.add("rest_file", problem)
        elif iread == 5:
            P.add("rest_file", "only a deck with IREAD not 5 reads a second file")

    if P.items:
        raise DocumentError(P.items)
    return Checked(params, templates, freqs, findex, sources, end, receptors, rest)


def _plain_file_name_problem(name) -> str | None:
    """Why `name` is not a plain file name (the second file is written
    beside the deck: a name with a folder in it would write elsewhere)."""
    if not isinstance(name, str) or not name:
        return "not a file name"
    if "\0" in name:
        return "not a file name: it holds a NUL character"
    if "/" in name:
        return "%r is not a plain file name: the file is written beside the deck" % name
    if name in (".", ".."):
        return "%r names a folder, not a file" % name
    return None


def rat_cv_ok(rat: float, cv: float, txx: float) -> bool:
    """The check of card 7: TXX not 0 and |1 - RAT x CV / TXX| at most 0.01
    (worked out exactly; the program's extended precision decides the same
    way except within 1e-19 of the bound)."""
    if txx == 0:
        return False
    q = Fraction(rat) * Fraction(cv) / Fraction(txx)
    return abs(1 - q) <= Fraction(single(0.01))


# ---------------------------------------------------------------------------
# Writing the deck.


@dataclass
class DeckText:
    deck: bytes  # what zeb2 reads on its standard input
    rest: bytes | None  # the file of unit IREAD, when IREAD is not 5
    unit: int  # IREAD
    rest_file: str | None  # its file name, beside the deck


def _free(values) -> list:
    """A free-format record: one line, continued when longer than 80."""
    return _core("free_card")(list(values))


def write_card(template: str, kinds, values, names) -> list:
    """The records (without line ends) that one input statement under
    `template` reads back as `values` (the deck writer's); ValueError naming
    the item (by `names`) when a value cannot be written."""
    return _core("write_card")(template, list(kinds), list(values), list(names))


def _fixed(template: str, kinds, values, names):
    try:
        return write_card(template, kinds, values, names)
    except ValueError as e:
        raise DocumentError([str(e)]) from None


def standard_template(kinds, rows, minimum=None) -> str:
    """A plain template ("(2F10.0,3I5)") whose fields hold every value of
    `rows`, one field per item, each at least as wide as `minimum` gives and
    one column wider than its widest value; fields that would pass column 80
    go on to a further record ("/")."""
    return _core("standard_template")(list(kinds), [list(r) for r in rows],
                                      list(minimum or [8] * len(kinds)))


# Standard templates and their smallest field widths.
STANDARD_MINIMUM = {
    "frequency": [10] * 6,
    "source": [10, 10] + [7] * 8,
    "receptor": [10, 10, 5, 5, 5],
}


def write(doc, widen: bool = False) -> DeckText:
    """The deck of a document (DocumentError when it cannot be written).

    With `widen`, a template that cannot hold its values is replaced by a
    standard one that can (see standard_template)."""
    c = doc if isinstance(doc, Checked) else check(doc)
    p = c.params
    lines = []
    # Only trailing blanks are left out: a tab or a carriage return at the
    # end of a text is kept, as the card reader keeps it.
    lines.append(p["title"].rstrip(" "))
    lines.append(("%d   %s%s" % (p["NSO2"], p["POLNAM"][0], p["POLNAM"][1])).rstrip(" "))
    labels = p["LBL1"][0] + p["LBL1"][1] + p["LBL2"][0] + p["LBL2"][1]
    numbers = _fixed(CARD3_NUMBERS, [INT] * 5 + [REAL] * 4,
                     [p["NRUN"], p["NPRINT"], p["IREAD"], p["IPRNT"], p["IPNCH"]]
                     + p["CALA"] + p["CALB"],
                     ["NRUN", "NPRINT", "IREAD", "IPRNT", "IPNCH",
                      "CALA[0]", "CALA[1]", "CALB[0]", "CALB[1]"])[0]
    lines.append((labels + numbers[16:]).rstrip(" "))
    head = len(lines)

    lines += _free([p[k] for k in ("N1636", "NP50", "NPDH", "NSTDW", "NGRAD", "FAC",
                                   "RCEPTZ", "NTEMP", "NDEF")])
    lines += _free([p["KLOW"]] + p["ICA"])
    lines += _free([p["KHIGH"]] + p["ICP"])
    card7 = ["DELR", "RAT", "CV", "XG", "YG", "TOA", "TXX"]
    lines += _fixed(GRID_CARD, [REAL] * 7, [p[k] for k in card7], card7)
    card8 = ["DINT", "YD", "YN"] + ["SZA[%d]" % i for i in range(6)] + ["GB[0]", "GB[1]"]
    lines += _fixed(GRID_CARD, [REAL] * 11, [p["DINT"], p["YD"], p["YN"]] + p["SZA"] + p["GB"],
                    card8)
    for k in ("UE", "U", "HL"):
        lines += _free(p[k])

    n = p["N1636"]
    order = [(s, k) for s in range(1, 7) for k in range(1, n + 1)]
    blocks = [
        ("frequency", [REAL] * 6, [c.frequencies[o] for o in order],
         ["frequencies[%d]" % c.frequency_index[o] for o in order]),
        ("source", [REAL] * 10, c.sources,
         ["sources[%d]" % i for i in range(len(c.sources))]),
        ("receptor", RECEPTOR_KINDS, c.receptors,
         ["receptors[%d]" % i for i in range(len(c.receptors))]),
    ]
    problems = []
    for key, kinds, rows, paths in blocks:
        text, parsed = c.templates[key]
        out = _block(key, text, parsed, kinds, rows, paths, first_only=widen)
        if isinstance(out, list) and out and isinstance(out[0], str) and out[0].startswith("!"):
            if widen:
                text = standard_template(kinds, rows, STANDARD_MINIMUM[key])
                parsed = text
                out = _block(key, text, parsed, kinds, rows, paths)
            else:
                problems += [m[1:] for m in out]
                continue
        lines.append(text)
        lines += out
        if key == "source":
            if c.end_record is None:
                lines += [""] * _core("notation_layout")(parsed, kinds)["records"]
            else:
                end = _block(key, text, parsed, kinds, [c.end_record], ["end_record"])
                if end and end[0].startswith("!"):
                    problems += [m[1:] for m in end]
                    continue
                lines += end
    if problems:
        raise DocumentError(problems)

    crlf = lambda ls: "".join(line + "\r\n" for line in ls).encode("latin-1")  # noqa: E731
    if p["IREAD"] == 5:
        return DeckText(crlf(lines), None, 5, None)
    name = c.rest_file or "FORT%d" % p["IREAD"]
    return DeckText(crlf(lines[:head]), crlf(lines[head:]), p["IREAD"], name)


# The names of a record's items after its path.
_ITEM_NAMES = {
    "frequency": [".speeds[%d]" % j for j in range(6)],
    "source": ["." + f for f in SOURCE_FIELDS],
    "receptor": ["." + f for f in RECEPTOR_FIELDS],
}


def _block(key, text, parsed, kinds, rows, paths, first_only=False):
    """The records of every row under a template, or the problems found
    (each marked with a leading "!"; with `first_only` the first alone).
    `paths` are the rows' paths."""
    try:
        lines, problems = _core("write_rows")(parsed, list(kinds), rows, paths,
                                              _ITEM_NAMES[key], first_only)
    except ValueError as e:  # the template itself, the same for every row
        lines, problems = [], [str(e)] * len(rows)
    return ["!%s (template %s)" % (m, text) for m in problems] or lines


# ---------------------------------------------------------------------------
# The document of a deck as read.


def document(params: dict, templates: dict, frequencies, sources, end_record, receptors,
             rest_file=None) -> dict:
    """A document from the values of a deck as read: `params` by name (texts
    as read, reals as single-precision floats), the three templates' texts,
    `frequencies` as {(class, sector): six values}, sources and receptors as
    lists of their values in deck order, the end record's values (None for
    a blank one)."""
    doc = {"format": "zeb2-deck", "version": 1}
    for name, kind, n, width in PARAMETERS:
        v = params[name]
        if kind == TEXT:
            v = [x.rstrip(" ") for x in v] if n > 1 else v.rstrip(" ")
        doc[name] = list(v) if n > 1 else v
    doc["templates"] = {k: templates[k].rstrip(" ") for k in TEMPLATE_KEYS}
    doc["frequencies"] = [{"class": s, "sector": k, "speeds": list(frequencies[(s, k)])}
                          for (s, k) in sorted(frequencies)]
    doc["sources"] = []
    for v in sources:
        o = {"kind": "area" if v[2] > 0 else "stack"}
        o.update(zip(SOURCE_FIELDS, v))
        doc["sources"].append(o)
    doc["end_record"] = None if end_record is None or all(x == 0 for x in end_record) \
        else dict(zip(SOURCE_FIELDS, end_record))
    doc["receptors"] = [dict(zip(RECEPTOR_FIELDS, v)) for v in receptors]
    if params["IREAD"] != 5 and rest_file:
        doc["rest_file"] = rest_file
    return doc


# ---------------------------------------------------------------------------
# The document of a deck as the engine's deck reader read it.


def iread_of(deck: bytes):
    """IREAD, the unit of the cards after the options card (columns 27-31 of
    card 3, read as the deck reader reads them), or None when card 3 is
    missing or its field cannot be read."""
    from . import deck_traps, notation
    head = deck_traps.file_records(deck)
    if len(head) < 3:
        return None
    try:
        return notation.read("(26X,I5)", head[2])[0]
    except notation.NotationError:
        return None


class TraceError(ValueError):
    """The deck reader stopped before the deck's end (a deck that fails a
    check or cannot be read)."""


def card_values(card) -> dict:
    """The values of a card of the read trace by name: a scalar, or a list
    for an array of the card (texts of a text array joined)."""
    out = {}
    for it in card["items"]:
        if it["index"] == 0:
            out[it["name"]] = it["value"]
        else:
            out.setdefault(it["name"], []).append(it["value"])
    return out


# The cards a deck read to its end has, once each.
_ONCE = ["title", "pollutants", "options", "technical options", "area schemes",
         "point schemes", "first grid card", "second grid card", "profile exponents",
         "wind speeds", "mixing heights", "frequency format", "source format", "end record",
         "receptor format"]


def document_of_cards(trace: dict, rest_file: str | None = None) -> dict:
    """The document of a deck from the cards the engine's deck reader read
    (zeb._core.trace_deck); TraceError when the reader stopped before the
    receptor format card."""
    cards = trace.get("cards", [])
    once = {}
    freqs, sources, receptors = {}, [], []
    # Each card's values taken once: a deck has thousands of records.
    for c in cards:
        kind = c["card"]
        if kind == "frequency record":
            freqs[(c["class"], c["sector"])] = card_values(c)["speeds"]
        elif kind == "source record":
            v = card_values(c)
            sources.append([v[f] for f in SOURCE_FIELDS])
        elif kind == "receptor record":
            v = card_values(c)
            receptors.append([v[f] for f in RECEPTOR_FIELDS])
        elif kind not in once:
            once[kind] = card_values(c)
    for name in _ONCE:
        if name not in once:
            raise TraceError("the deck reader stopped before the %s" % name)
    p = {}
    p["title"] = "".join(once["title"]["TITLE"]).ljust(80)[:80]
    v = once["pollutants"]
    p["NSO2"], p["POLNAM"] = v["NSO2"], list(v["POLNAM"])
    v = once["options"]
    p["LBL1"], p["LBL2"] = list(v["LBL1"]), list(v["LBL2"])
    for k in ("NRUN", "NPRINT", "IREAD", "IPRNT", "IPNCH", "CALA", "CALB"):
        p[k] = v[k]
    for card in ("technical options", "area schemes", "point schemes", "first grid card",
                 "second grid card", "profile exponents", "wind speeds", "mixing heights"):
        p.update(once[card])
    templates = {k: "".join(once["%s format" % k]["template"]) for k in TEMPLATE_KEYS}
    end = [once["end record"][f] for f in SOURCE_FIELDS]
    return document(p, templates, freqs, sources, end, receptors,
                    rest_file or ("FORT%d" % p["IREAD"] if p["IREAD"] != 5 else None))
