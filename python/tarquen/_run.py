"""A described call run on an array: the data seen as (channels, rows) lines, cut into groups
of channels, and the groups filtered by the C library on threads into one result."""
from __future__ import annotations

import math

import numpy as np

from ._call import Call
from ._compiled import native
from ._library import filter_columns
from ._result import empty
from ._threads import run

# The state a call asks for, 16 bytes a section a column (32 when anything is complex), is kept
# under this by cutting wide data into groups of columns, each a call of its own.
_STATE_BYTES = 8 << 20
# Samples times sections below which a group is not worth a thread of its own.
_GROUP_WORK = 1 << 18
# Samples times sections up to which a call from zero state on one thread is taken whole by
# the compiled face (_fast): there the fixed cost of a call is what counts. Larger results are
# made by _result_for.
SMALL_WORK = 1 << 16
# Rows from which a channel is worth a call of its own rather than a copy: below, the copy
# lets one call filter several channels side by side (8 channels of blocks of 1024 rows cut
# from longer ones took 2.3 times as long a call a channel as copied; 16384 rows, the same).
_COLUMN_CALL_ROWS = 16384


def filtered(call: Call, x: np.ndarray, block: np.ndarray | None,
             out: np.ndarray | None = None) -> np.ndarray:
    """x, of call.ndim dimensions and any numeric dtype and layout, filtered along call.axis
    from block, the library's state block for x's channels in the order of its lines, which is
    left holding the final state (None for zero state and no final state): a new result of
    call.dtype, or out, checked (checks.out), written and given back. Values the library cannot
    read where they lie are copied into the result first and filtered there."""
    if out is None and call.fast is not None:
        # One group of float64 lines the library reads where they lie: the compiled face alone.
        y = native.filtered(call.fast, x, call.axis, block, min(SMALL_WORK, _GROUP_WORK))
        if y is not None:
            return y
    order = call.order
    moved = x if order is None else x.transpose(order[0])
    lines = line_views(moved)
    library_dtype = np.complex128 if call.complex else np.float64
    result = None
    if out is not None and out.dtype == library_dtype:
        result = _writable_lines(out if order is None else out.transpose(order[0]))
    into_out = result is not None
    if result is None:
        result = _result_for(lines, library_dtype)
    columns, rows = lines.shape
    if rows and columns:
        direct = _direct(lines, result)
        # Complex sections on real data read the real plane alone, as the module does.
        real_planes = call.sections.complex and lines.dtype.kind != "c"
        if call.threads == 1 and rows * columns * call.sections.count <= _GROUP_WORK:
            groups = ((0, columns),)  # column_groups' answer, without asking
        else:
            groups, threads = column_groups(columns, rows, call.sections, call.complex,
                                            call.threads, call.form.width)
        if not direct and rows >= _COLUMN_CALL_ROWS and _direct(lines[:1], result[:1]):
            # Channels lying further apart than the result's (rows cut from longer channels):
            # a call for each channel reads it where it lies.
            groups, direct = [(j, j + 1) for j in range(columns)], True
        if len(groups) == 1:
            filter_columns(call, _source(lines, result, direct, real_planes), result,
                           call.block(columns) if block is None else block)
        else:
            run(_group_filter(call, lines, result, block, direct, real_planes), groups, threads)
    if out is not None:
        if not into_out:
            # Into a new result first, which also reads x whole before out is written where
            # out is x itself.
            result = result.reshape(moved.shape)
            out[...] = result if order is None else result.transpose(order[1])
        return out
    result = result.reshape(moved.shape)
    if order is not None:
        result = result.transpose(order[1])
    return result if result.dtype == call.dtype else result.astype(call.dtype)


def _group_filter(call, lines, result, block, direct, real_planes):
    """The task that filters one group of channels, (start, stop), into its rows of result,
    its part of block carried in and out."""
    def filter_group(group):
        start, stop = group
        into = result[start:stop]
        source = _source(lines[start:stop], into, direct, real_planes)
        if block is None:
            part = call.block(stop - start)
        elif call.complex:
            # Each half, the real parts and the imaginary, of these channels alone.
            part = np.ascontiguousarray(block[:, start:stop])
        else:
            part = block[start:stop]
        filter_columns(call, source, into, part)
        if block is not None and call.complex:
            block[:, start:stop] = part

    return filter_group


def _source(lines: np.ndarray, into: np.ndarray, direct: bool, real_planes: bool) -> np.ndarray:
    """What the library reads for lines filtered into into: lines where they lie, else a copy
    in into itself (its real plane alone for complex sections on real data)."""
    if direct:
        return lines
    if real_planes:
        into.real = lines
        return into.real
    into[...] = lines
    return into


def _writable_lines(moved: np.ndarray) -> np.ndarray | None:
    """moved, a float64 or complex128 out with the filtered axis last, as (channels, rows)
    lines the library can write: a view of whole doubles, aligned; None where it has none."""
    if not moved.flags.aligned or any(stride % 8 for stride in moved.strides):
        return None
    return _lines_view(moved)


def column_groups(columns: int, rows: int, sections, complex_data: bool, threads: int,
                  width: int = 2) -> tuple[list[tuple[int, int]], int]:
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
    if moved.ndim == 1:
        return moved[None]
    lines = moved.view()
    try:
        lines.shape = (math.prod(moved.shape[:-1]), moved.shape[-1])
    except AttributeError:
        return None
    return lines


def _result_for(lines: np.ndarray, dtype) -> np.ndarray:
    """An empty (channels, rows) result of dtype laid out as lines is when that is C or
    Fortran order without gaps, so that the library reads and writes both with one set of
    strides; else in C order."""
    columns, rows = lines.shape
    size = lines.itemsize
    if lines.strides == (size, size * columns) and columns > 1 and rows > 1:
        return empty((rows, columns), dtype).T
    return empty((columns, rows), dtype)


def _direct(lines: np.ndarray, result: np.ndarray) -> bool:
    """Whether the library reads lines where they lie, writing result: the same kind of
    values and strides in doubles."""
    if lines.dtype != result.dtype or not lines.flags.aligned:
        return False
    (columns, rows), (column_stride, row_stride) = lines.shape, lines.strides
    return ((rows < 2 or row_stride == result.strides[1])
            and (columns < 2 or column_stride == result.strides[0]))
