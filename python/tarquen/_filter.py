"""sosfilt and cascade: the data seen as channels, cut into groups of them, and the groups
filtered by the C library on threads into one result."""
from __future__ import annotations

import itertools
import math
import numbers
import os
import sys
import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np
from numpy.typing import ArrayLike

import kelhost

from . import _state
from ._library import filter_columns
from ._module import loaded
from ._sections import Sections, prepared_sections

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
            workers: int | None = None):
    """Filters x along one axis through second-order sections, as scipy.signal.sosfilt does.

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
        The initial state, in scipy's convention and shape ``(L, ..., 2, ...)``: x's shape
        with the filtered axis 2 long, after the section axis. ``scipy.signal.sosfilt_zi(sos)``
        times the first values gives the steady state, as with scipy, and a zf given back
        carries on where it ended. None, the default, is zero state. A zi that no state of
        the filter gives (a second value other than 0 for a first-order section, b2 = a2 =
        0) is refused; NaN is allowed and carried through.
    workers : int, optional
        Threads to filter on, as scipy.fft counts them: None or 1 for the calling thread
        alone, n for n threads, -1 for every core this process may use (-2 for all but one,
        and so on). The channels are cut into contiguous groups, a call each.

    Returns
    -------
    y : ndarray
        Of x's shape, and of the dtype scipy.signal.sosfilt gives for these inputs:
        ``numpy.result_type(sos, x, zi)``, so float64 or complex128, or float32 or complex64
        when all are of those (computed in double precision all the same, then rounded).
    zf : ndarray
        Only when zi is given: the final state, of zi's shape and y's dtype, in scipy's
        convention.

    Raises
    ------
    ValueError
        For an sos that is not L-by-6 with a0 = 1, an x with no dimensions, an axis out of
        range, a zi of another shape or one the filter cannot reach; for workers of 0 or fewer
        than minus the core count.
    TypeError
        For an sos, x or zi that does not hold numbers, a long double one (the arithmetic is
        double), or workers that is not an integer.
    NotImplementedError
        For inputs whose common type is neither floating nor complex (integers only, for
        instance), as scipy.signal.sosfilt.

    Examples
    --------
    >>> import numpy as np, scipy.signal, tarquen
    >>> sos = scipy.signal.butter(4, 0.1, output="sos")
    >>> x = np.random.default_rng(0).standard_normal((3, 1000))     # (channels, time)
    >>> y = tarquen.sosfilt(sos, x)
    >>> y.shape, bool(np.allclose(y, scipy.signal.sosfilt(sos, x), rtol=0, atol=1e-12))
    ((3, 1000), True)
    >>> z = tarquen.sosfilt(sos, x.T, axis=0, workers=-1)         # (time, channels)
    >>> bool((z == y.T).all())
    True

    In two pieces, zf carried on as zi, as with scipy (scipy's convention is not the filter's
    own state: converting it rounds, so for the bits of one call use `tarquen.SosFilter`):

    >>> zi = np.zeros((len(sos), 3, 2))
    >>> first, zf = tarquen.sosfilt(sos, x[:, :400], zi=zi)
    >>> second, zf = tarquen.sosfilt(sos, x[:, 400:], zi=zf)
    >>> bool(np.allclose(np.concatenate([first, second], axis=1), y, rtol=0, atol=1e-12))
    True
    """
    if _is_dask_array(x):
        from . import dask as tarquen_dask
        return tarquen_dask.sosfilt(sos, x, axis=axis, zi=zi, workers=workers)
    sections = prepared_sections(sos)
    threads = worker_count(workers)
    x = np.asarray(x)
    if x.ndim == 0:
        raise ValueError("x must be at least 1-D, got a scalar")
    dtype = result_dtype(sections.dtype, x.dtype)
    last = x.ndim - 1
    if type(axis) is int and -x.ndim <= axis <= last:
        axis %= x.ndim
    else:
        axis = _axis_index(axis, x.ndim)
    complex_result = sections.complex or x.dtype.kind == "c"
    state = None
    if zi is not None:
        zi = checked_state(zi, "zi", sections.count, x.shape, axis)
        dtype = with_state_dtype(dtype, zi.dtype)
        complex_result = complex_result or zi.dtype.kind == "c"
        state = _state.packed(_state.state_from_zi(sections.rows, _state.state_lines(zi, axis)),
                              complex_result)
    result = filter_along(sections, x, axis, complex_result, state, threads, dtype)
    if zi is None:
        return result
    final = _state.zi_from_state(sections.rows, _state.unpacked(state))
    others = x.shape[:axis] + x.shape[axis + 1:]
    return result, _state.state_of_shape(final, others, axis).astype(dtype, copy=False)


