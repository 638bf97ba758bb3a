#!/usr/bin/env python3
"""Writes referenceVectors.txt: section arrays, data and the results they must give, as
hexadecimal floating-point text (float.hex), so that every bit is recorded.

The results are worked out here with plain Python floats, apart from the C++ code: every
operation on a float is one IEEE-754 double operation, rounded on its own, and nothing is fused
or regrouped. The recurrence, for one direct-form II section with coefficients c0..c4 and
internal values s1, s2 (one and two steps back), on input v:

    w = (c0*s1 + v) + c1*s2
    u = (c2*w + c3*s1) + c4*s2,     s2 <- s1, s1 <- w

Complex products are (cr + i ci)(sr + i si) = (sr*cr - si*ci) + i (si*cr + sr*ci). Real data
through complex sections has imaginary parts +0. Complex data through real sections is two real
planes filtered apart.

The inputs come from a seeded random.Random using only random() and arithmetic, so running
this again anywhere gives the same file:

    python3 tests/vectors/makeReferenceVectors.py [OUTPUT]

File format, one item per line:
    case NAME
    sections L real|complex       then a line of 5*L values (real plane) [and one more, imaginary]
    data R C real|complex         then a line of R*C values, column-major [and the imaginary plane]
    result real|complex           then the result planes, as for data
    end
"""
import math
import os
import random
import sys


def complexProduct(cr, ci, sr, si):
    return (sr * cr - si * ci, si * cr + sr * ci)


def cascadeRealPlane(x, sections, rows, columns):
    count = len(sections) // 5
    y = [0.0] * (rows * columns)
    for j in range(columns):
        s1 = [0.0] * count
        s2 = [0.0] * count
        for i in range(rows):
            v = x[j * rows + i]
            for k in range(count):
                c0, c1, c2, c3, c4 = sections[5 * k:5 * k + 5]
                w = (c0 * s1[k] + v) + c1 * s2[k]
                u = (c2 * w + c3 * s1[k]) + c4 * s2[k]
                s2[k] = s1[k]
                s1[k] = w
                v = u
            y[j * rows + i] = v
    return y


def cascadeComplexPlanes(xRe, xIm, sRe, sIm, rows, columns):
    count = len(sRe) // 5
    yRe = [0.0] * (rows * columns)
    yIm = [0.0] * (rows * columns)
    for j in range(columns):
        s1r = [0.0] * count
        s1i = [0.0] * count
        s2r = [0.0] * count
        s2i = [0.0] * count
        for i in range(rows):
            vr = xRe[j * rows + i]
            vi = xIm[j * rows + i] if xIm is not None else 0.0
            for k in range(count):
                cr = sRe[5 * k:5 * k + 5]
                ci = sIm[5 * k:5 * k + 5]
                a = complexProduct(cr[0], ci[0], s1r[k], s1i[k])
                b = complexProduct(cr[1], ci[1], s2r[k], s2i[k])
                wr = (a[0] + vr) + b[0]
                wi = (a[1] + vi) + b[1]
                p = complexProduct(cr[2], ci[2], wr, wi)
                q = complexProduct(cr[3], ci[3], s1r[k], s1i[k])
                r = complexProduct(cr[4], ci[4], s2r[k], s2i[k])
                ur = (p[0] + q[0]) + r[0]
                ui = (p[1] + q[1]) + r[1]
                s2r[k] = s1r[k]
                s2i[k] = s1i[k]
                s1r[k] = wr
                s1i[k] = wi
                vr = ur
                vi = ui
            yRe[j * rows + i] = vr
            yIm[j * rows + i] = vi
    return yRe, yIm


def filterCase(sRe, sIm, xRe, xIm, rows, columns):
    """The result planes (re, im or None) for the arguments' real or complex nature."""
    if sIm is None:
        yRe = cascadeRealPlane(xRe, sRe, rows, columns)
        yIm = cascadeRealPlane(xIm, sRe, rows, columns) if xIm is not None else None
        return yRe, yIm
    return cascadeComplexPlanes(xRe, xIm, sRe, sIm, rows, columns)


