"""out=: results written into the caller's array, in every kind, layout and form, with the bits
of a fresh result; and the arrays refused, with nothing written."""
import unittest

import numpy as np
import scipy.signal

import tarquen

FORMS = ("transposed", "direct")


def bits(array):
    return np.ascontiguousarray(array).view(np.uint64 if array.dtype.itemsize in (8, 16)
                                            else np.uint32)


def assert_same_bits(test, actual, expected):
    test.assertEqual(actual.shape, expected.shape)
    test.assertEqual(actual.dtype, expected.dtype)
    np.testing.assert_array_equal(bits(actual), bits(expected))


def kinds(random):
    """(name, sos, x): every kind of result, float32 and complex64 among them."""
    sos = scipy.signal.butter(6, [0.05, 0.3], btype="bandpass", output="sos")
    complex_sos = sos * np.exp(0.2j)
    complex_sos[:, 3] = 1
    x = random.standard_normal((6, 150, 5))
    z = x + 1j * random.standard_normal(x.shape)
    return [("real", sos, x),
            ("float32", sos.astype(np.float32), x.astype(np.float32)),
            ("complex data", sos, z),
            ("complex64", sos.astype(np.float32), z.astype(np.complex64)),
            ("complex sections, real data", complex_sos, x)]


def layouts(shape, dtype):
    """(name, out) of shape and dtype, laid out in every way out may be, each from memory of
    its own."""
    big = np.full((2 * shape[0] + 1, shape[1] + 3, 2 * shape[2]), np.nan, dtype)
    return [("C order", np.full(shape, np.nan, dtype)),
            ("Fortran order", np.asfortranarray(np.full(shape, np.nan, dtype))),
            ("strided slice", big[1::2, 3:, ::2]),
            ("negative strides", np.full(shape, np.nan, dtype)[::-1, :, ::-1]),
            ("axes transposed", np.full(shape[::-1], np.nan, dtype).T)]


class IntoTheCallersArray(unittest.TestCase):
    def test_every_kind_layout_axis_and_form_gives_the_bits_of_a_fresh_result(self):
        random = np.random.default_rng(41)
        for name, sos, x in kinds(random):
            for form in FORMS:
                for axis in (1, 0, -1):
                    expected = tarquen.sosfilt(sos, x, axis=axis, form=form)
                    for layout, out in layouts(x.shape, expected.dtype):
                        with self.subTest(name, form=form, axis=axis, layout=layout):
                            result = tarquen.sosfilt(sos, x, axis=axis, form=form, out=out)
                            self.assertIs(result, out)
                            assert_same_bits(self, out, expected)

    def test_with_zi_out_is_the_result_beside_zf(self):
        random = np.random.default_rng(42)
        for name, sos, x in kinds(random):
            zi = random.standard_normal((len(sos), 6, 2, 5)).astype(x.dtype)
            for form in FORMS:
                with self.subTest(name, form=form):
                    expected, expected_zf = tarquen.sosfilt(sos, x, axis=1, zi=zi, form=form)
                    out = np.empty_like(expected, order="F")
                    result, zf = tarquen.sosfilt(sos, x, axis=1, zi=zi, form=form, out=out)
                    self.assertIs(result, out)
                    assert_same_bits(self, out, expected)
                    assert_same_bits(self, zf, expected_zf)

    def test_x_itself_is_filtered_in_place(self):
        random = np.random.default_rng(43)
        sos = scipy.signal.cheby1(4, 1, 0.2, output="sos")
        base = random.standard_normal((4, 300, 6))
        cases = [("float64", base), ("complex128", base + 1j * base[::-1]),
                 ("a strided view", base[:, ::3, 1:5]),
                 ("float32 with float32 sos", base.astype(np.float32))]
        for name, data in cases:
            for form in FORMS:
                with self.subTest(name, form=form):
                    sections = sos.astype(data.dtype) if data.dtype == np.float32 else sos
                    expected = tarquen.sosfilt(sections, data, axis=1, form=form)
                    x = data.copy() if name != "a strided view" else base.copy()[:, ::3, 1:5]
                    # A view of the same elements counts as x itself, as x does.
                    same = x[...] if name == "a strided view" else x
                    self.assertIs(tarquen.sosfilt(sections, x, axis=1, form=form, out=same),
                                  same)
                    assert_same_bits(self, x, expected)
        # So does one whose axis of length 1 has another stride, which no element uses.
        for shape, axis in [((1, 300), 1), ((4, 1, 300), 2), ((300, 1), 0)]:
            x = base.reshape(-1)[:np.prod(shape)].reshape(shape).copy()
            expected = tarquen.sosfilt(sos, x, axis=axis)
            strides = [8 * 7 if size == 1 else stride for size, stride in zip(shape, x.strides)]
            same = np.lib.stride_tricks.as_strided(x, shape, strides)
            with self.subTest(shape=shape):
                self.assertIs(tarquen.sosfilt(sos, x, axis=axis, out=same), same)
                assert_same_bits(self, x, expected)

    def test_a_stream_into_one_buffer_gives_the_bits_of_one_call(self):
        random = np.random.default_rng(44)
        sos = scipy.signal.butter(4, 0.1, output="sos")
        x = random.standard_normal((3, 5000))
        for form in FORMS:
            with self.subTest(form=form):
                whole = tarquen.sosfilt(sos, x, form=form)
                stream = tarquen.SosFilter(sos, form=form)
                buffer = np.empty((3, 1000))
                for start in range(0, 5000, 1000):
                    self.assertIs(stream(x[:, start:start + 1000], out=buffer), buffer)
                    assert_same_bits(self, buffer, whole[:, start:start + 1000])
                in_place = tarquen.SosFilter(sos, form=form)
                blocks = x.copy()
                for start in range(0, 5000, 1250):
                    block = blocks[:, start:start + 1250]
                    in_place(block, out=block)
                assert_same_bits(self, blocks, whole)

    def test_a_complex_filter_writes_complex_blocks(self):
        random = np.random.default_rng(45)
        sos = scipy.signal.butter(4, 0.1, output="sos")
        x = random.standard_normal((2, 400))
        stream = tarquen.SosFilter(sos)
        expected = tarquen.sosfilt(sos, x[:, :200] + 0j)
        out = np.empty((2, 200), np.complex128)
        stream(x[:, :200] + 0j, out=out)
        assert_same_bits(self, out, expected)
        # Real blocks now give complex results; a real out is refused, the state kept.
        state = stream.state
        with self.assertRaisesRegex(TypeError, "dtype complex128"):
            stream(x[:, 200:], out=np.empty((2, 200)))
        assert_same_bits(self, stream.state, state)


