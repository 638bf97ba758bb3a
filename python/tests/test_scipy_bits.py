"""The transposed form, the default: scipy.signal's own bits for sosfilt, sosfilt_zi and
sosfiltfilt on a table of designs, data types, axes and initial states; zf handed on as zi gives
one call's bits."""
import unittest

import numpy as np
import scipy.signal

import tarquen

from test_sosfilt import assert_same_bits


def shifted(sos, angle):
    """sos turned into complex sections by moving its response by angle along the unit circle:
    each z^-k coefficient times exp(i k angle), a0 still 1."""
    turned = sos.astype(complex)
    for column, power in ((1, 1), (2, 2), (4, 1), (5, 2)):
        turned[:, column] *= np.exp(1j * power * angle)
    return turned


def design_table():
    """(name, sos): every family and kind of band, orders 1 to 12 between them, low cutoffs
    among the high-passes, and complex sections."""
    families = {
        "butter": lambda n, w, kind: scipy.signal.butter(n, w, kind, output="sos"),
        "cheby1": lambda n, w, kind: scipy.signal.cheby1(n, 1, w, kind, output="sos"),
        "cheby2": lambda n, w, kind: scipy.signal.cheby2(n, 40, w, kind, output="sos"),
        "ellip": lambda n, w, kind: scipy.signal.ellip(n, 0.5, 50, w, kind, output="sos"),
        "bessel": lambda n, w, kind: scipy.signal.bessel(n, w, kind, output="sos"),
    }
    bands = {"lowpass": 0.2, "highpass": 0.002, "bandpass": [0.05, 0.3],
             "bandstop": [0.1, 0.4]}
    # Low- and high-pass orders 1 to 11 between the families (12 below); band designs of order
    # n have 2 n poles, so orders 1 to 6.
    single_band = iter([1, 8, 2, 9, 3, 10, 4, 11, 5, 6])
    two_bands = iter([3, 4, 1, 2, 5, 6, 3, 4, 1, 2])
    table = []
    for family, design in families.items():
        for kind, band in bands.items():
            order = next(two_bands if kind.startswith("band") else single_band)
            table.append((f"{family} {kind} order {order}", design(order, band, kind)))
    table.append(("butter highpass order 12", scipy.signal.butter(12, 0.3, "highpass",
                                                                  output="sos")))
    table.append(("ellip lowpass order 7", scipy.signal.ellip(7, 1, 60, 0.1, output="sos")))
    table.append(("complex: shifted cheby1", shifted(scipy.signal.cheby1(5, 1, 0.1,
                                                                         output="sos"), 0.7)))
    table.append(("complex: shifted butter bandpass",
                  shifted(scipy.signal.butter(3, [0.1, 0.2], "bandpass", output="sos"), -2.0)))
    return table


DESIGNS = design_table()


def data_table(random):
    """(name, x, axis, single): float64 with an offset, float32 (with single-precision
    sections), integers, complex; along every axis."""
    noise = random.standard_normal((3, 257))
    return [
        ("float64, offset, last axis", noise + 1000.0, -1, False),
        ("float64, first axis", noise.T.copy(), 0, False),
        ("float32 sections and data", noise.astype(np.float32), -1, True),
        ("int16, middle axis", np.round(1000 * noise).astype(np.int16).reshape(3, 257, 1)
         .repeat(2, axis=2), 1, False),
        ("complex128", noise + 1j * random.standard_normal(noise.shape), -1, False),
    ]


def single(sos):
    return sos.astype(np.complex64 if np.iscomplexobj(sos) else np.float32)


def scipys(sos, x, axis, zi=None):
    """scipy's sosfilt, or where it computes in single precision its result in double
    precision rounded once, which is what tarquen gives."""
    dtype = np.result_type(sos, x, *([] if zi is None else [zi]))
    if dtype in (np.float64, np.complex128):
        return scipy.signal.sosfilt(sos, x, axis, zi)
    wide = np.result_type(dtype, np.float64)
    result = scipy.signal.sosfilt(sos.astype(wide), x.astype(wide), axis,
                                  None if zi is None else zi.astype(wide))
    return result.astype(dtype) if zi is None else tuple(r.astype(dtype) for r in result)


def initial_states(random, sos, x, axis):
    """(name, zi) in scipy's shape for x: none, the steady state of the first samples, random."""
    shape = list(x.shape)
    shape[axis] = 2
    first = np.take(x, [0], axis=axis)
    steady_shape = [len(sos)] + [1] * x.ndim
    steady_shape[axis % x.ndim + 1] = 2
    steady = scipy.signal.sosfilt_zi(sos).reshape(steady_shape) * first
    return [("no zi", None), ("steady zi", steady),
            ("random zi", random.standard_normal([len(sos)] + shape))]