def filter_along(sections: Sections, x: np.ndarray, axis: int, complex_result: bool,
                 state: np.ndarray | None, threads: int, dtype: np.dtype) -> np.ndarray:
    """x filtered along axis (in range) from state, as filter_lines takes it, into dtype."""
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
    result = filter_lines(sections, line_views(moved), complex_result, state, threads)
    result = result.reshape(moved.shape)
    if axis != last:
        result = result.transpose(order[1])
    return result if result.dtype == dtype else result.astype(dtype)


_moved_orders: dict = {}


def _moved_order(ndim: int, axis: int) -> tuple[tuple[int, ...], tuple[int, ...]]:
    """The axes of an array of ndim dimensions with axis moved to the end, and the inverse."""
    forward = tuple(a for a in range(ndim) if a != axis) + (axis,)
    return forward, tuple(int(a) for a in np.argsort(forward))


def checked_state(values: ArrayLike, name: str, count: int, shape: tuple[int, ...],
                  axis: int) -> np.ndarray:
    """values as an array of the shape a zi or state has for data of the given shape, the
    filtered axis given: (count, ..., 2, ...). TypeError when it does not hold numbers,
    ValueError for another shape."""
    values = np.asarray(values)
    if values.dtype.kind not in "biufc":
        raise TypeError(f"{name} must hold numbers, got an array of {values.dtype}")
    expected = (count,) + shape[:axis] + (2,) + shape[axis + 1:]
    if values.shape != expected:
        raise ValueError(f"Invalid {name} shape. With axis={axis}, an input with shape {shape}, "
                         f"and an sos array with {count} sections, {name} must have shape "
                         f"{expected}, got {values.shape}.")
    return values


def with_state_dtype(dtype: np.dtype, state_dtype: np.dtype) -> np.dtype:
    """The result's dtype once a zi or state of state_dtype joins in."""
    joined = np.result_type(dtype, state_dtype)
    if joined.char in "gG":
        raise TypeError(f"tarquen filters in double precision, which would drop the extra "
                        f"precision of {joined}: convert the state to float64 or complex128")
    return joined


def _is_dask_array(x) -> bool:
    array = sys.modules.get("dask.array")
    return array is not None and isinstance(x, array.Array)


def _axis_index(axis, ndim: int) -> int:
    if not isinstance(axis, numbers.Integral) or isinstance(axis, bool):
        raise TypeError(f"axis must be an integer, got {axis!r}")
    if not -ndim <= axis < ndim:
        raise np.AxisError(int(axis), ndim)
    return int(axis) % ndim


_result_dtypes: dict = {}


def result_dtype(sos_dtype: np.dtype, x_dtype: np.dtype) -> np.dtype:
    """The dtype of sosfilt's result, as scipy.signal.sosfilt has it: their common type."""
    found = _result_dtypes.get((sos_dtype, x_dtype))
    if found is None:
        found = _result_dtypes.setdefault((sos_dtype, x_dtype),
                                          _common_dtype(sos_dtype, x_dtype))
    return found


def _common_dtype(sos_dtype: np.dtype, x_dtype: np.dtype) -> np.dtype:
    if x_dtype.kind not in "biufc":
        raise TypeError(f"x must hold numbers, got an array of {x_dtype}")
    dtype = np.result_type(sos_dtype, x_dtype)
    if dtype.char in "fdFD":
        return dtype
    if dtype.char in "gG":
        raise TypeError(f"tarquen filters in double precision, which would drop the extra "
                        f"precision of {dtype}: convert sos and x to float64 or complex128")
    raise NotImplementedError(f"input type '{dtype}' not supported: sos and x have no floating "
                              f"type in common; give one of them as float64")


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


