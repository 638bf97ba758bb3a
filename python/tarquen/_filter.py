"""sosfilt and cascade: the data reshaped for the module, cut into groups of columns, and the
groups filtered on threads into one result."""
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

from . import _memory
from ._call import call_complex, call_real
from ._module import loaded
from ._sections import Sections, prepared_sections

# The state a call asks for, 16 bytes a section a column (32 when anything is complex), is kept
# under this by cutting wide data into groups of columns, each a call of its own.
_STATE_BYTES = 8 << 20
# Samples times sections below which a group is not worth a thread of its own.
_GROUP_WORK = 1 << 18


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


def sosfilt(sos: ArrayLike, x: ArrayLike, axis: int = -1, zi: None = None, *,
            workers: int | None = None) -> np.ndarray:
    """Filters x along one axis through second-order sections, as scipy.signal.sosfilt does.

    Every line along `axis` is a channel filtered from zero state through the whole cascade,
    in double precision, bit for bit the same whatever the memory order of x, the number of
    workers or the scheduler.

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
    zi : None
        Must be None: the filter always starts from zero state. For initial conditions use
        scipy.signal.sosfilt.
    workers : int, optional
        Threads to filter on, as scipy.fft counts them: None or 1 for the calling thread
        alone, n for n threads, -1 for every core this process may use (-2 for all but one,
        and so on). The channels are cut into contiguous groups, a module call each.

    Returns
    -------
    y : ndarray
        Of x's shape, and of the dtype scipy.signal.sosfilt gives for these inputs:
        ``numpy.result_type(sos, x)``, so float64 or complex128, or float32 or complex64 when
        both sos and x are of those (computed in double precision all the same, then rounded).

    Raises
    ------
    ValueError
        For an sos that is not L-by-6 with a0 = 1, an x with no dimensions, or an axis out of
        range; for workers of 0 or fewer than minus the core count.
    TypeError
        For an sos or x that does not hold numbers, a long double one (the arithmetic is
        double), or workers that is not an integer.
    NotImplementedError
        For zi other than None, and for inputs whose common type is neither floating nor
        complex (integers only, for instance), as scipy.signal.sosfilt.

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
    """
    if zi is not None:
        raise NotImplementedError(
            "tarquen.sosfilt takes no zi: every channel is filtered from zero state; for "
            "initial conditions use scipy.signal.sosfilt(sos, x, axis, zi), with "
            "scipy.signal.sosfilt_zi for a steady state")
    if _is_dask_array(x):
        from . import dask as tarquen_dask
        return tarquen_dask.sosfilt(sos, x, axis=axis, workers=workers)
    sections = prepared_sections(sos)
    threads = worker_count(workers)
    x = np.asarray(x)
    if x.ndim == 0:
        raise ValueError("x must be at least 1-D, got a scalar")
    dtype = result_dtype(sections.dtype, x.dtype)
    last = x.ndim - 1
    axis = last if axis == -1 and type(axis) is int else _axis_index(axis, x.ndim)
    moved = x if axis == last else np.moveaxis(x, axis, -1)
    result = filter_last_axis(sections, moved, threads)
    if axis != last:
        result = np.moveaxis(result, -1, axis)
    return result if result.dtype == dtype else result.astype(dtype)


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


def filter_last_axis(sections: Sections, moved: np.ndarray, threads: int) -> np.ndarray:
    """Every line of moved along its last axis through the sections: a C-order array of
    moved's shape, float64, or complex128 when anything is complex."""
    rows = moved.shape[-1]
    columns = math.prod(moved.shape[:-1])
    complex_data = moved.dtype.kind == "c"
    complex_result = complex_data or sections.complex
    if rows == 0 or columns == 0:
        return np.zeros(moved.shape, np.complex128 if complex_result else np.float64)
    work = np.dtype(np.complex128 if complex_data else np.float64)
    # The module's R-by-C column-major matrix is moved's (..., R) in C order: taken as it is
    # when moved is that already, copied a group at a time from a 2-D view, else copied whole.
    copy = None
    if moved.dtype == work and moved.flags.c_contiguous and moved.flags.aligned:
        data = moved.reshape(columns, rows).T
    elif moved.ndim == 2:
        data = moved.T
    else:
        copy = _memory.scratch(moved.shape, work)
        np.copyto(copy, moved)
        data = copy.reshape(columns, rows).T
    try:
        return _filter_columns(sections, data, moved.shape, complex_result, threads)
    finally:
        if copy is not None:
            _memory.release(copy)


def _filter_columns(sections: Sections, data: np.ndarray, shape: tuple[int, ...],
                    complex_result: bool, threads: int) -> np.ndarray:
    """The columns of data, R-by-C, filtered into a C-order array of the given shape, whose
    last axis is R."""
    rows, columns = data.shape
    groups, threads = column_groups(columns, rows, sections, data.dtype.kind == "c", threads)
    module = loaded()
    out = _memory.result(shape, np.complex128 if complex_result else np.float64)
    into = out.reshape(columns, rows).T

    def filter_group(group):
        start, stop = group
        # The host writes the result straight into this group's columns of out, or into
        # planes gathered into them when it is complex.
        with _columns_for_call(data[:, start:stop]) as part:
            if complex_result:
                call_complex(module, sections.host, part, into[:, start:stop])
            else:
                call_real(module, sections.host, part, into[:, start:stop])

    _run(filter_group, groups, threads)
    return out


class _columns_for_call:
    """``with _columns_for_call(part) as columns``: part, R-by-c, in a form the module's
    calls take without copying it again. Real values as column-major float64: as they are, or
    copied once into a scratch buffer given back at the end. Complex values as they are, for
    call_complex splits them into planes itself."""

    def __init__(self, part: np.ndarray):
        self.part, self.copy = part, None

    def __enter__(self) -> np.ndarray:
        part = self.part
        if part.dtype.kind == "c" or kelhost._borrowable(part):
            return part
        self.copy = _memory.scratch((part.shape[1], part.shape[0]), np.float64)
        _memory.copy_transposed(self.copy, part)
        return self.copy.T

    def __exit__(self, *exception):
        if self.copy is not None:
            _memory.release(self.copy)
            self.copy = None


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
