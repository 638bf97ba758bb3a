"""The small calls of bench_python_overhead.py --small, timed in the process of one build: run
as a program, it prints the medians in microseconds as JSON, so that the benchmark can take
two builds in turn.

    PYTHONPATH=BUILD/python python3 bench/small_calls.py DATA REPEAT

DATA is the file benchSmallCalls reads (write_data writes it): the sections, one channel of
samples and a stereo block. Cases: the whole tarquen.sosfilt call, the same with out=, the C
library's function called through ctypes on arrays made beforehand, a numba @njit loop of the
same arithmetic where numba is importable (None where it is not), sosfiltfilt and its two
passes through ctypes, and a tarquen.SosFilter call on the stereo block.
"""
import ctypes
import json
import statistics
import sys
import time

import numpy as np

HEADER = 4  # int64 sections, samples, edge, block rows


def write_data(path, sos, x, edge, stereo):
    with open(path, "wb") as file:
        np.array([len(sos), len(x), edge, len(stereo)], np.int64).tofile(file)
        for values in (sos, x, stereo):
            np.ascontiguousarray(values, np.float64).tofile(file)


def read_data(path):
    raw = np.fromfile(path, np.float64)
    count, samples, edge, block = raw[:HEADER].view(np.int64)
    at = HEADER
    sos = raw[at:at + 6 * count].reshape(count, 6)
    at += 6 * count
    x = raw[at:at + samples]
    stereo = raw[at + samples:at + samples + 2 * block].reshape(block, 2)
    return sos, x.copy(), int(edge), stereo.copy()


def numba_loop():
    """scipy's transposed form as a numba loop, a new result a call; None without numba."""
    try:
        import numba
    except ImportError:
        return None

    @numba.njit(cache=False)
    def sosfilt(sos, x):
        y = np.empty_like(x)
        state = np.zeros((sos.shape[0], 2))
        for n in range(x.shape[0]):
            value = x[n]
            for s in range(sos.shape[0]):
                out = sos[s, 0] * value + state[s, 0]
                state[s, 0] = sos[s, 1] * value - sos[s, 4] * out + state[s, 1]
                state[s, 1] = sos[s, 2] * value - sos[s, 5] * out
                value = out
            y[n] = value
        return y
    return sosfilt


def bare_calls(sos, x, edge, stereo):
    """The library's tarquenSosfiltReal through ctypes on arrays made beforehand: one channel,
    two passes over it extended by edge at each end, and the stereo block."""
    import tarquen._module
    library = ctypes.CDLL(tarquen._module.filter_library_path())
    function = library.tarquenSosfiltReal
    pointer, size, stride = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_ssize_t
    function.argtypes = [pointer, size, pointer, pointer, size, size, stride, stride, pointer]
    function.restype = ctypes.c_int
    rows = np.ascontiguousarray(sos)
    count = len(rows)
    y = np.empty(len(x) + 2 * edge)
    padded = np.zeros(len(x) + 2 * edge)
    padded[edge:edge + len(x)] = x
    state = np.zeros((2, count, 2))
    block_out = np.empty_like(stereo)
    # The arrays stay referenced by the calls, which see only their addresses.
    arrays = (rows, x, y, padded, state, stereo, block_out)
    a = [array.ctypes.data for array in arrays]

    def call():
        arrays[4][0] = 0
        function(a[0], count, a[1], a[2], len(x), 1, 1, 0, a[4])

    def passes():
        function(a[0], count, a[3], a[2], len(padded), 1, 1, 0, a[4])
        function(a[0], count, a[2], a[2], len(padded), 1, 1, 0, a[4])

    def block():
        function(a[0], count, a[5], a[6], len(stereo), 2, 2, 1, a[4])
    return call, passes, block


def main():
    import tarquen
    sos, x, edge, stereo = read_data(sys.argv[1])
    repeat = int(sys.argv[2])
    out = np.empty_like(x)
    stream = tarquen.SosFilter(sos, axis=0)
    bare_call, bare_passes, bare_block = bare_calls(sos, x, edge, stereo)
    loop = numba_loop()
    cases = {
        "sosfilt": lambda: tarquen.sosfilt(sos, x),
        "out": lambda: tarquen.sosfilt(sos, x, out=out),
        "ctypes call": bare_call,
        "numba": (lambda: loop(sos, x)) if loop else None,
        "sosfiltfilt": lambda: tarquen.sosfiltfilt(sos, x),
        "ctypes passes": bare_passes,
        "SosFilter": lambda: stream(stereo),
        "ctypes block": bare_block,
    }
    for case in cases.values():
        if case:
            case()  # numba compiles here
    calls = 50
    times = {name: [] for name, case in cases.items() if case}
    for _ in range(repeat):
        for name in times:
            case = cases[name]
            start = time.perf_counter()
            for _ in range(calls):
                case()
            times[name].append((time.perf_counter() - start) / calls * 1e6)
    result = {name: statistics.median(spent) for name, spent in times.items()}
    result.update({name: None for name, case in cases.items() if not case})
    print(json.dumps(result))


if __name__ == "__main__":
    main()
