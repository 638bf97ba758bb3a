"""sosfilt and cascade: the data seen as channels, cut into groups of them, and the groups
filtered by the C library on threads into one result."""
from __future__ import annotations

import math
import os
import sys

import numpy as np
from numpy.typing import ArrayLike

import kelhost

from . import _checks as checks, _exact, _state, _wide
from ._library import filter_columns
from ._module import loaded
from ._sections import Sections, prepared_sections
from ._threads import run

# The state a call asks for, 16 bytes a section a column (32 when anything is complex), is kept
# under this by cutting wide data into groups of columns, each a call of its own.
_STATE_BYTES = 8 << 20
# Samples times sections below which a group is not worth a thread of its own.
_GROUP_WORK = 1 << 18
# Rows from which a channel is worth a call of its own rather than a copy: below, the copy
# lets one call filter several channels side by side (8 channels of blocks of 1024 rows cut
# from longer ones took 2.3 times as long a call a channel as copied; 16384 rows, the same).
_COLUMN_CALL_ROWS = 16384


def cascade(sections: ArrayLike | kelhost.HostArray, data: ArrayLike,
            module: kelhost.Module | str | os.PathLike | None = None) -> np.ndarray:
    """Filters every column of data through the sections in one call of the module.

    Parameters
    ----------
    sections : array_like or kelhost.HostArray, shape (5, L)
        The module's section array, one column ``(c0, c1, c2, c3, c4)`` per section, L >= 1
        (see `sections_from_sos`).
    data : array_like, shape (R,) or (R, C)
        Columns of samples, each a channel filtered from zero state; a 1-D array is one.
    module : kelhost.Module or path, optional
        The module to call; by default the one `module_path` names.

    Returns
    -------
    y : ndarray
        Of data's shape; complex128 when sections or data are complex, else float64.

    Raises
    ------
    ValueError
        When sections is not 5-by-L, in particular when it is an L-by-6 sos.
    kelhost.HostError
        For an error the module raises.

    Examples
    --------
    >>> import numpy as np, tarquen
    >>> sections = np.array([[0.5], [0.0], [1.0], [0.0], [0.0]])   # y[n] = x[n] + 0.5 y[n-1]
    >>> tarquen.cascade(sections, [1.0, 0.0, 0.0, 0.0])
    array([1.   , 0.5  , 0.25 , 0.125])
    """
    shape = sections.shape if isinstance(sections, kelhost.HostArray) else np.shape(sections)
    if len(shape) == 2 and shape[1] == 6 and shape[0] != 5:
        raise ValueError(f"sections must be a 5-by-L section array, got an L-by-6 array (shape "
                         f"{shape}), which is scipy's sos layout: convert it with "
                         f"tarquen.sections_from_sos(sos), or call tarquen.sosfilt(sos, x)")
    if not (shape == (5,) or (len(shape) == 2 and shape[0] == 5 and shape[1] >= 1)):
        raise ValueError(f"sections must be a 5-by-L section array with L >= 1, one column "
                         f"(c0, c1, c2, c3, c4) per section; got shape {shape}")
    data = np.asarray(data)
    result = loaded(module)(sections, data)
    return result.reshape(data.shape) if data.ndim < 2 else result


