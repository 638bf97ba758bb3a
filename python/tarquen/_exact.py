"""The exact form's state: scipy's z1 and z2, the two delay values of the transposed direct
form II, each as a pair hi + lo of doubles, four values a section (z1 hi, z1 lo, z2 hi, z2 lo),
held here as (channels, sections, 4) arrays, the layout of the C library's state block for one
plane.

scipy's zi (z1, z2) is the state (z1, 0, z2, 0) exactly; a state rounds to scipy's zi as
(z1 hi + z1 lo, z2 hi + z2 lo), each sum rounded once.
"""
from __future__ import annotations

from fractions import Fraction

import numpy as np


def _pair(value: Fraction) -> tuple[float, float]:
    try:
        hi = float(value)
    except OverflowError:
        return (np.inf if value > 0 else -np.inf), 0.0
    return hi, float(value - Fraction(hi))


def _parts(values: np.ndarray) -> list[np.ndarray]:
    return [values.real, values.imag] if np.iscomplexobj(values) else [values]


def state_from_zi(sos: np.ndarray, zi: np.ndarray) -> np.ndarray:
    """The exact form's (channels, sections, 4) state for scipy's (channels, sections, 2) zi:
    (z1, 0, z2, 0)."""
    zi = np.asarray(zi, np.result_type(zi, np.float64))
    state = np.zeros(zi.shape[:-1] + (4,), zi.dtype)
    state[..., 0::2] = zi
    return state


def zi_from_state(sos: np.ndarray, state: np.ndarray) -> np.ndarray:
    """scipy's (channels, sections, 2) zi for the exact form's state: hi + lo, rounded once."""
    return state[..., 0::2] + state[..., 1::2]


def unit_state(sos: np.ndarray) -> list[tuple[Fraction, Fraction]]:
    """Each section's (z1, z2), exactly, in the steady state of a unit input to the cascade:
    with u its input (the product of the DC gains before it) and y = u (b0 + b1 + b2) /
    (1 + a1 + a2) its output, z1 = y - b0 u and z2 = b2 u - a2 y. Raises LinAlgError as the
    other forms do for a pole at z = 1."""
    values, gain = [], Fraction(1)
    for k, row in enumerate(np.asarray(sos, np.float64)):
        b0, b1, b2, _, a1, a2 = (Fraction(float(v)) for v in row)
        divisor = 1 + a1 + a2
        if divisor == 0:
            raise np.linalg.LinAlgError(f"Singular matrix: sos row {k} has a pole at z = 1 "
                                        f"(1 + a1 + a2 = 0), so no steady state")
        out = gain * (b0 + b1 + b2) / divisor
        values.append((out - b0 * gain, b2 * gain - a2 * out))
        gain = out
    return values


def steady_state(unit: list[tuple[Fraction, Fraction]], first: np.ndarray) -> np.ndarray:
    """The (channels, sections, 4) state of a filter whose input has been first[c] for ever
    on channel c: unit times first, exactly, as pairs."""
    first = np.asarray(first)
    state = np.zeros((first.shape[0], len(unit), 4),
                     np.complex128 if np.iscomplexobj(first) else np.float64)
    for given, into in zip(_parts(first), _parts(state)):
        for c, value in enumerate(given):
            value = float(value)
            if not np.isfinite(value):
                with np.errstate(invalid="ignore"):
                    into[c, :, 0] = [float(z1) * value for z1, _ in unit]
                    into[c, :, 2] = [float(z2) * value for _, z2 in unit]
                continue
            for k, (z1, z2) in enumerate(unit):
                into[c, k, 0:2] = _pair(z1 * Fraction(value))
                into[c, k, 2:4] = _pair(z2 * Fraction(value))
    return state
