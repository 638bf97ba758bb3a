#!/usr/bin/env python3
"""Writes the seed corpus of fuzzKelFunction into fuzz/corpus/kelFunction: one input for each
kernel path, each error, each injected allocation failure and each size beyond memory, in the
byte layout that fuzz/fuzzKelFunction.cpp decodes.

    python3 fuzz/corpus/makeSeeds.py
"""
import os
import struct

NO_FAILURE = 7 << 2


def header(argumentCode=0, resultCode=0, rowsCode=0, sections=2, rows=6, columns=2,
           sectionsComplex=False, dataComplex=False, failure=NO_FAILURE):
    natures = int(sectionsComplex) | int(dataComplex) << 1 | failure
    return bytes([argumentCode, resultCode, rowsCode, sections, rows, columns, natures])


def small(values):
    """Value codes for multiples of 1/8 between -6.5 and 6.375."""
    return bytes(int(round(v * 8)) + 76 for v in values)


def raw(values):
    return b"".join(b"\x80" + struct.pack(">d", v) for v in values)


def mild(count):
    """count values of the mild section (0.5, -0.25, 1, 0.5, 0.25), repeated."""
    section = [0.5, -0.25, 1.0, 0.5, 0.25]
    return small((section * count)[:count])


def seeds():
    yield "real", header() + mild(10) + small([1, -1, 0.5, 0, 2, -2] * 2)
    yield "split", header(dataComplex=True) + mild(10) + small([1, 0.5, -1, 0] * 6)
    yield "complexRealData", header(sectionsComplex=True) + mild(20) + small([1, 0, -0.5] * 4)
    yield "complexComplexData", (header(sectionsComplex=True, dataComplex=True) + mild(20) +
                                 small([0.25, -1, 1, 0.5] * 6))
    # Every special value, as sections and as data.
    specials = bytes(range(24))
    yield "specialData", header(sections=1, rows=24, columns=1, dataComplex=True) + mild(5) + \
        specials + specials[::-1]
    yield "specialSections", header(sections=4, rows=3, columns=1, sectionsComplex=True) + \
        specials[:20] + specials[4:24] + small([1, 2, 3])
    yield "rawDoubles", header(sections=1, rows=4, columns=1) + \
        raw([1.5, -0.75, 1e10, 3.0, -1e-10, 1e308, -5e-324, 2.0 ** -1030, 7.0])
    yield "longCascade", header(sections=19, rows=39, columns=5) + mild(95) + small([1, -1] * 100)
    # A long column across a block of 2048 rows, values repeating.
    yield "longColumn", header(sections=7, rows=214, columns=2, dataComplex=True) + mild(35) + \
        small([1, -0.5, 0.25, 0, -1, 2, 0.125] * 40)
    # Argument counts 0, 1, 3, -1, INT_MIN and INT_MAX.
    for code in range(10, 16):
        yield f"argumentCode{code}", header(argumentCode=code) + mild(10)
    # Section arrays of 6, 4, 0 and 1 rows, and of no columns.
    for code in range(4, 8):
        yield f"sectionRowsCode{code}", header(rowsCode=code) + mild(12)
    yield "noSections", header(sections=0)
    # Result counts 0, -1 and 2.
    for code in range(1, 4):
        yield f"resultCode{code}", header(resultCode=code) + mild(10) + small([1] * 12)
    # The k-th allocation fails: result array, zero block (this path only), state block.
    for k in range(3):
        yield f"failAllocation{k}", header(sectionsComplex=True, failure=k << 2) + mild(20)
    # Empty data, and counts far beyond memory.
    yield "noRows", header(rows=0, columns=3, dataComplex=True) + mild(10)
    yield "noColumns", header(rows=7, columns=0) + mild(10)
    yield "manyColumns", header(rows=0, columns=240) + mild(10)
    yield "manyColumnsComplex", header(rows=0, columns=243, sectionsComplex=True) + mild(20)
    yield "manyRows", header(rows=241, columns=0, dataComplex=True) + mild(10)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kelFunction")
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds():
        with open(os.path.join(folder, name), "wb") as file:
            file.write(data)


if __name__ == "__main__":
    main()