class Sosfilt(unittest.TestCase):
    def test_scipys_bits_for_every_design_data_axis_and_zi(self):
        random = np.random.default_rng(2001)
        data = data_table(random)
        for name, designed in DESIGNS:
            for data_name, x, axis, single_precision in data:
                sos = single(designed) if single_precision else designed
                for zi_name, zi in initial_states(random, sos, x, axis):
                    if single_precision and zi is not None:
                        zi = zi.astype(np.result_type(sos, x))
                    with self.subTest(name, data=data_name, zi=zi_name):
                        if zi is None:
                            assert_same_bits(self, tarquen.sosfilt(sos, x, axis=axis),
                                             scipys(sos, x, axis))
                            continue
                        y, zf = tarquen.sosfilt(sos, x, axis=axis, zi=zi)
                        expected, expected_zf = scipys(sos, x, axis, zi)
                        assert_same_bits(self, y, expected)
                        if np.iscomplexobj(x) and not np.iscomplexobj(sos):
                            # scipy makes the sections complex: products of a zero
                            # coefficient are zeros of either sign, which the final state
                            # of a first-order section keeps.
                            zf, expected_zf = zf + 0.0, expected_zf + 0.0
                        assert_same_bits(self, zf, expected_zf)

    def test_signs_of_nans_and_zeros_are_scipys(self):
        # A NaN a1 or a2 (of either sign) is subtracted as scipy subtracts it, keeping its sign;
        # complex sections with a first-order row (b2 = a2 = 0) give zf's second value the sign
        # of zero scipy's complex arithmetic gives it, from data and states of every sign.
        random = np.random.default_rng(2006)
        designed = scipy.signal.butter(3, 0.2, output="sos")
        cases = []
        for column in (4, 5):
            for nan in (np.nan, -np.nan):
                sos = designed.copy()
                sos[1, column] = nan
                cases.append((f"NaN in column {column}, sign {np.signbit(nan)}", sos))
        for trial in range(40):
            sos = designed.astype(complex)
            sos[:, [0, 1, 2, 4, 5]] *= np.exp(1j * random.uniform(-3, 3, (2, 5)))
            sos[0, [2, 5]] = 0
            cases.append((f"complex, a first-order row, {trial}", sos))
        for name, sos in cases:
            x = random.standard_normal((3, 9))
            zi = random.standard_normal((2, 3, 2)) * (random.random((2, 3, 2)) < 0.7)
            for data in (x, x + 1j * random.standard_normal(x.shape)):
                with self.subTest(name, complex_data=data is not x):
                    y, zf = tarquen.sosfilt(sos, data, zi=zi)
                    expected, expected_zf = scipy.signal.sosfilt(sos, data, zi=zi)
                    assert_same_bits(self, y, expected)
                    assert_same_bits(self, zf, expected_zf)

    def test_zf_handed_on_as_zi_gives_one_call(self):
        random = np.random.default_rng(2002)
        x = random.standard_normal((2, 3000)) + 5.0
        cuts = [0, 0, 1, 700, 701, 2048, 3000, 3000]
        for name, sos in DESIGNS[::3]:
            for data in (x, x + 1j * x[::-1]):
                with self.subTest(name, complex_data=data is not x):
                    zi = random.standard_normal((len(sos), 2, 2))
                    whole, whole_zf = tarquen.sosfilt(sos, data, zi=zi)
                    pieces, zf = [], zi
                    for start, stop in zip(cuts, cuts[1:]):
                        y, zf = tarquen.sosfilt(sos, data[:, start:stop], zi=zf)
                        pieces.append(y)
                    assert_same_bits(self, np.concatenate(pieces, axis=1), whole)
                    assert_same_bits(self, zf, whole_zf)
                    # A SosFilter's state is the zf itself.
                    f = tarquen.SosFilter(sos, zi=zi)
                    f(data)
                    assert_same_bits(self, f.state, whole_zf)
                    assert_same_bits(self, f.zi, whole_zf)

    def test_integer_sections_and_data_with_a_floating_zi(self):
        # The zi's type makes the call floating, as with scipy; without it, it is refused.
        sos = np.array([[1, 2, 1, 1, 0, 0], [2, 0, -1, 1, 0, 0]])
        x = np.arange(24).reshape(2, 12) % 5
        for zi_dtype in (np.float64, np.float32, np.complex128):
            with self.subTest(zi=zi_dtype):
                zi = (np.arange(8).reshape(2, 2, 2) / 4).astype(zi_dtype)
                y, zf = tarquen.sosfilt(sos, x, zi=zi)
                expected, expected_zf = scipys(sos, x, -1, zi)
                # + 0.0: a complex zi makes scipy's sections complex (see the table above).
                assert_same_bits(self, y + 0.0, expected + 0.0)
                assert_same_bits(self, zf + 0.0, expected_zf + 0.0)
        with self.assertRaises(NotImplementedError):
            tarquen.sosfilt(sos, x, zi=np.zeros((2, 2, 2), int))

    def test_the_direct_form_on_request(self):
        sos = scipy.signal.butter(4, 0.01, "highpass", output="sos")
        x = np.random.default_rng(2003).standard_normal((2, 400)) + 100.0
        sections = tarquen.sections_from_sos(sos)
        direct = tarquen.sosfilt(sos, x, form="direct")
        assert_same_bits(self, direct, tarquen.cascade(sections, x.T).T)
        self.assertFalse((direct == tarquen.sosfilt(sos, x)).all())
        for call in (lambda: tarquen.sosfilt(sos, x, form="Direct"),
                     lambda: tarquen.SosFilter(sos, form=None),
                     lambda: tarquen.sosfiltfilt(sos, x, form="exactly")):
            with self.assertRaisesRegex(ValueError, "form must be 'transposed', 'direct' or 'exact'"):
                call()


