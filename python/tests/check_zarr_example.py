"""Runs examples/filter_zarr.py on small stores, and on a recording larger than a worker's
memory, and checks what it wrote:

    check_zarr_example.py EXAMPLE [--small]"""
import math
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


def imported_rss():
    """A worker's resident memory once it has imported what filtering a store needs."""
    import dask.array  # noqa: F401
    import numpy  # noqa: F401
    import psutil
    import scipy.signal  # noqa: F401
    import zarr  # noqa: F401
    import tarquen.dask  # noqa: F401
    return psutil.Process().memory_info().rss


def on_a_small_cluster():
    """Filters a recording chunked along time on two worker processes, each allowed less
    memory than its half of the recording: a worker over its limit is ended, failing the run,
    as nothing is spilled to disk."""
    import dask
    from distributed import Client, LocalCluster
    channels, chunk_samples = 4, 1_000_000
    chunk = 8 * chunk_samples
    memory = {"distributed.worker.memory.target": False, "distributed.worker.memory.spill": False,
              "distributed.worker.memory.pause": False}
    cluster_options = dict(n_workers=2, threads_per_worker=1, processes=True,
                           host="127.0.0.1", dashboard_address=None, silence_logs=40)
    with dask.config.set(memory):
        # What a worker holds before it filters anything, measured on a worker of its own
        # without a limit, as a limit is fixed when a worker starts.
        with LocalCluster(**dict(cluster_options, n_workers=1), memory_limit=0) as probe, \
                Client(probe) as client:
            imported = max(client.run(imported_rss).values())
        # The margin above that, in chunks of 8 MB. A worker may be given every channel, and
        # holds two chunks of each: the one it has filtered until its store task has written
        # it, and the next one being filtered. The task it runs holds at most four more: the
        # chunk's bytes as read from the store while they are decoded, the chunk, and its
        # forward and backward passes (--zero-phase); a store task, the bytes it writes. The
        # allowance is for what the allocator keeps of freed chunks, results on their way
        # between workers and the objects of the run itself. 12 chunks and 64 MiB make 163 MB,
        # where up to 88 MB over the imports were seen on 2 loaded cores.
        held = 2 * channels + 4
        allowance = 64 << 20
        # The nanny ends a worker once it is over this fraction of its limit.
        terminate = dask.config.get("distributed.worker.memory.terminate")
        limit = math.ceil((imported + held * chunk + allowance) / terminate)
        # Each worker filters about half of the recording (two of its channels), so that half
        # is larger than the limit too, by a chunk a channel.
        recording_bytes = max(512 << 20, 2 * limit + channels * chunk)
        print(f"workers hold {imported / 1e6:.0f} MB after their imports: limit "
              f"{limit / 1e6:.0f} MB each, ended at {terminate:.0%} of it; recording "
              f"{recording_bytes / 1e6:.0f} MB", flush=True)
        samples = recording_bytes // (8 * channels)
        run("--make-demo", "big.zarr", "--channels", str(channels), "--samples", str(samples),
            "--chunk-channels", "1", "--chunk-samples", str(chunk_samples))
        with LocalCluster(**cluster_options, memory_limit=limit) as cluster:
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
            on_a_small_cluster()
    print("1 passed, 0 failed")


# Guarded: the cluster's worker processes import this file again as they start.
if __name__ == "__main__":
    main()
