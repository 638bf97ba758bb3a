"""The checks of the Python face, once: sos rows, data, axis, dtypes, zi shapes, workers, form,
padtype and out. Every public call, in memory or on dask arrays, goes through these."""
from __future__ import annotations

import numbers
import operator
import os

import numpy as np
from numpy.typing import ArrayLike

from ._forms import FORMS, Form

PADTYPES = ("even", "odd", "constant", None)
_TOO_HARD = getattr(np, "exceptions", np).TooHardError  # where numpy 2 moved it


def numeric(values: ArrayLike, name: str) -> np.ndarray:
    """values as an array; TypeError when it does not hold numbers."""
    array = np.asarray(values)
    numeric_dtype(array.dtype, name)
    return array


def numeric_dtype(dtype: np.dtype, name: str) -> None:
    if dtype.kind not in "biufc":
        raise TypeError(f"{name} must hold numbers, got an array of {dtype}")


def sos_rows(sos: ArrayLike, leading_one: bool = True) -> np.ndarray:
    """sos as scipy.signal.sosfilt accepts it: L-by-6 rows with a0 = 1 (any a0 where leading_one
    is False); a 1-D row of 6 is one section."""
    array = numeric(sos, "sos")
    if array.ndim == 1:
        array = array.reshape(1, -1)
    if array.ndim != 2 or array.shape[1] != 6:
        hint = ""
        if array.ndim == 2 and array.shape[0] == 5:
            hint = ("; a 5-by-L section array goes to tarquen.cascade, or back to rows with "
                    "tarquen.sos_from_sections")
        raise ValueError(f"sos must be an L-by-6 array of rows [b0, b1, b2, a0, a1, a2], got "
                         f"shape {array.shape}{hint}")
    if array.shape[0] == 0:
        raise ValueError("sos must hold at least one section, got shape (0, 6)")
    a0 = array[:, 3]
    if leading_one and not (a0 == 1).all():
        row = int(np.flatnonzero(a0 != 1)[0])
        raise ValueError(f"sos[:, 3] should be all ones, as scipy's design functions give it; "
                         f"row {row} has a0 = {a0[row]} (divide each row by its a0, or use "
                         f"tarquen.sections_from_sos with tarquen.cascade)")
    return array


def dimensions(ndim: int) -> None:
    if ndim == 0:
        raise ValueError("x must be at least 1-D, got a scalar")


def data(x: ArrayLike) -> np.ndarray:
    """x as an array of at least one dimension."""
    x = np.asarray(x)
    dimensions(x.ndim)
    return x


def integer_axis(axis) -> int:
    """axis as an int: any integer numpy takes as an index (a 0-d integer array too), as
    scipy takes it, but a bool."""
    if isinstance(axis, (bool, np.bool_)):
        raise TypeError(f"axis must be an integer, got {axis!r}")
    try:
        return int(operator.index(axis))
    except TypeError:
        raise TypeError(f"axis must be an integer, got {axis!r}") from None


def axis_index(axis, ndim: int) -> int:
    """axis of an array of ndim dimensions as an index from 0."""
    if type(axis) is int and -ndim <= axis < ndim:
        return axis % ndim
    axis = integer_axis(axis)
    if not -ndim <= axis < ndim:
        raise np.AxisError(axis, ndim)
    return axis % ndim


def _names(forms) -> str:
    names = [repr(form.name) for form in forms]
    return ", ".join(names[:-1]) + " or " + names[-1]


_FORM_NAMES = _names(FORMS.values())
_COMPLEX_FORM_NAMES = _names([form for form in FORMS.values() if form.complex_sections])


def form(value) -> Form:
    """The form value names; ValueError for another name."""
    found = FORMS.get(value) if isinstance(value, str) else None
    if found is None:
        raise ValueError(f"form must be {_FORM_NAMES}, got {value!r}")
    return found


