"""form="exact" with complex sections: within half a unit in the last place of the largest
output against the transposed recurrence in exact rational arithmetic from the same zi, on
complex designs of orders 1 to 16; its own state handed on giving one call's bits."""
import unittest
from fractions import Fraction

import numpy as np
import scipy.signal

import tarquen

from test_sosfilt import assert_same_bits


class Dyadic:
    """An exact m * 2**e: every double is one, and sums and products of them stay so."""
    __slots__ = ("m", "e")

    def __init__(self, m, e):
        self.m, self.e = m, e

    @classmethod
    def of(cls, value):
        n, d = float(value).as_integer_ratio()
        return cls(n, -(d.bit_length() - 1))

    def __mul__(self, other):
        return Dyadic(self.m * other.m, self.e + other.e)

    def __add__(self, other):
        if self.e > other.e:
            self, other = other, self
        return Dyadic(self.m + (other.m << (other.e - self.e)), self.e)

    def __neg__(self):
        return Dyadic(-self.m, self.e)

    def __sub__(self, other):
        return self + -other

    def fraction(self):
        return Fraction(self.m) * Fraction(2) ** self.e


def complex_of(value):
    return Dyadic.of(value.real), Dyadic.of(value.imag)


def times(a, b):
    (ar, ai), (br, bi) = a, b
    return ar * br - ai * bi, ar * bi + ai * br


def plus(a, b):
    return a[0] + b[0], a[1] + b[1]


def minus(a, b):
    return a[0] - b[0], a[1] - b[1]


def exact_sosfilt(sos, x, zi):
    """The transposed recurrence y = b0 x + z1, z1 = (b1 x - a1 y) + z2, z2 = b2 x - a2 y in
    exact arithmetic on the float64 inputs, as fractions (real, imaginary)."""
    values = [complex_of(v) for v in x]
    for k, row in enumerate(sos):
        b0, b1, b2, _, a1, a2 = (complex_of(v) for v in row)
        z1, z2 = complex_of(zi[k, 0]), complex_of(zi[k, 1])
        out = []
        for v in values:
            y = plus(times(b0, v), z1)
            z1 = plus(minus(times(b1, v), times(a1, y)), z2)
            z2 = minus(times(b2, v), times(a2, y))
            out.append(y)
        values = out
    return [(re.fraction(), im.fraction()) for re, im in values]


def rotated_design(order, rng):
    """A real Butterworth or elliptic design shifted in frequency (z -> z e^(-i w)) and its
    gain turned by a unit complex number: complex sections, poles off the real axis."""
    cutoff = rng.uniform(0.05, 0.6)
    if rng.integers(2):
        sos = scipy.signal.butter(order, cutoff, output="sos")
    else:
        sos = scipy.signal.ellip(order, 0.5, 40, cutoff, output="sos")
    shift = np.exp(1j * rng.uniform(-np.pi, np.pi))
    sos = sos.astype(complex) * np.array([1, shift, shift ** 2, 1, shift, shift ** 2])
    sos[0, :3] *= np.exp(1j * rng.uniform(-np.pi, np.pi))
    return sos


def zpk_design(order, rng):
    """Poles and zeros anywhere (none conjugate-paired), poles inside radius 0.98, in sections
    of two, a last section of one for an odd order."""
    def inside(n, radius):
        return rng.uniform(0, radius, n) * np.exp(1j * rng.uniform(-np.pi, np.pi, n))
    z, p = inside(order, 1.5), inside(order, 0.98)
    rows = []
    for k in range(0, order, 2):
        zs, ps = z[k:k + 2], p[k:k + 2]
        b, a = np.poly(zs), np.poly(ps)
        b, a = np.pad(b, (0, 3 - b.size)), np.pad(a, (0, 3 - a.size))
        rows.append(np.concatenate([b * complex(rng.normal(), rng.normal()), a]))
    return np.array(rows)


def ulps_of_largest(y, exact):
    """The largest error of either part in units in the last place of the largest part."""
    largest = max(max(abs(re), abs(im)) for re, im in exact)
    worst = max(max(abs(Fraction(v.real) - re), abs(Fraction(v.imag) - im))
                for v, (re, im) in zip(y, exact))
    return float(worst / Fraction(np.spacing(float(largest))))


class ExactComplexSections(unittest.TestCase):
    def test_within_half_an_ulp_of_exact_arithmetic(self):
        rng = np.random.default_rng(28)
        n = 120
        for order in (1, 2, 3, 5, 8, 11, 16):
            for design in (rotated_design, zpk_design):
                sos = design(order, rng)
                x = rng.standard_normal(n) + 1j * rng.standard_normal(n)
                for with_zi in (False, True):
                    zi = (rng.standard_normal((len(sos), 2)) + 1j * rng.standard_normal(
                        (len(sos), 2))) if with_zi else np.zeros((len(sos), 2), complex)
                    with self.subTest(order=order, design=design.__name__, zi=with_zi):
                        if with_zi:
                            y, zf = tarquen.sosfilt(sos, x, zi=zi, form="exact")
                            self.assertEqual(zf.shape, (len(sos), 4))
                        else:
                            y = tarquen.sosfilt(sos, x, form="exact")
                        self.assertLessEqual(ulps_of_largest(y, exact_sosfilt(sos, x, zi)), 0.5)
        # Real data through complex sections.
        sos = zpk_design(6, rng)
        x = rng.standard_normal(n)
        zeros = np.zeros((len(sos), 2), complex)
        self.assertLessEqual(ulps_of_largest(tarquen.sosfilt(sos, x, form="exact"),
                                             exact_sosfilt(sos, x, zeros)), 0.5)

    def test_own_state_handed_on_gives_one_calls_bits(self):
        rng = np.random.default_rng(6)
        sos = zpk_design(7, rng)
        x = rng.standard_normal((3, 500)) + 1j * rng.standard_normal((3, 500))
        zi = rng.standard_normal((len(sos), 3, 2)) + 1j * rng.standard_normal((len(sos), 3, 2))
        whole, whole_zf = tarquen.sosfilt(sos, x, zi=zi, form="exact")
        pieces, zf = [], zi
        for piece in np.array_split(x, [1, 170, 171], axis=-1):
            y, zf = tarquen.sosfilt(sos, piece, zi=zf, form="exact")
            pieces.append(y)
        assert_same_bits(self, np.concatenate(pieces, axis=-1), whole)
        assert_same_bits(self, zf, whole_zf)
        f = tarquen.SosFilter(sos, zi=zi, form="exact")
        blocks = np.concatenate([f(b) for b in np.array_split(x, 4, axis=-1)], axis=-1)
        assert_same_bits(self, blocks, whole)


if __name__ == "__main__":
    unittest.main()