def sosfilt(sos: ArrayLike, x: ArrayLike, axis: int = -1, zi: ArrayLike | None = None, *,
            workers: int | None = None, form: str = "transposed",
            out: np.ndarray | None = None):
    """Filters x along one axis through second-order sections, as scipy.signal.sosfilt does,
    by default to scipy's bits.

    Every line along `axis` is a channel filtered through the whole cascade, from zero state
    or from `zi`, in double precision, bit for bit the same whatever the memory order of x,
    the number of workers or the scheduler.

    Parameters
    ----------
    sos : array_like, shape (L, 6)
        One row ``[b0, b1, b2, a0, a1, a2]`` per section with a0 = 1, as scipy's design
        functions give them (``output="sos"``); a 1-D row of 6 is one section. Real or complex.
    x : array_like or dask.array.Array
        The data, of any number of dimensions and any memory order. A dask array gives a dask
        array (see `tarquen.dask.sosfilt`).
    axis : int, optional
        The axis to filter along; the last by default.
    zi : array_like, optional
        The initial state, scipy's, of shape ``(L, ..., 2, ...)``: x's shape with the filtered
        axis 2 long, after the section axis. ``tarquen.sosfilt_zi(sos)`` times the first
        values gives the steady state, as with scipy, and a zf given back carries on where it
        ended. None, the default, is zero state. In the direct form a zi that no state of the
        filter gives (a second value other than 0 for a first-order section, b2 = a2 = 0) is
        refused; NaN is allowed and carried through. In the exact form zi may also be that
        form's own state, ``(L, ..., 4, ...)``, as its zf is.
    workers : int, optional
        Threads to filter on, as scipy.fft counts them: None or 1 for the calling thread
        alone, n for n threads, -1 for every core this process may use (-2 for all but one,
        and so on). The channels are cut into contiguous groups, a call each.
    form : {'transposed', 'direct', 'exact'}, optional
        The arithmetic. 'transposed', the default, is scipy's: the transposed direct form II
        in scipy's order of operations, whose state is zi itself, so that float64 results
        are scipy's bits on x86-64 and a zf handed on as the next zi gives the bits of one
        call. 'direct' is the module's direct form II, as `tarquen.cascade` computes it; zi
        and zf are converted to and from its state, which rounds. 'exact' is direct form II
        in double-double arithmetic, real sections only: every state value, section input
        and output a pair hi + lo of doubles, products split exactly, sums by error-free
        two-sums, the result rounded once, within a few units in the last place of the
        largest output on the designs where the other forms lose digits (drift high-passes,
        low band-passes, large offsets), at about eight times the direct form's time. Its
        state is four values a section, direct form II's w[n-1] and w[n-2] as pairs:
        ``(w1 hi, w1 lo, w2 hi, w2 lo)``; a scipy zi is converted into it exactly (in
        rational arithmetic, then rounded to the nearest pairs).
    out : ndarray, optional
        The array to write the result into, as numpy's ``out=``: of the result's shape and
        dtype, writeable, in any memory order, and apart from x, or x itself (any array of
        the same elements in the same order) to filter in place. The same bits as a fresh
        result; a stream of blocks that reuses one out saves making new memory each time.
        Refused before anything is written otherwise.

    Returns
    -------
    y : ndarray
        out when given, else a new array. Of x's shape, and of the dtype scipy.signal.sosfilt
        gives for these inputs:
        ``numpy.result_type(sos, x, zi)``, so float64 or complex128, or float32 or complex64
        when all are of those (computed in double precision all the same, then rounded once,
        where scipy computes in single precision). Long double and object inputs (Decimal
        values, for instance), which double precision cannot hold, are handed to
        scipy.signal.sosfilt, and the result is scipy's.
    zf : ndarray
        Only when zi is given: the final state, of zi's shape and y's dtype, scipy's. In
        the exact form it is that form's own state, ``(L, ..., 4, ...)``, float64 or
        complex128, so that a zf handed on as zi gives the bits of one call.

    Raises
    ------
    ValueError
        For an sos that is not L-by-6 with a0 = 1, an x with no dimensions, an axis out of
        range, a zi of another shape or (direct and exact forms) one the filter cannot reach;
        for workers of 0 or fewer than minus the core count, a form that is none of the three,
        complex sections in the exact form, and an out of another shape, read-only, or
        sharing memory with x without being x.
    TypeError
        For an sos, x or zi that does not hold numbers, long double or object inputs where
        scipy is not importable or with another form than 'transposed', workers that is not
        an integer, or an out that is not a numpy array of the result's dtype (or given with
        dask data).
    NotImplementedError
        For inputs whose common type is neither floating nor complex (integers only, for
        instance), as scipy.signal.sosfilt.

    Examples
    --------
    >>> import numpy as np, scipy.signal, tarquen
    >>> sos = scipy.signal.butter(4, 0.1, output="sos")
    >>> x = np.random.default_rng(0).standard_normal((3, 1000))     # (channels, time)
    >>> y = tarquen.sosfilt(sos, x)
    >>> bool((y == scipy.signal.sosfilt(sos, x)).all())
    True
    >>> z = tarquen.sosfilt(sos, x.T, axis=0, workers=-1)         # (time, channels)
    >>> bool((z == y.T).all())
    True

    In two pieces, zf handed on as zi, as with scipy: the bits of one call.

    >>> zi = np.zeros((len(sos), 3, 2))
    >>> first, zf = tarquen.sosfilt(sos, x[:, :400], zi=zi)
    >>> second, zf = tarquen.sosfilt(sos, x[:, 400:], zi=zf)
    >>> bool((np.concatenate([first, second], axis=1) == y).all())
    True
    """
    if _is_dask_array(x):
        if out is not None:
            raise TypeError("out is for numpy data: a dask array's result is a dask array, "
                            "which dask.array.store writes where it should go")
        from . import dask as tarquen_dask
        return tarquen_dask.sosfilt(sos, x, axis=axis, zi=zi, workers=workers, form=form)
    if _wide.is_wide(sos, x, zi):
        return _wide.sosfilt(sos, x, axis, zi, workers, form, out)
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
    complex_result = sections.complex or x.dtype.kind == "c"
    if zi is None:
        if out is not None:
            out = checks.out(out, x.shape, dtype, x)
        return filter_along(sections, x, axis, complex_result, None, threads, dtype, form, out)
    zi = checks.state(zi, "zi", sections.count, x.shape, axis, form)
    complex_result = complex_result or zi.dtype.kind == "c"
    if out is not None:
        out = checks.out(out, x.shape, dtype, x)
    # The transposed form's state is scipy's zi itself; direct form II's is converted to it,
    # and so is the exact form's where zi is not that form's own state already.
    lines = _state.state_lines(zi, axis)
    if form == "direct":
        lines = _state.state_from_zi(sections.rows, lines)
    elif form == "exact" and lines.shape[-1] == 2:
        lines = _exact.state_from_zi(sections.rows, lines)
    state = _state.packed(lines, complex_result)
    result = filter_along(sections, x, axis, complex_result, state, threads, dtype, form, out)
    final = _state.unpacked(state)
    if form == "direct":
        final = _state.zi_from_state(sections.rows, final)
    others = x.shape[:axis] + x.shape[axis + 1:]
    final = _state.state_of_shape(final, others, axis)
    if form == "exact":
        return result, final
    return result, final.astype(dtype, copy=False)


