"""tarquen.sosfiltfilt: scipy.signal.sosfiltfilt's padding, initial conditions, dtypes and
errors; the same bits for every layout and worker count."""
import unittest
from unittest import mock

import numpy as np
import scipy.signal
from scipy.signal import _arraytools

import tarquen
from tarquen import _filtfilt

from direct_form import DirectFormFilter
from test_sosfilt import assert_same_bits
from test_tarquen import normalised, random_sos


def designs():
    random = np.random.default_rng(51)
    return {
        "butter low-pass": scipy.signal.butter(4, 0.1, output="sos"),
        "cheby1 band-pass": scipy.signal.cheby1(3, 1, [0.1, 0.4], "bandpass", output="sos"),
        "ellip high-pass": scipy.signal.ellip(5, 0.5, 40, 0.3, "highpass", output="sos"),
        "first-order sections": scipy.signal.butter(3, 0.2, output="sos"),
        "complex sections": normalised(random_sos(random, 3, complex_=True)),
    }


class LikeScipy(unittest.TestCase):
    def test_agrees_with_scipy_for_every_padding(self):
        random = np.random.default_rng(52)
        data = random.standard_normal((3, 200))
        paddings = [("odd", None), ("even", None), ("constant", None), (None, None),
                    ("odd", 0), ("even", 7), ("constant", 199), ("odd", 199)]
        for name, sos in designs().items():
            for padtype, padlen in paddings:
                for x in (data, data + 1j * data[::-1]):
                    with self.subTest(name, padtype=padtype, padlen=padlen, complex=x is not data):
                        expected = scipy.signal.sosfiltfilt(sos, x, padtype=padtype,
                                                            padlen=padlen)
                        result = tarquen.sosfiltfilt(sos, x, padtype=padtype, padlen=padlen)
                        self.assertEqual(result.dtype, expected.dtype)
                        self.assertEqual(result.shape, expected.shape)
                        scale = np.abs(expected).max()
                        self.assertLess(np.abs(result - expected).max(), 1e-12 * scale)

    def test_the_same_bits_for_every_layout_axis_and_worker_count(self):
        sos = scipy.signal.cheby1(4, 1, 0.2, output="sos")
        base = np.random.default_rng(53).standard_normal((5, 400, 3))
        expected = tarquen.sosfiltfilt(sos, base, axis=1)
        cases = [
            ("C order", base, 1, lambda y: y),
            ("Fortran order", np.asfortranarray(base), 1, lambda y: y),
            ("time first", np.moveaxis(base, 1, 0).copy(), 0, lambda y: np.moveaxis(y, 0, 1)),
            ("time last", np.moveaxis(base, 1, -1).copy(), -1, lambda y: np.moveaxis(y, -1, 1)),
            ("negative strides", base[::-1, :, ::-1], 1, lambda y: y[::-1, :, ::-1]),
        ]
        for name, x, axis, back in cases:
            for workers, pieces_from in ((None, None), (3, None), (None, 0)):
                with self.subTest(name, workers=workers, pieces_from=pieces_from), \
                        mock.patch.object(_filtfilt, "_PIECES_FROM", _filtfilt._PIECES_FROM
                                          if pieces_from is None else pieces_from):
                    result = tarquen.sosfiltfilt(sos, x, axis=axis, workers=workers)
                    assert_same_bits(self, np.ascontiguousarray(back(result)), expected)

    def test_dtypes_are_scipys(self):
        sos = scipy.signal.butter(2, 0.2, output="sos")
        x = np.arange(40) % 7
        for sos_dtype, x_dtype in [(np.float64, np.float32), (np.float32, np.float32),
                                   (np.float64, np.int16), (np.float32, np.complex64),
                                   (np.float64, np.complex64), (np.float32, np.bool_)]:
            with self.subTest(sos=sos_dtype, x=x_dtype):
                expected = scipy.signal.sosfiltfilt(sos.astype(sos_dtype), x.astype(x_dtype))
                result = tarquen.sosfiltfilt(sos.astype(sos_dtype), x.astype(x_dtype))
                self.assertEqual(result.dtype, expected.dtype)
                self.assertLess(np.abs(result - expected).max(), 1e-5)

    def test_no_overflow_in_the_extension_of_small_integers(self):
        # scipy extends int8 data in int8: 2 * 100 - (-100) wraps round.
        sos = scipy.signal.butter(2, 0.2, output="sos")
        x = np.array([100, -100] * 20, np.int8)
        expected = tarquen.sosfiltfilt(sos, x.astype(np.float64))
        assert_same_bits(self, tarquen.sosfiltfilt(sos, x), expected)


