"""Where the time of a call from Python goes, beside the filter itself.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_python_overhead.py [--rows R] [--repeat N]
        [--sosfilt] [--small [--before OTHER/python] [--rounds K]]

For R-by-C arrays (C = 1 and 8), real and complex, it times each step that a call from numpy
adds to the module's own work, and the call itself: medians in milliseconds.

--sosfilt times the parts of a small tarquen.sosfilt call instead: the whole call, its checks,
which describe the call, and below them each layer from the arguments the layer above gives
it, down to the C library's own function called through ctypes on addresses worked out
beforehand. The whole call is the checks and the layer below them; a layer's own cost is its
time less the next one's.

--small times the small calls against the C library's own calls on the same data (one channel
of 1,000 samples, butter(8, 0.1) in 4 sections, and a 64-by-2 stereo block along axis 0): the
whole tarquen.sosfilt call, out=, the library's tarquenSosfiltReal alone (in C, by the
benchSmallCalls program of the build, and through ctypes), a numba @njit loop of the same
arithmetic (left out where numba is not importable), sosfiltfilt against its two passes, and
a tarquen.SosFilter call against the C call on its block. Each round runs bench/small_calls.py
in a process of its own for this build and, with --before, for the packages of another build
folder (its python/ folder), in turn; medians of the rounds' medians.
"""
import argparse
import ctypes
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import kelhost
import tarquen
from tarquen import _call, _library, _run


def median_ms(call, repeat):
    spent = []
    for _ in range(repeat):
        start = time.perf_counter()
        call()
        spent.append(time.perf_counter() - start)
    return statistics.median(spent) * 1e3


