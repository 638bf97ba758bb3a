"""Times tarquen.sosfilt against scipy.signal.sosfilt in one process, on the same arrays.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_sosfilt.py [--rows R] [--repeat N]
        [--only forms,exact,layouts,small,workers,blocks,out,module]

layouts: R samples of C = 1 and 8 channels through L = 1, 4 and 8 sections (a0 = 1), real
data, complex data through real sections and complex sections on complex data, in the two
orders users have: (channels, time) in C order along the last axis, which the module reads
where it lies, and (time, channels) in C order along axis 0, as numpy.loadtxt and
scipy.io.wavfile give it, which is copied once into channel order (scipy copies it too).
small: one channel of 10, 100 and 1,000 samples, the fixed cost of a call, and many short
channels: (20, 200) and (1000, 10) along axis 0 and (10, 1000) along the last, L = 6.
workers: 64 channels of R samples, L = 4, on 1, 2, 4, 8 and every core.
blocks: tarquen.SosFilter fed R samples of 8 channels in blocks of 4096 and 65536, each block's
result dropped once made, against one tarquen.sosfilt call, in both orders; the ratio is the
blocks' time over the one call's, 1 when carrying the state costs nothing.
out: a stream of blocks of 8 channels of 2^20 samples (64 MiB) through tarquen.SosFilter,
(channels, time) and (time, channels), each block's result a new array, written into one buffer
kept for the stream (out=), or into the block itself (in place), and scipy's for the same blocks.
module: the module alone (tarquen.cascade on column-major arrays, and on arguments already in
host arrays) against sosfilt, as before sosfilt existed.
forms: the two forms side by side with scipy on the same arrays, real data through L = 4 (and
1 and 32) sections: (8, R) along time, (R, 8) along axis 0 and one channel of R samples. The
transposed form, the default, gives scipy's bits (checked); direct / transposed is what the
form costs, below 1 where the direct form is the faster.
exact: the exact form beside the direct and transposed forms and scipy on the same arrays, real
data: one channel of R samples through L = 1, 4 and 16 sections and (8, R) through L = 4; exact /
transposed is what the exact form costs over the recurrence it carries, scipy / exact above 1
where it is the faster.

The calls being compared are taken in turn, N times each, and their medians compared: each
ratio is sosfilt's median over ours, above 1 when tarquen is the faster.
"""
import argparse
import os
import statistics
import sys
import time

import numpy as np
import scipy
import scipy.signal

import kelhost
import tarquen

KINDS = {"real": (False, False), "complex data": (False, True), "complex sections": (True, True)}
# The ratio each kind of case should reach, by section count, for the module table.
MODULE_TARGETS = {
    "real": {1: 2.0, 4: 2.0, 8: 1.4},
    "complex data": {1: 3.0, 4: 3.0, 8: 3.0},
    "complex sections": {1: 2.0, 4: 2.0, 8: 2.0},
}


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
    """The median time of each call, the calls taken in turn so that all see the same load."""
    times = [[] for _ in calls]
    for _ in range(repeat):
        for call, spent in zip(calls, times):
            start = time.perf_counter()
            call()
            spent.append(time.perf_counter() - start)
    return [statistics.median(spent) for spent in times]


def data_for(random, rows, columns, complex_):
    x = random.standard_normal((rows, columns))
    if complex_:
        x = x + 1j * random.standard_normal(x.shape)
    return x


