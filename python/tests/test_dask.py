"""tarquen on dask arrays chunked along time: the bits of the in-memory call for every
chunking, on the threaded scheduler and on a distributed cluster of two worker processes;
errors before any task runs, and a failed task's cause."""
import os
import unittest
from unittest import mock
import warnings

import dask
import dask.array as da
import numpy as np
import scipy.signal

import tarquen
import tarquen.dask

from test_sosfilt import assert_same_bits


def unknown_sizes(x, axis):
    """x with every chunk size along axis unknown (nan), its values unchanged."""
    keep = da.ones(x.shape[axis], chunks=x.chunks[axis], dtype=bool)
    return x[tuple(keep if k == axis else slice(None) for k in range(x.ndim))]


def poisoned(shape, chunks):
    """A dask array whose chunks fail when computed."""
    def fail(block):
        raise AssertionError("a task ran")
    return da.zeros(shape, chunks=chunks).map_blocks(fail, dtype=np.float64)


# (name, chunks of the (channels, time) data): even, uneven, one sample, empty chunks.
CHUNKINGS = [
    ("one chunk", (4, 300)),
    ("even", (2, 50)),
    ("uneven", (3, (1, 99, 150, 50))),
    ("one sample", (4, 1)),
    ("empty chunks", (4, (0, 120, 0, 180, 0))),
]


