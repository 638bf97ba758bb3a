"""tarquen on dask arrays: the bits of the in-memory call, on the threaded scheduler and on a
distributed cluster of two worker processes."""
import unittest
import warnings

import dask
import dask.array as da
import numpy as np
import scipy.signal

import tarquen
import tarquen.dask

from test_sosfilt import assert_same_bits


class DaskArrays(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        random = np.random.default_rng(41)
        cls.sos = scipy.signal.butter(6, 0.15, output="sos")
        cls.data = random.standard_normal((7, 900, 3))

    def test_chunks_along_the_axis_are_joined_and_the_bits_are_kept(self):
        cases = [
            ("whole channels", dict(chunks=(3, 900, 3)), 1),
            ("time in chunks", dict(chunks=(2, 250, 2)), 1),
            ("first axis in chunks", dict(chunks=(3, 300, 1)), 0),
            ("complex", dict(chunks=(2, 400, 3), complex_=True), 1),
        ]
        for name, options, axis in cases:
            with self.subTest(name):
                data = self.data + (1j * self.data[::-1] if options.get("complex_") else 0)
                x = da.from_array(data, chunks=options["chunks"])
                y = tarquen.sosfilt(self.sos, x, axis=axis)
                self.assertIsInstance(y, da.Array)
                self.assertEqual(len(y.chunks[axis]), 1)
                with dask.config.set(scheduler="threads"):
                    assert_same_bits(self, y.compute(), tarquen.sosfilt(self.sos, data, axis=axis))

    def test_unknown_chunk_sizes_on_another_axis_are_kept(self):
        x = da.from_array(self.data, chunks=(3, 300, 3))
        x = x[x[:, 0, 0] > -100]          # every channel, in chunks of sizes dask cannot know
        y = tarquen.sosfilt(self.sos, x, axis=1)
        self.assertTrue(np.isnan(y.chunks[0]).all())
        self.assertEqual(len(y.chunks[1]), 1)
        with dask.config.set(scheduler="threads"):
            assert_same_bits(self, y.compute(), tarquen.sosfilt(self.sos, self.data, axis=1))

    def test_errors_come_when_the_graph_is_built(self):
        x = da.zeros((4, 10), chunks=2)
        with self.assertRaisesRegex(ValueError, "L-by-6"):
            tarquen.dask.sosfilt(np.ones((2, 5)), x)
        with self.assertRaisesRegex(NotImplementedError, "zero state"):
            tarquen.sosfilt(self.sos, x, zi=np.zeros((3, 4, 2)))
        with self.assertRaises(np.AxisError):
            tarquen.sosfilt(self.sos, x, axis=2)
        self.assertEqual(tarquen.sosfilt(self.sos.astype(np.float32),
                                         x.astype(np.float32)).dtype, np.float32)

    def test_a_local_cluster_of_two_worker_processes(self):
        from distributed import Client, LocalCluster
        # This tornado warns that distributed sets its event loop in a deprecated way.
        warnings.filterwarnings("ignore", "make_current is deprecated", DeprecationWarning)
        # Localhost only, no dashboards; the workers inherit PYTHONPATH and so find tarquen.
        with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                          host="127.0.0.1", dashboard_address=None, silence_logs=40) as cluster, \
                Client(cluster, timeout=60) as client:
            x = da.from_array(self.data, chunks=(2, 300, 3))
            future = client.compute(tarquen.sosfilt(self.sos, x, axis=1, workers=2))
            result = future.result(timeout=60)
            where = client.run(lambda: __import__("os").getpid())
        self.assertEqual(len(where), 2)
        assert_same_bits(self, result, tarquen.sosfilt(self.sos, self.data, axis=1))


if __name__ == "__main__":
    unittest.main()
