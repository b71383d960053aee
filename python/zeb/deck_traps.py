"""The traps of a deck: values the program takes without a word that are
most likely mistakes.  Each check is a function over a checked document
(deckdoc.Checked) or, where it needs the cards themselves, over the deck's
records; each returns a list of warnings (texts), empty when all is well.

The arithmetic that decides whether an area source lies on the grid and how
many arcs a receptor needs is the program's own: single-precision values
combined in x87 extended precision (numpy's longdouble) and rounded to
single precision where the program stores them.
"""

from __future__ import annotations

import struct

import numpy as np

from . import deck_records as R

LD = np.longdouble
F = np.float32

MAXGRD = 50  # columns and rows of the emission grid
LASTARC = 99  # arcs the area model builds at most
ISTEP = (1, 2, 4, 4)  # arc-index step by distance class
STEPLEN = 2500.0  # radius band of one step size (m)
INT32_MIN = -2147483648


def _ld(x):
    return LD(F(x))


def INT(v) -> int:
    """Truncation toward zero as the program's INT does it (outside the
    32-bit range: the smallest integer)."""
    v = LD(v)
    if not (v > LD(-2147483649.0) and v < LD(2147483648.0)):
        return INT32_MIN
    return int(v)


def _f32(x) -> float:
    return float(F(x))


def _txt(x) -> str:
    return R.free_real_text(float(F(x)))


# ---------------------------------------------------------------------------
# The emission grid.


def block(p, x, y, w):
    """The block (I1, I2, J1, J2) of basic squares an area source covers."""
    H = F(_ld(0.5) * _ld(w) / _ld(p["CV"]))
    NW = F(_ld(w) / _ld(p["TXX"]))
    GX = F(LD(1) + (_ld(x) + LD(H) - _ld(p["XG"])) / _ld(p["RAT"]))
    GY = F(LD(1) + (_ld(y) + LD(H) - _ld(p["YG"])) / _ld(p["RAT"]))
    if NW <= 1:
        i1 = i2 = INT(LD(GX))
        j1 = j2 = INT(LD(GY))
    else:
        i1 = INT(LD(GX) - LD(NW) / LD(2) + _ld(0.55))
        j1 = INT(LD(GY) - LD(NW) / LD(2) + _ld(0.55))
        i2 = INT(LD(i1) + LD(NW) - _ld(0.45))
        j2 = INT(LD(j1) + LD(NW) - _ld(0.45))
    return i1, i2, j1, j2


def on_grid(b) -> bool:
    i1, i2, j1, j2 = b
    return all(1 <= v <= MAXGRD for v in b) and i1 <= i2 and j1 <= j2


def area_region(c):
    """NAS, IMAX, JMAX after the inventory (area sources off the grid left
    out)."""
    nas, imax, jmax = 0, 1, 1
    for s in c.sources:
        if s[2] > 0:
            b = block(c.params, s[0], s[1], s[2])
            if on_grid(b):
                nas += 1
                imax, jmax = max(imax, b[1]), max(jmax, b[3])
    return nas, imax, jmax


def area_sources_off_grid(c) -> list:
    p = c.params
    ext = _txt(LD(50) * _ld(p["TXX"]))
    out = []
    for i, s in enumerate(c.sources):
        if s[2] > 0 and not on_grid(block(p, s[0], s[1], s[2])):
            out.append("sources[%d]: the area source at x %s, y %s (width %s m) does not lie "
                       "within the %s m square grid from (XG, YG) = (%s, %s); the program "
                       "leaves it out with a NOTE" % (i, _txt(s[0]), _txt(s[1]), _txt(s[2]),
                                                     ext, _txt(p["XG"]), _txt(p["YG"])))
    return out


