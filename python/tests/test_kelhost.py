"""The Python host: arguments of any layout reach the module intact, results come back whole,
and raised errors arrive with their identifier and message."""
import ctypes
import gc
import unittest
import warnings

import numpy as np

import kelhost
import tarquen


def reference_cascade(sections, data):
    """The recurrence one sample at a time in Python floats, which round every operation to
    double as the module does: a bit-exact oracle for real sections on real data."""
    rows, columns = data.shape
    result = np.empty((rows, columns))
    for j in range(columns):
        state = [[0.0, 0.0] for _ in range(sections.shape[1])]
        for i in range(rows):
            v = float(data[i, j])
            for k, (c0, c1, c2, c3, c4) in enumerate(sections.T.tolist()):
                s1, s2 = state[k]
                w = (c0 * s1 + v) + c1 * s2
                v = (c2 * w + c3 * s1) + c4 * s2
                state[k] = [w, s1]
            result[i, j] = v
    return result


def stable_sections(random, count):
    radius, angle = random.uniform(0, 0.95, count), random.uniform(0, np.pi, count)
    return np.vstack([2 * radius * np.cos(angle), -radius**2, random.uniform(-2, 2, (3, count))])


def bits(array):
    return np.ascontiguousarray(array).view(np.uint64)


class HostCalls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.module = kelhost.load(tarquen.module_path())

    def test_any_memory_order_gives_the_reference_bits(self):
        random = np.random.default_rng(5)
        sections = stable_sections(random, 3)
        data = random.standard_normal((60, 4))
        expected = reference_cascade(sections, data)
        layouts = {
            "column-major": np.asfortranarray(data),
            "row-major": np.ascontiguousarray(data),
            "strided slice": np.repeat(data, 2, axis=1)[:, ::2],
            "transposed view": np.ascontiguousarray(data.T).T,
        }
        layouts["host array"] = kelhost.HostArray(data)
        for name, layout in layouts.items():
            with self.subTest(name):
                result = self.module(np.ascontiguousarray(sections), layout)
                self.assertEqual(result.dtype, np.float64)
                self.assertEqual(result.shape, data.shape)
                np.testing.assert_array_equal(bits(result), bits(expected))

    def test_complex_data_through_real_sections_filters_each_plane(self):
        # Real coefficients times a complex value scale both parts alike, so each plane of the
        # result is the real cascade of that plane of the data, bit for bit.
        random = np.random.default_rng(6)
        sections = stable_sections(random, 2)
        data = random.standard_normal((50, 3)) + 1j * random.standard_normal((50, 3))
        result = self.module(sections, data)
        self.assertEqual(result.dtype, np.complex128)
        np.testing.assert_array_equal(bits(result.real),
                                      bits(reference_cascade(sections, data.real)))
        np.testing.assert_array_equal(bits(result.imag),
                                      bits(reference_cascade(sections, data.imag)))

    def test_complex_sections_multiply_by_i(self):
        # The section (0, 0, i, 0, 0) turns (vr, vi) into (-vi, vr).
        sections = np.array([0, 0, 1j, 0, 0]).reshape(5, 1)
        data = np.array([[1.5, -2.0], [0.25, 3.0]])
        np.testing.assert_array_equal(self.module(sections, data), 1j * data)

    def test_shapes_and_kinds_of_argument(self):
        sections = np.array([[0.5], [0], [1], [0], [0]])
        cases = {
            "1-D is one column": (np.array([1.0, 2.0, 3.0]), np.array([[1.0], [2.5], [4.25]])),
            "integers": (np.array([[1, 2], [3, 4]]), np.array([[1, 2], [3.5, 5]])),
            "booleans": (np.array([True, False]), np.array([[1.0], [0.5]])),
            "scalar": (2.0, np.array([[2.0]])),
            "no rows": (np.empty((0, 3)), np.empty((0, 3))),
            "no columns": (np.empty((4, 0)), np.empty((4, 0))),
        }
        for name, (data, expected) in cases.items():
            with self.subTest(name):
                result = self.module(sections, data)
                self.assertEqual(result.shape, expected.shape)
                np.testing.assert_array_equal(result, expected)
        empty_complex = self.module(sections, np.empty((0, 2), dtype=complex))
        self.assertEqual((empty_complex.shape, empty_complex.dtype), ((0, 2), np.complex128))

    def test_result_slots(self):
        sections, data = np.array([[0.0], [0], [2], [0], [0]]), np.array([[1.0, 2.0]])
        self.assertIsInstance(self.module(sections, data, nout=0), np.ndarray)
        first, second = self.module(sections, data, nout=2)
        np.testing.assert_array_equal(first, 2 * data)
        self.assertIsNone(second)
        with self.assertRaises(ValueError):
            self.module(sections, data, nout=-1)

    def test_real_result_outlives_everything_else(self):
        # The result is a view of the host's plane; it must stay valid on its own.
        result = self.module(np.array([[0.0], [0], [3], [0], [0]]), np.arange(1000.0))
        view = result[10:20]
        del result
        gc.collect()
        np.testing.assert_array_equal(view[:, 0], 3 * np.arange(10.0, 20.0))

    def test_raised_errors_carry_identifier_and_message(self):
        shape = "Second-order section matrix must be a non-empty Lx6 matrix"
        sections, data = np.zeros((5, 1)), np.ones((3, 1))
        cases = {
            "one argument": ((data,), "Not enough input arguments."),
            "three arguments": ((sections, data, data), "Too many input arguments."),
            "six rows": ((np.zeros((6, 1)), data), shape),
            "no sections": ((np.zeros((5, 0)), data), shape),
        }
        for name, (arguments, message) in cases.items():
            with self.subTest(name):
                with self.assertRaises(kelhost.HostError) as raised:
                    self.module(*arguments)
                self.assertEqual(raised.exception.identifier, "Corvane:tarquen")
                self.assertEqual(raised.exception.message, message)
                self.assertEqual(str(raised.exception), "Corvane:tarquen: " + message)

    def test_arguments_that_are_not_host_arrays_are_refused(self):
        sections = np.zeros((5, 1))
        with self.assertRaisesRegex(TypeError, "argument 2: expected numbers"):
            self.module(sections, np.array(["a", "b"]))
        with self.assertRaisesRegex(ValueError, r"argument 2: .* at most two dimensions"):
            self.module(sections, np.zeros((2, 2, 2)))

    def test_loading_what_is_not_a_module_fails(self):
        with self.assertRaisesRegex(OSError, "cannot load module"):
            kelhost.load("/nonexistent/libnothing.so")
        kr_path, _ = kelhost.host_libraries()
        with self.assertRaisesRegex(OSError, "the library has no kelFunction"):
            kelhost.load(kr_path)