def layouts(options, random):
    print(f"tarquen.sosfilt and scipy.signal.sosfilt, R = {options.rows}, median of "
          f"{options.repeat}")
    print(f"{'case':<17} {'C':>1} {'L':>1}  {'layout':<16} {'tarquen ms':>10} {'scipy ms':>9}"
          f" {'ratio':>6}  max rel. diff")
    worst = {"real": float("inf"), "complex": float("inf")}
    for kind, (sections_complex, data_complex) in KINDS.items():
        for columns in (1, 8):
            for count in (1, 4, 8):
                sos = random_sos(random, count, sections_complex)
                base = data_for(random, options.rows, columns, data_complex)
                for layout, x, axis in (("(channels, time)", np.ascontiguousarray(base.T), -1),
                                        ("(time, channels)", np.ascontiguousarray(base), 0)):
                    ours = tarquen.sosfilt(sos, x, axis=axis)
                    theirs = scipy.signal.sosfilt(sos, x, axis=axis)
                    difference = np.max(np.abs(ours - theirs)) / np.max(np.abs(theirs))
                    del ours, theirs
                    times = median_seconds([lambda: tarquen.sosfilt(sos, x, axis=axis),
                                            lambda: scipy.signal.sosfilt(sos, x, axis=axis)],
                                           options.repeat)
                    ratio = times[1] / times[0]
                    group = "real" if kind == "real" else "complex"
                    worst[group] = min(worst[group], ratio)
                    print(f"{kind:<17} {columns} {count}  {layout:<16} {times[0] * 1e3:>10.1f} "
                          f"{times[1] * 1e3:>9.1f} {ratio:>6.2f}  {difference:.1e}", flush=True)
    print(f"\nlowest ratio: real {worst['real']:.2f} (target 2), complex "
          f"{worst['complex']:.2f} (target 1)\n")