def real_sections(form_: Form, complex_sections: bool) -> None:
    """ValueError for complex sections in a form that has real sections only."""
    if complex_sections and not form_.complex_sections:
        raise ValueError(f"form={form_.name!r} takes real sections only; use "
                         f"form={_COMPLEX_FORM_NAMES} for complex ones")


def padtype(value) -> None:
    if value not in PADTYPES:
        raise ValueError(f"Unknown value '{value}' given to padtype.  padtype must be 'even', "
                         f"'odd', 'constant', or None.")


_result_dtypes: dict = {}


def result_dtype(sos_dtype: np.dtype, x_dtype: np.dtype) -> np.dtype:
    """The dtype of sosfilt's result, as scipy.signal.sosfilt has it: their common type."""
    found = _result_dtypes.get((sos_dtype, x_dtype))
    if found is None:
        found = _result_dtypes.setdefault((sos_dtype, x_dtype),
                                          _common_dtype(sos_dtype, x_dtype))
    return found


def _common_dtype(sos_dtype: np.dtype, x_dtype: np.dtype) -> np.dtype:
    numeric_dtype(x_dtype, "x")
    dtype = np.result_type(sos_dtype, x_dtype)
    if dtype.char in "fdFD":
        return dtype
    if dtype.char in "gG":
        raise TypeError(f"tarquen filters in double precision, which would drop the extra "
                        f"precision of {dtype}: convert sos and x to float64 or complex128")
    raise NotImplementedError(f"input type '{dtype}' not supported: sos and x have no floating "
                              f"type in common; give one of them as float64")


def with_state_dtype(dtype: np.dtype, state_dtype: np.dtype) -> np.dtype:
    """The result's dtype once a zi or state of state_dtype joins in."""
    joined = np.result_type(dtype, state_dtype)
    if joined.char in "gG":
        raise TypeError(f"tarquen filters in double precision, which would drop the extra "
                        f"precision of {joined}: convert the state to float64 or complex128")
    return joined


def state_result_dtype(sos_dtype: np.dtype, x_dtype: np.dtype, zi_dtype: np.dtype
                       ) -> np.dtype:
    """The dtype of sosfilt's result with a zi, as scipy.signal.sosfilt has it: the common type
    of the three, which a floating zi makes floating for integer sections and data."""
    numeric_dtype(x_dtype, "x")
    numeric_dtype(zi_dtype, "zi")
    base = np.result_type(sos_dtype, x_dtype)
    if base.char in "gG":
        return result_dtype(sos_dtype, x_dtype)
    joined = with_state_dtype(base, zi_dtype)
    if joined.char in "fdFD":
        return joined
    raise NotImplementedError(f"input type '{joined}' not supported: sos, x and zi have no "
                              f"floating type in common; give one of them as float64")


def steady_dtype(sos_dtype: np.dtype) -> np.dtype:
    """The dtype of sosfilt_zi's result: sos's, or float64 for integer sections."""
    return sos_dtype if sos_dtype.kind in "fc" else np.dtype(np.float64)


def filtfilt_dtype(sos_dtype: np.dtype, x_dtype: np.dtype, odd_extension: bool = False
                   ) -> np.dtype:
    """The dtype of sosfiltfilt's result, as scipy's: that of sos, x and the steady state,
    which is floating even for integer sections and data. scipy's odd extension of booleans,
    2 x[0] - x[k], is of int64."""
    if odd_extension and x_dtype.kind == "b":
        x_dtype = np.dtype(np.int64)
    return result_dtype(steady_dtype(sos_dtype), x_dtype)


def state_shape(count: int, shape: tuple, axis: int, width: int = 2) -> tuple:
    """The shape of a zi for count sections and data of shape, filtered along axis (width
    values a section, where a form's own state is not scipy's two)."""
    return (count,) + tuple(shape[:axis]) + (width,) + tuple(shape[axis + 1:])


