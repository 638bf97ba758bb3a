"""Measures how far tarquen.sosfilt, in each of its forms, and scipy.signal.sosfilt are from
the exact result, for several designs and DC offsets of the data.

    PYTHONPATH=build/python /usr/bin/python3 bench/accuracy.py [--samples N] [--check ULPS]

The data are N(0, 1) samples plus an offset, N of them (100,000 by default). The reference
filters the same float64 data through the same float64 coefficients in decimal arithmetic of
60 significant digits, a direct form I recurrence: every double is exact in it, and its own
rounding is some 40 orders below the errors measured. An error is the largest absolute
difference from the reference over the largest absolute value of the reference; the exact
form's, worked out against the decimal values themselves (the others' errors dwarf the
rounding of the reference to doubles), is also given in units in the last place of that
largest value. With --check, the run
fails where the exact form is further off than ULPS of them.
"""
import argparse
import decimal
import sys

import numpy as np
import scipy.signal

import tarquen

# (design, rate in Hz): drift high-passes and low band-passes included.
DESIGNS = {
    "butter(4, 100, 'lowpass')": (scipy.signal.butter(4, 100, fs=1000, output="sos"), 1000),
    "cheby1(4, 1, [50, 150], 'bandpass')": (scipy.signal.cheby1(4, 1, [50, 150], "bandpass",
                                                                fs=1000, output="sos"), 1000),
    "ellip(6, 0.5, 60, 200)": (scipy.signal.ellip(6, 0.5, 60, 200, fs=1000, output="sos"), 1000),
    "butter(4, 2, 'lowpass')": (scipy.signal.butter(4, 2, fs=1000, output="sos"), 1000),
    "butter(2, 1, 'highpass')": (scipy.signal.butter(2, 1, "hp", fs=1000, output="sos"), 1000),
    "butter(4, 0.1, 'highpass')": (scipy.signal.butter(4, 0.1, "hp", fs=1000, output="sos"),
                                   1000),
    "butter(2, 0.01, 'highpass')": (scipy.signal.butter(2, 0.01, "hp", fs=1000, output="sos"),
                                    1000),
    "butter(2, 0.01, 'lowpass')": (scipy.signal.butter(2, 0.01, fs=1000, output="sos"), 1000),
    "butter(4, [0.01, 1], 'bandpass')": (scipy.signal.butter(4, [0.01, 1], "bandpass", fs=100,
                                                             output="sos"), 100),
}
OFFSETS = [0.0, 5.0, 1000.0]
CONTEXT = decimal.Context(prec=60)


def exact_sosfilt(sos: np.ndarray, x: np.ndarray) -> list:
    """sosfilt from zero state in 60-digit decimal arithmetic."""
    c = CONTEXT
    values = [decimal.Decimal(float(v)) for v in x]
    for b0, b1, b2, _, a1, a2 in (map(decimal.Decimal, map(float, row)) for row in sos):
        x1 = x2 = y1 = y2 = decimal.Decimal(0)
        out = []
        for v in values:
            y = c.subtract(c.add(c.add(c.multiply(b0, v), c.multiply(b1, x1)),
                                 c.multiply(b2, x2)),
                           c.add(c.multiply(a1, y1), c.multiply(a2, y2)))
            out.append(y)
            x2, x1, y2, y1 = x1, v, y1, y
        values = out
    return values


def error(result: np.ndarray, reference: np.ndarray) -> float:
    return float(np.max(np.abs(result - reference)) / np.max(np.abs(reference)))


def decimal_error(result: np.ndarray, exact: list) -> tuple[float, float]:
    """The error worked out in decimal, against the exact values rather than their doubles:
    relative, and in ulps of the largest |exact|."""
    largest = max(abs(v) for v in exact)
    worst = max(abs(decimal.Decimal(float(r)) - e) for r, e in zip(result, exact))
    return float(worst / largest), float(worst / decimal.Decimal(np.spacing(float(largest))))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", type=int, default=100_000)
    parser.add_argument("--check", type=float, default=None, metavar="ULPS")
    options = parser.parse_args()
    noise = np.random.default_rng(0).standard_normal(options.samples)
    print(f"{options.samples} samples of N(0, 1) + offset; error = max |y - exact| / "
          f"max |exact|\n")
    print("| design (Hz) | fs | offset | tarquen transposed (default) | tarquen direct | "
          "tarquen exact | exact, ulps of max | scipy |")
    print("|---|---|---|---|---|---|---|---|")
    worst = 0.0
    for name, (sos, fs) in DESIGNS.items():
        for offset in OFFSETS:
            x = noise + offset
            exact = exact_sosfilt(sos, x)
            reference = np.array([float(v) for v in exact])
            transposed = error(tarquen.sosfilt(sos, x), reference)
            direct = error(tarquen.sosfilt(sos, x, form="direct"), reference)
            ours = tarquen.sosfilt(sos, x, form="exact")
            theirs = error(scipy.signal.sosfilt(sos, x), reference)
            relative, in_ulps = decimal_error(ours, exact)
            worst = max(worst, in_ulps)
            print(f"| {name} | {fs:g} | {offset:g} | {transposed:.1e} | {direct:.1e} | "
                  f"{relative:.1e} | {in_ulps:.2f} | {theirs:.1e} |", flush=True)
    if options.check is not None and worst > options.check:
        sys.exit(f"the exact form is {worst:.2f} ulps of the largest output off, more than "
                 f"{options.check:g}")


if __name__ == "__main__":
    main()
