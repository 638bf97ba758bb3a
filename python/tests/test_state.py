"""Filtering that carries on: sosfilt's zi and zf as scipy has them, and SosFilter, whose blocks
give the bits of one call however the signal is cut."""
import copy
import pickle
import threading
import unittest
from unittest import mock

import numpy as np
import scipy.signal

import tarquen
from tarquen import _run
from tarquen._library import filter_columns

from test_sosfilt import assert_same_bits, bits
from test_tarquen import normalised, random_sos


def direct_form_loop(sos, x, state):
    """The cascade worked out sample by sample in Python, from our state (sections, 2) and
    along the last axis of a 1-D x: w = (c0*s1 + v) + c1*s2, u = (c2*w + c3*s1) + c4*s2. Gives
    the output and the final state."""
    kind = complex if np.iscomplexobj(sos) or np.iscomplexobj(x) or np.iscomplexobj(state) \
        else float
    state = [[kind(s1), kind(s2)] for s1, s2 in state]
    rows = [[kind(-a1), kind(-a2), kind(b0), kind(b1), kind(b2)]
            for b0, b1, b2, _, a1, a2 in sos]
    out = []
    for v in x:
        v = kind(v)
        for (c0, c1, c2, c3, c4), s in zip(rows, state):
            s1, s2 = s
            w = (c0 * s1 + v) + c1 * s2
            v = (c2 * w + c3 * s1) + c4 * s2
            s[0], s[1] = w, s1
        out.append(v)
    return np.array(out), np.array(state)


def designs(random):
    """Filters users design, with first-order sections among them, real and complex."""
    return {
        "butter": scipy.signal.butter(6, 0.15, output="sos"),
        "cheby1, odd order": scipy.signal.cheby1(5, 1, [0.1, 0.4], btype="bandpass",
                                                 output="sos"),
        "ellip, odd order": scipy.signal.ellip(5, 0.5, 50, 0.3, output="sos"),
        "complex sections": normalised(random_sos(random, 3, complex_=True)),
    }


def first_order(sos):
    return (sos[:, 2] == 0) & (sos[:, 5] == 0)


def relative(actual, expected):
    return np.max(np.abs(actual - expected)) / np.max(np.abs(expected))