class SteadyStateAndFiltfilt(unittest.TestCase):
    def test_sosfilt_zi_is_scipys(self):
        integers = np.array([[1, 2, 1, 1, 0, 0], [2, 0, -2, 1, 0, 0]])
        scales = np.random.default_rng(2007).uniform(0.1, 10, (len(DESIGNS[5][1]), 1))
        # Rows whose a0 is not 1 are divided by it as scipy divides them, leading zeros of
        # (a0, a1, a2) dropped first.
        table = DESIGNS + [("float32", DESIGNS[5][1].astype(np.float32)),
                           ("integers", integers),
                           ("a0 of 2", 2 * DESIGNS[1][1]),
                           ("a0 of every size", scales * DESIGNS[5][1]),
                           ("complex, a0 of every size", scales[:3] * DESIGNS[-1][1]),
                           ("integers, a0 of 3", 3 * integers),
                           ("a0 = 0", np.array([[1.0, 2, 1, 0, 4, 1], [1, 0, 0, 0, 0, 2]]))]
        for name, sos in table:
            with self.subTest(name):
                assert_same_bits(self, tarquen.sosfilt_zi(sos), scipy.signal.sosfilt_zi(sos))
        with self.assertRaises(np.linalg.LinAlgError):
            tarquen.sosfilt_zi([[1, 0, 0, 1, -1, 0]])

    def test_sosfiltfilt_is_scipys_for_every_padding(self):
        random = np.random.default_rng(2004)
        x = random.standard_normal((3, 300)) + 20.0
        paddings = [("odd", None), ("even", None), ("constant", None), (None, None),
                    ("odd", 0), ("even", 1), ("constant", 57), ("odd", 299)]
        data = [("float64", x, -1), ("first axis", x.T.copy(), 0),
                ("integers", np.round(x * 10).astype(np.int32), -1),
                ("float32 data, extended in float32", x.astype(np.float32), -1)]
        for name, sos in DESIGNS[::2]:
            for padtype, padlen in paddings:
                for data_name, values, axis in data:
                    with self.subTest(name, padtype=padtype, padlen=padlen, data=data_name):
                        assert_same_bits(
                            self, tarquen.sosfiltfilt(sos, values, axis, padtype, padlen),
                            scipy.signal.sosfiltfilt(sos, values, axis, padtype, padlen))

    def test_sosfiltfilt_of_long_data_and_integer_sections(self):
        # Long data go through in pieces; integer sections with integer data give float64.
        random = np.random.default_rng(2005)
        x = random.standard_normal((4, 40000))
        sos = scipy.signal.cheby2(6, 40, 0.01, "highpass", output="sos")
        assert_same_bits(self, tarquen.sosfiltfilt(sos, x, workers=2),
                         scipy.signal.sosfiltfilt(sos, x))
        integers = np.array([[1, 0, 0, 1, 0, 0], [1, 1, 0, 1, 0, 0]])
        counts = np.arange(60).reshape(2, 30)
        assert_same_bits(self, tarquen.sosfiltfilt(integers, counts),
                         scipy.signal.sosfiltfilt(integers, counts))


if __name__ == "__main__":
    unittest.main()
