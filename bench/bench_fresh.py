"""Times tarquen.sosfilt giving a new result against the same call writing into an array it is
given (out=), for results of 64 and 256 MiB, on one worker and on every core.

    PYTHONPATH=build/python taskset -c 11-14 /usr/bin/python3 bench/bench_fresh.py [--repeat N]

Eight channels, L = 4, in the two orders users have: (channels, time) along the last axis and
(time, channels) along axis 0. Each new result is dropped before the next call, as a stream's
blocks are. Four calls are taken in turn:

- numpy: the result from numpy's allocator, as every result was before results had maps of
  their own (their threshold set out of reach);
- map, reused: the result in a map freed by the call before, as a stream of results gets it;
- map, new: a new map for every call, the free maps dropped before it (the first result of its
  size, or one while every earlier one is still held);
- out=: into one array kept for all calls.

Each ratio is a new result's median over out='s, 1 when a new result costs nothing more.
Pinned to one core the "every core" rows repeat the one-worker case on that core.
"""
import argparse
import os
import statistics
import sys
import time

import numpy as np
import scipy

import tarquen
from tarquen import _result


def median_seconds(calls, repeat):
    """The median time of each call, the calls taken in turn so that all see the same load;
    a call given as (prepare, call) has prepare() run, untimed, before it."""
    calls = [call if isinstance(call, tuple) else (None, call) for call in calls]
    times = [[] for _ in calls]
    for _ in range(repeat):
        for (prepare, call), spent in zip(calls, times):
            if prepare is not None:
                prepare()
            start = time.perf_counter()
            call()
            spent.append(time.perf_counter() - start)
    return [statistics.median(spent) for spent in times]


def with_least(least, call):
    """call, its new results allocated with _result._LEAST set to least."""
    def timed():
        kept = _result._LEAST
        _result._LEAST = least
        try:
            call()
        finally:
            _result._LEAST = kept
    return timed


def drop_free_maps():
    _result._free.clear()
    _result._kept = 0


def case_times(sos, x, axis, workers, repeat):
    """The medians of the four calls on x."""
    out = np.zeros_like(x)

    def new():
        tarquen.sosfilt(sos, x, axis=axis, workers=workers)
    new()
    return median_seconds([with_least(float("inf"), new), with_least(_result._LEAST, new),
                           (drop_free_maps, new),
                           lambda: tarquen.sosfilt(sos, x, axis=axis, workers=workers, out=out)],
                          repeat)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=9)
    options = parser.parse_args()
    cores = len(os.sched_getaffinity(0))
    print(f"tarquen {tarquen.__version__}, numpy {np.__version__}, scipy {scipy.__version__}, "
          f"Python {sys.version.split()[0]}, {cores} cores; L = 4, 8 channels; milliseconds a "
          f"call, median of {options.repeat}")
    print(f"{'MiB':>4} {'workers':>7} {'layout':<17} {'numpy':>7} {'reused':>7} {'new map':>7} "
          f"{'out=':>7}  {'numpy/out':>9} {'reused/out':>10} {'new map/out':>11}")
    random = np.random.default_rng(1)
    sos = np.column_stack([np.ones(4), random.uniform(-1, 1, 4), random.uniform(0, 0.5, 4),
                           np.ones(4), -2 * 0.9 * np.cos(random.uniform(0, np.pi, 4)),
                           np.full(4, 0.81)])
    for mib in (64, 256):
        rows = (mib << 20) // 64
        for workers, label in ((1, "1"), (-1, "all")):
            for layout, shape, axis in (("(channels, time)", (8, rows), -1),
                                        ("(time, channels)", (rows, 8), 0)):
                times = case_times(sos, random.standard_normal(shape), axis, workers,
                                   options.repeat)
                print(f"{mib:>4} {label:>7} {layout:<17} "
                      + " ".join(f"{t * 1e3:>7.1f}" for t in times)
                      + f"  {times[0] / times[3]:>9.2f} {times[1] / times[3]:>10.2f} "
                      f"{times[2] / times[3]:>11.2f}", flush=True)

if __name__ == "__main__":
    main()