def sosfilt_layers(repeat):
    """Microseconds a call of each layer of tarquen.sosfilt, for a few small cases, the layers
    taken in turn so that all see the same load."""
    random = np.random.default_rng(3)
    print(f"layers of a tarquen.sosfilt call, microseconds, medians of {repeat} runs of calls "
          f"worth 20,000 samples\n")
    print(f"{'case':<24} {'sosfilt':>8} {'checks':>8} {'filtered':>8} {'columns':>8} "
          f"{'C call':>8}")
    for shape, axis, count in (((100,), -1, 4), ((1000,), -1, 4), ((20, 200), 0, 6),
                               ((1000, 10), 0, 6)):
        sos = np.tile([1.0, 0.5, 0.25, 1.0, -0.5, 0.25], (count, 1))
        x = random.standard_normal(shape)
        call = _call.sosfilt_call(sos, x, axis, None, None, "transposed")[0]
        lines = _run.line_views(np.moveaxis(x, axis, -1))
        result = _run._result_for(lines, np.float64)
        state = call.block(lines.shape[0])
        strides = _library.plane_strides(lines)
        addresses = (lines.ctypes.data, result.ctypes.data, state.ctypes.data)

        def bare():
            call.library(addresses[0], addresses[1], lines.shape[1], lines.shape[0], *strides,
                         addresses[2])
        layers = [lambda: tarquen.sosfilt(sos, x, axis=axis),
                  lambda: _call.sosfilt_call(sos, x, axis, None, None, "transposed"),
                  lambda: _run.filtered(call, x, None),
                  lambda: _library.filter_columns(call, lines, result, state),
                  bare]
        calls = max(1, 20000 // x.size)
        times = [[] for _ in layers]
        for _ in range(repeat):
            for layer, spent in zip(layers, times):
                start = time.perf_counter()
                for _ in range(calls):
                    layer()
                spent.append((time.perf_counter() - start) / calls)
        name = f"{shape} axis {axis}, L = {count}"
        print(f"{name:<24} " + " ".join(f"{statistics.median(t) * 1e6:>8.2f}" for t in times),
              flush=True)
    print("\nsosfilt: the whole call; checks: the arguments checked and the call described;"
          "\nfiltered: the described call run (the data's axis moved last, the result and the"
          "\nstate made, the layout decided, moved back); columns: the library's arguments built"
          "\nand the call made (by the compiled face where it is built, else ctypes); C call:"
          "\nthe library's function alone, through ctypes.")


SMALL_CASES = ("sosfilt", "out", "ctypes call", "numba", "sosfiltfilt", "ctypes passes",
               "SosFilter", "ctypes block")


def small_calls(options):
    import scipy.signal

    import small_calls as child
    here = os.path.dirname(os.path.abspath(__file__))
    this = os.path.dirname(os.path.dirname(os.path.abspath(tarquen.__file__)))
    builds = [("after", this)] + ([("before", options.before)] if options.before else [])
    program = os.path.join(os.path.dirname(this), "bench", "benchSmallCalls")
    sos = scipy.signal.butter(8, 0.1, output="sos")
    random = np.random.default_rng(5)
    x = random.standard_normal(1000)
    edge = tarquen.filtfilt_padlen(sos)
    stereo = random.standard_normal((64, 2))
    rounds = {name: [] for name, _ in builds}
    kernel = []
    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, "small.bin")
        child.write_data(data, sos, x, edge, stereo)
        for _ in range(options.rounds):
            for name, packages in builds:
                environment = dict(os.environ, PYTHONPATH=packages)
                text = subprocess.check_output(
                    [sys.executable, os.path.join(here, "small_calls.py"), data,
                     str(options.repeat)], env=environment)
                rounds[name].append(json.loads(text))
            if os.path.exists(program):
                text = subprocess.check_output([program, data]).decode()
                kernel.append({name: float(value) for name, value in
                               (line.split() for line in text.splitlines())})

    def median(name, case):
        values = [run[case] for run in rounds[name] if run.get(case) is not None]
        return statistics.median(values) if values else None

    print(f"small calls, microseconds: medians of {options.rounds} rounds, each the median of "
          f"{options.repeat} runs of 50 calls; 1,000 samples, L = {len(sos)}, padlen {edge}, "
          f"a 64-by-2 block\n")
    names = [name for name, _ in builds]
    print(f"{'case':<16}" + "".join(f"{name:>9}" for name in names)
          + (f"{'after/before':>14}" if len(names) > 1 else ""))
    medians = {name: {case: median(name, case) for case in SMALL_CASES} for name in names}
    C = {case: statistics.median(run[case] for run in kernel) for case in kernel[0]} if kernel \
        else {}
    shown = lambda value: f"{value:>9.2f}" if value is not None else f"{'-':>9}"
    for case in SMALL_CASES:
        row = [medians[name][case] for name in names]
        ratio = (f"{row[0] / row[1]:>14.2f}" if len(row) > 1 and None not in row else "")
        print(f"{case:<16}" + "".join(shown(value) for value in row) + ratio)
    for case, value in C.items():
        print(f"{'C ' + case:<16}{value:>9.2f}")
    print()
    for name in names:
        m = medians[name]
        parts = []
        if C:
            parts.append(f"sosfilt / C call {m['sosfilt'] / C['call']:.2f} (target 1.5)")
        if m["numba"] is not None:
            parts.append(f"numba / sosfilt {m['numba'] / m['sosfilt']:.2f} (above 1)")
        parts.append(f"out / new {m['out'] / m['sosfilt']:.2f} (at most 1)")
        if C:
            parts.append(f"sosfiltfilt / C passes {m['sosfiltfilt'] / C['passes']:.2f} (target 2)")
            parts.append(f"SosFilter - C block {m['SosFilter'] - C['block']:+.2f} us (at most 3)")
        print(f"{name}: " + "; ".join(parts))
    if not C:
        print(f"(no {program}: the C column is left out)")
    if all(medians[name]["numba"] is None for name in names):
        print("(numba is not importable: its column is left out)")
    print("\nctypes call / passes / block: the library's function through ctypes on arrays made "
          "beforehand;\nC call / passes / block: the same calls in C (benchSmallCalls).")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=15)
    parser.add_argument("--sosfilt", action="store_true",
                        help="the layers of a small tarquen.sosfilt call instead")
    parser.add_argument("--small", action="store_true",
                        help="the small calls against the C library's own instead")
    parser.add_argument("--before", help="with --small: another build's python/ folder, "
                        "timed in turn with this one")
    parser.add_argument("--rounds", type=int, default=7)
    options = parser.parse_args()
    rows, repeat = options.rows, options.repeat
    if options.sosfilt:
        sosfilt_layers(repeat)
        return
    if options.small:
        small_calls(options)
        return

    module = kelhost.load(tarquen.module_path())
    kr = kelhost._load_host()[0]
    random = np.random.default_rng(2)
    sections = tarquen.sections_from_sos(np.array([[1.0, 0.5, 0.25, 1.0, -0.5, 0.25]]))
    tiny = np.ones((1, 1))
    print(f"R = {rows}, median of {repeat}, ms\n")
    print(f"call on a 1-by-1 array, ctypes and the host's bookkeeping: "
          f"{median_ms(lambda: module(sections, tiny), 1001) * 1e3:.1f} us")

    print(f"\n{'':<8} {'C':>1}  {'create':>7} {'+touch':>7} {'+fill':>7} {'np.empty':>8}"
          f" {'+fill':>7}  {'wrap':>7} {'split':>7} {'gather':>7}  {'numpy':>7} {'hosted':>7}")
    for complex_ in (False, True):
        for columns in (1, 8):
            data = np.asfortranarray(random.standard_normal((rows, columns)))
            if complex_:
                data = data + 1j * np.asfortranarray(random.standard_normal(data.shape))
            flag = int(complex_)

            def create(touch):
                array = kr.krCreateDoubleMatrix_730(rows, columns, flag)
                if touch:
                    view = kelhost._plane_view(kr, array, kr.krGetPr(array), rows, columns)
                    view[::512] = 1.0  # one store a 4 KiB page
                    if complex_:
                        kelhost._plane_view(kr, array, kr.krGetPi(array), rows, columns)[::512] = 1.0
                kr.krDestroyArray(array)

            def fill_host():
                array = kr.krCreateDoubleMatrix_730(rows, columns, flag)
                kelhost._plane_view(kr, array, kr.krGetPr(array), rows, columns).fill(1.0)
                if complex_:
                    kelhost._plane_view(kr, array, kr.krGetPi(array), rows, columns).fill(1.0)
                kr.krDestroyArray(array)

            def argument():
                array, _, _ = kelhost._argument_array(kr, data, 2)
                kr.krDestroyArray(array)

            result = module(sections, data)
            planes = kelhost.HostArray(result) if complex_ else None

            out = np.empty((rows, columns), dtype=np.complex128, order="F") if complex_ else None

            def gather():
                # A complex result from its two planes into memory already in use, as a call
                # gathers it into the buffer that held the split data.
                kelhost._gather(kr, planes._array, out)

            prepared = (kelhost.HostArray(sections), kelhost.HostArray(data))
            times = [
                median_ms(lambda: create(False), repeat),
                median_ms(lambda: create(True), repeat),
                median_ms(fill_host, repeat),
                median_ms(lambda: np.empty((rows, columns * (1 + flag)), order="F"), repeat),
                median_ms(lambda: np.empty((rows, columns * (1 + flag)), order="F").fill(1.0),
                          repeat),
                median_ms(argument, repeat) if not complex_ else float("nan"),
                median_ms(argument, repeat) if complex_ else float("nan"),
                median_ms(gather, repeat) if complex_ else float("nan"),
                median_ms(lambda: module(sections, data), repeat),
                median_ms(lambda: module(*prepared), repeat),
            ]
            del prepared, planes, result, out
            kind = "complex" if complex_ else "real"
            print(f"{kind:<8} {columns}  " + " ".join(f"{t:>7.2f}" for t in times[:3])
                  + f" {times[3]:>8.2f} {times[4]:>7.2f}  "
                  + " ".join(f"{t:>7.2f}" for t in times[5:8]) + "  "
                  + " ".join(f"{t:>7.2f}" for t in times[8:]), flush=True)
    print("\ncreate: a result host array made and destroyed, untouched; +touch: one store a page;"
          "\n+fill: every value written; np.empty, +fill: the same in numpy's own memory;"
          "\nwrap / split: a column-major argument made into a host array (borrowed when real,"
          "\nsplit into two planes when complex); gather: a complex result's planes copied into"
          "\ncomplex128 memory already mapped, as a call does into the buffer of the split data;"
          "\nnumpy: the whole call from numpy arrays; hosted: on arguments already in host arrays.")


if __name__ == "__main__":
    main()