def stacks_outside_grid(c) -> list:
    p = c.params
    x0, y0 = _ld(p["XG"]), _ld(p["YG"])
    x1 = x0 + LD(MAXGRD) * _ld(p["RAT"])
    y1 = y0 + LD(MAXGRD) * _ld(p["RAT"])
    out = []
    for i, s in enumerate(c.sources):
        if s[2] <= 0 and not (x0 <= _ld(s[0]) <= x1 and y0 <= _ld(s[1]) <= y1):
            out.append("sources[%d]: the stack at x %s, y %s lies outside the emission grid "
                       "(%s to %s, %s to %s)" % (i, _txt(s[0]), _txt(s[1]), _txt(x0), _txt(x1),
                                                 _txt(y0), _txt(y1)))
    return out


# ---------------------------------------------------------------------------
# The meteorology.


def frequency_sum(c) -> list:
    total = 0.0
    for v in c.frequencies.values():
        total += sum(v)
    if abs(total - 1.0) > 0.01:
        return ["frequencies: they add up to %s, not 1 within 1 per cent; the program uses "
                "them as they are" % R.free_real_text(R.f32(total))]
    return []


# ---------------------------------------------------------------------------
# Receptors.


def _radius(k: int, delr: float) -> float:
    """RARC of arc index k: (k - 1) x DELR stored as a single value."""
    return struct.unpack("<f", struct.pack("<f", (k - 1) * delr))[0]


def arcs_needed(first: int, maxarc: int, delr: float):
    """Whether the area model reaches its arc limit from arc `first` to the
    arc of MAXARC, and the radius (m) of the first arc left out."""
    iarc, narc = first, 0
    while True:
        narc += 1
        if narc >= LASTARC + 1:
            return True, _radius(iarc, delr)
        r = _radius(iarc, delr)
        m = min(max(int(1 + r / STEPLEN), 1), 4)
        iarc += ISTEP[m - 1]
        if iarc > maxarc + 1:
            return False, 0.0


def _corner_angles(cx, cy, rad):
    """Corner directions (degrees, counter-clockwise from +x), as the
    receptor loop works them out."""
    with np.errstate(divide="ignore", invalid="ignore"):
        a = np.arctan(cy.astype(LD) / cx.astype(LD)) * rad
    neg = cx < 0
    zero = cx == 0
    out = np.where(neg & (cy == 0), F(180), F(a + LD(180)))
    out = np.where(zero, np.where(cy == 0, F(0), np.where(cy < 0, F(270), F(90))), out)
    pos = cx > 0
    out = np.where(pos & (cy == 0), F(360), out)
    out = np.where(pos & (cy > 0), F(a), out)
    out = np.where(pos & (cy < 0), F(a + LD(360)), out)
    return out.astype(F)


def _rotate(angs):
    angs = (angs.astype(LD) + LD(90)).astype(F)
    angs = np.where(angs >= F(360), (angs.astype(LD) - LD(360)).astype(F), angs)
    return angs, angs.max(axis=1), angs.min(axis=1)