def column_groups(columns: int, rows: int, sections: Sections, complex_data: bool,
                  threads: int) -> tuple[list[tuple[int, int]], int]:
    """Contiguous groups of columns, [start, stop) each, and the threads to filter them on:
    no group's state over _STATE_BYTES, at least one group a thread, and as many groups on
    each thread."""
    if threads == 1 and rows * columns * sections.count <= _GROUP_WORK:
        return [(0, columns)], 1
    per_column = 16 * sections.count * (2 if sections.complex or complex_data else 1)
    most = max(1, _STATE_BYTES // per_column)
    groups = -(-columns // most)
    threads = max(1, min(threads, columns, rows * columns * sections.count // _GROUP_WORK))
    if threads > 1:
        groups = min(columns, -(-max(groups, threads) // threads) * threads)
    return [(columns * g // groups, columns * (g + 1) // groups) for g in range(groups)], threads


def line_views(moved: np.ndarray) -> np.ndarray:
    """moved, whose last axis is the one filtered, as (channels, rows): a view where one has
    that shape, else a C-order copy."""
    if moved.ndim == 2:
        return moved
    lines = moved.view()
    try:
        lines.shape = (math.prod(moved.shape[:-1]), moved.shape[-1])
    except AttributeError:
        lines = np.ascontiguousarray(moved).reshape(-1, moved.shape[-1])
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
                 state: np.ndarray | None, threads: int) -> np.ndarray:
    """Every channel of lines, (channels, rows) of any numeric dtype and layout, through the
    sections from state, which is left holding the final state ((channels, sections, 2)
    float64, or (2, channels, sections, 2) when anything is complex; None for zero state and
    no final state). Gives a (channels, rows) float64 or complex128 result laid out as lines
    where that is compact. Values that the library cannot read where they lie are copied into
    the result first and filtered there."""
    columns, rows = lines.shape
    result = _result_for(lines, np.complex128 if complex_result else np.float64)
    if rows == 0 or columns == 0:
        return result
    direct = _direct(lines, result)
    # Complex sections on real data read the real plane alone, as the module does.
    real_into_complex = complex_result and lines.dtype.kind != "c"
    groups, threads = column_groups(columns, rows, sections, complex_result, threads)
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
        part = _group_state(state, start, stop, complex_result, sections.count, whole)
        filter_columns(sections, source, into, part)
        if state is not None and not whole and complex_result:
            state[:, start:stop] = part

    if whole:
        filter_group(groups[0])
    else:
        _run(filter_group, groups, threads)
    return result


def _group_state(state, start, stop, complex_result, count, whole):
    """The state block for the channels start to stop: zeros without a state, else the state's
    own memory where it is contiguous, else a copy of it."""
    if state is None:
        return np.zeros(((2,) if complex_result else ()) + (stop - start, count, 2))
    if not complex_result:
        return state[start:stop]
    return state if whole else np.ascontiguousarray(state[:, start:stop])


_pool = None
_pool_size = 0
_pool_pid = None
_pool_lock = threading.Lock()


def _new_lock_in_child():
    """A child forked while another thread held _pool_lock would wait for it for ever; the
    pool's threads are not in the child, so _submit makes a new pool there."""
    global _pool_lock
    _pool_lock = threading.Lock()


os.register_at_fork(after_in_child=_new_lock_in_child)


def _submit(task, count: int) -> list:
    """task submitted count times to a pool of at least count threads, kept for later calls; a
    new pool after a fork. Submitted under the lock: a caller that grows the pool shuts the old
    one down, which refuses new tasks but runs those it has."""
    global _pool, _pool_size, _pool_pid
    with _pool_lock:
        if _pool is None or _pool_size < count or _pool_pid != os.getpid():
            if _pool is not None and _pool_pid == os.getpid():
                _pool.shutdown(wait=False)
            _pool = ThreadPoolExecutor(max_workers=count, thread_name_prefix="tarquen")
            _pool_size, _pool_pid = count, os.getpid()
        return [_pool.submit(task) for _ in range(count)]


def _run(task, groups: list, threads: int) -> None:
    """task(group) for every group, on threads threads (the calling one among them), each
    taking the next group left when it is done. The error of the first group that failed is
    raised, once, after every thread has stopped; no new group starts after a failure. An
    interruption of the calling thread (KeyboardInterrupt) stops the groups not yet started
    and is raised once the others have stopped, for they write into the caller's result and
    read its copies until then."""
    if threads == 1:
        for group in groups:
            task(group)
        return
    following = itertools.count()
    failures = []

    def work():
        while not failures:
            index = next(following)
            if index >= len(groups):
                return
            try:
                task(groups[index])
            except BaseException as error:  # noqa: B902 - raised again by the caller
                failures.append((index, error))
                return

    others = _submit(work, threads - 1)
    try:
        work()
    except BaseException as error:  # noqa: B902 - raised below, once the others have stopped
        failures.append((-1, error))
    for other in others:
        while True:
            try:
                other.result()
                break
            except BaseException as error:  # noqa: B902 - an interruption while waiting
                failures.append((-1, error))
    if failures:
        raise min(failures, key=lambda failure: failure[0])[1]
