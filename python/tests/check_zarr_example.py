"""Runs examples/filter_zarr.py on small stores, and on a recording larger than a worker's
memory, and checks what it wrote:

    check_zarr_example.py EXAMPLE [--small]"""
import os
import shutil
import subprocess
import sys
import tempfile

import dask.array as da
import numpy as np
import scipy.signal
import zarr

import tarquen


def run(*arguments, status=0):
    """The example's standard error, once it has exited with status."""
    done = subprocess.run([sys.executable, example, *arguments], capture_output=True, text=True)
    assert done.returncode == status, (arguments, done.returncode, done.stdout, done.stderr)
    return done.stderr


def assert_filtered(source, target, cutoff, axis=-1, zero_phase=False):
    """target holds source filtered in memory, a channel (a row) at a time or all at once."""
    sos = scipy.signal.butter(4, cutoff, output="sos")
    function = tarquen.sosfiltfilt if zero_phase else tarquen.sosfilt
    source, target = zarr.open(source, mode="r"), zarr.open(target, mode="r")
    assert target.dtype == np.float64 and target.shape == source.shape
    assert target.chunks == source.chunks, (target.chunks, source.chunks)
    rows = range(source.shape[0]) if axis == -1 else [Ellipsis]
    for row in rows:
        expected = function(sos, source[row], axis=axis)
        assert (target[row].view(np.uint64) == expected.view(np.uint64)).all(), "bits differ"


def on_a_small_cluster(recording_bytes):
    """Filters a recording chunked along time on two worker processes, each allowed less
    memory than the recording: a worker over its limit is ended, failing the run, as nothing
    is spilled to disk."""
    import dask
    from distributed import LocalCluster
    samples = recording_bytes // (8 * 4)
    run("--make-demo", "big.zarr", "--channels", "4", "--samples", str(samples),
        "--chunk-channels", "1", "--chunk-samples", "1000000")
    limit = recording_bytes // 2
    memory = {"distributed.worker.memory.target": False, "distributed.worker.memory.spill": False,
              "distributed.worker.memory.pause": False}
    with dask.config.set(memory), LocalCluster(
            n_workers=2, threads_per_worker=1, processes=True, memory_limit=limit,
            host="127.0.0.1", dashboard_address=None, silence_logs=40) as cluster:
        for flag in ([], ["--zero-phase"]):
            run("big.zarr", "big-out.zarr", "--overwrite", "--address",
                cluster.scheduler_address, *flag)
            assert_filtered("big.zarr", "big-out.zarr", 0.1, zero_phase=bool(flag))
    shutil.rmtree("big.zarr")
    shutil.rmtree("big-out.zarr")


def main():
    global example
    example = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory() as folder:
        os.chdir(folder)
        # 16 by 10 chunks: the demonstration is made in the store's own chunks, not in a chunk
        # for every pair of a channel chunk and a time chunk (which dask warns of).
        made = run("--make-demo", "grid.zarr", "--channels", "32", "--samples", "20000",
                   "--chunk-channels", "2", "--chunk-samples", "2000")
        assert "Warning" not in made, made
        assert zarr.open("grid.zarr", mode="r").chunks == (2, 2000)
        shutil.rmtree("grid.zarr")
        run("--make-demo", "in.zarr", "--channels", "8", "--samples", "20000",
            "--chunk-channels", "3")
        # --help describes every option, on its own line or the next.
        lines = subprocess.run([sys.executable, example, "--help"], capture_output=True,
                               text=True).stdout.splitlines()
        for option in ("--order", "--cutoff", "--btype", "--axis", "--zero-phase", "--overwrite",
                       "--scheduler", "--address", "--make-demo", "--channels", "--samples",
                       "--chunk-channels", "--chunk-samples"):
            at = next(i for i, line in enumerate(lines)
                      if line.strip() == option or line.strip().startswith(option + " "))
            described = (lines[at].strip().split("  ", 1)[1:] or [lines[at + 1]])[0].strip()
            assert described and not described.startswith("-"), option
        for missing in ("missing.zarr", "."):
            assert run(missing, "out.zarr", status=1) == \
                f"filter_zarr.py: INPUT {missing} is not a Zarr array\n"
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
        # (time, channels), chunked along time, filtered in its own chunks.
        da.from_array(zarr.open("in.zarr", mode="r")[...].T, chunks=(5000, 3)).to_zarr("t.zarr")
        run("t.zarr", "t-out.zarr", "--axis", "0", "--scheduler", "processes")
        assert_filtered("t.zarr", "t-out.zarr", 0.1, axis=0)
        run("t.zarr", "t-out.zarr", "--axis", "0", "--overwrite", "--zero-phase")
        assert_filtered("t.zarr", "t-out.zarr", 0.1, axis=0, zero_phase=True)
        assert sorted(os.listdir(".")) == ["in.zarr", "out.zarr", "t-out.zarr", "t.zarr"]
        if len(sys.argv) < 3 or sys.argv[2] != "--small":
            on_a_small_cluster(512 << 20)
    print("1 passed, 0 failed")


# Guarded: the cluster's worker processes import this file again as they start.
if __name__ == "__main__":
    main()
