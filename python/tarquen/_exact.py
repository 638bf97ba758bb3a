"""The exact form's state: direct form II's s1 and s2, the internal value one and two steps
back, each as a pair hi + lo of doubles, four values a section (s1 hi, s1 lo, s2 hi, s2 lo),
held here as (channels, sections, 4) arrays, the layout of the C library's state block for one
plane.

scipy's zi (z1, z2) is converted into it in exact rational arithmetic on the float64 values:
with p = b1 - b0*a1, q = b2 - b0*a2 and r = a1*q - a2*p (_state's map), s1 = (r*z1 - q*z2) / d
and s2 = (p*z2 - q*z1) / d, d = p*r - q*q, each rounded to the nearest pair, hi the double
nearest it and lo the double nearest the rest. Where d is 0 (a first-order section, a zero
that cancels a pole exactly) the pair is direct form II's state of _state with a lo of 0, and
a zi that is not finite is carried through in double arithmetic. The other way, a zi from this state is M (hi + lo) worked out exactly and rounded
once.
"""
from __future__ import annotations

from fractions import Fraction

import numpy as np

from . import _state


def _pair(value: Fraction) -> tuple[float, float]:
    try:
        hi = float(value)
    except OverflowError:
        return (np.inf if value > 0 else -np.inf), 0.0
    return hi, float(value - Fraction(hi))


def _parts(values: np.ndarray) -> list[np.ndarray]:
    return [values.real, values.imag] if np.iscomplexobj(values) else [values]


def _maps(sos: np.ndarray):
    """Each section's (p, q, r, d) as fractions, for real rows [b0, b1, b2, 1, a1, a2]."""
    maps = []
    for row in np.asarray(sos, np.float64):
        b0, b1, b2, _, a1, a2 = (Fraction(float(v)) if np.isfinite(v) else None for v in row)
        if None in (b0, b1, b2, a1, a2):
            maps.append(None)
            continue
        p, q = b1 - b0 * a1, b2 - b0 * a2
        r = a1 * q - a2 * p
        maps.append((p, q, r, p * r - q * q))
    return maps


def state_from_zi(sos: np.ndarray, zi: np.ndarray) -> np.ndarray:
    """The exact form's (channels, sections, 4) state for scipy's (channels, sections, 2) zi.
    Raises ValueError naming the section and channel for a state beyond the range of doubles,
    and where d is 0, as _state.state_from_zi refuses a zi no state reaches."""
    zi = np.asarray(zi, np.result_type(zi, np.float64))
    state = np.zeros(zi.shape[:-1] + (4,), zi.dtype)
    for k, found in enumerate(_maps(sos)):
        if found is None:
            state[:, k] = np.nan
            continue
        p, q, r, d = found
        if d == 0:
            try:
                rounded = _state.state_from_zi(sos[k:k + 1], zi[:, k:k + 1])[:, 0]
            except ValueError as refused:
                raise ValueError(str(refused).replace("section 0 ", f"section {k} ", 1)) from None
            state[:, k, 0], state[:, k, 2] = rounded[:, 0], rounded[:, 1]
            continue
        for given, into in zip(_parts(zi[:, k]), _parts(state[:, k])):
            for c in range(given.shape[0]):
                z1, z2 = float(given[c, 0]), float(given[c, 1])
                if not (np.isfinite(z1) and np.isfinite(z2)):
                    with np.errstate(invalid="ignore", over="ignore"):
                        into[c, 0] = (float(r) * z1 - float(q) * z2) / float(d)
                        into[c, 2] = (float(p) * z2 - float(q) * z1) / float(d)
                    continue
                z1, z2 = Fraction(z1), Fraction(z2)
                into[c, 0:2] = _pair((r * z1 - q * z2) / d)
                into[c, 2:4] = _pair((p * z2 - q * z1) / d)
                if not np.isfinite(into[c]).all():
                    raise ValueError(f"zi for section {k} (channel {c}) gives a direct-form II "
                                     f"state beyond the range of float64; form='transposed' "
                                     f"takes it as it is")
    return state


def zi_from_state(sos: np.ndarray, state: np.ndarray) -> np.ndarray:
    """scipy's (channels, sections, 2) zi for the exact form's state, each value the double
    nearest its exact value."""
    zi = _state.zi_from_state(sos, state[..., 0::2] + state[..., 1::2])
    for k, found in enumerate(_maps(sos)):
        if found is None:
            continue
        p, q, r, _ = found
        for given, into in zip(_parts(state[:, k]), _parts(zi[:, k])):
            for c in range(given.shape[0]):
                values = [float(v) for v in given[c]]
                if not all(np.isfinite(values)):
                    continue
                s1 = Fraction(values[0]) + Fraction(values[1])
                s2 = Fraction(values[2]) + Fraction(values[3])
                into[c, 0], into[c, 1] = float(p * s1 + q * s2), float(q * s1 + r * s2)
    return zi


def unit_state(sos: np.ndarray) -> list[Fraction]:
    """Each section's internal value, exactly, in the steady state of a unit input to the
    cascade: its input, the product of the DC gains before it, over 1 + a1 + a2. Raises
    LinAlgError as the other forms do for a pole at z = 1."""
    values, gain = [], Fraction(1)
    for k, row in enumerate(np.asarray(sos, np.float64)):
        b0, b1, b2, _, a1, a2 = (Fraction(float(v)) for v in row)
        divisor = 1 + a1 + a2
        if divisor == 0:
            raise np.linalg.LinAlgError(f"Singular matrix: sos row {k} has a pole at z = 1 "
                                        f"(1 + a1 + a2 = 0), so no steady state")
        values.append(gain / divisor)
        gain *= (b0 + b1 + b2) / divisor
    return values


def steady_state(unit: list[Fraction], first: np.ndarray) -> np.ndarray:
    """The (channels, sections, 4) state of a filter whose input has been first[c] for ever
    on channel c: unit times first, exactly, in both s1 and s2, as pairs."""
    first = np.asarray(first)
    state = np.zeros((first.shape[0], len(unit), 4),
                     np.complex128 if np.iscomplexobj(first) else np.float64)
    for given, into in zip(_parts(first), _parts(state)):
        for c, value in enumerate(given):
            value = float(value)
            if not np.isfinite(value):
                with np.errstate(invalid="ignore"):
                    into[c, :, 0] = into[c, :, 2] = [float(u) * value for u in unit]
                continue
            for k, u in enumerate(unit):
                into[c, k, 0:2] = into[c, k, 2:4] = _pair(u * Fraction(value))
    return state
