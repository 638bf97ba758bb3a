"""Times tarquen.sosfiltfilt against scipy.signal.sosfiltfilt, and tarquen on dask arrays
chunked along time against the in-memory calls, in one process, on the same arrays.

    PYTHONPATH=build/python /usr/bin/python3 bench/bench_sosfiltfilt.py [--repeat N]
        [--only filtfilt,dask,scaling]

filtfilt: 10^6 samples of 8 channels (channels, time) through L = 4 sections, and one channel
of 1,000 samples, the fixed cost of a call.
dask: 8 channels of 10^7 samples in chunks of one channel and 10^6 samples, on the threaded
scheduler with one worker, against the in-memory call on the same numpy array: stored chunk
by chunk into an array (da.store), and computed into a new one (y.compute(), which adds
dask's gathering of the chunks).
scaling: the same dask array on W = 1 and W = min(cores, 4) threaded workers, 8 channel chunks
side by side.

The calls being compared are taken in turn, N times each, and their medians compared.
"""
import argparse
import os
import sys

import dask
import dask.array as da
import numpy as np
import scipy
import scipy.signal

import tarquen
import tarquen.dask

from bench_sosfilt import median_seconds


def filtfilt(options, random):
    sos = scipy.signal.butter(8, 0.1, output="sos")
    print(f"tarquen.sosfiltfilt and scipy.signal.sosfiltfilt, L = {len(sos)}, median of "
          f"{options.repeat}")
    print(f"{'C':>2} {'samples':>9} {'tarquen ms':>11} {'scipy ms':>9} {'ratio':>6}  "
          f"max rel. diff")
    for columns, rows, calls in ((8, 1_000_000, 1), (1, 1_000, 200)):
        x = random.standard_normal((columns, rows))
        ours, theirs = tarquen.sosfiltfilt(sos, x), scipy.signal.sosfiltfilt(sos, x)
        difference = np.max(np.abs(ours - theirs)) / np.max(np.abs(theirs))

        def many(call):
            return lambda: [call(sos, x) for _ in range(calls)]
        times = median_seconds([many(tarquen.sosfiltfilt), many(scipy.signal.sosfiltfilt)],
                               options.repeat)
        print(f"{columns:>2} {rows:>9} {times[0] / calls * 1e3:>11.3f} "
              f"{times[1] / calls * 1e3:>9.3f} {times[1] / times[0]:>6.2f}  {difference:.1e}",
              flush=True)
    print()


def recording(random):
    """The filter, the recording, the same as a dask array in chunks along time, and an array
    to store results into."""
    x = random.standard_normal((8, 10_000_000))
    return (scipy.signal.butter(8, 0.1, output="sos"), x, da.from_array(x, chunks=(1, 1_000_000)),
            np.ones_like(x))


def computed(y, workers, out=None):
    """y computed on a threaded scheduler of workers threads: into one new array, as
    y.compute() gathers the chunks, or stored chunk by chunk into out."""
    with dask.config.set(scheduler="threads", num_workers=workers):
        if out is None:
            return y.compute()
        da.store(y, out, lock=False)
        return out


def dask_along_time(options, random):
    sos, x, chunked, out = recording(random)
    print(f"dask along time: {x.shape} in chunks of {chunked.chunksize}, L = {len(sos)}, "
          f"one threaded worker, median of {options.repeat}; stored: each chunk stored into "
          f"an array of x's shape as it is done, computed: y.compute(), which gathers the "
          f"chunks into a new array")
    print(f"{'function':<12} {'in memory ms':>12} {'stored ms':>9} {'ratio':>6} "
          f"{'computed ms':>11} {'ratio':>6}")
    for function in (tarquen.sosfilt, tarquen.sosfiltfilt):
        y = function(sos, chunked)
        times = median_seconds([lambda: function(sos, x), lambda: computed(y, 1, out),
                                lambda: computed(y, 1)], options.repeat)
        print(f"{function.__name__:<12} {times[0] * 1e3:>12.1f} {times[1] * 1e3:>9.1f} "
              f"{times[1] / times[0]:>6.2f} {times[2] * 1e3:>11.1f} {times[2] / times[0]:>6.2f}",
              flush=True)
    print()


def scaling(options, random):
    cores = len(os.sched_getaffinity(0))
    most = min(cores, 4)
    sos, x, chunked, out = recording(random)
    print(f"dask workers: {x.shape} in chunks of {chunked.chunksize} (8 channel chunks), "
          f"L = {len(sos)}, threaded scheduler, stored, {cores} cores; median of "
          f"{options.repeat}")
    print(f"{'function':<12} {'W = 1 ms':>9} {f'W = {most} ms':>9} {'speed-up':>8} "
          f"{'target':>7}")
    for function in (tarquen.sosfilt, tarquen.sosfiltfilt):
        y = function(sos, chunked)
        times = median_seconds([lambda: computed(y, 1, out), lambda: computed(y, most, out)],
                               options.repeat)
        print(f"{function.__name__:<12} {times[0] * 1e3:>9.1f} {times[1] * 1e3:>9.1f} "
              f"{times[0] / times[1]:>8.2f} {0.62 * most:>7.2f}", flush=True)
    print()


PARTS = {"filtfilt": filtfilt, "dask": dask_along_time, "scaling": scaling}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--only", default="filtfilt,dask,scaling",
                        help="comma-separated parts: " + ", ".join(PARTS))
    options = parser.parse_args()
    print(f"tarquen {tarquen.__version__}, scipy {scipy.__version__}, numpy {np.__version__}, "
          f"dask {dask.__version__}, Python {sys.version.split()[0]}\n")
    random = np.random.default_rng(1)
    for part in options.only.split(","):
        PARTS[part.strip()](options, random)


if __name__ == "__main__":
    main()