def filter_along(sections: Sections, x: np.ndarray, axis: int, complex_result: bool,
                 state: np.ndarray | None, threads: int, dtype: np.dtype,
                 form: str = "transposed", out: np.ndarray | None = None) -> np.ndarray:
    """x filtered along axis (in range) in one form from state, as filter_lines takes it, into
    dtype: into out, checked (checks.out), when it is given, and out returned."""
    last = x.ndim - 1
    if axis == last:
        moved = x
    else:
        # The filtered axis moved to the end, the others kept in order (np.moveaxis, without
        # its checks, which cost more than filtering a few hundred samples).
        order = _moved_orders.get((x.ndim, axis))
        if order is None:
            order = _moved_orders.setdefault((x.ndim, axis), _moved_order(x.ndim, axis))
        moved = x.transpose(order[0])
    out_lines = None
    if out is not None and out.dtype == (np.complex128 if complex_result else np.float64):
        out_lines = _writable_lines(out if axis == last else out.transpose(order[0]))
    result = filter_lines(sections, line_views(moved), complex_result, state, threads, form,
                          out_lines)
    if out is not None:
        if out_lines is None:
            # Into a new result first, which also reads x whole before out is written where
            # out is x itself.
            result = result.reshape(moved.shape)
            out[...] = result if axis == last else result.transpose(order[1])
        return out
    result = result.reshape(moved.shape)
    if axis != last:
        result = result.transpose(order[1])
    return result if result.dtype == dtype else result.astype(dtype)


def _writable_lines(moved: np.ndarray) -> np.ndarray | None:
    """moved, a float64 or complex128 out with the filtered axis last, as (channels, rows)
    lines the library can write: a view of whole doubles, aligned; None where it has none."""
    if not moved.flags.aligned or any(stride % 8 for stride in moved.strides):
        return None
    return _lines_view(moved)


_moved_orders: dict = {}


def _moved_order(ndim: int, axis: int) -> tuple[tuple[int, ...], tuple[int, ...]]:
    """The axes of an array of ndim dimensions with axis moved to the end, and the inverse."""
    forward = tuple(a for a in range(ndim) if a != axis) + (axis,)
    return forward, tuple(int(a) for a in np.argsort(forward))


def _is_dask_array(x) -> bool:
    array = sys.modules.get("dask.array")
    return array is not None and isinstance(x, array.Array)