class BorrowedArguments(unittest.TestCase):
    """float64 arguments already in column-major order are read where they lie."""

    @classmethod
    def setUpClass(cls):
        cls.module = kelhost.load(tarquen.module_path())
        cls.kr = kelhost._load_host()[0]
        cls.kr.krLiveArrayCount.restype = ctypes.c_size_t

    def test_layouts_give_the_reference_bits_and_only_column_major_float64_is_borrowed(self):
        random = np.random.default_rng(9)
        sections = stable_sections(random, 2)
        data = random.standard_normal((41, 3))
        expected = reference_cascade(sections, data)
        unaligned = np.frombuffer(b"\0" + np.asfortranarray(data).tobytes("F"), np.float64,
                                  offset=1, count=data.size)
        self.assertFalse(unaligned.flags.aligned)
        layouts = {  # name: (argument, expected result, borrowed)
            "column-major": (np.asfortranarray(data), expected, True),
            "1-D": (data[:, 1].copy(), expected[:, 1:2], True),
            "one column of a row-major array": (data[:, :1].copy(), expected[:, :1], True),
            "one row": (data[:1, :].copy(), expected[:1, :], True),
            "row-major": (np.ascontiguousarray(data), expected, False),
            "every other column": (np.asfortranarray(np.repeat(data, 2, axis=1))[:, ::2],
                                   expected, False),
            "big-endian": (np.asfortranarray(data).astype(">f8"), expected, False),
            "unaligned": (unaligned.reshape(data.shape, order="F"), expected, False),
            "float32": (np.asfortranarray(data, dtype=np.float32),
                        reference_cascade(sections, data.astype(np.float32)), False),
        }
        arrays_before = self.kr.krLiveArrayCount()
        with warnings.catch_warnings():
            warnings.simplefilter("error")  # a leak reported by the host fails the test
            for name, (argument, want, borrowed) in layouts.items():
                with self.subTest(name):
                    argument.flags.writeable = False
                    before = argument.copy()
                    result = self.module(sections, argument)
                    np.testing.assert_array_equal(bits(result), bits(want.reshape(result.shape)))
                    self.assertEqual(argument.tobytes(), before.tobytes())
                    array, memory, _ = kelhost._argument_array(self.kr, argument, 2)
                    self.kr.krDestroyArray(array)
                    self.assertEqual(memory is not None, borrowed)
                    del result
        self.assertEqual(self.kr.krLiveArrayCount(), arrays_before)

    def test_a_raised_error_leaves_borrowed_memory_intact(self):
        data = np.asfortranarray(np.arange(12.0).reshape(4, 3))
        six_rows = np.asfortranarray(np.ones((6, 2)))
        arrays_before = self.kr.krLiveArrayCount()
        with self.assertRaises(kelhost.HostError) as raised:
            self.module(six_rows, data)
        self.assertEqual(raised.exception.message,
                         "Second-order section matrix must be a non-empty Lx6 matrix")
        self.assertEqual(self.kr.krLiveArrayCount(), arrays_before)
        np.testing.assert_array_equal(data, np.arange(12.0).reshape(4, 3))
        np.testing.assert_array_equal(six_rows, 1.0)
        # The memory is still the caller's and still usable.
        data[0, 0] = -1.0
        result = self.module(np.array([[0.0], [0], [2], [0], [0]]), data)
        np.testing.assert_array_equal(result, 2 * data)

    def test_complex_results_are_their_own_memory(self):
        # A complex result is gathered into the buffer that held the split data: it must share
        # nothing with the caller's data or with an earlier result.
        random = np.random.default_rng(11)
        sections = stable_sections(random, 2)
        data = np.asfortranarray(random.standard_normal((30, 2)) + 1j * random.standard_normal((30, 2)))
        before = data.copy()
        first = self.module(sections, data)
        kept = first.copy()
        second = self.module(sections, data)
        for result in (first, second):
            self.assertFalse(np.shares_memory(result, data))
            self.assertTrue(result.flags.f_contiguous and result.flags.writeable)
        self.assertFalse(np.shares_memory(first, second))
        np.testing.assert_array_equal(bits(first), bits(kept))
        np.testing.assert_array_equal(bits(second), bits(kept))
        np.testing.assert_array_equal(bits(data), bits(before))
        np.testing.assert_array_equal(bits(first.real), bits(reference_cascade(sections, data.real)))

    def test_complex_data_longer_than_a_copy_block_splits_and_gathers_whole(self):
        # Real sections filter each part of complex data on its own, so the real calls on the
        # two planes are the oracle; the lengths straddle the blocks the copies work in.
        random = np.random.default_rng(12)
        sections = stable_sections(random, 1)
        for rows, columns in [(kelhost._BLOCK + 1, 1), (25_001, 3)]:
            with self.subTest(rows=rows, columns=columns):
                data = np.asfortranarray(random.standard_normal((rows, columns))
                                         + 1j * random.standard_normal((rows, columns)))
                for layout in (data, np.ascontiguousarray(data)):
                    result = self.module(sections, layout)
                    real = self.module(sections, np.asfortranarray(data.real))
                    imaginary = self.module(sections, np.asfortranarray(data.imag))
                    np.testing.assert_array_equal(bits(result.real), bits(real))
                    np.testing.assert_array_equal(bits(result.imag), bits(imaginary))

    def test_a_temporary_argument_lives_through_the_call(self):
        # Nothing but the call holds the converted array; its memory must last until the end.
        result = self.module(np.array([[0.0], [0], [1], [0], [0]]),
                             np.asfortranarray(np.arange(100_000.0)))
        gc.collect()
        np.testing.assert_array_equal(result[:, 0], np.arange(100_000.0))


if __name__ == "__main__":
    unittest.main()
