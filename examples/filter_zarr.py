"""Filters a Zarr array of many long channels into another Zarr array, out of core.

    PYTHONPATH=build/python /usr/bin/python3 examples/filter_zarr.py INPUT OUTPUT
        [--order 4] [--cutoff 0.1] [--btype lowpass] [--axis -1] [--overwrite]
        [--scheduler threads|processes|synchronous]
    PYTHONPATH=build/python /usr/bin/python3 examples/filter_zarr.py --make-demo INPUT
        [--channels 64] [--samples 1000000] [--chunk-channels 4]

INPUT and OUTPUT are Zarr arrays in directory stores; by default channels run along the first
axis and time along the last (--axis names the time axis). The filter is a Butterworth design
of scipy's (--order, --cutoff as a fraction of the Nyquist frequency, --btype), applied by
tarquen.sosfilt to the dask array over INPUT: dask reads a chunk of whole channels at a time,
filters it and writes it to OUTPUT, so neither array has to fit in memory, and Dask's progress
bar shows how far it is. A chunk holds whole channels; an INPUT chunked along time is read
rechunked, a few channels at a time.

OUTPUT is written as a new store beside it and renamed into place once complete: a run that
fails leaves no OUTPUT, or the old one. An existing OUTPUT is replaced only with --overwrite,
and OUTPUT may not be INPUT.

--make-demo writes a demonstration INPUT: noisy tones, one channel a row, made chunk by chunk.
"""
import argparse
import os
import shutil
import sys
import tempfile

import dask
import dask.array as da
import numpy as np
import scipy.signal
import zarr
from dask.diagnostics import ProgressBar

import tarquen


def make_demo(path, channels, samples, chunk_channels):
    """Noisy tones, channel k at frequency (k + 1)/(4 channels) of Nyquist, written chunk by
    chunk as a (channels, samples) float64 Zarr array."""
    time = da.arange(samples, chunks=samples, dtype=np.float64)
    frequency = da.arange(1, channels + 1, chunks=chunk_channels, dtype=np.float64)
    tones = da.sin(np.pi * frequency[:, None] / (4 * channels) * time[None, :])
    noise = da.random.RandomState(0).standard_normal((channels, samples),
                                                     chunks=(chunk_channels, samples))
    with ProgressBar():
        (tones + 0.5 * noise).to_zarr(path, overwrite=False)


def filter_store(source, target, sos, axis, overwrite, scheduler):
    if os.path.realpath(source) == os.path.realpath(target):
        raise SystemExit(f"filter_zarr.py: OUTPUT {target} is INPUT; give another folder")
    if os.path.lexists(target) and not overwrite:
        raise SystemExit(f"filter_zarr.py: {target} exists; --overwrite replaces it")
    x = da.from_zarr(source)
    y = tarquen.sosfilt(sos, x, axis=axis)
    parent = os.path.dirname(os.path.abspath(target))
    partial = tempfile.mkdtemp(prefix=f".{os.path.basename(target)}.", dir=parent)
    try:
        with dask.config.set(scheduler=scheduler), ProgressBar():
            y.to_zarr(partial, overwrite=True)
        # The new store takes the mode of the one it replaces, or the one umask gives.
        if os.path.lexists(target):
            os.chmod(partial, os.stat(target).st_mode & 0o7777)
        else:
            umask = os.umask(0)
            os.umask(umask)
            os.chmod(partial, 0o777 & ~umask)
        if os.path.lexists(target):
            old = tempfile.mkdtemp(prefix=f".{os.path.basename(target)}.old.", dir=parent)
            os.rename(target, os.path.join(old, "store"))
            os.rename(partial, target)
            shutil.rmtree(old)
        else:
            os.rename(partial, target)
    except BaseException:
        shutil.rmtree(partial, ignore_errors=True)
        raise
    print(f"{source} {x.shape} {x.dtype} -> {target} {y.dtype}, {len(sos)} sections along "
          f"axis {axis}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input", metavar="INPUT")
    parser.add_argument("output", metavar="OUTPUT", nargs="?")
    parser.add_argument("--order", type=int, default=4)
    parser.add_argument("--cutoff", type=float, nargs="+", default=[0.1])
    parser.add_argument("--btype", default="lowpass")
    parser.add_argument("--axis", type=int, default=-1)
    parser.add_argument("--overwrite", action="store_true")
    parser.add_argument("--scheduler", default="threads",
                        choices=["threads", "processes", "synchronous"])
    parser.add_argument("--make-demo", action="store_true")
    parser.add_argument("--channels", type=int, default=64)
    parser.add_argument("--samples", type=int, default=1_000_000)
    parser.add_argument("--chunk-channels", type=int, default=4)
    options = parser.parse_args()
    if options.make_demo:
        if options.output is not None:
            parser.error("--make-demo takes INPUT alone")
        make_demo(options.input, options.channels, options.samples, options.chunk_channels)
        return
    if options.output is None:
        parser.error("OUTPUT is missing")
    cutoff = options.cutoff[0] if len(options.cutoff) == 1 else options.cutoff
    try:
        sos = scipy.signal.butter(options.order, cutoff, options.btype, output="sos")
        filter_store(options.input, options.output, sos, options.axis, options.overwrite,
                     options.scheduler)
    except (ValueError, OSError, zarr.errors.ArrayNotFoundError) as error:
        sys.exit(f"filter_zarr.py: {error}")


if __name__ == "__main__":
    main()
