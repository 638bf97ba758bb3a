"""The forms of arithmetic a filter runs in, one object each: its library filters, the state
it keeps, how scipy's zi becomes that state and the state a zf, and its steady state. Nothing
else in the package tells one form from another."""
from __future__ import annotations

import functools
import threading

import numpy as np

from . import _exact, _exact_complex, _library, _state

_KINDS = ("real", "split", "complex")


class Form:
    """A form: name; width, the values of state a section keeps for a channel; whether it
    takes complex sections; and the library's filters for real sections on real data, on
    complex data, and for complex sections (None where it has none)."""

    name = ""
    width = 2
    complex_sections = True
    # The library's filter names, by kind of values.
    entries: dict = {}
    # Whether a zi may also be the form's own state, width values a section.
    own_state_as_zi = False

    def entry(self, kind: str):
        return _library.function(self.entries[kind], kind)

    def entry_address(self, kind: str) -> int:
        return _library.address(self.entries[kind])

    def steady_products(self, rows: np.ndarray) -> np.ndarray | None:
        """For real sos rows: the (sections, width) values whose products with a channel's
        first value are the state `steady` gives for it, bit for bit; None where the form's
        steady state is no such product, or where the filter has none."""
        return None

    def coefficients(self, rows: np.ndarray) -> np.ndarray:
        """The (sections, n) coefficients the library's filters take, from sos rows [b0, b1,
        b2, 1, a1, a2] as float64 or complex128."""
        return rows

    def takes_zi_width(self, width: int) -> bool:
        return width == 2 or (self.own_state_as_zi and width == self.width)

    def state_from_zi(self, rows: np.ndarray, lines: np.ndarray) -> np.ndarray:
        """The form's (channels, sections, width) state for a zi as (channels, sections, 2)
        lines (or the form's own state, where it takes that as a zi)."""
        return lines

    def zi_from_state(self, rows: np.ndarray, lines: np.ndarray) -> np.ndarray:
        """scipy's (channels, sections, 2) zi for the form's state."""
        return lines

    def zf(self, rows: np.ndarray, lines: np.ndarray, dtype: np.dtype) -> np.ndarray:
        """What sosfilt gives back as zf for the final state, as lines, y's dtype given."""
        return self.zi_from_state(rows, lines).astype(dtype, copy=False)

    def zf_dtype(self, dtype: np.dtype) -> np.dtype:
        return dtype

    zf_width = 2

    def unit(self, sos: np.ndarray):
        """Each section's steady values for a unit input, as `steady` takes them."""
        raise NotImplementedError

    def steady(self, unit, first: np.ndarray, axis: int) -> np.ndarray:
        """The state, (L, ..., width, ...), of a filter whose input has been first (length 1
        along axis, in range) for ever."""
        raise NotImplementedError

    def __repr__(self) -> str:
        return f"form={self.name!r}"

    def __reduce__(self):
        # Unpickled as the same object, which calls and sections are keyed by.
        return named, (self.name,)


class Transposed(Form):
    """scipy's arithmetic: the transposed direct form II in scipy's order, whose state is
    scipy's z1 and z2, zi itself."""

    name = "transposed"
    entries = {"real": "tarquenSosfiltReal", "split": "tarquenSosfiltSplit",
               "complex": "tarquenSosfiltComplex"}

    def unit(self, sos: np.ndarray) -> np.ndarray:
        """sosfilt_zi(sos), scipy's bits, kept for the filters in use: the 2-by-2 solves cost
        more than filtering a thousand samples does, and sosfiltfilt asks for each filter's
        again on every call. A copy is the caller's."""
        key = (sos.dtype, sos.shape, sos.tobytes())
        found = _steady_cache.get(key)
        if found is None:
            found = _unit_zi(sos)
            with _steady_lock:
                if len(_steady_cache) >= _STEADY_CACHE_SIZE:
                    _steady_cache.clear()
                _steady_cache[key] = found
        return found

    def steady_products(self, rows):
        try:
            return self.unit(rows)
        except np.linalg.LinAlgError:
            return None

    def steady(self, unit, first, axis):
        # scipy's product: (L, 1, .., 2, .., 1) by first, each pair by its channel's value.
        shape = [1] * first.ndim
        shape[axis] = 2
        return unit.reshape([len(unit)] + shape) * first


