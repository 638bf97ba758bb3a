"""The exact form's steady state: scipy's transposed state (z1, z2) of a cascade whose input has
been constant for ever, each value as a pair hi + lo of doubles, (z1 hi, z1 lo, z2 hi, z2 lo) a
section, the layout of the C library's state block for one plane.

For a unit input each section's values are worked out exactly, in rational arithmetic on the
float64 coefficients: its input u, the product of the DC gains before it, gives the output
g = u (b0 + b1 + b2) / (1 + a1 + a2), z1 = g - b0 u and z2 = b2 u - a2 g. Each is rounded to the
nearest pair, and a channel's state is that pair times the channel's first value, in
double-double arithmetic (an error-free product, by Dekker's splitting, then a normalising sum).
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


def unit_state(sos: np.ndarray) -> np.ndarray:
    """The (sections, 4) state of each section in the steady state of a unit input to the
    cascade, as pairs. Raises LinAlgError as the other forms do for a pole at z = 1."""
    state = np.zeros((len(sos), 4))
    level = Fraction(1)
    for k, row in enumerate(np.asarray(sos, np.float64)):
        b0, b1, b2, _, a1, a2 = (Fraction(float(v)) for v in row)
        divisor = 1 + a1 + a2
        if divisor == 0:
            raise np.linalg.LinAlgError(f"Singular matrix: sos row {k} has a pole at z = 1 "
                                        f"(1 + a1 + a2 = 0), so no steady state")
        out = level * (b0 + b1 + b2) / divisor
        state[k, 0:2] = _pair(out - b0 * level)
        state[k, 2:4] = _pair(b2 * level - a2 * out)
        level = out
    return state


_SPLITTER = 134217729.0  # 2^27 + 1


def _split(a: np.ndarray) -> tuple[np.ndarray, np.ndarray]:
    t = _SPLITTER * a
    hi = t - (t - a)
    return hi, a - hi


def _scaled(unit: np.ndarray, first: np.ndarray) -> np.ndarray:
    """unit's pairs (sections, 4) times each of the real values first (channels,), as
    (channels, sections, 4) pairs."""
    hi, lo = unit[None, :, 0::2], unit[None, :, 1::2]
    v = first[:, None, None]
    with np.errstate(invalid="ignore", over="ignore"):
        product = hi * v
        (hi_hi, hi_lo), (v_hi, v_lo) = _split(hi), _split(v)
        error = ((hi_hi * v_hi - product) + hi_hi * v_lo + hi_lo * v_hi) + hi_lo * v_lo
        rest = error + lo * v
        total = product + rest
        low = rest - (total - product)
    finite = np.isfinite(total) & np.isfinite(low)
    state = np.empty((first.shape[0], unit.shape[0], 4))
    state[..., 0::2] = np.where(finite, total, product)
    state[..., 1::2] = np.where(finite, low, 0.0)
    return state


def steady_state(unit: np.ndarray, first: np.ndarray) -> np.ndarray:
    """The (channels, sections, 4) state of a filter whose input has been first[c] for ever on
    channel c: unit_state's pairs times first, complex values part by part."""
    first = np.asarray(first)
    if not np.iscomplexobj(first):
        return _scaled(unit, first.astype(np.float64))
    state = np.empty((first.shape[0], unit.shape[0], 4), np.complex128)
    state.real = _scaled(unit, first.real.astype(np.float64))
    state.imag = _scaled(unit, first.imag.astype(np.float64))
    return state
