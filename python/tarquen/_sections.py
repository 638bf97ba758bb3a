"""Second-order sections: scipy's rows [b0, b1, b2, a0, a1, a2] and the module's 5-by-L
section array, one column (c0, c1, c2, c3, c4) = (-a1, -a2, b0, b1, b2) per section."""
from __future__ import annotations

import functools
import threading

import numpy as np
from numpy.typing import ArrayLike

from . import _checks as checks
from ._compiled import native

# The kinds of values of the library's filters, in the order the compiled face numbers them.
_KINDS = ("real", "split", "complex")


def _numeric(value: ArrayLike, name: str) -> np.ndarray:
    array = checks.numeric(value, name)
    return array.astype(np.complex128 if array.dtype.kind == "c" else np.float64, copy=False)


def _divided(x: np.ndarray, a0: np.ndarray) -> np.ndarray:
    """x / a0, a real a0 dividing each part of a complex x alone: numpy would make a0 complex,
    and complex division is not exact even by 1."""
    if np.iscomplexobj(x) and not np.iscomplexobj(a0):
        quotient = np.empty_like(x)
        quotient.real = x.real / a0
        quotient.imag = x.imag / a0
        return quotient
    return x / a0


def sections_from_sos(sos: ArrayLike) -> np.ndarray:
    """The module's section array for second-order sections in scipy's rows.

    Parameters
    ----------
    sos : array_like, shape (L, 6)
        One row ``[b0, b1, b2, a0, a1, a2]`` per section, L >= 1, as scipy's design functions
        give them; a0 need not be 1, but must not be 0.

    Returns
    -------
    sections : ndarray, shape (5, L), column-major
        One column ``(-a1/a0, -a2/a0, b0/a0, b1/a0, b2/a0)`` per section; float64, or
        complex128 when sos is complex.

    Raises
    ------
    ValueError
        For a shape other than L-by-6 or an a0 of 0.
    TypeError
        When sos does not hold numbers.

    Examples
    --------
    >>> import tarquen
    >>> tarquen.sections_from_sos([[1.0, 2.0, 1.0, 2.0, -0.5, 0.25]])
    array([[ 0.25 ],
           [-0.125],
           [ 0.5  ],
           [ 1.   ],
           [ 0.5  ]])
    """
    sos = _numeric(sos, "sos")
    if sos.ndim != 2 or sos.shape[0] < 1 or sos.shape[1] != 6:
        raise ValueError(f"sos must be an L-by-6 array with L >= 1, rows [b0, b1, b2, a0, a1, "
                         f"a2]; got shape {sos.shape}")
    a0 = sos[:, 3]
    zero = np.flatnonzero(a0 == 0)
    if zero.size:
        raise ValueError(f"sos row {zero[0]} has a0 = 0, which is not a filter")
    if np.iscomplexobj(a0) and not np.any(a0.imag):
        a0 = a0.real
    sections = np.empty((5, sos.shape[0]), dtype=sos.dtype, order="F")
    sections[0] = _divided(-sos[:, 4], a0)
    sections[1] = _divided(-sos[:, 5], a0)
    sections[2] = _divided(sos[:, 0], a0)
    sections[3] = _divided(sos[:, 1], a0)
    sections[4] = _divided(sos[:, 2], a0)
    return sections


def sos_from_sections(sections: ArrayLike) -> np.ndarray:
    """scipy's rows for a section array: the inverse of `sections_from_sos` where a0 is 1.

    Parameters
    ----------
    sections : array_like, shape (5, L)
        The module's section array, one column ``(c0, c1, c2, c3, c4)`` per section.

    Returns
    -------
    sos : ndarray, shape (L, 6)
        Rows ``[c2, c3, c4, 1, -c0, -c1]``.

    Examples
    --------
    >>> import numpy as np, tarquen
    >>> tarquen.sos_from_sections(np.array([[0.5], [-0.25], [1.0], [2.0], [1.0]]))
    array([[ 1.  ,  2.  ,  1.  ,  1.  , -0.5 ,  0.25]])
    """
    sections = _numeric(sections, "sections")
    if sections.ndim != 2 or sections.shape[0] != 5 or sections.shape[1] < 1:
        raise ValueError(f"sections must be a 5-by-L array with L >= 1; got shape "
                         f"{sections.shape}")
    sos = np.empty((sections.shape[1], 6), dtype=sections.dtype)
    sos[:, 0:3] = sections[2:5].T
    sos[:, 3] = 1
    sos[:, 4] = -sections[0]
    sos[:, 5] = -sections[1]
    return sos


