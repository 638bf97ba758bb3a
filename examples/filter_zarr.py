"""Filters a Zarr recording of long channels into another Zarr array along time, in chunks.

    PYTHONPATH=build/python /usr/bin/python3 examples/filter_zarr.py INPUT OUTPUT
        [--order 4] [--cutoff 0.1] [--btype lowpass] [--axis -1] [--zero-phase] [--overwrite]
        [--scheduler threads|processes|synchronous | --address HOST:PORT]
    PYTHONPATH=build/python /usr/bin/python3 examples/filter_zarr.py --make-demo INPUT
        [--channels 64] [--samples 1000000] [--chunk-channels 4] [--chunk-samples N]

INPUT and OUTPUT are Zarr arrays in directory stores; by default channels run along the first
axis and time along the last (--axis names the time axis). The filter is a Butterworth design
of scipy's (--order, --cutoff as a fraction of the Nyquist frequency, --btype), applied by
tarquen.sosfilt, or forwards and backwards by tarquen.sosfiltfilt with --zero-phase, to the
dask array over INPUT in INPUT's own chunks: each chunk is filtered from the state the chunk
before it in time ended in and written to OUTPUT, so neither array has to fit in memory, and
the result is the bits of filtering each whole channel at once. Dask's progress bar shows how
far it is. --address runs it on a running distributed scheduler, whose workers can import
tarquen.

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


def make_demo(path, channels, samples, chunk_channels, chunk_samples):
    """Noisy tones, channel k at frequency (k + 1)/(4 channels) of Nyquist, written chunk by
    chunk as a (channels, samples) float64 Zarr array."""
    chunks = (chunk_channels, chunk_samples or samples)
    # Time and frequency spread to the store's chunks first: their outer product would otherwise
    # make a chunk of every pair of a frequency chunk and a time chunk.
    shape = (channels, samples)
    time = da.broadcast_to(da.arange(samples, chunks=chunks[1], dtype=np.float64), shape,
                           chunks=chunks)
    frequency = da.broadcast_to(
        da.arange(1, channels + 1, chunks=chunk_channels, dtype=np.float64)[:, None], shape,
        chunks=chunks)
    tones = da.sin(np.pi * frequency / (4 * channels) * time)
    noise = da.random.RandomState(0).standard_normal((channels, samples), chunks=chunks)
    with ProgressBar():
        (tones + 0.5 * noise).to_zarr(path, overwrite=False)


def write(y, path, scheduler, address):
    """y into a Zarr store at path, with a progress bar: on a local scheduler, or on the
    distributed scheduler at address."""
    if address is None:
        with dask.config.set(scheduler=scheduler), ProgressBar():
            y.to_zarr(path, overwrite=True)
        return
    from distributed import Client, progress
    with Client(address, timeout=60) as client:
        stored = client.compute(y.to_zarr(path, overwrite=True, compute=False))
        progress(stored)
        stored.result()


def filter_store(source, target, sos, axis, zero_phase, overwrite, scheduler, address):
    if os.path.realpath(source) == os.path.realpath(target):
        raise SystemExit(f"filter_zarr.py: OUTPUT {target} is INPUT; give another folder")
    if os.path.lexists(target) and not overwrite:
        raise SystemExit(f"filter_zarr.py: {target} exists; --overwrite replaces it")
    x = da.from_zarr(source)
    y = (tarquen.sosfiltfilt if zero_phase else tarquen.sosfilt)(sos, x, axis=axis)
    parent = os.path.dirname(os.path.abspath(target))
    partial = tempfile.mkdtemp(prefix=f".{os.path.basename(target)}.", dir=parent)
    try:
        write(y, partial, scheduler, address)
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
    print(f"{source} {x.shape} {x.dtype} in chunks of {x.chunksize} -> {target} {y.dtype}, "
          f"{len(sos)} sections{' forwards and backwards' if zero_phase else ''} along "
          f"axis {axis}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("input", metavar="INPUT",
                        help="the Zarr array to filter (with --make-demo, the one to write)")
    parser.add_argument("output", metavar="OUTPUT", nargs="?",
                        help="the Zarr array to write, as a new store renamed into place")
    parser.add_argument("--order", type=int, default=4,
                        help="the Butterworth design's order (default 4)")
    parser.add_argument("--cutoff", type=float, nargs="+", default=[0.1],
                        help="the cutoff as a fraction of the Nyquist frequency, two for a band "
                             "(default 0.1)")
    parser.add_argument("--btype", default="lowpass",
                        help="lowpass, highpass, bandpass or bandstop (default lowpass)")
    parser.add_argument("--axis", type=int, default=-1,
                        help="the time axis (default -1, the last)")
    parser.add_argument("--zero-phase", action="store_true",
                        help="filter forwards and backwards, with tarquen.sosfiltfilt")
    parser.add_argument("--overwrite", action="store_true",
                        help="replace an existing OUTPUT")
    where = parser.add_mutually_exclusive_group()
    where.add_argument("--scheduler", default="threads",
                       choices=["threads", "processes", "synchronous"],
                       help="the local Dask scheduler (default threads)")
    where.add_argument("--address", metavar="HOST:PORT",
                       help="run on the distributed scheduler at this address instead")
    demo = parser.add_argument_group("--make-demo")
    demo.add_argument("--make-demo", action="store_true",
                      help="write a demonstration INPUT of noisy tones instead of filtering")
    demo.add_argument("--channels", type=int, default=64,
                      help="the demonstration's channels (default 64)")
    demo.add_argument("--samples", type=int, default=1_000_000,
                      help="its samples a channel (default 1000000)")
    demo.add_argument("--chunk-channels", type=int, default=4,
                      help="its channels a chunk (default 4)")
    demo.add_argument("--chunk-samples", type=int,
                      help="its samples a chunk (default: a whole channel)")
    options = parser.parse_args()
    if options.make_demo:
        if options.output is not None:
            parser.error("--make-demo takes INPUT alone")
        make_demo(options.input, options.channels, options.samples, options.chunk_channels,
                  options.chunk_samples)
        return
    if options.output is None:
        parser.error("OUTPUT is missing")
    cutoff = options.cutoff[0] if len(options.cutoff) == 1 else options.cutoff
    try:
        sos = scipy.signal.butter(options.order, cutoff, options.btype, output="sos")
        filter_store(options.input, options.output, sos, options.axis, options.zero_phase,
                     options.overwrite, options.scheduler, options.address)
    except zarr.errors.ArrayNotFoundError:
        sys.exit(f"filter_zarr.py: INPUT {options.input} is not a Zarr array")
    except (ValueError, OSError) as error:
        sys.exit(f"filter_zarr.py: {error}")


if __name__ == "__main__":
    main()
