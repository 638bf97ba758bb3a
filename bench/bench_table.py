"""The Python rows of the performance table: small calls and fresh results, side by side.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_table.py --filter-library
        build/libtarquen_filter.so [--only small,fresh] [--repeat N] [--quick]

small: one channel of 1,000 float64 samples through 4 sections of scipy.signal.butter(8, 0.1):
the whole tarquen.sosfilt call (a new result), the same with out=, the C library's
tarquenSosfiltReal alone through ctypes on arrays made beforehand (the kernel alone), a numba
@njit loop of the same arithmetic (left out where numba is missing), scipy.signal.sosfilt;
tarquen.sosfiltfilt beside its two passes (tarquen.sosfilt forwards and backwards on the
extended channel, from its steady state); a tarquen.SosFilter call on a 64-frame stereo block
(64, 2) along axis 0 beside the C call on that block.
fresh: (8, 2^20) and (8, 2^22) float64 along time (64 and 256 MiB), L = 4: tarquen.sosfilt into a
new result beside out=, on one worker and on every core this process may use.

Prints one JSON object a call: what it is (kind, form, rows, columns, sections, passes over the
data, workers), us the median microseconds a call, and bits, whether its result has the bits of
the call it stands beside. The calls of a part are taken in turn, each a batch of calls a round.
"""
import argparse
import ctypes
import json
import os
import statistics
import sys
import time

import numpy as np
import scipy.signal

import tarquen

try:
    import numba
except ImportError:
    numba = None


def median_us(calls, repeat, batch):
    """Microseconds a call of each, the median over rounds that take the calls in turn."""
    times = [[] for _ in calls]
    for call in calls:  # a first call warms the caches, the pages and any pool of threads
        call()
    for _ in range(repeat):
        for call, spent, count in zip(calls, times, batch):
            start = time.perf_counter()
            for _ in range(count):
                call()
            spent.append((time.perf_counter() - start) / count * 1e6)
    return [statistics.median(spent) for spent in times]


def emit(record):
    print(json.dumps(record), flush=True)


def sosfilt_real(path):
    function = ctypes.CDLL(path).tarquenSosfiltReal
    function.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p, ctypes.c_void_p,
                         ctypes.c_size_t, ctypes.c_size_t, ctypes.c_ssize_t, ctypes.c_ssize_t,
                         ctypes.c_void_p]
    function.restype = ctypes.c_int
    return function


def numba_loop():
    """scipy's transposed step over one channel, every product rounded and the sums left to
    right, compiled by numba (no fastmath, so no contraction)."""
    @numba.njit
    def loop(sos, x):
        y = np.empty_like(x)
        z = np.zeros((sos.shape[0], 2))
        for i in range(x.shape[0]):
            v = x[i]
            for k in range(sos.shape[0]):
                out = sos[k, 0] * v + z[k, 0]
                z[k, 0] = (sos[k, 1] * v - sos[k, 4] * out) + z[k, 1]
                z[k, 1] = sos[k, 2] * v - sos[k, 5] * out
                v = out
            y[i] = v
        return y
    return loop