class Sections:
    """A validated sos, ready for the C library: its rows as float64 or complex128, whether
    they are complex, their count, and the dtype sos had; and, made once for each form and
    kind of values they are used in, the library's filter with these sections bound."""

    __slots__ = ("rows", "complex", "count", "dtype", "_bound", "_planes", "_native",
                 "_steady")

    def __init__(self, sos: np.ndarray):
        self.dtype = sos.dtype
        self.count = sos.shape[0]
        self.complex = sos.dtype.kind == "c"
        self.rows = sos.astype(np.complex128 if self.complex else np.float64)
        self._bound = {}
        self._planes = {}
        self._native = {}
        self._steady = {}  # the steady products whose addresses real_call gave, by form

    def planes(self, form) -> list[np.ndarray]:
        """The form's coefficients in C order, one section after the other, plane by plane
        (the real one and, for complex sections, the imaginary one), kept while these
        sections are."""
        found = self._planes.get(form)
        if found is None:
            values = form.coefficients(self.rows)
            parts = (values.real, values.imag) if self.complex else (values,)
            found = self._planes.setdefault(form, [np.ascontiguousarray(p) for p in parts])
        return found

    def bound(self, form, kind: str):
        """The form's library filter for kind ("real", "split" or "complex") with the
        sections' planes and count as its first arguments (a partial of the ctypes function:
        calling it adds no Python frame)."""
        found = self._bound.get((form, kind))
        if found is None:
            addresses = (part.ctypes.data for part in self.planes(form))
            found = self._bound.setdefault(
                (form, kind), functools.partial(form.entry(kind), *addresses, self.count))
        return found

    def bound(self, form, kind: str) -> bytes | None:
        """The same filter as the compiled face takes it; None without that face."""
        if native is None:
            return None
        found = self._native.get((form, kind))
        if found is None:
            addresses = [part.ctypes.data for part in self.planes(form)] + [0]
            found = self._native.setdefault((form, kind), native.bound(
                _KINDS.index(kind), form.entry_address(kind), addresses[0], addresses[1],
                self.count, form.width))
        return found

    def real_call(self, form) -> tuple | None:
        """What the compiled face's small calls need of real sections in form: the filter's
        address, the coefficients', the count, the form's state width, the address of the
        steady products (form.steady_products; 0 where the form has none) and sosfiltfilt's
        default padding. None for complex sections."""
        if self.complex:
            return None
        found = self._native.get(form)
        if found is None:
            steady = form.steady_products(self.rows)
            if steady is not None:
                steady = self._steady.setdefault(form, np.ascontiguousarray(steady,
                                                                            np.float64))
            found = self._native.setdefault(form, (
                form.entry_address("real"), self.planes(form)[0].ctypes.data, self.count,
                form.width, 0 if steady is None else steady.ctypes.data,
                filtfilt_edge(self.rows)))
        return found

    def __reduce__(self):
        # Made anew where it is unpickled or copied: the addresses are of this one's memory.
        return _sections_again, (self.rows, self.dtype)


def _sections_again(rows: np.ndarray, dtype: np.dtype) -> Sections:
    sections = Sections(rows)
    sections.dtype = dtype
    return sections


# Filters in use, by the bytes of their sos, so that a call with an sos seen before only looks
# it up: converting it costs more than filtering 100 samples does.
_CACHE_SIZE = 64
_cache: dict = {}
_cache_lock = threading.Lock()


def filtfilt_edge(rows: np.ndarray) -> int:
    """The samples sosfiltfilt adds at each end of a channel by default, as scipy's: three
    times the filter's length, 2 L + 1 less the smaller of the counts of sections with b2 = 0
    and with a2 = 0."""
    taps = 2 * len(rows) + 1 - min(int((rows[:, 2] == 0).sum()), int((rows[:, 5] == 0).sum()))
    return 3 * taps


def cached(sos: np.ndarray) -> Sections | None:
    """The prepared sections of sos where it was prepared before, else None."""
    return _cache.get((sos.dtype, sos.shape, sos.tobytes()))


def prepared_sections(sos: ArrayLike) -> Sections:
    """The validated and converted form of sos, from the cache when sos was seen before."""
    if isinstance(sos, np.ndarray) and sos.dtype.kind in "biufc" and sos.size <= 6 * 256:
        key = (sos.dtype, sos.shape, sos.tobytes())
        found = _cache.get(key)
        if found is not None:
            return found
        prepared = Sections(checks.sos_rows(sos))
        with _cache_lock:
            if len(_cache) >= _CACHE_SIZE:
                _cache.clear()
            _cache[key] = prepared
        return prepared
    return Sections(checks.sos_rows(sos))
