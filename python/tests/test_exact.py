"""form="exact": within a few units in the last place of the largest output against 60-digit
arithmetic on the same float64 inputs, on the designs where the other forms lose digits and on a
cascade longer than the C library converts at once, which is still rounded only at its end; scipy's
zi taken as it is, (z1, 0, z2, 0); its own state handed on, in memory, to SosFilter and on dask
arrays, giving one call's bits; infinities and NaN where the transposed form has them; complex
sections."""
import decimal
import unittest

import numpy as np
import scipy.signal

import tarquen

from test_sosfilt import assert_same_bits

CONTEXT = decimal.Context(prec=60)

# Drift high-passes and low band-passes with offsets: (name, sos, offset).
HARD = [
    ("butter(4, 0.1 Hz, 'hp') at 1 kHz", scipy.signal.butter(4, 0.1, "hp", fs=1000, output="sos"),
     1000.0),
    ("butter(4, [0.01, 1] Hz) at 100 Hz",
     scipy.signal.butter(4, [0.01, 1], "bandpass", fs=100, output="sos"), 5.0),
    ("butter(2, 0.01 Hz, 'hp') at 1 kHz", scipy.signal.butter(2, 0.01, "hp", fs=1000,
                                                              output="sos"), 5.0),
]


def reference(sos, x, zi=None, steady=False):
    """scipy's recurrence from zi (zero without; with steady, the exact steady state of the
    first sample) in 60-digit decimal arithmetic, every float64 input exact in it."""
    D = decimal.Decimal
    values = [D(float(v)) for v in x]
    level = values[0]
    for k, row in enumerate(sos):
        b0, b1, b2, _, a1, a2 = (D(float(v)) for v in row)
        z1, z2 = (D(0), D(0)) if zi is None else (D(float(zi[k, 0])), D(float(zi[k, 1])))
        if steady:
            c = CONTEXT
            out = c.divide(c.multiply(level, c.add(c.add(b0, b1), b2)), c.add(c.add(1, a1), a2))
            z1 = c.subtract(out, c.multiply(b0, level))
            z2 = c.subtract(c.multiply(b2, level), c.multiply(a2, out))
            level = out
        out = []
        for v in values:
            y = CONTEXT.add(CONTEXT.multiply(b0, v), z1)
            z1 = CONTEXT.add(CONTEXT.subtract(CONTEXT.multiply(b1, v), CONTEXT.multiply(a1, y)),
                             z2)
            z2 = CONTEXT.subtract(CONTEXT.multiply(b2, v), CONTEXT.multiply(a2, y))
            out.append(y)
        values = out
    return values


def ulps_of_largest(y, exact):
    """The largest |y - exact| in units in the last place of the largest |exact|."""
    largest = max(abs(v) for v in exact)
    worst = max(abs(decimal.Decimal(float(a)) - b) for a, b in zip(y, exact))
    return float(worst / decimal.Decimal(np.spacing(float(largest))))


