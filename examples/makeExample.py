#!/usr/bin/env python3
"""Writes the main job's input: examples/signal.txt and examples/sections.txt.

signal.txt: four seconds of three sensor channels sampled at 1 kHz. Each holds slow tones (the
signal a user wants), the 50 Hz mains hum with its 150 Hz harmonic, and broadband white noise.
sections.txt: the cascade a user would design for it with scipy, a notch at 50 Hz and a
4th-order Butterworth low-pass at 40 Hz, as three sections in tarquen's 5-by-L layout.

    /usr/bin/python3 examples/makeExample.py [FOLDER]

writes both files into FOLDER (default: beside this script). The noise comes from a seeded
generator, so the files are the same every time.
"""
import pathlib
import sys

import numpy as np
import scipy.signal

RATE = 1000.0  # samples per second
SECONDS = 4.0
MAINS = 50.0
CUTOFF = 40.0
# The tones of each channel: (frequency in Hz, amplitude).
TONES = [[(3.0, 1.0)], [(7.0, 0.8), (1.0, 0.5)], [(12.0, 0.7), (25.0, 0.3)]]
HUM = [(MAINS, 0.6), (3 * MAINS, 0.2)]
NOISE = 0.4  # standard deviation


def designSos():
    """The notch and the low-pass, as scipy's L-by-6 rows [b0, b1, b2, a0, a1, a2]."""
    b, a = scipy.signal.iirnotch(MAINS, Q=5.0, fs=RATE)
    notch = np.concatenate([b, a])[np.newaxis, :]
    lowpass = scipy.signal.butter(4, CUTOFF, btype="low", output="sos", fs=RATE)
    return np.vstack([notch, lowpass])


def sectionColumns(sos):
    """Rows [b0, b1, b2, a0, a1, a2] as the columns (-a1, -a2, b0, b1, b2), a0 being 1."""
    sos = sos / sos[:, 3:4]
    return np.stack([-sos[:, 4], -sos[:, 5], sos[:, 0], sos[:, 1], sos[:, 2]])


def makeSignal():
    t = np.arange(int(RATE * SECONDS)) / RATE
    rng = np.random.default_rng(2026)
    channels = []
    for k, tones in enumerate(TONES):
        wanted = sum(amp * np.sin(2 * np.pi * f * t + k) for f, amp in tones)
        hum = sum(amp * np.sin(2 * np.pi * f * t + 0.3 * k) for f, amp in HUM)
        channels.append(wanted + hum + NOISE * rng.standard_normal(t.size))
    # Six decimals: the text is the data, and every value reads back as the same double.
    return np.round(np.stack(channels, axis=1), 6)


def main():
    folder = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).parent
    sections = sectionColumns(designSos())
    with open(folder / "sections.txt", "w") as out:
        out.write(f"# A notch at {MAINS:g} Hz (Q = 5) and a 4th-order Butterworth low-pass at "
                  f"{CUTOFF:g} Hz, for data\n# sampled at {RATE:g} Hz, as three sections "
                  "designed by examples/makeExample.py with scipy.\n"
                  "# One section per column; rows c0 c1 c2 c3 c4, the section being\n"
                  "#   (c2 + c3 z^-1 + c4 z^-2) / (1 - c0 z^-1 - c1 z^-2)\n")
        for row in sections:
            out.write(" ".join(repr(float(v)) for v in row) + "\n")
    signal = makeSignal()
    with open(folder / "signal.txt", "w") as out:
        out.write(f"# {SECONDS:g} s of three sensor channels sampled at {RATE:g} Hz, one row a "
                  "sample: slow tones\n# (3 Hz; 7 and 1 Hz; 12 and 25 Hz), 50 Hz mains hum with "
                  "its 150 Hz harmonic,\n# and white noise. Written by examples/makeExample.py.\n")
        for row in signal:
            out.write(" ".join(f"{v:.6f}" for v in row) + "\n")


if __name__ == "__main__":
    main()