def small(options, random):
    sos = np.ascontiguousarray(scipy.signal.butter(8, 0.1, output="sos"))
    count, rows = len(sos), 1000
    x = random.standard_normal(rows)
    expected = scipy.signal.sosfilt(sos, x)
    kernel = sosfilt_real(options.filter_library)
    y, zi = np.empty(rows), np.zeros(2 * count)
    kernel_arguments = (sos.ctypes.data, count, x.ctypes.data, y.ctypes.data, rows, 1, 1, rows,
                        zi.ctypes.data)
    buffer = np.empty(rows)

    def kernel_alone():
        kernel(*kernel_arguments)

    # sosfiltfilt's two passes, from its steady state, on the channel it extends.
    edge = tarquen.filtfilt_padlen(sos, length=rows)
    extended = tarquen.extend_edges(x, edge)
    steady = tarquen.sosfilt_zi(sos)

    def two_passes():
        forwards, _ = tarquen.sosfilt(sos, extended, zi=steady * extended[0])
        backwards, _ = tarquen.sosfilt(sos, forwards[::-1], zi=steady * forwards[-1])
        return backwards[::-1][edge:-edge]

    frames = 64
    block = random.standard_normal((frames, 2))
    stream = tarquen.SosFilter(sos, axis=0)
    block_out, block_state = np.empty_like(block), np.zeros(2 * count * 2)
    block_arguments = (sos.ctypes.data, count, block.ctypes.data, block_out.ctypes.data, frames,
                       2, 2, 1, block_state.ctypes.data)

    def block_c_call():
        kernel(*block_arguments)

    kernel_alone()
    block_c_call()
    cases = [  # (what, the call, its result or None, the shape it filters)
        ("sosfilt", lambda: tarquen.sosfilt(sos, x), lambda: tarquen.sosfilt(sos, x), (rows, 1, 1)),
        ("sosfilt out=", lambda: tarquen.sosfilt(sos, x, out=buffer),
         lambda: tarquen.sosfilt(sos, x, out=buffer), (rows, 1, 1)),
        ("kernel alone", kernel_alone, None, (rows, 1, 1)),
        ("scipy", lambda: scipy.signal.sosfilt(sos, x), None, (rows, 1, 1)),
        ("sosfiltfilt", lambda: tarquen.sosfiltfilt(sos, x),
         lambda: tarquen.sosfiltfilt(sos, x), (rows + 2 * edge, 1, 2)),
        ("two passes", two_passes, two_passes, (rows + 2 * edge, 1, 2)),
        ("SosFilter block", lambda: stream(block), None, (frames, 2, 1)),
        ("C call on the block", block_c_call, None, (frames, 2, 1)),
    ]
    if numba is not None:
        loop = numba_loop()
        loop(sos, x)
        cases.insert(3, ("numba loop", lambda: loop(sos, x), lambda: loop(sos, x), (rows, 1, 1)))
    sameBits = {"sosfilt": expected, "sosfilt out=": expected, "numba loop": expected,
                "sosfiltfilt": scipy.signal.sosfiltfilt(sos, x),
                "two passes": tarquen.sosfiltfilt(sos, x)}
    batch = [max(1, (options.batch_samples // shape[0])) for *_, shape in cases]
    times = median_us([call for _, call, _, _ in cases], options.repeat, batch)
    for (what, _, result, (length, columns, passes)), us in zip(cases, times):
        record = {"group": "small", "what": what, "kind": "real", "form": "transposed",
                  "rows": length, "columns": columns, "sections": count, "passes": passes,
                  "workers": 1, "us": us}
        if result is not None:
            record["bits"] = bool(np.array_equal(result(), sameBits[what]))
        emit(record)
    if numba is None:
        print("numba is not installed here: no numba row", file=sys.stderr)


def fresh_size(options, random, sos, rows):
    """One size of the fresh part: its arrays go when it returns, before the next size's."""
    x = random.standard_normal((8, rows))
    buffer = np.empty_like(x)
    cases = []
    for workers in sorted({1, len(os.sched_getaffinity(0))}):
        cases += [(workers, "new result", lambda w=workers: tarquen.sosfilt(sos, x, workers=w)),
                  (workers, "out=", lambda w=workers: tarquen.sosfilt(sos, x, workers=w,
                                                                     out=buffer))]
    times = median_us([call for *_, call in cases], options.repeat, [1] * len(cases))
    one = tarquen.sosfilt(sos, x)
    same = all(np.array_equal(call(), one) for *_, call in cases)
    for (workers, what, _), us in zip(cases, times):
        emit({"group": "fresh", "what": what, "kind": "real", "form": "transposed", "rows": rows,
              "columns": 8, "sections": len(sos), "passes": 1, "workers": workers,
              "mib": x.nbytes >> 20, "us": us, "bits": same})


def fresh(options, random):
    sos = scipy.signal.butter(8, 0.1, output="sos")
    for rows in (1 << 20, 1 << 22):
        fresh_size(options, random, sos, rows)


PARTS = {"small": small, "fresh": fresh}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--filter-library", required=True, help="libtarquen_filter.so")
    parser.add_argument("--only", default="small,fresh", help="parts: " + ", ".join(PARTS))
    parser.add_argument("--repeat", type=int, default=15)
    parser.add_argument("--quick", action="store_true", help="3 rounds of small batches")
    options = parser.parse_args()
    options.batch_samples = 200_000
    if options.quick:
        options.repeat, options.batch_samples = 3, 20_000
    random = np.random.default_rng(1)
    for part in options.only.split(","):
        PARTS[part.strip()](options, random)


if __name__ == "__main__":
    main()
