"""Times tarquen against scipy.signal.sosfilt in one process, on the same arrays.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_sosfilt.py [--rows R] [--repeat N]

Each case filters an R-by-C column-major array through L sections, a0 = 1, both ways; the two
are called in turn, N times each, and the medians are compared. Two times are ours: a call
from Python on the numpy arrays ("from numpy": real column-major data is read where it lies,
complex data is split into two planes and the complex result gathered back, and those copies
are included), and the module alone on arguments already in host arrays ("module", the
result's allocation included). Each ratio is sosfilt's median over ours: above 1, tarquen
is the faster.
"""
import argparse
import statistics
import sys
import time

import numpy as np
import scipy
import scipy.signal

import kelhost
import tarquen

# The ratio each kind of case should reach, by section count.
TARGETS = {
    "real": {1: 2.0, 4: 2.0, 8: 1.4},
    "complex data": {1: 3.0, 4: 3.0, 8: 3.0},
    "complex sections": {1: 2.0, 4: 2.0, 8: 2.0},
}
KINDS = {"real": (False, False), "complex data": (False, True), "complex sections": (True, True)}


def random_sos(random, count, complex_):
    """Stable sections, a0 = 1; complex ones have two unrelated poles and zeros."""
    def pairs():
        first = random.uniform(0.1, 0.95, count) * np.exp(1j * random.uniform(0, np.pi, count))
        if complex_:
            second = random.uniform(0.1, 0.95, count) * np.exp(1j * random.uniform(-np.pi, np.pi, count))
            return -(first + second), first * second
        return -2 * first.real, np.abs(first) ** 2
    b1, b2 = pairs()
    a1, a2 = pairs()
    return np.column_stack([np.ones(count), b1, b2, np.ones(count), a1, a2])


def median_seconds(calls, repeat):
    """The median time of each call, the calls taken in turn so that both see the same load."""
    times = [[] for _ in calls]
    for _ in range(repeat):
        for call, spent in zip(calls, times):
            start = time.perf_counter()
            call()
            spent.append(time.perf_counter() - start)
    return [statistics.median(spent) for spent in times]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--module", default=None, help="path of libtarquen.so")
    options = parser.parse_args()

    module = kelhost.load(options.module or tarquen.module_path())
    random = np.random.default_rng(1)
    print(f"tarquen {module.path} against scipy {scipy.__version__} sosfilt, "
          f"numpy {np.__version__}, Python {sys.version.split()[0]}")
    print(f"R = {options.rows}, median of {options.repeat}\n")
    print(f"{'':<23}{'median ms':^26}  {'ratio':^13}")
    print(f"{'case':<17} {'C':>1} {'L':>1}  {'numpy':>8} {'module':>8} {'sosfilt':>8}  "
          f"{'numpy':>6} {'module':>6} {'target':>5}  max rel. diff")
    short = [0, 0]
    for kind, (sections_complex, data_complex) in KINDS.items():
        for columns in (1, 8):
            for count in (1, 4, 8):
                sos = random_sos(random, count, sections_complex)
                sections = tarquen.sections_from_sos(sos)
                data = np.asfortranarray(random.standard_normal((options.rows, columns)))
                if data_complex:
                    data = data + 1j * np.asfortranarray(random.standard_normal(data.shape))
                ours, theirs = module(sections, data), scipy.signal.sosfilt(sos, data, axis=0)
                difference = np.max(np.abs(ours - theirs)) / np.max(np.abs(theirs))
                del ours, theirs
                prepared = (kelhost.HostArray(sections), kelhost.HostArray(data))
                times = median_seconds(
                    [lambda: module(sections, data),
                     lambda: module(*prepared),
                     lambda: scipy.signal.sosfilt(sos, data, axis=0)], options.repeat)
                del prepared
                ratios = [times[2] / times[0], times[2] / times[1]]
                target = TARGETS[kind][count]
                for k, ratio in enumerate(ratios):
                    short[k] += ratio < target
                print(f"{kind:<17} {columns} {count}  "
                      + " ".join(f"{t * 1e3:>8.1f}" for t in times)
                      + "  " + " ".join(f"{r:>6.2f}" for r in ratios)
                      + f" {target:>5.1f}  {difference:.1e}", flush=True)
    print(f"\ncases short of their target: {short[0]} of 18 from numpy, {short[1]} of 18 for the "
          f"module alone")

if __name__ == "__main__":
    main()
