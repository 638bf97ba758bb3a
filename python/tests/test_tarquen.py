"""tarquen's Python face: the module agrees with scipy.signal.sosfilt, sections_from_sos
converts and refuses what it should, and cascade reports the module's errors."""
import os
import re
import unittest

import numpy as np

import kelhost
import tarquen

try:
    import scipy.signal
except ImportError:
    scipy = None


def random_sos(random, count, complex_=False):
    """count sections with poles and zeros inside radius 0.95, a0 not 1, in sosfilt's rows."""
    def pairs():
        radius = random.uniform(0.05, 0.95, count)
        angle = random.uniform(0, np.pi, count)
        if complex_:
            # Two unrelated roots give complex coefficients.
            other = random.uniform(0.05, 0.95, count) * np.exp(1j * random.uniform(-np.pi, np.pi, count))
            root = radius * np.exp(1j * angle)
            return -(root + other), root * other
        return -2 * radius * np.cos(angle), radius**2
    b1, b2 = pairs()
    a1, a2 = pairs()
    gain = random.uniform(0.5, 2.0, count)
    a0 = random.uniform(0.5, 2.0, count)
    return np.column_stack([gain, gain * b1, gain * b2, a0, a0 * a1, a0 * a2])


def normalised(sos):
    """sos with a0 = 1, dividing each part by the real a0 alone, so that a0 / a0 is exactly 1."""
    a0 = sos[:, 3:4].real
    if np.iscomplexobj(sos):
        return sos.real / a0 + 1j * (sos.imag / a0)
    return sos / a0


def relative_error(actual, expected):
    """Largest error of any channel relative to that channel's largest value."""
    return max(np.max(np.abs(actual[:, j] - expected[:, j])) / np.max(np.abs(expected[:, j]))
               for j in range(expected.shape[1]))


@unittest.skipIf(scipy is None, "scipy is not installed")
class AgainstSosfilt(unittest.TestCase):
    # Two different filter structures round differently: agreement is in value, not in bits.
    tolerance = 1e-12

    def test_random_stable_filters(self):
        random = np.random.default_rng(21)
        for sections_complex in (False, True):
            for data_complex in (False, True):
                for count in (1, 3, 8):
                    with self.subTest(sections_complex=sections_complex,
                                      data_complex=data_complex, sections=count):
                        sos = random_sos(random, count, sections_complex)
                        data = random.standard_normal((3000, 4))
                        if data_complex:
                            data = data + 1j * random.standard_normal(data.shape)
                        result = tarquen.cascade(tarquen.sections_from_sos(sos), data)
                        # sosfilt takes only a0 = 1; ours divides by a0 itself.
                        expected = scipy.signal.sosfilt(normalised(sos), data, axis=0)
                        self.assertEqual(result.dtype, expected.dtype)
                        self.assertLess(relative_error(result, expected), self.tolerance)

    def test_designed_filter_and_one_channel(self):
        sos = scipy.signal.butter(6, [0.1, 0.3], btype="bandpass", output="sos")
        data = np.random.default_rng(22).standard_normal(5000)
        result = tarquen.cascade(tarquen.sections_from_sos(sos), data)
        self.assertEqual(result.shape, data.shape)
        expected = scipy.signal.sosfilt(sos, data)
        self.assertLess(relative_error(result[:, None], expected[:, None]), self.tolerance)


class SectionConversion(unittest.TestCase):
    def test_round_trip(self):
        random = np.random.default_rng(23)
        for complex_ in (False, True):
            with self.subTest(complex=complex_):
                sos = random_sos(random, 4, complex_)
                sos = normalised(sos)
                sections = tarquen.sections_from_sos(sos)
                self.assertEqual(sections.shape, (5, 4))
                self.assertEqual(sections.dtype, np.complex128 if complex_ else np.float64)
                np.testing.assert_array_equal(tarquen.sos_from_sections(sections), sos)

    def test_columns_are_normalised_by_a0(self):
        sos = np.array([[2.0, 4.0, 6.0, 2.0, -1.0, 0.5], [1, 2, 3, 1, 4, 5]])
        np.testing.assert_array_equal(
            tarquen.sections_from_sos(sos),
            np.array([[0.5, -4], [-0.25, -5], [1, 1], [2, 2], [3, 3]]))
        # Scaling a row by a power of two changes nothing, bit for bit.
        np.testing.assert_array_equal(tarquen.sections_from_sos(4 * sos),
                                      tarquen.sections_from_sos(sos))

    def test_malformed_sos_is_refused(self):
        cases = {
            "one row as 1-D": np.ones(6),
            "five columns": np.ones((2, 5)),
            "no rows": np.ones((0, 6)),
            "three dimensions": np.ones((1, 2, 6)),
        }
        for name, sos in cases.items():
            with self.subTest(name):
                with self.assertRaisesRegex(ValueError, r"sos must be an L-by-6 array .* got shape"):
                    tarquen.sections_from_sos(sos)
        with self.assertRaisesRegex(ValueError, "sos row 1 has a0 = 0"):
            tarquen.sections_from_sos([[1, 0, 0, 1, 0, 0], [1, 0, 0, 0, 0, 0]])
        with self.assertRaisesRegex(TypeError, "sos must hold numbers"):
            tarquen.sections_from_sos([["a"] * 6])
        with self.assertRaisesRegex(ValueError, "sections must be a 5-by-L array"):
            tarquen.sos_from_sections(np.ones((6, 1)))


class CascadeChecks(unittest.TestCase):
    def test_section_shapes_are_checked_before_the_call(self):
        sos = scipy.signal.butter(4, 0.1, output="sos")
        with self.assertRaisesRegex(ValueError, r"L-by-6 array \(shape \(2, 6\)\).*"
                                    r"tarquen.sections_from_sos\(sos\).*tarquen.sosfilt"):
            tarquen.cascade(sos, np.ones(4))
        for shape in [(6, 2), (4, 1), (5, 0), (5, 1, 1)]:
            with self.subTest(shape=shape):
                with self.assertRaisesRegex(ValueError, r"5-by-L section array with L >= 1"):
                    tarquen.cascade(np.ones(shape), np.ones(4))
        # Five sections in sosfilt's rows are also a valid 5-by-6 section array.
        self.assertEqual(tarquen.cascade(np.zeros((5, 6)), np.ones(3)).shape, (3,))

    def test_module_errors_reach_the_caller(self):
        with kelhost.load(tarquen.module_path()) as module:
            with self.assertRaises(kelhost.HostError) as raised:
                module(np.ones((6, 2)), np.ones(4))
        self.assertEqual(raised.exception.identifier, "Corvane:tarquen")
        self.assertEqual(raised.exception.message,
                         "Second-order section matrix must be a non-empty Lx6 matrix")

    def test_module_given_by_path_or_object(self):
        sections, data = np.array([[0.0], [0], [1], [0], [0]]), np.arange(5.0)
        path = tarquen.module_path()
        with kelhost.load(path) as module:
            np.testing.assert_array_equal(tarquen.cascade(sections, data, module), data)
        np.testing.assert_array_equal(tarquen.cascade(sections, data, path), data)


class Version(unittest.TestCase):
    def test_version_is_the_projects(self):
        top = os.path.join(os.path.dirname(__file__), "..", "..", "CMakeLists.txt")
        with open(top) as cmake:
            declared = re.search(r"project\(tarquen VERSION ([0-9.]+)", cmake.read()).group(1)
        self.assertEqual(tarquen.__version__, declared)


if __name__ == "__main__":
    unittest.main()
