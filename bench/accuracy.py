"""Measures how far tarquen.sosfilt, in each of its forms, and scipy.signal.sosfilt are from
the exact result, for several designs and DC offsets of the data.

    PYTHONPATH=build/python /usr/bin/python3 bench/accuracy.py [--samples N]

The data are N(0, 1) samples plus an offset, N of them (100,000 by default: 100 s) at 1 kHz.
The reference filters the same float64 data through the same float64 coefficients in decimal
arithmetic of 50 significant digits, a direct form I recurrence: every double is exact in it,
and its own rounding is some 30 orders below the errors measured. An error is the largest
absolute difference from the reference over the largest absolute value of the reference.
"""
import argparse
import decimal

import numpy as np
import scipy.signal

import tarquen

FS = 1000.0
DESIGNS = {
    "butter(4, 100, 'lowpass')": scipy.signal.butter(4, 100, fs=FS, output="sos"),
    "cheby1(4, 1, [50, 150], 'bandpass')": scipy.signal.cheby1(4, 1, [50, 150], "bandpass",
                                                               fs=FS, output="sos"),
    "ellip(6, 0.5, 60, 200)": scipy.signal.ellip(6, 0.5, 60, 200, fs=FS, output="sos"),
    "butter(4, 2, 'lowpass')": scipy.signal.butter(4, 2, fs=FS, output="sos"),
    "butter(2, 1, 'highpass')": scipy.signal.butter(2, 1, "hp", fs=FS, output="sos"),
    "butter(4, 0.1, 'highpass')": scipy.signal.butter(4, 0.1, "hp", fs=FS, output="sos"),
    "butter(2, 0.01, 'highpass')": scipy.signal.butter(2, 0.01, "hp", fs=FS, output="sos"),
}
OFFSETS = [0.0, 5.0, 1000.0]


def exact_sosfilt(sos: np.ndarray, x: np.ndarray) -> np.ndarray:
    """sosfilt from zero state in 50-digit decimal arithmetic, rounded to float64 at the end."""
    context = decimal.Context(prec=50)
    values = [decimal.Decimal(float(v)) for v in x]
    for b0, b1, b2, _, a1, a2 in (map(decimal.Decimal, map(float, row)) for row in sos):
        x1 = x2 = y1 = y2 = decimal.Decimal(0)
        out = []
        for v in values:
            y = context.subtract(
                context.add(context.add(context.multiply(b0, v), context.multiply(b1, x1)),
                            context.multiply(b2, x2)),
                context.add(context.multiply(a1, y1), context.multiply(a2, y2)))
            out.append(y)
            x2, x1, y2, y1 = x1, v, y1, y
        values = out
    return values


def error(result: np.ndarray, reference) -> float:
    reference = np.array([float(v) for v in reference])
    return float(np.max(np.abs(result - reference)) / np.max(np.abs(reference)))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--samples", type=int, default=100_000)
    options = parser.parse_args()
    noise = np.random.default_rng(0).standard_normal(options.samples)
    print(f"{options.samples} samples of N(0, 1) + offset at {FS:g} Hz; error = max |y - exact| "
          f"/ max |exact|\n")
    print("| design (Hz) | offset | tarquen transposed (default) | tarquen direct | scipy |")
    print("|---|---|---|---|---|")
    for name, sos in DESIGNS.items():
        for offset in OFFSETS:
            x = noise + offset
            reference = exact_sosfilt(sos, x)
            transposed = error(tarquen.sosfilt(sos, x), reference)
            direct = error(tarquen.sosfilt(sos, x, form="direct"), reference)
            theirs = error(scipy.signal.sosfilt(sos, x), reference)
            print(f"| {name} | {offset:g} | {transposed:.1e} | {direct:.1e} | {theirs:.1e} |",
                  flush=True)


if __name__ == "__main__":
    main()