class DirectFormZi(unittest.TestCase):
    """zi and zf converted to and from direct form II's state."""

    def test_zi_and_zf_agree_with_scipy(self):
        random = np.random.default_rng(41)
        for name, sos in designs(random).items():
            count = len(sos)
            for complex_data in (False, True):
                x = random.standard_normal((3, 500))
                if complex_data:
                    x = x + 1j * random.standard_normal(x.shape)
                # A random zi, its second value 0 where a section is of first order.
                arbitrary = random.standard_normal((count, 3, 2)) * 0.5
                arbitrary[first_order(sos), :, 1] = 0
                steady = scipy.signal.sosfilt_zi(sos)[:, None, :] * x[:, 0][None, :, None]
                zis = {"sosfilt_zi": steady,
                       "random": arbitrary,
                       "a zf of scipy": scipy.signal.sosfilt(sos, x[:, ::-1], zi=arbitrary)[1],
                       "zeros": np.zeros((count, 3, 2))}
                for zi_name, zi in zis.items():
                    with self.subTest(name, complex_data=complex_data, zi=zi_name):
                        y, zf = tarquen.sosfilt(sos, x, zi=zi, form="direct")
                        expected, expected_zf = scipy.signal.sosfilt(sos, x, zi=zi)
                        self.assertEqual((y.dtype, zf.dtype, zf.shape),
                                         (expected.dtype, expected_zf.dtype, expected_zf.shape))
                        self.assertLess(relative(y, expected), 1e-12)
                        self.assertLess(relative(zf, expected_zf), 1e-12)
                        if zi_name == "zeros":
                            assert_same_bits(self, y, tarquen.sosfilt(sos, x, form="direct"))

    def test_the_state_is_the_direct_form_one(self):
        # The conversion is checked by an oracle of its own: the cascade worked out sample by
        # sample from the state SosFilter holds for a zi gives scipy's output from that zi, and
        # the filter's bits.
        random = np.random.default_rng(42)
        for name, sos in designs(random).items():
            x = random.standard_normal(300)
            zi = scipy.signal.sosfilt(sos, random.standard_normal(50),
                                      zi=np.zeros((len(sos), 2)))[1]
            with self.subTest(name):
                f = tarquen.SosFilter(sos, zi=zi, form="direct")
                looped, final = direct_form_loop(sos, x, f.state)
                self.assertLess(relative(looped, scipy.signal.sosfilt(sos, x, zi=zi)[0]), 1e-12)
                np.testing.assert_array_equal(bits(f(x)), bits(looped))
                np.testing.assert_array_equal(bits(f.state), bits(final))

    def test_axes_and_dtypes_of_zi(self):
        random = np.random.default_rng(43)
        sos = scipy.signal.butter(4, 0.2, output="sos")
        x = random.standard_normal((4, 60, 3))
        for axis in (0, 1, 2, -1):
            shape = list(x.shape)
            shape[axis] = 2
            zi = random.standard_normal([2] + shape)
            for zi_dtype in (np.float32, np.complex128):
                with self.subTest(axis=axis, zi_dtype=zi_dtype):
                    y, zf = tarquen.sosfilt(sos, x, axis=axis, zi=zi.astype(zi_dtype),
                                            form="direct")
                    expected, expected_zf = scipy.signal.sosfilt(sos, x, axis=axis,
                                                                 zi=zi.astype(zi_dtype))
                    self.assertEqual((y.dtype, zf.shape), (expected.dtype, expected_zf.shape))
                    self.assertLess(relative(y, expected), 1e-12)
                    self.assertLess(relative(zf, expected_zf), 1e-12)

    def test_singular_sections(self):
        # First order, and second order with a zero on a pole: scipy's own states are taken and
        # agree; a zi that no input reaches is refused, naming the section.
        cancelled = np.convolve([1, -0.5], [1, 0.3])
        sos = np.array([[0.5, 0.5, 0, 1, -0.2, 0],
                        [1, *cancelled[1:], 1, *np.convolve([1, -0.5], [1, -0.9])[1:]],
                        [0.2, 0.4, 0.2, 1, -0.4, 0.3]])
        random = np.random.default_rng(44)
        x = random.standard_normal((2, 200))
        reached = scipy.signal.sosfilt(sos, random.standard_normal((2, 80)),
                                       zi=np.zeros((3, 2, 2)))[1]
        steady = scipy.signal.sosfilt_zi(sos)[:, None, :] * [[2.0], [-1.0]]
        for name, zi in [("zf of scipy", reached), ("sosfilt_zi", steady)]:
            with self.subTest(name):
                y, zf = tarquen.sosfilt(sos, x, zi=zi, form="direct")
                expected, expected_zf = scipy.signal.sosfilt(sos, x, zi=zi)
                self.assertLess(relative(y, expected), 1e-12)
                self.assertLess(relative(zf, expected_zf), 1e-12)
        for section, message in [(0, "section 0 .*first-order"), (1, "section 1 .*cancels")]:
            zi = reached.copy()
            if section == 0:
                zi[0, 1, 1] = 0.25
            else:
                zi[1, 0] += [1.0, 1.0]
            with self.subTest(unreachable=section):
                with self.assertRaisesRegex(ValueError, message):
                    tarquen.sosfilt(sos, x, zi=zi, form="direct")
                with self.assertRaisesRegex(ValueError, message):
                    tarquen.SosFilter(sos, zi=zi, form="direct")

    def test_zi_near_the_end_of_the_range(self):
        # Direct form II's state for it lies beyond the doubles: refused, saying so. The
        # transposed form takes it as it is, to scipy's bits; smaller ones convert.
        sos = scipy.signal.butter(4, 0.1, output="sos")
        x = np.random.default_rng(49).standard_normal((4, 100))
        zi = np.full((2, 4, 2), 1e306)
        with self.assertRaisesRegex(ValueError, "section 0 .*beyond the range of float64; "
                                                "form='transposed' takes it"):
            tarquen.sosfilt(sos, x, zi=zi, form="direct")
        y, zf = tarquen.sosfilt(sos, x, zi=zi)
        expected, expected_zf = scipy.signal.sosfilt(sos, x, zi=zi)
        assert_same_bits(self, y, expected)
        assert_same_bits(self, zf, expected_zf)
        y, zf = tarquen.sosfilt(sos, x, zi=zi / 1e3, form="direct")
        self.assertLess(relative(y, scipy.signal.sosfilt(sos, x, zi=zi / 1e3)[0]), 1e-12)

    def test_nan_in_zi_is_carried(self):
        sos = scipy.signal.ellip(3, 1, 40, 0.2, output="sos")
        zi = np.zeros((2, 2, 2))
        zi[1, 0, 0] = np.nan
        y, zf = tarquen.sosfilt(sos, np.ones((2, 10)), zi=zi)
        expected, expected_zf = scipy.signal.sosfilt(sos, np.ones((2, 10)), zi=zi)
        self.assertTrue(np.isnan(y[0]).all())
        np.testing.assert_array_equal(np.isnan(y), np.isnan(expected))
        np.testing.assert_array_equal(np.isnan(zf), np.isnan(expected_zf))
        # A coefficient that is not finite has no state to convert: NaN, not an error.
        for value in (np.nan, np.inf):
            broken = sos.copy()
            broken[1, 4] = value
            y, zf = tarquen.sosfilt(broken, np.ones(4), zi=[[1.0, 0.0], [1.0, 1.0]], form="direct")
            self.assertTrue(np.isnan(y).all() and np.isnan(zf[1]).all())