def zi_shape(zi_shape_: tuple, count: int, shape: tuple, axis: int, name: str = "zi",
             form_: Form | None = None) -> None:
    """ValueError, in scipy's words, for a zi of another shape than data of shape asks for (or
    than the form's own state, where the form takes that as a zi)."""
    expected = state_shape(count, shape, axis)
    zi_shape_ = tuple(zi_shape_)
    if (form_ is not None and form_.own_state_as_zi
            and zi_shape_ == state_shape(count, shape, axis, form_.width)):
        return
    if zi_shape_ != expected:
        raise ValueError(f"Invalid {name} shape. With axis={axis}, an input with shape "
                         f"{tuple(shape)}, and an sos array with {count} sections, {name} must "
                         f"have shape {expected}, got {tuple(zi_shape_)}.")


def padlen_edge(padlen, length: int | None) -> int:
    """The samples a padlen other than None adds at each end, as scipy.signal.sosfiltfilt takes
    it: any integer (numpy's and bool too), 0 or less adding none; a real number of another kind
    only where it adds none. ValueError where length, when given, is not greater than padlen;
    TypeError for the rest."""
    try:
        edge = int(operator.index(padlen))
    except TypeError:
        edge = None
        if not isinstance(padlen, numbers.Real):
            raise TypeError(f"padlen must be an integer or None, got {padlen!r}") from None
    if length is not None and length <= padlen:
        raise ValueError(f"The length of the input vector x must be greater than padlen, "
                         f"which is {int(padlen)}.")
    if padlen <= 0:
        return 0
    if edge is None:
        raise TypeError(f"padlen must be an integer or None, got {padlen!r}")
    return edge


def out(values, shape: tuple, dtype: np.dtype, x: np.ndarray) -> np.ndarray:
    """values as the array a result of shape and dtype is written into, in any layout: a
    writeable numpy array of that shape and dtype whose elements are apart from one another
    and from x's, unless it is x itself (the same elements in the same order). TypeError for
    what is not a numpy array or has another dtype, ValueError for the rest."""
    if not isinstance(values, np.ndarray):
        raise TypeError(f"out must be a numpy array, got {type(values).__name__}")
    if values.shape != shape:
        raise ValueError(f"out must have the result's shape {shape}, got {values.shape}")
    if values.dtype != dtype:
        raise TypeError(f"out must have the result's dtype {dtype}, got {values.dtype}")
    if not values.flags.writeable:
        raise ValueError("out is read-only")
    if any(stride == 0 and size > 1 for stride, size in zip(values.strides, values.shape)):
        raise ValueError("out must not repeat an element (a stride of 0), as a broadcast "
                         "array does: each result needs an element of its own")
    if values.size and np.may_share_memory(values, x) and not _same_elements(values, x):
        try:
            shared = np.shares_memory(values, x, max_work=1 << 20)
        except _TOO_HARD:
            shared = True
        if shared:
            raise ValueError("out shares memory with x without being x itself: give x itself "
                             "to filter in place, or an array apart from it")
    return values


def _same_elements(a: np.ndarray, b: np.ndarray) -> bool:
    """Whether a and b are the same elements in the same order: the stride along an axis of
    length 1 is never used, and may be anything."""
    return a is b or (
        a.dtype == b.dtype and a.shape == b.shape
        and all(sa == sb for sa, sb, size in zip(a.strides, b.strides, a.shape) if size > 1)
        and a.__array_interface__["data"][0] == b.__array_interface__["data"][0])


def worker_count(workers) -> int:
    """Threads for a workers argument: None is 1, -1 every core, -2 all but one, ..."""
    if workers is None:
        return 1
    if isinstance(workers, bool) or not isinstance(workers, numbers.Integral):
        raise TypeError(f"workers must be an integer or None, got {workers!r}")
    workers = int(workers)
    if workers == 0:
        raise ValueError("workers must not be zero")
    if workers < 0:
        cores = _core_count()
        if workers < -cores:
            raise ValueError(f"workers value out of range; got {workers}, must not be less "
                             f"than {-cores}")
        workers += cores + 1
    return workers


def _core_count() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1