def arc_limit_receptors(c) -> list:
    """Receptors for which the area model runs out of arcs: the area
    sources beyond the radius named are left out of their sum."""
    nas, imax, jmax = area_region(c)
    if nas == 0 or not c.receptors:
        return []
    p = c.params
    rat, cv, delr = _ld(p["RAT"]), _ld(p["CV"]), _ld(p["DELR"])
    drg = F(delr / (rat * cv))
    x = np.array([r[0] for r in c.receptors], dtype=F).astype(LD)
    y = np.array([r[1] for r in c.receptors], dtype=F).astype(LD)
    XR = ((x - _ld(p["XG"])) / rat + _ld(0.5)).astype(F)
    YR = ((y - _ld(p["YG"])) / rat + _ld(0.5)).astype(F)
    xl, yl = XR.astype(LD), YR.astype(LD)
    cx = np.stack([LD(1) - _ld(0.5) - xl, LD(imax) + _ld(0.5) - xl,
                   LD(imax) + _ld(0.5) - xl, LD(1) - _ld(0.5) - xl], axis=1).astype(F)
    cy = np.stack([LD(1) - _ld(0.5) - yl, LD(1) - _ld(0.5) - yl,
                   LD(jmax) + _ld(0.5) - yl, LD(jmax) + _ld(0.5) - yl], axis=1).astype(F)
    c2 = cx.astype(LD) * cx.astype(LD) + cy.astype(LD) * cy.astype(LD)
    d = np.power(c2, LD(0.5)).astype(F)
    rmax, rmin = d.max(axis=1), d.min(axis=1)
    with np.errstate(divide="ignore", invalid="ignore", over="ignore"):
        maxarc_f = rmax.astype(LD) / LD(drg)
        rnear = (rmin.astype(LD) / LD(drg)).astype(F)
    inside = ((xl - _ld(0.5) <= imax) & (xl + _ld(0.5) >= 1) &
              (yl - _ld(0.5) <= jmax) & (yl + _ld(0.5) >= 1))
    rad = _ld(57.2958)
    angc = _corner_angles(cx, cy, rad)
    a1, a2 = angc.max(axis=1), angc.min(axis=1)
    a1 = np.maximum(a1, F(0))
    a2 = np.minimum(a2, F(400))
    span = (a1.astype(LD) - a2.astype(LD)).astype(F)
    angs = angc.copy()
    turn = span > F(180)
    ra, r1, r2 = _rotate(angs)
    angs = np.where(turn[:, None], ra, angs)
    a1 = np.where(turn, np.maximum(r1, F(0)), a1)
    a2 = np.where(turn, np.minimum(r2, F(400)), a2)
    for _ in range(3):
        more = turn & (a1.astype(LD) - a2.astype(LD) > LD(180))
        if not more.any():
            break
        ra, r1, r2 = _rotate(angs)
        angs = np.where(more[:, None], ra, angs)
        a1 = np.where(more, r1, a1)
        a2 = np.where(more, r2, a2)
    hspan = ((a1.astype(LD) - a2.astype(LD)) / (LD(2) * rad)).astype(F)
    with np.errstate(invalid="ignore", over="ignore"):
        near = np.cos(hspan.astype(LD)) * rnear.astype(LD)
    out, memo = [], {}
    delr_f = float(F(p["DELR"]))
    for i in range(len(c.receptors)):
        maxarc = INT(maxarc_f[i])
        if inside[i]:
            first = 1
        else:
            first = INT(near[i])
            modv = int(np.fmod(first, ISTEP[3])) if first != INT32_MIN else 0
            if modv <= 0:
                modv = ISTEP[3]
            first = max(first - modv, 1)
        key = (first, maxarc)
        if key not in memo:
            memo[key] = arcs_needed(first, maxarc, delr_f)
        hit, radius = memo[key]
        if hit:
            out.append("receptors[%d]: at x %s, y %s the area sources need more than %d arcs; "
                       "those beyond %.1f km are left out" % (
                           i, _txt(c.receptors[i][0]), _txt(c.receptors[i][1]), LASTARC,
                           R.f32(radius / 1000.0)))
    return out


def receptors_on_stacks(c) -> list:
    """Receptors at the foot of a stack (closer than its diameter, or 1 m):
    the plume model counts only stacks upwind of a receptor, so a stack adds
    nothing at its own foot."""
    p = c.params
    metres = float(_ld(p["RAT"]) * _ld(p["CV"]))
    out = []
    for i, r in enumerate(c.receptors):
        for j, s in enumerate(c.sources):
            if s[2] > 0:
                continue
            dist = ((r[0] - s[0]) ** 2 + (r[1] - s[1]) ** 2) ** 0.5 * metres / float(p["RAT"])
            if dist < max(1.0, s[6]):
                out.append("receptors[%d]: at x %s, y %s it stands on the stack sources[%d] "
                           "(%s m away), which adds nothing to it" % (
                               i, _txt(r[0]), _txt(r[1]), j, R.free_real_text(R.f32(dist))))
    return out


