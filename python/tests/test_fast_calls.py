"""The small calls the compiled face takes whole (tarquen._fast): the bits, dtype and shape of
the package's own path on every case it takes, the cases it leaves to that path, and that path's
errors for the arguments it refuses."""
import threading
import unittest

import numpy as np
import scipy.signal

import tarquen
from tarquen import _fast, _filter, _filtfilt

SOS = scipy.signal.butter(8, 0.1, output="sos")
random = np.random.default_rng(61)
X = random.standard_normal((3, 200))


def same_bits(test, actual, expected):
    test.assertEqual((actual.shape, actual.dtype), (expected.shape, expected.dtype))
    np.testing.assert_array_equal(np.ascontiguousarray(actual).view(np.uint64),
                                  np.ascontiguousarray(expected).view(np.uint64))


# (name, x, axis): the layouts the face reads where they lie, and edge sizes.
TAKEN = [("one channel", X[0].copy(), -1), ("(channels, time)", X, -1), ("(time, channels)",
         np.ascontiguousarray(X.T), 0), ("Fortran order along 0", np.asfortranarray(X.T), 0),
         ("Fortran order along 1", np.asfortranarray(X), 1), ("one sample", X[:, :1].copy(), 1),
         ("numpy integer axis", X, np.int64(1)), ("one row along 0", X[:1].copy(), 0)]


@unittest.skipIf(_fast.sosfilt is None, "the compiled face is not built")
class TakenWhole(unittest.TestCase):
    def test_sosfilt_gives_the_bits_of_the_packages_path(self):
        for form in ("transposed", "direct", "exact"):
            for name, x, axis in TAKEN:
                with self.subTest(form=form, case=name):
                    expected = _filter.sosfilt(SOS, x, axis=axis, form=form)
                    same_bits(self, tarquen.sosfilt(SOS, x, axis=axis, form=form), expected)
                    if type(axis) is int:
                        self.assertIsNotNone(_fast.sosfilt(SOS, x, axis, form, None))
                    out = np.full_like(x, np.nan)
                    self.assertIs(tarquen.sosfilt(SOS, x, axis=axis, form=form, out=out), out)
                    same_bits(self, out, expected)
                    inplace = x.copy(order="K")
                    tarquen.sosfilt(SOS, inplace, axis=axis, form=form, out=inplace)
                    same_bits(self, inplace, expected)

    def test_sosfiltfilt_gives_the_bits_of_the_packages_path(self):
        first_order = np.array([[0.3, 0.3, 0.0, 1.0, -0.4, 0.0], *SOS[:2]])
        for sos in (SOS, first_order):
            for form in ("transposed", "direct"):
                for padtype in ("odd", "even", "constant", None):
                    for name, x, axis in TAKEN:
                        if x.shape[axis] <= tarquen.filtfilt_padlen(sos, padtype):
                            continue
                        with self.subTest(form=form, padtype=padtype, case=name, L=len(sos)):
                            expected = _filtfilt.sosfiltfilt(sos, x, axis, padtype, form=form)
                            same_bits(self, tarquen.sosfiltfilt(sos, x, axis, padtype,
                                                                form=form), expected)
                            self.assertIsNotNone(_fast.sosfiltfilt(sos, x, int(axis), padtype,
                                                                   None, form))

    def test_other_calls_are_left_to_the_packages_path(self):
        tarquen.sosfilt(SOS, X)
        tarquen.sosfiltfilt(SOS, X)
        strided = X[:, ::2]
        cases = [("float32 data", SOS, X.astype(np.float32), -1),
                 ("integer data", SOS, X.astype(np.int64), -1),
                 ("complex data", SOS, X + 0j, -1), ("a list", SOS, X.tolist(), -1),
                 ("strided data", SOS, strided, -1), ("3-D data", SOS, X[None], -1),
                 ("empty data", SOS, X[:, :0], -1), ("bool axis", SOS, X, True),
                 ("axis out of range", SOS, X, 2), ("sos not seen", SOS * 1.5, X, -1),
                 ("float32 sos", SOS.astype(np.float32), X, -1)]
        for name, sos, x, axis in cases:
            with self.subTest(case=name):
                self.assertIsNone(_fast.sosfilt(sos, x, axis, "transposed", None))
                self.assertIsNone(_fast.sosfiltfilt(sos, x, axis, "odd", None, "transposed"))
        self.assertIsNone(_fast.sosfilt(SOS, X, -1, "no such form", None))
        self.assertIsNone(_fast.sosfiltfilt(SOS, X, -1, "odd", 5, "transposed"))
        self.assertIsNone(_fast.sosfiltfilt(SOS, X[:, :20], -1, "odd", None, "transposed"))
        self.assertIsNone(_fast.sosfiltfilt(SOS, X, -1, "odd", None, "exact"))
        same_bits(self, tarquen.sosfilt(SOS, strided), _filter.sosfilt(SOS, strided))
        for out in (np.empty_like(X, order="F"), X[:, ::-1], X[::-1]):
            self.assertIsNone(_fast.sosfilt(SOS, X, -1, "transposed", out))

    def test_threads_with_more_filters_than_the_face_keeps(self):
        # Each thread cycles through filters of its own, more in all than the face's cache
        # holds, so that entries are replaced while other threads use them.
        filters = [scipy.signal.butter(2 + k % 5, 0.05 + 0.02 * k, output="sos")
                   for k in range(24)]
        x = X[0].copy()
        expected = [_filter.sosfilt(sos, x) for sos in filters]
        failures = []

        def work(start):
            for step in range(300):
                k = (start + 7 * step) % len(filters)
                if not np.array_equal(tarquen.sosfilt(filters[k], x), expected[k]):
                    failures.append(k)

        threads = [threading.Thread(target=work, args=(t,)) for t in range(6)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(failures, [])

    def test_refused_arguments_raise_as_before(self):
        tarquen.sosfilt(SOS, X)
        bad_a0 = SOS.copy()
        bad_a0[0, 3] = 2.0
        x = X.copy()
        cases = [(ValueError, "a0", lambda: tarquen.sosfilt(bad_a0, x)),
                 (np.AxisError, "", lambda: tarquen.sosfilt(SOS, x, axis=2)),
                 (TypeError, "axis", lambda: tarquen.sosfilt(SOS, x, axis=True)),
                 (ValueError, "form", lambda: tarquen.sosfilt(SOS, x, form="no such form")),
                 (ValueError, "shares memory", lambda: tarquen.sosfilt(SOS, x, out=x[::-1])),
                 (TypeError, "dtype", lambda: tarquen.sosfilt(SOS, x, out=x.astype(np.float32))),
                 (ValueError, "padlen",
                  lambda: tarquen.sosfiltfilt(SOS, x[:, :20])),
                 (ValueError, "padtype", lambda: tarquen.sosfiltfilt(SOS, x, padtype="odd ")),
                 (ValueError, "form", lambda: tarquen.sosfiltfilt(SOS, x, form="no such form"))]
        for error, words, call in cases:
            with self.subTest(words=words, error=error.__name__):
                with self.assertRaisesRegex(error, words):
                    call()
        same_bits(self, x, X)


if __name__ == "__main__":
    unittest.main()