def small(options, random):
    print(f"small calls: microseconds a call, median of {options.repeat} runs of about 20,000 "
          f"samples' worth of calls each")
    print(f"{'shape':>10} {'axis':>4} {'L':>2} {'tarquen':>8} {'scipy':>8} {'ratio':>6}")
    # One channel, the fixed cost of a call; then many short channels along axis 0, the
    # channels adjacent in memory.
    cases = [((rows,), -1, 4) for rows in (10, 100, 1000)]
    cases += [((20, 200), 0, 6), ((1000, 10), 0, 6), ((10, 1000), -1, 6)]
    for shape, axis, count in cases:
        sos = scipy.signal.butter(2 * count, 0.1, output="sos")
        x = random.standard_normal(shape)
        calls = max(1, 20000 // x.size)

        def many(call):
            return lambda: [call(sos, x, axis=axis) for _ in range(calls)]
        times = median_seconds([many(tarquen.sosfilt), many(scipy.signal.sosfilt)],
                               options.repeat)
        print(f"{str(shape):>10} {axis:>4} {count:>2} {times[0] / calls * 1e6:>8.2f} "
              f"{times[1] / calls * 1e6:>8.2f} {times[1] / times[0]:>6.2f}", flush=True)
    print()


def workers(options, random):
    cores = len(os.sched_getaffinity(0))
    sos = random_sos(random, 4, False)
    x = random.standard_normal((64, options.rows))
    counts = sorted({1, 2, 4, 8, cores} & set(range(1, cores + 1)))
    print(f"workers: 64 channels (channels, time), R = {options.rows}, L = 4, on {cores} "
          f"cores (nproc {os.cpu_count()}); median of {options.repeat}")
    calls = [lambda w=w: tarquen.sosfilt(sos, x, workers=w) for w in counts]
    calls.append(lambda: scipy.signal.sosfilt(sos, x))
    times = median_seconds(calls, options.repeat)
    print(f"{'workers':>7} {'ms':>8} {'speed-up':>8} {'per worker':>10} {'vs scipy':>8}")
    for count, spent in zip(counts, times):
        print(f"{count:>7} {spent * 1e3:>8.1f} {times[0] / spent:>8.2f} "
              f"{times[0] / spent / count:>10.2f} {times[-1] / spent:>8.2f}", flush=True)
    print(f"{'scipy':>7} {times[-1] * 1e3:>8.1f}\n")


def blocks(options, random):
    print(f"tarquen.SosFilter in blocks against one tarquen.sosfilt call, R = {options.rows}, "
          f"8 channels, median of {options.repeat}")
    print(f"{'case':<17} {'L':>1}  {'layout':<16} {'block':>6} {'blocks ms':>9} {'one ms':>7} "
          f"{'ratio':>6}")
    for kind, (sections_complex, data_complex) in KINDS.items():
        for count in (1, 4):
            sos = random_sos(random, count, sections_complex)
            base = data_for(random, options.rows, 8, data_complex)
            for layout, x, axis in (("(channels, time)", np.ascontiguousarray(base.T), -1),
                                    ("(time, channels)", np.ascontiguousarray(base), 0)):
                for size in (4096, 65536):
                    def in_blocks():
                        # Each block is dropped once filtered, as a stream's would be.
                        f = tarquen.SosFilter(sos, axis=axis)
                        take = (slice(None),) * (axis % 2)
                        for start in range(0, options.rows, size):
                            f(x[take + (slice(start, start + size),)])
                    times = median_seconds([in_blocks, lambda: tarquen.sosfilt(sos, x, axis=axis)],
                                           options.repeat)
                    print(f"{kind:<17} {count}  {layout:<16} {size:>6} {times[0] * 1e3:>9.1f} "
                          f"{times[1] * 1e3:>7.1f} {times[0] / times[1]:>6.2f}", flush=True)
    print()


def out_part(options, random):
    rows, channels, count = 1 << 20, 8, 4
    print(f"a stream of blocks of {channels} channels of {rows} samples ({rows * channels * 8 >> 20}"
          f" MiB), L = {count}: milliseconds a block, median of {options.repeat}")
    print(f"{'layout':<17} {'new result':>10} {'out=':>7} {'in place':>8} {'scipy':>7}  "
          f"{'new/out':>7} {'scipy/out':>9} {'scipy/new':>9}")
    sos = random_sos(random, count, False)
    for layout, shape, axis in (("(channels, time)", (channels, rows), -1),
                                ("(time, channels)", (rows, channels), 0)):
        block = random.standard_normal(shape)
        own = block.copy()
        buffer = np.empty_like(block)
        fresh, into, in_place = (tarquen.SosFilter(sos, axis=axis) for _ in range(3))
        times = median_seconds([lambda: fresh(block), lambda: into(block, out=buffer),
                                lambda: in_place(own, out=own),
                                lambda: scipy.signal.sosfilt(sos, block, axis=axis)],
                               options.repeat)
        print(f"{layout:<17} " + " ".join(f"{t * 1e3:>{w}.1f}" for t, w in zip(times, (10, 7, 8, 7)))
              + f"  {times[0] / times[1]:>7.2f} {times[3] / times[1]:>9.2f} "
              f"{times[3] / times[0]:>9.2f}", flush=True)
    print()


def module_table(options, random):
    module = kelhost.load(tarquen.module_path())
    print(f"the module against sosfilt on column-major arrays, R = {options.rows}, median of "
          f"{options.repeat}")
    print(f"{'':<23}{'median ms':^26}  {'ratio':^13}")
    print(f"{'case':<17} {'C':>1} {'L':>1}  {'numpy':>8} {'module':>8} {'sosfilt':>8}  "
          f"{'numpy':>6} {'module':>6} {'target':>5}")
    for kind, (sections_complex, data_complex) in KINDS.items():
        for columns in (1, 8):
            for count in (1, 4, 8):
                sos = random_sos(random, count, sections_complex)
                sections = tarquen.sections_from_sos(sos)
                data = np.asfortranarray(data_for(random, options.rows, columns, data_complex))
                prepared = (kelhost.HostArray(sections), kelhost.HostArray(data))
                times = median_seconds(
                    [lambda: module(sections, data),
                     lambda: module(*prepared),
                     lambda: scipy.signal.sosfilt(sos, data, axis=0)], options.repeat)
                prepared = None  # the host arrays go before the next case
                ratios = [times[2] / times[0], times[2] / times[1]]
                print(f"{kind:<17} {columns} {count}  "
                      + " ".join(f"{t * 1e3:>8.1f}" for t in times)
                      + "  " + " ".join(f"{r:>6.2f}" for r in ratios)
                      + f" {MODULE_TARGETS[kind][count]:>5.1f}", flush=True)
    print()


def forms(options, random):
    print(f"the two forms and scipy, real data, R = {options.rows}, median of {options.repeat}")
    print(f"{'shape':<12} {'axis':>4} {'L':>2} {'transposed ms':>13} {'direct ms':>9} "
          f"{'scipy ms':>9} {'scipy/transposed':>16} {'direct/transposed':>17}  bits")
    rows = options.rows
    for shape, axis, count in [((8, rows), -1, 4), ((rows, 8), 0, 4), ((rows,), -1, 1),
                               ((rows,), -1, 4), ((rows,), -1, 32), ((8, rows), -1, 32)]:
        sos = random_sos(random, count, False)
        x = random.standard_normal(shape)
        same = bool((tarquen.sosfilt(sos, x, axis=axis)
                     == scipy.signal.sosfilt(sos, x, axis=axis)).all())
        times = median_seconds([lambda: tarquen.sosfilt(sos, x, axis=axis),
                                lambda: tarquen.sosfilt(sos, x, axis=axis, form="direct"),
                                lambda: scipy.signal.sosfilt(sos, x, axis=axis)],
                               options.repeat)
        name = "x".join(map(str, shape))
        print(f"{name:<12} {axis:>4} {count:>2} {times[0] * 1e3:>13.1f} {times[1] * 1e3:>9.1f} "
              f"{times[2] * 1e3:>9.1f} {times[2] / times[0]:>16.2f} {times[1] / times[0]:>17.2f}"
              f"  {'scipy' if same else 'DIFFER'}", flush=True)
    print()


def exact(options, random):
    print(f"the exact form beside the others and scipy, real data, R = {options.rows}, median "
          f"of {options.repeat}")
    print(f"{'shape':<12} {'L':>2} {'exact ms':>9} {'direct ms':>9} {'transposed ms':>13} "
          f"{'scipy ms':>9} {'exact/transposed':>16} {'scipy/exact':>11}")
    rows = options.rows
    for shape, count in [((rows,), 1), ((rows,), 4), ((rows,), 16), ((8, rows), 4)]:
        sos = random_sos(random, count, False)
        x = random.standard_normal(shape)
        times = median_seconds([lambda: tarquen.sosfilt(sos, x, form="exact"),
                                lambda: tarquen.sosfilt(sos, x, form="direct"),
                                lambda: tarquen.sosfilt(sos, x),
                                lambda: scipy.signal.sosfilt(sos, x)], options.repeat)
        name = "x".join(map(str, shape))
        print(f"{name:<12} {count:>2} {times[0] * 1e3:>9.1f} {times[1] * 1e3:>9.1f} "
              f"{times[2] * 1e3:>13.1f} {times[3] * 1e3:>9.1f} {times[0] / times[2]:>16.2f} "
              f"{times[3] / times[0]:>11.2f}", flush=True)
    print()


PARTS = {"forms": forms, "exact": exact, "layouts": layouts, "small": small, "workers": workers,
         "blocks": blocks, "out": out_part, "module": module_table}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--only", default="forms,layouts,small,workers",
                        help="comma-separated parts: " + ", ".join(PARTS))
    options = parser.parse_args()
    print(f"tarquen {tarquen.__version__} ({tarquen.module_path()}), scipy {scipy.__version__}, "
          f"numpy {np.__version__}, Python {sys.version.split()[0]}\n")
    random = np.random.default_rng(1)
    for part in options.only.split(","):
        PARTS[part.strip()](options, random)


if __name__ == "__main__":
    main()
