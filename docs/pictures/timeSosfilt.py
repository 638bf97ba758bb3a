#!/usr/bin/env python3
"""Times scipy.signal.sosfilt per cascade length and saves the figures for drawPictures.py.

    /usr/bin/python3 docs/pictures/timeSosfilt.py [OUT.json]

One channel of 2^20 samples, as the benchmark benchCascade times the kernels, through L = 1, 2,
4, 6, 8, 12, 16 and 32 stable sections: real data through real sections, complex data through real sections
("split") and complex data through complex sections ("complex"); the median of 7 calls for each
case, in nanoseconds per sample and section, a complex sample counted once. Writes docs/pictures/sosfilt.json unless told otherwise.
"""
import json
import pathlib
import statistics
import sys
import time

import numpy as np
import scipy
import scipy.signal

ROWS = 1 << 20
LENGTHS = [1, 2, 4, 6, 8, 12, 16, 32]
REPEAT = 7


def medianSeconds(call):
    times = []
    for _ in range(REPEAT):
        start = time.perf_counter()
        call()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    out = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else pathlib.Path(__file__).with_name(
        "sosfilt.json")
    random = np.random.default_rng(1)
    real = random.standard_normal(ROWS)
    complexData = real + 1j * random.standard_normal(ROWS)
    cases = []
    for kind in ("real", "split", "complex"):
        for L in LENGTHS:
            sos = scipy.signal.butter(2 * L, 0.1, output="sos")
            if kind == "complex":
                # A frequency shift of the low-pass: the same poles turned by a quarter turn.
                sos = sos.astype(complex) * np.array([1, 1j, -1, 1, 1j, -1])
            x = real if kind == "real" else complexData
            seconds = medianSeconds(lambda: scipy.signal.sosfilt(sos, x))
            cases.append({"kind": kind, "columns": 1, "sections": L,
                          "ns_per_sample_section": seconds * 1e9 / (ROWS * L)})
            print(f"{kind:8} L = {L:2}: {cases[-1]['ns_per_sample_section']:.3f} ns per sample "
                  "and section")
    out.write_text(json.dumps({"rows": ROWS, "scipy": scipy.__version__,
                               "numpy": np.__version__, "repeat": REPEAT, "cases": cases},
                              indent=1) + "\n")


if __name__ == "__main__":
    main()
