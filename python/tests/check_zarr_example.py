"""Runs examples/filter_zarr.py on small stores and checks what it wrote:

    check_zarr_example.py EXAMPLE"""
import os
import subprocess
import sys
import tempfile

import dask.array as da
import numpy as np
import scipy.signal
import zarr

import tarquen


def run(*arguments, status=0):
    done = subprocess.run([sys.executable, example, *arguments], capture_output=True, text=True)
    assert done.returncode == status, (arguments, done.returncode, done.stdout, done.stderr)
    return done.stderr


def assert_filtered(source, target, cutoff, axis=-1):
    sos = scipy.signal.butter(4, cutoff, output="sos")
    expected = tarquen.sosfilt(sos, zarr.open(source, mode="r")[...], axis=axis)
    actual = zarr.open(target, mode="r")[...]
    assert actual.dtype == expected.dtype and actual.shape == expected.shape
    assert (actual.view(np.uint64) == expected.view(np.uint64)).all(), "bits differ"


example = os.path.abspath(sys.argv[1])
with tempfile.TemporaryDirectory() as folder:
    os.chdir(folder)
    run("--make-demo", "in.zarr", "--channels", "8", "--samples", "20000",
        "--chunk-channels", "3")
    run("in.zarr", "out.zarr")
    assert_filtered("in.zarr", "out.zarr", 0.1)
    assert "exists; --overwrite replaces it" in run("in.zarr", "out.zarr", status=1)
    assert "is INPUT" in run("in.zarr", "./in.zarr", "--overwrite", status=1)
    assert "critical frequencies" in run("in.zarr", "out.zarr", "--overwrite", "--cutoff", "2",
                                         status=1)
    assert_filtered("in.zarr", "out.zarr", 0.1)
    os.chmod("out.zarr", 0o750)
    run("in.zarr", "out.zarr", "--overwrite", "--cutoff", "0.2")
    assert_filtered("in.zarr", "out.zarr", 0.2)
    assert os.stat("out.zarr").st_mode & 0o7777 == 0o750
    # (time, channels), chunked along time: read rechunked into whole channels.
    da.from_array(zarr.open("in.zarr", mode="r")[...].T, chunks=(5000, 8)).to_zarr("t.zarr")
    run("t.zarr", "t-out.zarr", "--axis", "0", "--scheduler", "processes")
    assert_filtered("t.zarr", "t-out.zarr", 0.1, axis=0)
    assert sorted(os.listdir(".")) == ["in.zarr", "out.zarr", "t-out.zarr", "t.zarr"]
print("1 passed, 0 failed")