def stableSections(rng, count):
    """Sections with both poles inside the unit circle: |a2| < 1 and |a1| < 1 + a2."""
    sections = []
    for _ in range(count):
        a2 = rng.uniform(-0.9, 0.9)
        a1 = rng.uniform(-0.95, 0.95) * (1.0 + a2)
        sections += [-a1, -a2, rng.uniform(-2, 2), rng.uniform(-2, 2), rng.uniform(-2, 2)]
    return sections


def uniformValues(rng, count, scale=1.0):
    return [rng.uniform(-scale, scale) for _ in range(count)]


TINY = 5e-324                     # the smallest subnormal
SMALLEST_NORMAL = 2.2250738585072014e-308
# Two columns of eight: each ends in what poisons the rest of its column.
SPECIALS = [0.0, -0.0, 1.0, -1.0, TINY, -TINY, SMALLEST_NORMAL / 3, math.nan,
            -0.0, 3.5, 1e-300, 0.0, 1.7976931348623157e308, -1e308, math.inf, -math.inf]


def makeCases():
    rng = random.Random(20261231)
    cases = []

    def add(name, sRe, sIm, xRe, xIm, rows, columns):
        cases.append((name, sRe, sIm, xRe, xIm, rows, columns))

    def addRandom(rng, name, sectionsComplex, dataComplex, count, rows, columns):
        """Random stable sections (complex ones slightly so) on uniform data."""
        sRe = stableSections(rng, count)
        sIm = uniformValues(rng, 5 * count, 0.1) if sectionsComplex else None
        xRe = uniformValues(rng, rows * columns)
        xIm = uniformValues(rng, rows * columns) if dataComplex else None
        add(name, sRe, sIm, xRe, xIm, rows, columns)

    kinds = [("real", False, False), ("split", False, True),
             ("complexRealData", True, False), ("complexComplexData", True, True)]
    for kind, sectionsComplex, dataComplex in kinds:
        def imaginary(values):
            return values if sectionsComplex else None

        # Random stable cascades of several lengths on multi-column data.
        for count in list(range(1, 10)) + [16]:
            rows = rng.randint(5, 13)
            columns = 3
            addRandom(rng, f"{kind}L{count}", sectionsComplex, dataComplex, count, rows, columns)

        def dataOf(values, columns):
            rows = len(values) // columns
            return values, ([-0.5 * v for v in values] if dataComplex else None), rows, columns

        # Special values as data, through a mild two-section cascade.
        sRe = [0.5, -0.25, 1.0, 0.5, 0.25, -0.3, 0.1, 2.0, -1.0, 0.5]
        sIm = [0.125, -0.5, 0.0, 0.25, -0.0625, 0.0, 0.0, 0.5, 0.0, -0.25]
        xRe, xIm, rows, columns = dataOf(SPECIALS, 2)
        add(f"{kind}SpecialData", sRe, imaginary(sIm), xRe, xIm, rows, columns)

        # Signed zeros through a pass-through, a sign-flipping and a zero section.
        sRe = [0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, -1.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0]
        sIm = [0.0, 0.0, -0.0, 0.0, 0.0, 0.0, 0.0, 0.0, -0.0, 0.0, 0.0, 0.0, -0.0, 0.0, 0.0]
        xRe, xIm, rows, columns = dataOf([-0.0, 0.0, -0.0, -0.0, 1.0, -0.0, -1.0, 0.0], 2)
        add(f"{kind}SignedZeros", sRe, imaginary(sIm), xRe, xIm, rows, columns)

        # Growth into overflow, then infinity minus infinity.
        sRe = [1.5, 0.9, 1e200, -1e200, 1e200]
        sIm = [0.5, -0.75, 1e200, 1e200, -1e199]
        xRe, xIm, rows, columns = dataOf([1e200, -1e150, 1e100, 1.0, 0.0, -1e300], 1)
        add(f"{kind}Overflow", sRe, imaginary(sIm), xRe, xIm, rows, columns)

        # Values that decay through the subnormal range.
        sRe = [0.5, -0.0625, 1e-10, 0.75, -0.5]
        sIm = [-0.25, 0.03125, 1e-10, -0.5, 0.25]
        xRe, xIm, rows, columns = dataOf([1e-300, 3 * TINY, -SMALLEST_NORMAL, 0.0, 0.0, 0.0,
                                          0.0, 0.0, 0.0, 0.0, 1e-305, -TINY], 2)
        add(f"{kind}Subnormal", sRe, imaginary(sIm), xRe, xIm, rows, columns)

        # A NaN coefficient in the second section and an infinite one in the third.
        sRe = [0.5, -0.25, 1.0, 0.5, 0.25, 0.1, math.nan, 1.0, 0.0, 0.0,
               0.0, 0.0, 1.0, math.inf, 0.0]
        sIm = [0.0, 0.0, 0.5, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, math.inf, 0.0, 0.0, 0.0, 0.0]
        xRe, xIm, rows, columns = dataOf([1.0, 0.0, 0.0, 2.0, -1.0, 0.5], 2)
        add(f"{kind}NanAndInfCoefficients", sRe, imaginary(sIm), xRe, xIm, rows, columns)

        # Empty data, a row of one-sample columns and one long column.
        count = 3
        sRe = stableSections(rng, count)
        sIm = uniformValues(rng, 5 * count, 0.1)
        for rows, columns in [(0, 3), (4, 0), (1, 6), (200, 1)]:
            xRe = uniformValues(rng, rows * columns)
            xIm = uniformValues(rng, rows * columns) if dataComplex else None
            add(f"{kind}Shape{rows}x{columns}", sRe, imaginary(sIm), xRe, xIm, rows, columns)

        # Columns long enough for every section of a long cascade to be busy at once, and one
        # that runs past two thousand samples.
        for count, rows, columns in [(2, 15, 2), (5, 27, 2), (13, 59, 2), (13, 2100, 1)]:
            addRandom(rng, f"{kind}L{count}Rows{rows}", sectionsComplex, dataComplex,
                      count, rows, columns)

    # Cascades too long for one pass of the widest kernels, which cut them into passes over a
    # block at a time; drawn from a source of their own, so the cases above stay as they were.
    rng = random.Random(20261232)
    for kind, sectionsComplex, dataComplex in kinds:
        for count, rows, columns in [(12, 43, 2), (25, 82, 2), (33, 106, 2), (25, 2100, 1)]:
            addRandom(rng, f"{kind}L{count}Rows{rows}", sectionsComplex, dataComplex,
                      count, rows, columns)

    # Many columns through few sections, which the kernels filter two or four columns at a time:
    # whole groups and leftover columns, columns shorter than a group's tile of rows, and tiles
    # with rows left over; and short columns through longer cascades, in several passes over
    # the rows with the state carried between them; again from a source of their own.
    rng = random.Random(20261233)
    for kind, sectionsComplex, dataComplex in kinds:
        for count, rows, columns in [(1, 9, 5), (2, 6, 7), (3, 2, 4), (4, 11, 9), (1, 1, 8),
                                     (4, 3, 6), (6, 20, 8), (2, 37, 12), (12, 17, 5),
                                     (3, 70, 4)]:
            addRandom(rng, f"{kind}L{count}Rows{rows}Columns{columns}", sectionsComplex,
                      dataComplex, count, rows, columns)
    return cases


def planesText(re, im):
    lines = [" ".join(value.hex() for value in re)]
    if im is not None:
        lines.append(" ".join(value.hex() for value in im))
    return lines


def nature(im):
    return "complex" if im is not None else "real"


def render(cases):
    lines = ["# Reference vectors for the section cascade, written by makeReferenceVectors.py;",
             "# do not edit by hand. Values are float.hex text; planes are column-major."]
    for name, sRe, sIm, xRe, xIm, rows, columns in cases:
        yRe, yIm = filterCase(sRe, sIm, xRe, xIm, rows, columns)
        lines.append(f"case {name}")
        lines.append(f"sections {len(sRe) // 5} {nature(sIm)}")
        lines += planesText(sRe, sIm)
        lines.append(f"data {rows} {columns} {nature(xIm)}")
        lines += planesText(xRe, xIm)
        lines.append(f"result {nature(yIm)}")
        lines += planesText(yRe, yIm)
        lines.append("end")
    return "\n".join(lines) + "\n"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    output = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "referenceVectors.txt")
    with open(output, "w", encoding="ascii") as file:
        file.write(render(makeCases()))


if __name__ == "__main__":
    main()