def column_groups(columns: int, rows: int, sections: Sections, complex_data: bool,
                  threads: int, width: int = 2) -> tuple[list[tuple[int, int]], int]:
    """Contiguous groups of columns, [start, stop) each, and the threads to filter them on:
    no group's state over _STATE_BYTES, at least one group a thread, and as many groups on
    each thread."""
    if threads == 1 and rows * columns * sections.count <= _GROUP_WORK:
        return [(0, columns)], 1
    per_column = 8 * width * sections.count * (2 if sections.complex or complex_data else 1)
    most = max(1, _STATE_BYTES // per_column)
    groups = -(-columns // most)
    threads = max(1, min(threads, columns, rows * columns * sections.count // _GROUP_WORK))
    if threads > 1:
        groups = min(columns, -(-max(groups, threads) // threads) * threads)
    return [(columns * g // groups, columns * (g + 1) // groups) for g in range(groups)], threads


def line_views(moved: np.ndarray) -> np.ndarray:
    """moved, whose last axis is the one filtered, as (channels, rows): a view where one has
    that shape, else a C-order copy."""
    lines = _lines_view(moved)
    if lines is None:
        lines = np.ascontiguousarray(moved).reshape(-1, moved.shape[-1])
    return lines


def _lines_view(moved: np.ndarray) -> np.ndarray | None:
    """moved as (channels, rows) without copying, or None where no view has that shape."""
    if moved.ndim == 2:
        return moved
    lines = moved.view()
    try:
        lines.shape = (math.prod(moved.shape[:-1]), moved.shape[-1])
    except AttributeError:
        return None
    return lines


def _result_for(lines: np.ndarray, dtype: np.dtype) -> np.ndarray:
    """An empty (channels, rows) result of dtype laid out as lines is when that is C or
    Fortran order without gaps, so that the library reads and writes both with one set of
    strides; else in C order."""
    columns, rows = lines.shape
    size = lines.itemsize
    if lines.strides == (size, size * columns) and columns > 1 and rows > 1:
        return np.empty((rows, columns), dtype).T
    return np.empty((columns, rows), dtype)


def _direct(lines: np.ndarray, result: np.ndarray) -> bool:
    """Whether the library reads lines where they lie, writing result: the same kind of
    values and strides in doubles."""
    if lines.dtype != result.dtype or not lines.flags.aligned:
        return False
    (columns, rows), (column_stride, row_stride) = lines.shape, lines.strides
    return ((rows < 2 or row_stride == result.strides[1])
            and (columns < 2 or column_stride == result.strides[0]))


def filter_lines(sections: Sections, lines: np.ndarray, complex_result: bool,
                 state: np.ndarray | None, threads: int, form: str = "transposed",
                 out_lines: np.ndarray | None = None) -> np.ndarray:
    """Every channel of lines, (channels, rows) of any numeric dtype and layout, through the
    sections in the form named (see sosfilt) from state, which is left holding the
    final state ((channels, sections, width) float64, or (2, channels, sections, width) when
    anything is complex, width 4 in the exact form and 2 in the others; None for zero state
    and no final state). Gives a (channels, rows) float64 or complex128 result laid out as
    lines where that is compact, or writes it into out_lines, of that shape and dtype, laid
    out in any way the library can write (lines itself, or apart from it). Values that the
    library cannot read where they lie are copied into the result first and filtered there."""
    columns, rows = lines.shape
    result = (_result_for(lines, np.complex128 if complex_result else np.float64)
              if out_lines is None else out_lines)
    if rows == 0 or columns == 0:
        return result
    direct = _direct(lines, result)
    # Complex sections on real data read the real plane alone, as the module does.
    real_into_complex = complex_result and lines.dtype.kind != "c"
    width = checks.state_width(form)
    groups, threads = column_groups(columns, rows, sections, complex_result, threads, width)
    if not direct and rows >= _COLUMN_CALL_ROWS and _direct(lines[:1], result[:1]):
        # Channels lying further apart than the result's (rows cut from longer channels): a
        # call for each channel reads it where it lies.
        groups, direct = [(j, j + 1) for j in range(columns)], True
    whole = len(groups) == 1

    def filter_group(group):
        start, stop = group
        into = result if whole else result[start:stop]
        if direct:
            source = lines if whole else lines[start:stop]
        elif real_into_complex and sections.complex:
            into.real = lines[start:stop]
            source = into.real
        else:
            into[...] = lines[start:stop]
            source = into
        part = _group_state(state, start, stop, complex_result, sections.count, whole, width)
        filter_columns(sections, source, into, part, form)
        if state is not None and not whole and complex_result:
            state[:, start:stop] = part

    if whole:
        filter_group(groups[0])
    else:
        run(filter_group, groups, threads)
    return result


def _group_state(state, start, stop, complex_result, count, whole, width=2):
    """The state block for the channels start to stop: zeros without a state, else the state's
    own memory where it is contiguous, else a copy of it."""
    if state is None:
        return np.zeros(((2,) if complex_result else ()) + (stop - start, count, width))
    if not complex_result:
        return state[start:stop]
    return state if whole else np.ascontiguousarray(state[:, start:stop])