class Direct(Form):
    """The module's direct form II, whose state is w[n-1] and w[n-2], converted to and from
    scipy's zi (which rounds)."""

    name = "direct"
    entries = {"real": "tarquenFilterReal", "split": "tarquenFilterSplit",
               "complex": "tarquenFilterComplex"}

    def coefficients(self, rows):
        return section_columns(rows)

    def state_from_zi(self, rows, lines):
        return _state.state_from_zi(rows, lines)

    def zi_from_state(self, rows, lines):
        return _state.zi_from_state(rows, lines)

    def unit(self, sos):
        """Each section's internal value in the steady state of a unit input to the
        cascade: w = v / ((1 - c0) - c1) for a constant input v, the output v (c2 + c3 + c4)
        the next section's input."""
        sos = sos.astype(np.complex128 if sos.dtype.kind == "c" else np.float64)
        divisor = (1 + sos[:, 4]) + sos[:, 5]
        if not divisor.all():
            raise np.linalg.LinAlgError(f"Singular matrix: sos row "
                                        f"{np.flatnonzero(divisor == 0)[0]} has a pole at z = 1 "
                                        f"(1 + a1 + a2 = 0), so no steady state")
        # Section k's input is the product of the gains before it, (b0 + b1 + b2) / divisor each.
        gains = ((sos[:, 0] + sos[:, 1]) + sos[:, 2]) / divisor
        inputs = np.concatenate(([1], np.cumprod(gains[:-1])))
        return inputs / divisor

    def steady_products(self, rows):
        try:
            return np.repeat(self.unit(rows)[:, None], 2, axis=1)
        except np.linalg.LinAlgError:
            return None

    def steady(self, unit, first, axis):
        pair = np.broadcast_to(first, first.shape[:axis] + (2,) + first.shape[axis + 1:])
        return unit.reshape((len(unit),) + (1,) * first.ndim) * pair


class Exact(Transposed):
    """scipy's transposed direct form II in double-double arithmetic: z1 and z2 as pairs
    hi + lo, (z1 hi, z1 lo, z2 hi, z2 lo) a section (each part of a complex value a pair),
    which is what it gives back as zf and takes as zi beside scipy's (z1, z2), which is the
    state (z1, 0, z2, 0)."""

    name = "exact"
    width = 4
    own_state_as_zi = True
    entries = {"real": "tarquenSosfiltExactReal", "split": "tarquenSosfiltExactSplit",
               "complex": "tarquenSosfiltExactComplex"}
    zf_width = 4

    def state_from_zi(self, rows, lines):
        return lines if lines.shape[-1] == 4 else _exact.state_from_zi(rows, lines)

    def zi_from_state(self, rows, lines):
        return _exact.zi_from_state(rows, lines)

    def zf(self, rows, lines, dtype):
        return lines

    def zf_dtype(self, dtype):
        return np.result_type(dtype, np.float64)

    def steady_products(self, rows):
        return None

    def unit(self, sos):
        """The steady state of a unit input, worked out exactly, as the function that gives
        the (channels, sections, 4) state for each channel's first value."""
        exact = _exact_complex if sos.dtype.kind == "c" else _exact
        return functools.partial(exact.steady_state, exact.unit_state(sos))

    def steady(self, unit, first, axis):
        others = first.shape[:axis] + first.shape[axis + 1:]
        lines = unit(np.moveaxis(first, axis, -1).reshape(-1))
        return _state.state_of_shape(lines, others, axis)


TRANSPOSED = Transposed()
FORMS = {form.name: form for form in (TRANSPOSED, Direct(), Exact())}


def named(name: str) -> Form:
    return FORMS[name]


# Columns of the module's section array taken from an sos row: -a1, -a2, b0, b1, b2. With
# a0 = 1 these are the bits sections_from_sos gives, as negation and division by 1 are exact.
_ROW_ORDER = [4, 5, 0, 1, 2]


def section_columns(rows: np.ndarray) -> np.ndarray:
    """The module's (sections, 5) section columns (c0, c1, c2, c3, c4) for sos rows."""
    columns = rows[:, _ROW_ORDER]
    np.negative(columns[:, :2], out=columns[:, :2])
    return columns


_STEADY_CACHE_SIZE = 64
_steady_cache: dict = {}
_steady_lock = threading.Lock()


def _unit_zi(sos: np.ndarray) -> np.ndarray:
    if sos.dtype.kind in "bui":
        sos = sos.astype(np.float64)
    # Section by section, each step as scipy takes it: its state solved from the 2-by-2
    # system I - A, A the companion matrix of (1, a1, a2), scaled by the gain of the sections
    # before it, which is accumulated as b.sum() / a.sum().
    zi = np.empty((sos.shape[0], 2), dtype=sos.dtype)
    scale = 1.0
    for section in range(sos.shape[0]):
        b = sos[section, :3]
        a = sos[section, 3:]
        try:
            zi[section] = scale * _section_zi(b, a)
        except np.linalg.LinAlgError:
            raise np.linalg.LinAlgError(f"Singular matrix: sos row {section} has a pole at z = 1 "
                                        f"(1 + a1 + a2 = 0), so no steady state") from None
        scale *= b.sum() / a.sum()
    return zi


def _section_zi(b: np.ndarray, a: np.ndarray) -> np.ndarray:
    """One section's steady state for a unit input, in scipy's steps: the leading zeros of a
    dropped, b and a divided by a's first coefficient where that is not 1, a padded back to
    three coefficients with zeros."""
    while len(a) > 1 and a[0] == 0.0:
        a = a[1:]
    if a[0] != 1.0:
        b = b / a[0]
        a = a / a[0]
    if len(a) < len(b):
        a = np.r_[a, np.zeros(len(b) - len(a), dtype=a.dtype)]
    first_row = -a[1:] / (1.0 * a[0])
    companion = np.zeros((2, 2), dtype=first_row.dtype)
    companion[0] = first_row
    companion[[1], [0]] = 1
    i_minus_a = np.eye(2, dtype=np.result_type(a, b)) - companion.T
    return np.linalg.solve(i_minus_a, b[1:] - a[1:] * b[0])
