"""The direct and transposed forms' state conventions, and the conversion between them (the
exact form keeps each value as a pair of doubles, hi + lo: its own layout).

Ours is direct-form II: for each section, s1 and s2 are the internal value w one and two steps
back. scipy.signal.sosfilt keeps the transposed direct form's z1 and z2 instead: with
p = b1 - b0*a1 and q = b2 - b0*a2, a section whose state is (s1, s2) gives the same outputs
for every input as one whose state is

    z1 = p*s1 + q*s2
    z2 = q*s1 + (a1*q - a2*p)*s2

and the two then stay so related. Where that 2x2 map is singular (a first-order section, b2 =
a2 = 0, or a zero that cancels a pole) some (z1, z2) are no state the section can reach from
any input; such a zi is refused.

Both are held here as (channels, sections, 2) arrays, the layout of the C library's state
block for one plane.
"""
from __future__ import annotations

import numpy as np

# Below this share of a section's coefficient size a singular value counts as zero: a pole and
# a zero that cancel leave products of a few roundings where they would give exactly zero.
_SINGULAR = 64 * np.finfo(np.float64).eps
# A zi this far, relative to its own size, from every state the section can reach is refused;
# scipy's own final states of singular sections lie within a few roundings of one.
_UNREACHABLE = 1e-8


def section_maps(sos: np.ndarray) -> np.ndarray:
    """The (sections, 2, 2) maps from our state to scipy's, for rows [b0, b1, b2, 1, a1, a2]."""
    b0, b1, b2, a1, a2 = (sos[:, k] for k in (0, 1, 2, 4, 5))
    p = b1 - b0 * a1
    q = b2 - b0 * a2
    maps = np.empty((sos.shape[0], 2, 2), dtype=np.result_type(sos, np.float64))
    maps[:, 0, 0] = p
    maps[:, 0, 1] = q
    maps[:, 1, 0] = q
    maps[:, 1, 1] = a1 * q - a2 * p
    return maps


def zi_from_state(sos: np.ndarray, state: np.ndarray) -> np.ndarray:
    """scipy's (channels, sections, 2) state for ours."""
    return np.einsum("lij,clj->cli", section_maps(sos), state)


def _scaled_by(values: np.ndarray, exponents: np.ndarray) -> np.ndarray:
    """values times 2**exponents, exactly (but where it leaves the range of doubles), complex
    values part by part."""
    if np.iscomplexobj(values):
        scaled = np.empty_like(values)
        scaled.real = np.ldexp(values.real, exponents)
        scaled.imag = np.ldexp(values.imag, exponents)
        return scaled
    return np.ldexp(values, exponents)


def state_from_zi(sos: np.ndarray, zi: np.ndarray) -> np.ndarray:
    """Our (channels, sections, 2) state for scipy's zi of that layout: the one that gives the
    outputs scipy.signal.sosfilt gives from zi. Raises ValueError naming the section when zi is
    no state that section can reach, or one whose state lies beyond the range of doubles.
    Zeros give zeros, and NaN is carried through."""
    zi = np.asarray(zi, np.result_type(zi, np.float64))
    # Each pair is worked on scaled by a power of two to about 1, exactly, so that no
    # intermediate value overflows where the state itself does not.
    sizes = np.abs(zi).max(axis=-1, keepdims=True)
    exponents = np.frexp(np.where(np.isfinite(sizes), sizes, 0.0))[1]
    zi = _scaled_by(zi, -exponents)
    state = _state_from_scaled(sos, zi)
    with np.errstate(over="ignore"):
        scaled = _scaled_by(state, exponents)
    beyond = ~np.isfinite(scaled) & np.isfinite(state)
    if beyond.any():
        channel, k = (int(i) for i in np.argwhere(beyond)[0][:2])
        raise ValueError(f"zi for section {k} (channel {channel}) gives a direct-form II state "
                         f"beyond the range of float64; form='transposed' takes it as it is")
    return scaled


def _state_from_scaled(sos: np.ndarray, zi: np.ndarray) -> np.ndarray:
    maps = section_maps(sos)
    # A section with a coefficient that is not finite has no state to speak of: NaN, as its
    # outputs are (the decomposition would not converge on it).
    broken = ~np.isfinite(maps).all(axis=(1, 2))
    u, singular, vh = np.linalg.svd(np.where(broken[:, None, None], np.eye(2), maps))
    size = np.abs(sos[:, 0:3]).max(axis=1) * (1 + np.abs(sos[:, 4]) + np.abs(sos[:, 5]))
    kept = singular > _SINGULAR * size[:, None]
    inverse = np.divide(1.0, singular, out=np.zeros_like(singular), where=kept)
    # maps = u diag(singular) vh: its pseudo-inverse is vh^H diag(inverse) u^H.
    rotated = np.einsum("lji,clj->cli", u.conj(), zi) * inverse
    # Adding 0 makes a zero of either sign +0, the zero state the filter starts from.
    state = np.einsum("lji,clj->cli", vh.conj(), rotated) + 0.0
    state[:, broken] = np.nan
    if not kept.all():
        _refuse_unreachable(sos, maps, zi, state, ~kept.all(axis=1))
    return state if np.iscomplexobj(zi) or np.iscomplexobj(sos) else state.real


def _refuse_unreachable(sos, maps, zi, state, singular_sections) -> None:
    for k in np.flatnonzero(singular_sections):
        given = zi[:, k]
        missed = np.abs(given - np.einsum("ij,cj->ci", maps[k], state[:, k])).max(axis=1)
        far = missed > _UNREACHABLE * np.abs(given).max(axis=1)
        if far.any():
            channel = int(np.flatnonzero(far)[0])
            first_order = sos[k, 2] == 0 and sos[k, 5] == 0
            why = ("it is a first-order section (b2 = a2 = 0), whose second value is always 0"
                   if first_order else "a zero of it cancels a pole, and no input reaches the "
                   "values given")
            raise ValueError(f"zi for section {k} (channel {channel}) is no state the section "
                             f"can reach: {why}")


def state_lines(values: np.ndarray, axis: int) -> np.ndarray:
    """A state of zi's shape (sections, ..., 2, ...), the 2 at axis + 1, as (channels,
    sections, 2) in C order, the channels in the order of the data's lines."""
    moved = np.moveaxis(values, [0, axis + 1], [-2, -1])
    return np.ascontiguousarray(moved).reshape(-1, *moved.shape[-2:])


def state_of_shape(lines: np.ndarray, others: tuple[int, ...], axis: int) -> np.ndarray:
    """The inverse of state_lines: others is the data's shape without the filtered axis."""
    return np.moveaxis(lines.reshape(*others, *lines.shape[1:]), [-2, -1], [0, axis + 1])


def packed(lines: np.ndarray, complex_: bool) -> np.ndarray:
    """(channels, sections, 2) values as the C library's state block: itself as float64, or
    for complex_ a (2, channels, sections, 2) block of the real parts, then the imaginary."""
    if not complex_:
        return np.array(lines, np.float64, order="C")
    block = np.zeros((2,) + lines.shape)
    block[0] = lines.real
    if np.iscomplexobj(lines):
        block[1] = lines.imag
    return block


def unpacked(block: np.ndarray) -> np.ndarray:
    """The inverse of packed: float64, or complex128 for a block of two halves."""
    if block.ndim == 3:
        return block.copy()
    values = np.empty(block.shape[1:], np.complex128)
    values.real, values.imag = block[0], block[1]
    return values
