"""The exact form's steady state for complex sections: as _exact's for real ones, each complex
value a pair (re, im) of fractions worked out exactly, each part of the state then the nearest
pair hi + lo of doubles (the real parts in the state's real plane, the imaginary in its
imaginary plane)."""
from __future__ import annotations

from fractions import Fraction

import numpy as np

from ._exact import _pair


def _times(a: tuple, b: tuple) -> tuple:
    return a[0] * b[0] - a[1] * b[1], a[0] * b[1] + a[1] * b[0]


def _minus(a: tuple, b: tuple) -> tuple:
    return a[0] - b[0], a[1] - b[1]


def _over(a: tuple, b: tuple) -> tuple:
    size = b[0] * b[0] + b[1] * b[1]
    return (a[0] * b[0] + a[1] * b[1]) / size, (a[1] * b[0] - a[0] * b[1]) / size


def _exactly(value) -> tuple:
    value = complex(value)
    return Fraction(value.real), Fraction(value.imag)


def unit_state(sos: np.ndarray) -> list[tuple[tuple, tuple]]:
    """Each section's (z1, z2), exactly, in the steady state of a unit input to the cascade,
    as _exact.unit_state has them for real sections. Raises LinAlgError as the other forms do
    for a pole at z = 1."""
    values, gain = [], (Fraction(1), Fraction(0))
    for k, row in enumerate(np.asarray(sos, np.complex128)):
        b0, b1, b2, _, a1, a2 = (_exactly(v) for v in row)
        divisor = (1 + a1[0] + a2[0], a1[1] + a2[1])
        if divisor == (0, 0):
            raise np.linalg.LinAlgError(f"Singular matrix: sos row {k} has a pole at z = 1 "
                                        f"(1 + a1 + a2 = 0), so no steady state")
        total = (b0[0] + b1[0] + b2[0], b0[1] + b1[1] + b2[1])
        out = _over(_times(gain, total), divisor)
        values.append((_minus(out, _times(b0, gain)), _minus(_times(b2, gain), _times(a2, out))))
        gain = out
    return values


def steady_state(unit: list, first: np.ndarray) -> np.ndarray:
    """The (channels, sections, 4) complex128 state of a filter whose input has been first[c]
    for ever on channel c: unit times first, exactly, each part as pairs."""
    first = np.asarray(first)
    state = np.zeros((first.shape[0], len(unit), 4), np.complex128)
    for c, value in enumerate(first):
        value = complex(value)
        if not (np.isfinite(value.real) and np.isfinite(value.imag)):
            with np.errstate(invalid="ignore", over="ignore"):
                for k, pair in enumerate(unit):
                    state[c, k, 0::2] = [complex(float(z[0]), float(z[1])) * value
                                         for z in pair]
            continue
        given = _exactly(value)
        for k, pair in enumerate(unit):
            for at, z in zip((0, 2), pair):
                re, im = _times(z, given)
                (re_hi, re_lo), (im_hi, im_lo) = _pair(re), _pair(im)
                state[c, k, at] = complex(re_hi, im_hi)
                state[c, k, at + 1] = complex(re_lo, im_lo)
    return state
