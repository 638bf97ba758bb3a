"""form="exact" against exact rational arithmetic of scipy's transposed recurrence from the same
float64 inputs and zi: within half a unit in the last place of the largest output (its own
rounding, and no more than a hair on top), on the accuracy benchmark's designs and on random
designs of every order from 1 to 20, from zero, steady and random states."""
import unittest
from fractions import Fraction

import numpy as np
import scipy.signal

import tarquen

# bench/accuracy.py's designs: drift high-passes and low band-passes among them.
DESIGNS = [
    scipy.signal.butter(4, 100, fs=1000, output="sos"),
    scipy.signal.cheby1(4, 1, [50, 150], "bandpass", fs=1000, output="sos"),
    scipy.signal.ellip(6, 0.5, 60, 200, fs=1000, output="sos"),
    scipy.signal.butter(4, 2, fs=1000, output="sos"),
    scipy.signal.butter(2, 1, "hp", fs=1000, output="sos"),
    scipy.signal.butter(4, 0.1, "hp", fs=1000, output="sos"),
    scipy.signal.butter(2, 0.01, "hp", fs=1000, output="sos"),
    scipy.signal.butter(2, 0.01, fs=1000, output="sos"),
    scipy.signal.butter(4, [0.01, 1], "bandpass", fs=100, output="sos"),
    scipy.signal.butter(4, 1e-4, output="sos"),
    scipy.signal.cheby2(6, 60, 0.01, "highpass", output="sos"),
]


def random_design(rng, order):
    """A design of the given order from one of scipy's families, band edges drawn at random
    (spread over decades, so that some poles lie close to z = 1)."""
    family = rng.integers(4)
    low = 10.0 ** rng.uniform(-3, -0.3)
    kind = rng.choice(["lowpass", "highpass"])
    if family == 0:
        return scipy.signal.butter(order, low, kind, output="sos")
    if family == 1:
        return scipy.signal.cheby1(order, 1, low, kind, output="sos")
    if family == 2:
        return scipy.signal.cheby2(order, 40, low, kind, output="sos")
    return scipy.signal.ellip(order, 0.5, 40, low, kind, output="sos")


def exact_sosfilt(sos, x, zi):
    """scipy's recurrence in rational arithmetic, each float64 input exact in it."""
    values = [Fraction(float(v)) for v in x]
    for k, row in enumerate(sos):
        b0, b1, b2, _, a1, a2 = (Fraction(float(v)) for v in row)
        z1, z2 = Fraction(float(zi[k, 0])), Fraction(float(zi[k, 1]))
        out = []
        for v in values:
            y = b0 * v + z1
            z1 = (b1 * v - a1 * y) + z2
            z2 = b2 * v - a2 * y
            out.append(y)
        values = out
    return values


def error_in_ulps(y, exact):
    """max |y - exact| in units in the last place of max |exact|."""
    largest = max(abs(v) for v in exact)
    worst = max(abs(Fraction(float(a)) - b) for a, b in zip(y, exact))
    return float(worst / Fraction(float(np.spacing(float(largest)))))


class ExactFormAccuracy(unittest.TestCase):
    SAMPLES = 96

    def check(self, sos, rng, what):
        x = rng.standard_normal(self.SAMPLES) + rng.choice([0.0, 5.0, 1000.0])
        states = {"none": np.zeros((len(sos), 2)),
                  "steady": scipy.signal.sosfilt_zi(sos) * x[0],
                  "random": rng.standard_normal((len(sos), 2)) * 10.0 ** rng.uniform(-2, 3)}
        for name, zi in states.items():
            y = (tarquen.sosfilt(sos, x, form="exact") if name == "none"
                 else tarquen.sosfilt(sos, x, zi=zi, form="exact")[0])
            with self.subTest(what, zi=name):
                self.assertLessEqual(error_in_ulps(y, exact_sosfilt(sos, x, zi)),
                                     0.5 * (1 + 2.0 ** -20))

    def test_benchmark_designs(self):
        rng = np.random.default_rng(30)
        for n, sos in enumerate(DESIGNS):
            self.check(sos, rng, f"design {n}")

    def test_random_designs_of_every_order(self):
        rng = np.random.default_rng(31)
        for order in range(1, 21):
            self.check(random_design(rng, order), rng, f"order {order}")


if __name__ == "__main__":
    unittest.main()