class RefusedOut(unittest.TestCase):
    def test_refused_before_anything_is_written(self):
        random = np.random.default_rng(46)
        sos = scipy.signal.butter(4, 0.1, output="sos")
        x = random.standard_normal((8, 100))
        read_only = np.zeros((8, 100))
        read_only.flags.writeable = False
        shared = np.zeros((9, 100))
        shared[1:] = x
        overlapping_x = shared[1:]
        cases = [
            ("wrong shape", np.zeros((8, 99)), x, ValueError, "shape"),
            ("one dimension fewer", np.zeros(800), x, ValueError, "shape"),
            ("float32 for a float64 result", np.zeros((8, 100), np.float32), x, TypeError,
             "dtype"),
            ("complex for a real result", np.zeros((8, 100), np.complex128), x, TypeError,
             "dtype"),
            ("float64 for a complex result", np.zeros((8, 100)), x + 0j, TypeError, "dtype"),
            ("a list", [[0.0] * 100] * 8, x, TypeError, "numpy array"),
            ("read-only", read_only, x, ValueError, "read-only"),
            ("broadcast, writeable",
             np.lib.stride_tricks.as_strided(np.zeros(100), (8, 100), (0, 8)), x, ValueError,
             "stride of 0"),
            ("overlapping x", shared[:8], overlapping_x, ValueError, "shares memory"),
            ("x reversed", overlapping_x[::-1], overlapping_x, ValueError, "shares memory"),
        ]
        for name, out, data, error, message in cases:
            for form in FORMS:
                with self.subTest(name, form=form):
                    before = np.array(out, copy=True)
                    kept = data.copy()
                    with self.assertRaisesRegex(error, message):
                        tarquen.sosfilt(sos, data, form=form, out=out)
                    np.testing.assert_array_equal(np.asarray(out), before)
                    np.testing.assert_array_equal(data, kept)
                    stream = tarquen.SosFilter(sos, form=form)
                    with self.assertRaisesRegex(error, message):
                        stream(data, out=out)
                    self.assertIsNone(stream.state)

    def test_dask_data_takes_no_out(self):
        import dask.array
        sos = scipy.signal.butter(2, 0.1, output="sos")
        x = dask.array.zeros((4, 100), chunks=(2, 50))
        with self.assertRaisesRegex(TypeError, "dask"):
            tarquen.sosfilt(sos, x, out=np.zeros((4, 100)))


if __name__ == "__main__":
    unittest.main()