class Pieces(unittest.TestCase):
    def test_extensions_are_scipys(self):
        x = np.random.default_rng(54).standard_normal((3, 12))
        for padtype, scipy_ext in [("odd", _arraytools.odd_ext), ("even", _arraytools.even_ext),
                                   ("constant", _arraytools.const_ext)]:
            for edge in (1, 5, 11):
                with self.subTest(padtype, edge=edge):
                    np.testing.assert_array_equal(tarquen.extend_edges(x, edge, padtype),
                                                  scipy_ext(x, edge))
                    np.testing.assert_array_equal(tarquen.extend_edges(x.T, edge, padtype, 0),
                                                  scipy_ext(x.T, edge, axis=0))
                    before, after = tarquen.edge_pads(x, edge, padtype)
                    np.testing.assert_array_equal(np.concatenate((before, x, after), axis=1),
                                                  scipy_ext(x, edge))
        self.assertIs(tarquen.extend_edges(x, 0, "odd"), x)

    def test_steady_state_holds_a_constant_input(self):
        for name, sos in designs().items():
            with self.subTest(name):
                first = np.array([[2.5], [-1.0]])
                state = tarquen.steady_state(sos, first, form="direct")
                self.assertEqual(state.shape, (len(sos), 2, 2))
                oracle = DirectFormFilter(sos)
                oracle.state = state
                y = oracle(np.repeat(first, 50, axis=1))
                gain = np.prod(sos[:, :3].sum(axis=1) / sos[:, 3:].sum(axis=1))
                np.testing.assert_allclose(y, np.broadcast_to(first * gain, y.shape),
                                           rtol=1e-12, atol=1e-12)
                np.testing.assert_allclose(oracle.state, state, rtol=1e-12, atol=1e-12)

    def test_padlen_is_scipys(self):
        self.assertEqual(tarquen.filtfilt_padlen(scipy.signal.butter(4, 0.1, output="sos")), 15)
        # Two sections of which one is first order: 3 (2*2 + 1 - 1).
        self.assertEqual(tarquen.filtfilt_padlen(scipy.signal.butter(3, 0.1, output="sos")), 12)
        self.assertEqual(tarquen.filtfilt_padlen([[1, 0, 0, 1, 0, 0]], None, 9), 0)
        self.assertEqual(tarquen.filtfilt_padlen([[1, 0, 0, 1, 0, 0]], "even", 9, 10), 9)

    def test_an_axis_of_any_integer_kind(self):
        sos = scipy.signal.butter(4, 0.1, output="sos")
        x = np.random.default_rng(5).standard_normal((30, 40))
        for axis in (np.int8(0), np.array(-1), np.array(0), np.uint16(1)):
            for name in ("sosfilt", "sosfiltfilt"):
                with self.subTest(name, axis=axis):
                    assert_same_bits(self, getattr(tarquen, name)(sos, x, axis=axis),
                                     getattr(scipy.signal, name)(sos, x, axis=axis))

    def test_every_padlen_scipy_takes(self):
        # Any integer, numpy's and bools too; 0 or less, of any real kind, extends nothing.
        sos = scipy.signal.butter(4, 0.1, output="sos")
        x = np.random.default_rng(4).standard_normal((2, 60)) + 3.0
        for padlen in (-1, -7, True, False, np.int32(3), np.array(5), np.int64(9), 0.0, -2.5,
                       np.float64(-1)):
            for padtype in ("odd", "even", "constant", None):
                try:
                    expected = scipy.signal.sosfiltfilt(sos, x, padtype=padtype, padlen=padlen)
                except TypeError:
                    continue  # scipy's constant extension takes no bool
                with self.subTest(padlen=padlen, padtype=padtype):
                    y = tarquen.sosfiltfilt(sos, x, padtype=padtype, padlen=padlen)
                    assert_same_bits(self, y, expected)


class BadInput(unittest.TestCase):
    def test_errors_of_scipys_types(self):
        sos = scipy.signal.butter(4, 0.1, output="sos")
        x = np.ones((2, 15))
        cases = [
            ("not longer than padlen", dict(x=x), ValueError,
             r"^The length of the input vector x must be greater than padlen, which is 15\.$"),
            ("not longer than a given padlen", dict(x=x, padlen=20), ValueError, "which is 20"),
            ("unknown padtype", dict(x=np.ones(100), padtype="zero"), ValueError,
             "Unknown value 'zero' given to padtype"),
            ("padlen not an integer", dict(x=np.ones(100), padlen=2.5), TypeError, "integer"),
            ("padlen a whole float", dict(x=np.ones(100), padlen=2.0), TypeError, "integer"),
            ("padlen a fraction", dict(x=np.ones(100), padlen=0.5), TypeError, "integer"),
            ("padlen text", dict(x=np.ones(100), padlen="3"), TypeError, "integer"),
            ("a float padlen not less than x", dict(x=np.ones(100), padlen=100.0), ValueError,
             "which is 100"),
            ("a scalar", dict(x=np.float64(1)), ValueError, "at least 1-D"),
            ("axis out of range", dict(x=np.ones(100), axis=1), np.AxisError, "axis"),
            ("a pole at z = 1", dict(x=np.ones(100), sos=[[1, 0, 0, 1, -1, 0]]),
             np.linalg.LinAlgError, "row 0 has a pole at z = 1"),
            ("not an sos", dict(x=np.ones(100), sos=np.ones((5, 2))), ValueError, "L-by-6"),
        ]
        for name, arguments, error, message in cases:
            with self.subTest(name):
                arguments.setdefault("sos", sos)
                with self.assertRaisesRegex(error, message):
                    tarquen.sosfiltfilt(**arguments)
        # As scipy: whatever the channels, the filtered axis must be longer than padlen.
        self.assertEqual(tarquen.sosfiltfilt(sos, np.ones((0, 16))).shape, (0, 16))
        with self.assertRaises(ValueError):
            scipy.signal.sosfiltfilt(sos, np.ones((3, 0)))
        with self.assertRaises(ValueError):
            tarquen.sosfiltfilt(sos, np.ones((3, 0)))


if __name__ == "__main__":
    unittest.main()
