"""New results in maps of their own: the bits, dtype, layout and flags of numpy's own arrays;
the memory given back once the last array using it has gone, and reused only then; repeated
calls holding no more than the kept maps; and numpy's arrays where maps cannot be had."""
import gc
import mmap
import os
import threading
import unittest
from unittest import mock

import numpy as np
import scipy.signal

import tarquen
from tarquen import _result

STATM_FILE = "/proc/self/statm"
MAP = mmap.mmap  # which a test replaces


def every_size_mapped():
    """Every result, however small, in a map of its own."""
    return mock.patch.object(_result, "_LEAST", 0)


def no_maps():
    return mock.patch.object(_result, "_LEAST", float("inf"))


def in_a_map(array: np.ndarray) -> bool:
    """Whether the memory under array is one of the maps'; else an array of numpy's owns it."""
    while isinstance(array, np.ndarray) and not array.flags.owndata:
        array = array.base
    return isinstance(array, memoryview) and isinstance(array.obj, MAP)


def mapped_bytes() -> int:
    """The process's address space in bytes."""
    with open(STATM_FILE) as statm:
        return int(statm.read().split()[0]) * os.sysconf("SC_PAGE_SIZE")


def forget_kept_maps():
    gc.collect()
    _result._free.clear()
    _result._kept = 0


def kept_consistent(test):
    test.assertEqual(_result._kept, sum(len(block) for block in _result._free))
    test.assertLessEqual(_result._kept, _result._LIMIT)


class LikeNumpysArrays(unittest.TestCase):
    def test_bits_dtype_layout_and_flags_of_every_kind_and_order(self):
        random = np.random.default_rng(71)
        sos = scipy.signal.butter(4, 0.1, output="sos")
        x = random.standard_normal((3, 700, 4))
        z = x + 1j * random.standard_normal(x.shape)
        complex_sos = sos * np.exp(0.3j)
        complex_sos[:, 3] = 1
        cases = [("real", sos, x), ("float32", sos.astype(np.float32), x.astype(np.float32)),
                 ("complex data", sos, z), ("complex sections", complex_sos, x),
                 ("Fortran order", sos, np.asfortranarray(x)), ("one channel", sos, x[0, :, 0]),
                 ("no samples", sos, x[:, :0])]
        for name, sections, data in cases:
            for axis in range(-1, -data.ndim - 1, -1):
                with self.subTest(name, axis=axis):
                    with no_maps():
                        expected = tarquen.sosfilt(sections, data, axis=axis, workers=2)
                    with every_size_mapped():
                        result = tarquen.sosfilt(sections, data, axis=axis, workers=2)
                    self.assertEqual(result.dtype, expected.dtype)
                    self.assertEqual(result.strides, expected.strides)
                    np.testing.assert_array_equal(np.ascontiguousarray(result).view(np.uint8),
                                                  np.ascontiguousarray(expected).view(np.uint8))
                    self.assertTrue(result.flags.writeable and result.flags.aligned)

    def test_results_of_the_default_size_are_mapped(self):
        sos = scipy.signal.butter(2, 0.1, output="sos")
        x = np.ones((2, _result._LEAST // 16))
        self.assertTrue(in_a_map(tarquen.sosfilt(sos, x)))
        self.assertFalse(in_a_map(tarquen.sosfilt(sos, x[:, :1000])))


class GivenBackWhenUnused(unittest.TestCase):
    def setUp(self):
        forget_kept_maps()

    def test_a_map_is_reused_only_once_no_array_uses_it(self):
        with every_size_mapped():
            first = _result.empty((300, 1000), np.float64)
            first[...] = 1
            address = first.ctypes.data
            # Views of every kind keep it in use: a slice, a transpose, a reshape.
            views = [first[10:20], first.T, first.reshape(-1)]
            del first
            for index in range(len(views)):
                other = _result.empty((300, 1000), np.float64)
                self.assertNotEqual(other.ctypes.data, address)
                other[...] = 2
                del other
                self.assertTrue((views[-1] == 1).all())
                views.pop(0)
            self.assertEqual(_result.empty((300, 1000), np.float64).ctypes.data, address)

    def test_repeated_calls_hold_no_more_than_the_kept_maps(self):
        if not os.path.exists(STATM_FILE):
            self.skipTest(f"no {STATM_FILE}")
        sos = scipy.signal.butter(2, 0.1, output="sos")
        # Results of 4, 6 and 4 MiB maps, each made while the last of its size is still held.
        data = [np.ones(shape) for shape in ((2, 200_000), (200_000, 3), (5, 90_000))]
        with every_size_mapped(), mock.patch.object(_result, "_LIMIT", 8 << 20):
            held = [tarquen.sosfilt(sos, x, axis=0) for x in data]
            del held
            before = mapped_bytes()
            for _ in range(20):
                held = [tarquen.sosfilt(sos, x, axis=0) for x in data]
                held = [tarquen.sosfilt(sos, x, axis=0) for x in data]
                del held
            kept_consistent(self)
            self.assertLess(mapped_bytes(), before + (4 << 20))
            # The kept maps go when the list lets them go.
            kept = _result._kept
            self.assertGreater(kept, 0)
            forget_kept_maps()
            self.assertLessEqual(mapped_bytes(), before - kept + (4 << 20))

    def test_results_dropped_on_many_threads_while_others_are_made(self):
        shapes = [(100, 1000), (300, 700), (50, 4000)]
        failures = []

        def churn(seed):
            random = np.random.default_rng(seed)
            try:
                held = []
                for _ in range(200):
                    shape = shapes[random.integers(len(shapes))]
                    block = _result.empty(shape, np.float64)
                    block[...] = seed
                    held.append(block)
                    if len(held) > 3:
                        oldest = held.pop(random.integers(len(held)))
                        if not (oldest == seed).all():
                            failures.append(seed)  # written by another thread
            except BaseException as error:  # noqa: B902 - reported by the test
                failures.append(error)

        with every_size_mapped(), mock.patch.object(_result, "_LIMIT", 12 << 20):
            threads = [threading.Thread(target=churn, args=(seed,)) for seed in range(6)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            gc.collect()
            self.assertEqual(failures, [])
            kept_consistent(self)


class WithoutMaps(unittest.TestCase):
    def test_numpys_arrays_where_no_map_or_advice_is_had(self):
        sos = scipy.signal.butter(2, 0.1, output="sos")
        x = np.random.default_rng(72).standard_normal((2, 50000))
        expected = tarquen.sosfilt(sos, x)
        forget_kept_maps()
        for name in ("no map", "no advice"):
            with self.subTest(name), every_size_mapped(), mock.patch.dict(mmap.__dict__):
                if name == "no map":
                    mmap.mmap = mock.Mock(side_effect=OSError(12, "Cannot allocate memory"))
                else:
                    del mmap.MADV_HUGEPAGE, mmap.MADV_FREE
                for _ in range(2):
                    result = tarquen.sosfilt(sos, x)
                    np.testing.assert_array_equal(result, expected)
                    self.assertEqual(in_a_map(result), name == "no advice")
                    del result


if __name__ == "__main__":
    unittest.main()
