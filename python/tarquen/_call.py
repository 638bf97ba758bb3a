"""One call described: what the checks make of sosfilt's arguments, and all that the layers
below ask of them. sosfilt, SosFilter and the dask graph each build one and pass it along; a
chunk or a group of channels is filtered with it as it is."""
from __future__ import annotations

import threading

import numpy as np
from numpy.typing import ArrayLike

from . import _checks as checks, _state
from ._forms import Form
from ._sections import Sections, prepared_sections


class Call:
    """A filter applied along one axis of data of ndim dimensions: the form; the sections;
    whether the library sees complex values (complex) or real ones only (real); the library's
    filter for them, sections bound (library, and bound as the compiled face takes it, None
    without the face; fast, that where the face may run a call whole); the result's
    dtype; the filtered axis, from 0, and order, the axes with it moved last and back (None
    where it is last already); the threads to filter on."""

    __slots__ = ("form", "sections", "complex", "real", "library", "bound", "fast", "dtype",
                 "axis", "ndim", "order", "threads")

    def __init__(self, form: Form, sections: Sections, complex_: bool, dtype: np.dtype,
                 axis: int, ndim: int, threads: int):
        self.form, self.sections, self.dtype = form, sections, dtype
        self.complex, self.real = complex_, not complex_
        kind = "complex" if sections.complex else "split" if complex_ else "real"
        self.library = sections.bound(form, kind)
        self.bound = sections.bound(form, kind)
        # The calls the compiled face may run whole: real float64 results on the calling thread.
        self.fast = (self.bound if kind == "real" and threads == 1 and dtype == np.float64
                     else None)
        self.axis, self.ndim, self.threads = axis, ndim, threads
        self.order = None if axis == ndim - 1 else _moved_order(ndim, axis)

    def __reduce__(self):
        # The library's filter is bound anew where a call is unpickled.
        return Call, (self.form, self.sections, self.complex, self.dtype, self.axis, self.ndim,
                      self.threads)

    def block(self, channels: int) -> np.ndarray:
        """A zero state block for that many channels, as the library takes it."""
        return np.zeros(((2,) if self.complex else ()) + (channels, self.sections.count,
                                                          self.form.width))

    def state_in(self, zi: np.ndarray) -> np.ndarray:
        """The library's state block for a zi of the shape checked for this call: scipy's, or
        the form's own state where the form takes that."""
        lines = self.form.state_from_zi(self.sections.rows, _state.state_lines(zi, self.axis))
        return _state.packed(lines, self.complex)

    def zf(self, block: np.ndarray, others: tuple) -> np.ndarray:
        """What sosfilt gives back as zf for the final state block of channels of the shape
        others (the data's without the filtered axis)."""
        lines = self.form.zf(self.sections.rows, _state.unpacked(block), self.dtype)
        return _state.state_of_shape(lines, others, self.axis)

    def steady_block(self, unit, first: np.ndarray) -> np.ndarray:
        """The state block of a filter whose input has been first (length 1 along the axis)
        for ever; unit is form.unit(sections) for the sections."""
        steady = self.form.steady(unit, first, self.axis)
        return _state.packed(_state.state_lines(steady, self.axis), self.complex)


_moved_orders: dict = {}


def _moved_order(ndim: int, axis: int) -> tuple[tuple[int, ...], tuple[int, ...]]:
    """The axes of an array of ndim dimensions with axis moved to the end, and the inverse."""
    found = _moved_orders.get((ndim, axis))
    if found is None:
        forward = tuple(a for a in range(ndim) if a != axis) + (axis,)
        found = _moved_orders.setdefault((ndim, axis), (forward, tuple(
            int(a) for a in np.argsort(forward))))
    return found


# Calls described before, by what they were made of: building one costs about what filtering a
# hundred samples does.
_CACHE_SIZE = 256
_calls: dict = {}
_calls_lock = threading.Lock()


def call(form: Form, sections: Sections, complex_: bool, dtype: np.dtype, axis: int,
         ndim: int, threads: int) -> Call:
    """The Call of these parts, from the cache when it was made before."""
    key = (form, sections, complex_, dtype, axis, ndim, threads)
    found = _calls.get(key)
    if found is None:
        found = Call(form, sections, complex_, dtype, axis, ndim, threads)
        with _calls_lock:
            if len(_calls) >= _CACHE_SIZE:
                _calls.clear()
            _calls[key] = found
    return found


def sosfilt_call(sos: ArrayLike, x: ArrayLike, axis, zi, workers, form
                 ) -> tuple[Call, np.ndarray, np.ndarray | None]:
    """sosfilt's arguments checked, as scipy.signal.sosfilt checks them and in its order, and
    described: the call, x as an array, and zi as an array of the shape checked (or None)."""
    sections = prepared_sections(sos)
    threads = checks.worker_count(workers)
    form = checks.form(form)
    checks.real_sections(form, sections.complex)
    x = checks.data(x)
    if zi is None:
        dtype = checks.result_dtype(sections.dtype, x.dtype)
    else:
        zi = checks.numeric(zi, "zi")
        dtype = checks.state_result_dtype(sections.dtype, x.dtype, zi.dtype)
    axis = checks.axis_index(axis, x.ndim)
    complex_ = sections.complex or x.dtype.kind == "c"
    if zi is not None:
        checks.zi_shape(zi.shape, sections.count, x.shape, axis, "zi", form)
        complex_ = complex_ or zi.dtype.kind == "c"
    return call(form, sections, complex_, dtype, axis, x.ndim, threads), x, zi


def passes_call(sos: np.ndarray, x_dtype: np.dtype, axis: int, ndim: int, workers,
                form: Form) -> Call:
    """The call of each pass of sosfiltfilt over data of that dtype, checked before: both run
    in double precision, float64 or complex128, and give that."""
    sections = prepared_sections(sos)
    complex_ = sections.complex or x_dtype.kind == "c"
    dtype = np.dtype(np.complex128 if complex_ else np.float64)
    return call(form, sections, complex_, dtype, axis, ndim, checks.worker_count(workers))
