"""Numbers written by people in tables, scenario files, project files and
options: decimal ASCII numbers only (an optional sign, digits with an
optional point, an optional exponent), read exactly.

Python's own readers take more (``1_0``, Arabic-Indic digits, ``1/3``,
``inf``) and build 10**999999999 exactly for ``1e999999999``; here a value
whose magnitude is beyond the largest single-precision value is refused
before any exact arithmetic, and one so small that every single-precision
result made of it is zero reads as zero, as the program reads it."""

from __future__ import annotations

import math
import re
from fractions import Fraction

_FORM = re.compile(r"([+-]?)([0-9]*)(?:\.([0-9]*))?(?:[eE]([+-]?)([0-9]+))?\Z")
# Values from here on round to infinity in single precision.
F32_OVERFLOW = Fraction(2**128 - 2**103)
# Below 10**-100 a value, and its product with any finite single-precision
# value, rounds to zero in single precision (the least one is 2**-149).
_TINY_EXPONENT = -100


class NumberError(ValueError):
    """`reason` says what is wrong; `column` is the character (from 1) of
    the text where it goes wrong, or None when the whole value is."""

    def __init__(self, reason: str, column: int | None = None, text: str = "",
                 ended: bool = False):
        super().__init__(reason)
        self.reason = reason
        self.column = column
        self.text = text  # the value as a message quotes it
        self.ended = ended  # the text ends before its number does

    def not_a_number(self) -> str:
        """The fault in the words "TEXT is not a number (...)"."""
        if self.column is None:
            return self.reason
        if self.ended:
            return "%s is not a number (it ends before a decimal ASCII number does)" % self.text
        return "%s is not a number (character %d cannot stand in a decimal ASCII number)" % (
            self.text, self.column)


def shown(text: str) -> str:
    """A value as a message quotes it: at most 40 characters of it."""
    return repr(text if len(text) <= 40 else text[:37] + "...")


def _first_bad(text: str) -> int:
    """The character (from 1) where `text` stops being a decimal number."""
    i, n = 0, len(text)
    if i < n and text[i] in "+-":
        i += 1
    digits = 0
    while i < n and "0" <= text[i] <= "9":
        i, digits = i + 1, digits + 1
    if i < n and text[i] == ".":
        i += 1
        while i < n and "0" <= text[i] <= "9":
            i, digits = i + 1, digits + 1
    if digits == 0:
        return i + 1
    if i < n and text[i] in "eE":
        i += 1
        if i < n and text[i] in "+-":
            i += 1
        if i == n or not "0" <= text[i] <= "9":
            return i + 1
        while i < n and "0" <= text[i] <= "9":
            i += 1
    return i + 1


def exact(text: str) -> Fraction:
    """The decimal ASCII number `text` (no blanks around it) as an exact
    Fraction; NumberError when it is not one or its magnitude is beyond the
    largest single-precision value."""
    m = _FORM.match(text)
    if m is None or not (m.group(2) or m.group(3)):
        at = _first_bad(text)
        raise NumberError("%s is not a decimal number" % shown(text), at, shown(text),
                          at > len(text))
    sign, whole, frac, esign, edigits = m.groups()
    digits = (whole + (frac or "")).lstrip("0")
    if not digits:
        return Fraction(0)
    # The place of the leading digit, from the text alone: no big number is
    # made for a long exponent.
    edigits = (edigits or "0").lstrip("0") or "0"
    if len(edigits) > 12:
        lead = math.inf if esign != "-" else -math.inf
    else:
        e = int(edigits) * (-1 if esign == "-" else 1)
        lead = e + len(whole.lstrip("0")) - 1 if whole.lstrip("0") else \
            e - (len(frac or "") - len((frac or "").lstrip("0"))) - 1
    if lead > 39:
        raise NumberError("%s: its magnitude is beyond the largest single-precision value"
                          % shown(text))
    if lead < _TINY_EXPONENT:
        return Fraction(0)
    e = int(edigits) * (-1 if esign == "-" else 1) - len(frac or "")
    q = Fraction(int(whole + (frac or ""))) * (Fraction(10) ** e)
    if q >= F32_OVERFLOW:
        raise NumberError("%s: its magnitude is beyond the largest single-precision value"
                          % shown(text))
    return -q if sign == "-" else q


def exact_value(v) -> Fraction:
    """A number of a TOML document (int, float) or a text, as `exact` reads
    it: a float as the decimal it was written as."""
    if isinstance(v, bool):
        raise NumberError("%r is not a number" % v)
    if isinstance(v, int):
        if v.bit_length() > 128:
            raise NumberError("its magnitude is beyond the largest single-precision value")
        return Fraction(v)
    if isinstance(v, float):
        if not math.isfinite(v):
            raise NumberError("%r is not a finite number" % v)
        return exact(repr(v))
    if isinstance(v, str):
        return exact(v.strip())
    raise NumberError("%r is not a number" % (v,))


_INTEGER = re.compile(r"[+-]?[0-9]+\Z")


def integer(text: str) -> int:
    """The decimal ASCII integer `text` (an optional sign and digits), within
    the 32-bit integers; NumberError otherwise."""
    if not _INTEGER.match(text):
        at = 1 + (1 if text[:1] in ("+", "-") else 0)
        while at <= len(text) and "0" <= text[at - 1] <= "9":
            at += 1
        raise NumberError("%s is not a decimal integer" % shown(text), at, shown(text),
                          at > len(text))
    digits = text.lstrip("+-").lstrip("0")
    if len(digits) > 10 or not -2**31 <= int(text) < 2**31:
        raise NumberError("%s is outside the 32-bit integers" % shown(text))
    return int(text)