class ExactForm(unittest.TestCase):
    def test_hard_designs_within_a_few_ulps(self):
        noise = np.random.default_rng(24).standard_normal(3000)
        for name, sos, offset in HARD:
            x = noise + offset
            exact = reference(sos, x)
            with self.subTest(name):
                self.assertLessEqual(ulps_of_largest(tarquen.sosfilt(sos, x, form="exact"),
                                                     exact), 4)
                # Where the direct form loses more than a thousand.
                self.assertGreater(ulps_of_largest(tarquen.sosfilt(sos, x, form="direct"),
                                                   exact), 1000)

    def test_a_cascade_of_any_length_rounds_once(self):
        # A third of the signal, handed on unchanged by 127 sections, then a drift high-pass from
        # its steady state: rounded to float64 anywhere on the way, the rounding of the offset
        # would come through the high-pass as tens of ulps of its output.
        sos = np.vstack([[1 / 3, 0, 0, 1, 0, 0]] + [[1.0, 0, 0, 1, 0, 0]] * 127 + [HARD[0][1]])
        x = np.random.default_rng(28).standard_normal(1500) + 1000
        state = tarquen.steady_state(sos, x[:1], form="exact")
        y, zf = tarquen.sosfilt(sos, x, zi=state, form="exact")
        self.assertLessEqual(ulps_of_largest(y, reference(sos, x, steady=True)), 4)
        # In blocks, as SosFilter takes them: the same bits.
        f = tarquen.SosFilter(sos, zi=state, form="exact")
        assert_same_bits(self, np.concatenate([f(x[:700]), f(x[700:])]), y)
        assert_same_bits(self, f.state, zf)

    def test_scipys_zi_taken_exactly(self):
        noise = np.random.default_rng(25).standard_normal(2000)
        for name, sos, offset in HARD:
            x = noise + offset
            zi = scipy.signal.sosfilt_zi(sos) * x[0]
            y, zf = tarquen.sosfilt(sos, x, zi=zi, form="exact")
            with self.subTest(name):
                self.assertEqual(zf.shape, (len(sos), 4))
                self.assertLessEqual(ulps_of_largest(y, reference(sos, x, zi)), 4)
                # The steady state of the first sample, worked out exactly in the form's own
                # state.
                state = tarquen.steady_state(sos, x[:1], form="exact")
                y2, _ = tarquen.sosfilt(sos, x, zi=state, form="exact")
                self.assertLessEqual(ulps_of_largest(y2, reference(sos, x, steady=True)), 4)

    def test_zf_handed_on_gives_one_call_in_memory_and_on_dask(self):
        import dask
        import dask.array as da
        import tarquen.dask
        sos = HARD[0][1]
        x = np.random.default_rng(26).standard_normal((3, 1500)) + 1000
        zi = scipy.signal.sosfilt_zi(sos)[:, None, :] * x[None, :, :1]
        whole, whole_zf = tarquen.sosfilt(sos, x, zi=zi, form="exact")
        first, zf = tarquen.sosfilt(sos, x[:, :700], zi=zi, form="exact")
        second, zf = tarquen.sosfilt(sos, x[:, 700:], zi=zf, form="exact")
        assert_same_bits(self, np.concatenate([first, second], axis=1), whole)
        assert_same_bits(self, zf, whole_zf)
        # zi as scipy's, and as the form's own state (what zi becomes before the first sample).
        converted = tarquen.sosfilt(sos, x[:, :0], zi=zi, form="exact")[1]
        self.assertEqual(converted.shape, (len(sos), 3, 4))
        for given in (zi, converted):
            y, dzf = tarquen.dask.sosfilt(sos, da.from_array(x, chunks=(2, 200)), zi=given,
                                          form="exact")
            with dask.config.set(scheduler="threads"):
                y, dzf = dask.compute(y, dzf)
            assert_same_bits(self, y, whole)
            assert_same_bits(self, dzf, whole_zf)
        expected = tarquen.sosfiltfilt(sos, x, form="exact")
        y = tarquen.dask.sosfiltfilt(sos, da.from_array(x, chunks=(2, 300)), form="exact")
        with dask.config.set(scheduler="threads"):
            assert_same_bits(self, y.compute(), expected)

    def test_scipys_zi_goes_in_as_it_is_and_the_state_is_taken_back(self):
        sos = HARD[1][1]
        rng = np.random.default_rng(27)
        x = rng.standard_normal((2, 800)) + 5
        zi = rng.standard_normal((len(sos), 2, 2))
        y, zf = tarquen.sosfilt(sos, x, zi=zi, form="exact")
        # scipy's zi is the state (z1, 0, z2, 0) exactly.
        state = np.zeros((len(sos), 2, 4))
        state[..., 0::2] = zi
        given = tarquen.sosfilt(sos, x, zi=state, form="exact")
        assert_same_bits(self, given[0], y)
        assert_same_bits(self, given[1], zf)
        # A zf rounds to scipy's zi as hi + lo, within a few ulps of scipy's own zf.
        _, scipy_zf = scipy.signal.sosfilt(sos, x, zi=zi)
        rounded = zf[..., 0::2] + zf[..., 1::2]
        self.assertLess(np.max(np.abs(rounded - scipy_zf)), 1e-9 * np.max(np.abs(scipy_zf)))
        # SosFilter takes both, and gives scipy's zi back rounded.
        for start in (zi, state):
            f = tarquen.SosFilter(sos, zi=start, form="exact")
            assert_same_bits(self, f(x), y)
            assert_same_bits(self, f.state, zf)
            assert_same_bits(self, f.zi, rounded)
            f.zi = zf
            assert_same_bits(self, f.state, zf)

    def test_infinite_and_nan_where_the_transposed_form_is(self):
        sos = scipy.signal.butter(4, 1e-4, output="sos")
        x = np.random.default_rng(28).standard_normal(3000) * 1e302
        self.assertTrue(np.isfinite(tarquen.sosfilt(sos, x, form="exact")).all())
        x[[100, 1500]], x[2200] = np.inf, np.nan
        plain, exact = tarquen.sosfilt(sos, x), tarquen.sosfilt(sos, x, form="exact")
        np.testing.assert_array_equal(np.isfinite(exact), np.isfinite(plain))
        np.testing.assert_array_equal(np.isnan(exact), np.isnan(plain))
        infinite = np.isinf(plain)
        np.testing.assert_array_equal(exact[infinite], plain[infinite])

    def test_nan_coefficients_give_the_transposed_forms_nans(self):
        # A NaN a1 or a2 of either sign, real and complex sections, real and complex data:
        # the same NaNs, sign and all, where the transposed form has them.
        random = np.random.default_rng(29)
        designed = scipy.signal.butter(3, 0.2, output="sos")
        rotated = designed.astype(complex)
        rotated[:, [0, 1, 2, 4, 5]] *= np.exp(1j * random.uniform(-3, 3, (2, 5)))
        for column in (4, 5):
            for nan in (np.nan, -np.nan):
                for sos in (designed.copy(), rotated.copy()):
                    sos[1, column] = nan
                    x = random.standard_normal((3, 9))
                    for data in (x, x + 1j * random.standard_normal(x.shape)):
                        with self.subTest(column=column, sign=np.signbit(nan),
                                          complex_sections=sos.dtype.kind == "c",
                                          complex_data=data is not x):
                            plain = tarquen.sosfilt(sos, data).view(np.float64)
                            exact = tarquen.sosfilt(sos, data, form="exact").view(np.float64)
                            nans = np.isnan(plain)
                            np.testing.assert_array_equal(np.isnan(exact), nans)
                            assert_same_bits(self, exact[nans], plain[nans])

    def test_complex_sections(self):
        import dask
        import dask.array as da
        import tarquen.dask
        random = np.random.default_rng(27)
        sos = HARD[0][1].astype(complex)
        sos[:, :3] *= np.exp(0.4j)
        x = random.standard_normal((3, 1200)) + 1j * random.standard_normal((3, 1200)) + 1000
        transposed = tarquen.sosfilt(sos, x)
        self.assertLess(np.abs(tarquen.sosfilt(sos, x, form="exact") - transposed).max(),
                        1e-9 * np.abs(transposed).max())
        # The steady state worked out exactly: a constant input from it gives this high-pass's
        # output at DC, 0, to within rounding (scipy's, solved in double, is 1e-7 off), and
        # filtering from it, in pieces or on dask, gives one call's bits.
        state = tarquen.steady_state(sos, x[:, :1], form="exact")
        self.assertEqual((state.shape, state.dtype), ((len(sos), 3, 4), np.complex128))
        constant = np.repeat(x[:, :1], 300, axis=1)
        self.assertLess(np.abs(tarquen.sosfilt(sos, constant, zi=state, form="exact")[0]).max(),
                        1e-20)
        whole, whole_zf = tarquen.sosfilt(sos, x, zi=state, form="exact")
        first, zf = tarquen.sosfilt(sos, x[:, :500], zi=state, form="exact")
        second, zf = tarquen.sosfilt(sos, x[:, 500:], zi=zf, form="exact")
        assert_same_bits(self, np.concatenate([first, second], axis=1), whole)
        assert_same_bits(self, zf, whole_zf)
        expected = tarquen.sosfiltfilt(sos, x, form="exact")
        y = tarquen.dask.sosfiltfilt(sos, da.from_array(x, chunks=(2, 300)), form="exact")
        with dask.config.set(scheduler="threads"):
            assert_same_bits(self, y.compute(), expected)


if __name__ == "__main__":
    unittest.main()