def cuts(rows, sizes):
    """Cut points for a list of block sizes, the last block taking what is left."""
    points, at = [0], 0
    for size in sizes:
        at = min(rows, at + size)
        points.append(at)
    return points + [rows]


class SosFilterBits(unittest.TestCase):
    def test_blocks_of_any_size_give_one_call(self):
        random = np.random.default_rng(45)
        rows = 700
        splits = {"whole": [], "empty first and last": [0, rows, 0], "ones": [1] * 40,
                  "mixed with empties": [3, 0, 250, 1, 0, 129, 64], "halves": [rows // 2]}
        kinds = {"real": (scipy.signal.ellip(5, 0.5, 50, 0.3, output="sos"), False),
                 "complex data": (scipy.signal.butter(4, 0.1, output="sos"), True),
                 "complex sections": (normalised(random_sos(random, 3, complex_=True)), False)}
        # Blocks are views of the signal: cut from (channels, time) they are filtered a
        # channel a call where they lie.
        with mock.patch.object(_run, "_GROUP_WORK", 1), \
                mock.patch.object(_run, "_STATE_BYTES", 16 * 5 * 3), \
                mock.patch.object(_run, "_COLUMN_CALL_ROWS", 2):
            for name, (sos, complex_data) in kinds.items():
                signal = random.standard_normal((7, rows))
                if complex_data:
                    signal = signal + 1j * random.standard_normal(signal.shape)
                zi = scipy.signal.sosfilt_zi(sos)[:, None, :] * signal[:, 0][None, :, None]
                for layout, data, axis in [("channels, time", signal, -1),
                                           ("time, channels", np.ascontiguousarray(signal.T), 0),
                                           ("time, channels, Fortran order",
                                            np.asfortranarray(signal.T), 0)]:
                    for start in ("zero", "zi"):
                        given = None if start == "zero" else np.moveaxis(zi, 2, axis % 2 + 1)
                        wholes = {form: tarquen.sosfilt(sos, data, axis=axis, zi=given,
                                                        form=form)
                                  for form in ("transposed", "direct", "exact")
                                  if form != "exact" or name != "complex sections"}
                        for split, sizes in splits.items():
                            for workers, form in ((1, "transposed"), (3, "transposed"),
                                                  (3, "direct"), (1, "exact"), (3, "exact")):
                                if form not in wholes:
                                    continue
                                whole = wholes[form] if given is None else wholes[form][0]
                                with self.subTest(name, layout=layout, start=start,
                                                  split=split, workers=workers, form=form):
                                    f = tarquen.SosFilter(sos, axis=axis, zi=given,
                                                          workers=workers, form=form)
                                    points = cuts(rows, sizes)
                                    take = (slice(None),) * (axis % 2)
                                    blocks = [f(data[take + (slice(a, b),)])
                                              for a, b in zip(points, points[1:])]
                                    assert_same_bits(self, np.concatenate(blocks, axis=axis),
                                                     whole)

    def test_calls_from_two_threads_lose_no_block(self):
        # Each thread gives the filter the same block at the same moment: both are filtered,
        # one after the other, the second from the state the first left, so one thread gets
        # the first half of one call on the two blocks and the other the second half.
        sos = scipy.signal.butter(4, 0.1, output="sos")
        block = np.random.default_rng(48).standard_normal((4, 50000))
        whole = tarquen.sosfilt(sos, np.concatenate([block, block], axis=1))
        halves = sorted(bits(half).tobytes() for half in np.split(whole, 2, axis=1))
        for trial in range(20):
            f = tarquen.SosFilter(sos)
            f(block[:, :0])
            start = threading.Barrier(2)
            outputs = []

            def give():
                start.wait()
                outputs.append(f(block))
            threads = [threading.Thread(target=give) for _ in range(2)]
            for thread in threads:
                thread.start()
            for thread in threads:
                thread.join()
            with self.subTest(trial=trial):
                given = sorted(bits(y).tobytes() for y in outputs)
                self.assertTrue(given == halves, "a block was lost or filtered from the wrong "
                                                 "state")

    def test_state_carried_by_new_filters_gives_the_same_bits(self):
        # Each block filtered by a filter of its own, the state handed over as a task would.
        random = np.random.default_rng(46)
        sos = scipy.signal.cheby1(6, 1, 0.2, output="sos")
        x = random.standard_normal((500, 4))
        state, pieces = None, []
        for a, b in zip(*[cuts(500, [0, 170, 1, 200])[k:] for k in (0, 1)]):
            f = tarquen.SosFilter(sos, axis=0)
            if state is not None:
                f.state = state
            pieces.append(f(x[a:b]))
            state = f.state
        one = tarquen.SosFilter(sos, axis=0)
        assert_same_bits(self, np.concatenate(pieces), one(x))
        assert_same_bits(self, state, one.state)
        assert_same_bits(self, np.concatenate(pieces), tarquen.sosfilt(sos, x, axis=0))

    def test_state_zi_and_reset(self):
        random = np.random.default_rng(47)
        sos = scipy.signal.ellip(5, 0.5, 50, 0.3, output="sos")
        x = random.standard_normal((2, 300))
        zi = scipy.signal.sosfilt_zi(sos)[:, None, :] * x[:, 0][None, :, None]
        f = tarquen.SosFilter(sos, zi=zi)
        self.assertLess(relative(f.zi, zi), 1e-14)
        first = f(x)
        np.testing.assert_allclose(f.zi, scipy.signal.sosfilt(sos, x, zi=zi)[1], rtol=0,
                                   atol=1e-12)
        state = f.state
        state[:] = 0                       # a copy: the filter keeps its own
        self.assertTrue(f.state.any())
        f.state = f.state                  # exact both ways
        after = f.state
        f.reset()
        assert_same_bits(self, f(x), first)
        assert_same_bits(self, f.state, after)
        empty = tarquen.SosFilter(sos)
        self.assertIsNone(empty.state)
        self.assertIsNone(empty.zi)

    def test_a_copied_or_pickled_filter_carries_on_alike(self):
        # As a task sent to another process would: the copy filters with its own sections and
        # state, whatever becomes of the original.
        random = np.random.default_rng(50)
        for sos in (scipy.signal.ellip(5, 0.5, 50, 0.3, output="sos"),
                    normalised(random_sos(random, 2, complex_=True))):
            x = random.standard_normal((3, 400))
            f = tarquen.SosFilter(sos)
            f(x[:, :150])
            copies = [pickle.loads(pickle.dumps(f)), copy.deepcopy(f)]
            expected = f(x[:, 150:])
            del f
            for g in copies:
                assert_same_bits(self, g(x[:, 150:]), expected)

    def test_a_real_filter_becomes_complex(self):
        random = np.random.default_rng(48)
        sos = scipy.signal.butter(4, 0.1, output="sos")
        x = random.standard_normal((2, 400)) + 1j * random.standard_normal((2, 400))
        whole = tarquen.sosfilt(sos, x)
        f = tarquen.SosFilter(sos)
        early = f(x.real[:, :100])
        later = f(x[:, 100:])                   # a complex block: the state is promoted
        self.assertEqual((early.dtype, later.dtype, f.state.dtype),
                         (np.float64, np.complex128, np.complex128))
        assert_same_bits(self, later.real, whole.real[:, 100:])
        f.reset()
        self.assertEqual(f(x.real).dtype, np.float64)
        g = tarquen.SosFilter(sos)
        g.state = np.zeros((2, 2, 2), complex)
        self.assertEqual(g(x.real).dtype, np.complex128)


class RefusedBlocksAndStates(unittest.TestCase):
    def test_bad_blocks_states_and_zis_leave_the_filter_as_it_was(self):
        sos = scipy.signal.ellip(3, 1, 40, 0.2, output="sos")    # first order, then second
        f = tarquen.SosFilter(sos, axis=0, form="direct")
        f(np.ones((10, 3)))
        before = f.state
        cases = [
            ("block of other channels", lambda: f(np.ones((10, 4))), ValueError,
             r"blocks of shape \('n', 3\)"),
            ("block of other dimensions", lambda: f(np.ones((10, 3, 1))), ValueError,
             "blocks of shape"),
            ("scalar block", lambda: f(1.0), ValueError, "at least 1-D"),
            ("text block", lambda: f(np.array([["a"] * 3])), TypeError, "hold numbers"),
            ("state of another shape", lambda: setattr(f, "state", np.zeros((2, 3, 2))),
             ValueError, r"must have shape \(2, 2, 3\)"),
            ("zi of other sections", lambda: setattr(f, "zi", np.zeros((3, 2, 3))),
             ValueError, r"zi must have shape \(2, 2, 3\)"),
            ("1-D state", lambda: setattr(f, "state", np.zeros(4)), ValueError, "at least 2-D"),
            ("text state", lambda: setattr(f, "state", np.full((2, 2, 3), "a")), TypeError,
             "hold numbers"),
            ("long double state", lambda: setattr(f, "state", np.zeros((2, 2, 3), np.longdouble)),
             TypeError, "double precision"),
            ("unreachable zi", lambda: setattr(f, "zi", np.ones((2, 2, 3))), ValueError,
             "section 0"),
        ]
        for name, action, error, message in cases:
            with self.subTest(name):
                with self.assertRaisesRegex(error, message):
                    action()
                assert_same_bits(self, f.state, before)
        with self.assertRaises(np.AxisError):
            tarquen.SosFilter(sos, axis=2)(np.ones(4))
        with self.assertRaisesRegex(TypeError, "axis must be an integer"):
            tarquen.SosFilter(sos, axis=1.0)

    def test_a_failed_block_leaves_the_state(self):
        sos = scipy.signal.butter(4, 0.1, output="sos")
        x = np.random.default_rng(49).standard_normal((8, 500))
        zi = np.ones((2, 8, 2))
        given = zi.copy()
        calls = []

        def failing(call, part, *rest):
            calls.append(part.shape[0])
            if len(calls) == 3:
                raise RuntimeError("a group failed")
            return filter_columns(call, part, *rest)

        for workers in (1, 4):
            f = tarquen.SosFilter(sos, zi=zi, workers=workers)
            f(x[:, :100])
            before = f.state
            calls.clear()
            with self.subTest(workers=workers), \
                    mock.patch.object(_run, "_GROUP_WORK", 1), \
                    mock.patch.object(_run, "_STATE_BYTES", 16 * 2 * 2), \
                    mock.patch.object(_run, "filter_columns", failing):
                with self.assertRaisesRegex(RuntimeError, "a group failed"):
                    f(x[:, 100:])
                assert_same_bits(self, f.state, before)
                with self.assertRaisesRegex(RuntimeError, "a group failed"):
                    calls.clear()
                    tarquen.sosfilt(sos, x, zi=zi, workers=workers)
        assert_same_bits(self, zi, given)


if __name__ == "__main__":
    unittest.main()