def receptor_format_holds(c) -> list:
    """Receptors whose values the receptor format cannot hold."""
    text, parsed = c.templates["receptor"]
    out = []
    names = ["x", "y", "observed1", "observed2", "detail"]
    from . import deckdoc
    for i, r in enumerate(c.receptors):
        try:
            R.write_statement(parsed, deckdoc.RECEPTOR_KINDS, r,
                              ["receptors[%d].%s" % (i, n) for n in names])
        except R.ValueProblem as e:
            out.append("%s; the receptor format %s cannot hold it" % (e, text))
    return out


# ---------------------------------------------------------------------------
# Checks on the cards themselves.


def inventory_ends_early(lines: list, end: int, source_template: str) -> list:
    """The inventory ended at the record at lines[end] (a source with
    Q1 + Q2 of 0 or less), but the cards after it read as sources with
    emissions: most likely a source switched off by zero emissions, after
    which the next card is misread as the receptor format."""
    t = R.parse_template(source_template)
    lay = R.layout(t, [R.REAL] * 10)
    at = end + lay.records
    count = 0
    while at < len(lines):
        card = lines[at].lstrip()
        if card.startswith("("):
            break
        try:
            v, n = R.read_statement(t, [R.REAL] * 10, lines, at)
        except (R.FieldError, EOFError):
            break
        if not v[3] + v[4] > 0:
            break
        count += 1
        at += n
    if count == 0:
        return []
    return ["line %d: the inventory ends at this record (Q1 + Q2 is 0 or less), but the %s "
            "after it read%s as source records with emissions; the first of them is read as "
            "the receptor format" % (end + 1, "card" if count == 1 else "%d cards" % count,
                                     "s" if count == 1 else "")]


def receptor_cards_cut(lines: list, receptor_lines: list, template: str) -> list:
    """Receptor cards whose digits the receptor format does not take whole:
    characters beyond the columns it reads, or a number cut by the edge of a
    field.  `receptor_lines` are the indexes in `lines` of each receptor
    statement's first record."""
    from . import deckdoc
    t = R.parse_template(template)
    lay = R.layout(t, deckdoc.RECEPTOR_KINDS)
    owners = {}  # record of the statement -> {column: field}
    for n, pl in enumerate(lay.placements):
        cols = owners.setdefault(pl.record, {})
        for col in range(pl.column, pl.column + pl.op.w):
            cols[col] = n
    out = []
    for i, first in enumerate(receptor_lines):
        why = None
        for rec, cols in sorted(owners.items()):
            if first + rec >= len(lines):
                continue
            card = lines[first + rec]
            for k, ch in enumerate(card):
                if ch in " ,":
                    continue
                if k not in cols:
                    why = "column %d is not read" % (k + 1)
                    break
                if k > 0 and card[k - 1] not in " ," and cols.get(k - 1) != cols[k]:
                    why = "a number runs over the edge of a field at column %d" % k
                    break
            if why:
                out.append("line %d: receptor record %d does not fit the receptor format %s: "
                           "%s" % (first + rec + 1, i + 1, template.strip(), why))
                break
    return out


def document_warnings(c) -> list:
    """Every warning that the document alone shows."""
    return (frequency_sum(c) + area_sources_off_grid(c) + stacks_outside_grid(c)
            + arc_limit_receptors(c) + receptors_on_stacks(c) + receptor_format_holds(c))


def deck_warnings(loc) -> list:
    """Every warning of a deck read with deck_text.read: those of its
    document and those of its cards."""
    from . import deckdoc
    c = deckdoc.check(loc.doc)
    # The lines of the file the cards from card 4 on are in (the deck itself
    # when IREAD is 5), so that a warning names the line of that file.
    lines = loc.head if loc.doc["IREAD"] == 5 else loc.lines
    offset = 1  # line numbers into indexes
    out = inventory_ends_early(lines, loc.end_line - offset, c.templates["source"][0])
    out += receptor_cards_cut(lines, [n - offset for n in loc.receptor_lines],
                              c.templates["receptor"][0])
    return out + document_warnings(c)