class AlongTime(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.sos = scipy.signal.ellip(4, 0.5, 40, 0.2, output="sos")
        cls.data = np.random.default_rng(61).standard_normal((4, 300))

    def arrays(self):
        for name, chunks in CHUNKINGS:
            x = da.from_array(self.data, chunks=chunks)
            yield name, x
            if name in ("uneven", "one sample"):
                yield f"{name}, sizes unknown", unknown_sizes(x, 1)

    def compute(self, y):
        with dask.config.set(scheduler="threads", num_workers=4):
            return dask.compute(y)[0]

    def test_sosfilt_keeps_the_chunks_and_the_bits(self):
        expected = tarquen.sosfilt(self.sos, self.data)
        for name, x in self.arrays():
            with self.subTest(name):
                y = tarquen.sosfilt(self.sos, x)
                self.assertIsInstance(y, da.Array)
                self.assertEqual(repr(y.chunks), repr(x.chunks))  # nan != nan
                assert_same_bits(self, self.compute(y), expected)

    def test_sosfiltfilt_the_bits_for_every_chunking_and_padding(self):
        # padlen 30 spans many chunks of the finer chunkings; 148 makes the two ends overlap.
        paddings = [("odd", None), ("even", 30), ("constant", 148), (None, None), ("odd", 299)]
        for padtype, padlen in paddings:
            expected = tarquen.sosfiltfilt(self.sos, self.data, padtype=padtype, padlen=padlen)
            for name, x in self.arrays():
                with self.subTest(name, padtype=padtype, padlen=padlen):
                    y = tarquen.sosfiltfilt(self.sos, x, padtype=padtype, padlen=padlen)
                    self.assertEqual(y.numblocks, x.numblocks)
                    assert_same_bits(self, self.compute(y), expected)

    def test_other_axes_dtypes_and_complex_values(self):
        data = np.random.default_rng(62).standard_normal((50, 3, 2))
        integers = np.array([[1, 2, 1, 1, 0, 0], [2, 0, -1, 1, 0, 0]])
        cases = [
            ("time first", data, dict(chunks=(7, 2, 1)), 0, self.sos),
            ("complex data", data + 1j * data[::-1], dict(chunks=(9, 3, 2)), 0, self.sos),
            ("float32", data.astype(np.float32), dict(chunks=(11, 1, 2)), 0,
             self.sos.astype(np.float32)),
            ("middle axis", np.moveaxis(data, 0, 1).copy(), dict(chunks=(1, 13, 1)), 1, self.sos),
            # sosfilt refuses these, as scipy's does; sosfiltfilt gives float64.
            ("integer sections and data", np.round(data * 9).astype(np.int16),
             dict(chunks=(8, 3, 1)), 0, integers),
        ]
        for name, values, chunks, axis, sos in cases:
            x = da.from_array(values, **chunks)
            for function in (tarquen.sosfilt, tarquen.sosfiltfilt)[sos is integers:]:
                with self.subTest(name, function=function.__name__):
                    y = function(sos, x, axis=axis)
                    self.assertEqual(y.chunks, x.chunks)
                    assert_same_bits(self, self.compute(y), function(sos, values, axis=axis))

    def test_zi_and_zf_carry_on_as_one_call(self):
        zi = scipy.signal.sosfilt_zi(self.sos)[:, None, :] * self.data[None, :, :1]
        expected, expected_zf = tarquen.sosfilt(self.sos, self.data, zi=zi)
        channels = da.from_array(np.ones(4, bool), chunks=3)
        arrays = list(self.arrays()) + [
            ("channel sizes unknown", da.from_array(self.data, chunks=(3, 70))[channels])]
        # A dask zi whose chunk sizes along the channels are unknown, as a selection gives.
        unknown_zi = unknown_sizes(da.from_array(zi, chunks=(2, 3, 2)), 1)
        for name, x in arrays:
            for zi_name, given in [("numpy", zi), ("dask", da.from_array(zi, chunks=(2, 1, 1))),
                                   ("dask, channel sizes unknown", unknown_zi)]:
                with self.subTest(name, zi=zi_name):
                    y, zf = tarquen.sosfilt(self.sos, x, zi=given)
                    self.assertIsInstance(zf, da.Array)
                    y, zf = self.compute((y, zf))
                    assert_same_bits(self, y, expected)
                    assert_same_bits(self, zf, expected_zf)
        # zf is of the dtype it is declared with, single precision included; integer sections
        # and data are floating through their zi.
        integers = np.array([[1, 2, 1, 1, 0, 0], [2, 0, -1, 1, 0, 0]])
        for sos, data, dtype in [(self.sos, self.data, np.float32),
                                 (self.sos, self.data, np.complex64),
                                 (integers, np.round(self.data * 9), np.int16)]:
            with self.subTest(dtype=dtype):
                sos, data = sos.astype(dtype), data.astype(dtype)
                given = zi.astype(np.float32 if dtype == np.int16 else dtype)
                x = da.from_array(data, (2, 70))
                y, zf = tarquen.sosfilt(sos, x, zi=given)
                expected, expected_zf = tarquen.sosfilt(sos, data, zi=given)
                self.assertEqual((y.dtype, zf.dtype), (expected.dtype, expected_zf.dtype))
                y, zf = self.compute((y, zf))
                assert_same_bits(self, y, expected)
                assert_same_bits(self, zf, expected_zf)

    def test_bad_input_fails_before_any_task_runs(self):
        x = poisoned((3, 40), (1, 7))
        cases = [
            ("not longer than padlen", lambda: tarquen.sosfiltfilt(self.sos, x, padlen=40),
             ValueError, "must be greater than padlen, which is 40"),
            ("padlen far beyond the data",
             lambda: tarquen.sosfiltfilt(self.sos, x, padlen=10 ** 12), ValueError,
             "which is 1000000000000"),
            ("unknown padtype", lambda: tarquen.sosfiltfilt(self.sos, x, padtype="mean"),
             ValueError, "Unknown value 'mean' given to padtype"),
            ("not an sos", lambda: tarquen.sosfiltfilt(np.ones((2, 5)), x), ValueError,
             "L-by-6"),
            ("axis", lambda: tarquen.sosfilt(self.sos, x, axis=2), np.AxisError, "axis"),
            ("workers", lambda: tarquen.dask.sosfiltfilt(self.sos, x, workers=0), ValueError,
             "workers"),
            ("zi of the wrong shape",
             lambda: tarquen.sosfilt(self.sos, x, zi=np.zeros((4, 3, 3))),
             ValueError, r"zi must have shape \(2, 3, 2\), got \(4, 3, 3\)"),
        ]
        for name, call, error, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(error, message):
                    call()

    def test_a_failed_task_fails_the_computation_with_its_cause(self):
        def fail_late(block, block_info=None):
            if block_info[0]["chunk-location"][1] == 3:
                raise OSError("chunk 3 could not be read")
            return block
        x = da.from_array(self.data, chunks=(2, 50)).map_blocks(fail_late, dtype=np.float64)
        for function in (tarquen.sosfilt, tarquen.sosfiltfilt):
            with self.subTest(function.__name__):
                with self.assertRaisesRegex(OSError, "chunk 3 could not be read"):
                    self.compute(function(self.sos, x))

    def test_a_chunk_is_read_when_its_step_runs(self):
        # Reading ahead would hold the recording in memory: only the few chunks that a step
        # has waiting are read before it, however many threads are idle.
        sos = self.sos
        steps, reads = [], []

        def read(block):
            reads.append(len(steps))
            return block

        filtered = tarquen.dask.filtered

        def counting(*arguments):
            steps.append(1)
            return filtered(*arguments)

        x = da.from_array(self.data, chunks=(4, 10)).map_blocks(read, dtype=np.float64)
        with mock.patch.object(tarquen.dask, "filtered", counting):
            for function in (tarquen.sosfilt, tarquen.sosfiltfilt):
                steps.clear()
                reads.clear()
                with dask.config.set(scheduler="threads", num_workers=8):
                    function(sos, x).compute()
                # sosfiltfilt reads the two chunks at each end for its extensions first.
                self.assertEqual(len(reads), 30 if function is tarquen.sosfilt else 64)
                self.assertLessEqual(max(np.subtract(range(len(reads)), reads)), 6)

    def test_a_local_cluster_of_two_worker_processes(self):
        from distributed import Client, LocalCluster
        # This tornado warns that distributed sets its event loop in a deprecated way.
        warnings.filterwarnings("ignore", "make_current is deprecated", DeprecationWarning)
        # Localhost only, no dashboards; the workers inherit PYTHONPATH and so find tarquen.
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          host="127.0.0.1", dashboard_address=None, silence_logs=40) as cluster, \
                Client(cluster, timeout=60) as client:
            x = da.from_array(self.data, chunks=(2, 70))
            zi = np.full((len(self.sos), 4, 2), 0.5)
            futures = client.compute([tarquen.sosfilt(self.sos, x, workers=2),
                                      *tarquen.sosfilt(self.sos, x, zi=zi),
                                      tarquen.sosfiltfilt(self.sos, unknown_sizes(x, 1))])
            y, from_zi, zf, yy = [future.result(timeout=60) for future in futures]
            where = client.run(os.getpid)
        self.assertEqual(len(where), 2)
        assert_same_bits(self, y, tarquen.sosfilt(self.sos, self.data))
        for actual, expected in zip((from_zi, zf), tarquen.sosfilt(self.sos, self.data, zi=zi)):
            assert_same_bits(self, actual, expected)
        assert_same_bits(self, yy, tarquen.sosfiltfilt(self.sos, self.data))


if __name__ == "__main__":
    unittest.main()
