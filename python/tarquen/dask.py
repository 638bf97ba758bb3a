"""tarquen.sosfilt and tarquen.sosfiltfilt on dask arrays: recordings larger than memory, or
than one machine, filtered chunk by chunk with the state carried from one time chunk to the
next, to the bits of the in-memory call.

The array keeps its chunks. Each chunk is a task that starts from the state the chunk before
it along the filtered axis ended in, and hands on its own: the chunks of different channels
run side by side, a channel's time chunks one after another. sosfiltfilt runs its forward pass
keeping only the state at each chunk boundary, then its backward pass from the last chunk to
the first, filtering each chunk forwards again from its boundary state before filtering it
backwards; its edge extensions read the first and last samples alone. A chunk's data are read
by the task that filters it, once that task's state is ready, so a computation holds a few
chunks a channel chunk, never the recording.

The arguments are checked, and the result's dtypes found, by the checks the in-memory calls
make, once, when the graph is built, into the description of the call that every chunk is
filtered with as it is, by the in-memory calls' own runner, the state handed from chunk to
chunk as the C library holds it. sosfiltfilt's extensions are made as the in-memory
sosfiltfilt makes them.
"""
from __future__ import annotations

import itertools
import operator

import numpy as np
from numpy.typing import ArrayLike

import dask
import dask.array as da
from dask.base import tokenize
from dask.core import ishashable
from dask.highlevelgraph import HighLevelGraph

from . import _call, _checks as checks
from ._filtfilt import filtfilt_padlen, floating_pads
from ._run import filtered
from ._sections import prepared_sections

__all__ = ["sosfilt", "sosfiltfilt"]


def sosfilt(sos: ArrayLike, x: ArrayLike, axis: int = -1, zi: ArrayLike | None = None, *,
            workers: int | None = None, form: str = "transposed"):
    """Filters a dask array along one axis through second-order sections, keeping its chunks.

    Parameters
    ----------
    sos : array_like, shape (L, 6)
        Rows ``[b0, b1, b2, 1, a1, a2]``, as for `tarquen.sosfilt`.
    x : dask.array.Array or array_like
        The data, in any chunks along any axis; chunk sizes may be unknown (nan).
    axis : int, optional
        The axis to filter along; the last by default.
    zi : array_like or dask.array.Array, optional
        Initial state in scipy's convention, of shape ``(L, ..., 2, ...)``, as for
        `tarquen.sosfilt` (in the exact form, that form's own state ``(L, ..., 4, ...)`` too).
    workers : int, optional
        Threads for each chunk, as for `tarquen.sosfilt`; the default, one, suits a scheduler
        that runs several chunks at once already.
    form : {'transposed', 'direct', 'exact'}, optional
        The arithmetic, as for `tarquen.sosfilt`: scipy's by default. The state goes whole
        from chunk to chunk in every form, so any chunks give the bits of one call.

    Returns
    -------
    y : dask.array.Array
        Lazily filtered, of x's shape and chunks, of the dtype `tarquen.sosfilt` gives.
    zf : dask.array.Array
        Only when zi is given: the final state as zi, of y's dtype, one chunk along the
        sections and along the 2-axis, x's chunks along the other axes. In the exact form
        that form's own state, ``(L, ..., 4, ...)`` in float64 or complex128, as
        `tarquen.sosfilt` gives it.

    Raises
    ------
    ValueError, TypeError, NotImplementedError
        As `tarquen.sosfilt`, when the graph is built: for sos, axis, workers, the dtypes, and
        a zi of the wrong shape.

    Examples
    --------
    >>> import numpy as np, scipy.signal, dask.array as da, tarquen, tarquen.dask
    >>> sos = scipy.signal.butter(4, 0.1, output="sos")
    >>> data = np.random.default_rng(0).standard_normal((6, 1000))
    >>> x = da.from_array(data, chunks=(2, 300))          # chunked along time too
    >>> y = tarquen.dask.sosfilt(sos, x)
    >>> y.chunks
    ((2, 2, 2), (300, 300, 300, 100))
    >>> bool((y.compute() == tarquen.sosfilt(sos, data)).all())
    True
    """
    x = da.asarray(x)
    if zi is not None and not isinstance(zi, da.Array):
        zi = checks.numeric(zi, "zi")
    sos, sections, form, threads, axis = _checked(sos, x, axis, workers, form)
    dtype = (checks.result_dtype(sections.dtype, x.dtype) if zi is None
             else checks.state_result_dtype(sections.dtype, x.dtype, zi.dtype))
    if zi is not None:
        x = _known_sizes(x, exclude=axis)
        zi = _checked_zi(zi, sections.count, x, axis, form)
    complex_ = (sections.complex or x.dtype.kind == "c"
                or (zi is not None and zi.dtype.kind == "c"))
    call = _call.call(form, sections, complex_, dtype, axis, x.ndim, threads)
    graph, tasks = _chunk_tasks(x)
    token = tokenize(sos, x.name, axis, workers, form.name,
                     None if zi is None else (zi.name if isinstance(zi, da.Array) else zi))
    name, state_name, zf_name = (f"tarquen-sosfilt-{token}", f"tarquen-state-{token}",
                                 f"tarquen-zf-{token}")
    zi_graph, zi_block = _zi_blocks(zi, x, axis)
    graph.update(zi_graph)
    times = len(x.chunks[axis])
    for channels in _channel_chunks(x, axis):
        state, first = None, zi_block(channels) if zi is not None else None
        for t in range(times):
            index = _index(channels, axis, t)
            step = (f"{name}-step",) + index
            graph[step] = (_filter_chunk, call, tasks[index], state, first)
            graph[(name,) + index] = (operator.getitem, step, 0)
            state = (state_name,) + index
            graph[state] = (operator.getitem, step, 1)
            first = None
        if zi is not None:
            graph[(zf_name, 0) + _index(channels, axis, 0)] = (
                call.zf, state, _others(x, axis, channels))
    y = _array(graph, name, x.chunks, dtype)
    if zi is None:
        return y
    zf_chunks = ((sections.count,),) + tuple(
        (form.zf_width,) if k == axis else chunks for k, chunks in enumerate(x.chunks))
    return y, _array(graph, zf_name, zf_chunks, form.zf_dtype(dtype))


def sosfiltfilt(sos: ArrayLike, x: ArrayLike, axis: int = -1, padtype: str | None = "odd",
                padlen: int | None = None, *, workers: int | None = None,
                form: str = "transposed"):
    """Filters a dask array forwards and backwards along one axis, keeping its chunks: the
    bits of `tarquen.sosfiltfilt` on the whole array.

    The forward pass keeps only each chunk boundary's state; the backward pass, from the last
    chunk to the first, filters each chunk forwards again from that state before filtering it
    backwards. The edge extensions take the first and last ``padlen + 1`` samples of each
    channel, from as many chunks as hold them. Where chunk sizes are unknown (nan) they are
    computed first, which computes x once.

    Parameters
    ----------
    sos, axis, padtype, padlen, workers, form
        As for `tarquen.sosfiltfilt`.
    x : dask.array.Array or array_like
        The data, in any chunks along any axis.

    Returns
    -------
    y : dask.array.Array
        Of x's shape and chunks, and the dtype `tarquen.sosfiltfilt` gives.

    Raises
    ------
    ValueError, TypeError, NotImplementedError, numpy.linalg.LinAlgError
        As `tarquen.sosfiltfilt`, when the graph is built: x not longer than padlen, an unknown
        padtype, and the rest.
    """
    x = da.asarray(x)
    edge = filtfilt_padlen(sos, padtype, padlen)
    sos, sections, form, threads, axis = _checked(sos, x, axis, workers, form)
    dtype = checks.filtfilt_dtype(sos.dtype, x.dtype, padtype == "odd" and edge > 0)
    # A pole at z = 1 has no steady state: refused before any task runs.
    unit = form.unit(sos)
    x = _known_sizes(x)
    length = x.shape[axis]
    filtfilt_padlen(sos, padtype, padlen, length)
    # Both passes run in double precision, float64 or complex128.
    call = _call.passes_call(sos, np.dtype(
        np.complex128 if x.dtype.kind == "c" else np.float64), axis, x.ndim, workers, form)
    ends = _ends(x, axis, edge)
    graph, tasks = _chunk_tasks(x)
    ends_graph, ends_tasks = _chunk_tasks(ends)
    graph.update(ends_graph)
    token = tokenize(sos, x.name, axis, padtype, padlen, workers, form.name)
    name = f"tarquen-sosfiltfilt-{token}"
    times = len(x.chunks[axis])
    for channels in _channel_chunks(x, axis):
        pieces = [tasks[_index(channels, axis, t)] for t in range(times)]
        if edge:
            pads = (f"{name}-pads",) + channels
            graph[pads] = (_pads, ends_tasks[_index(channels, axis, 0)], edge, padtype, axis)
            pieces = [(operator.getitem, pads, 0)] + pieces + [(operator.getitem, pads, 1)]
        # Forward states after each piece but the last, which the backward pass starts from.
        before = [None]
        for p, piece in enumerate(pieces[:-1]):
            key = (f"{name}-forward", p) + channels
            graph[key] = (_forward_state, call, unit, piece, before[-1])
            before.append(key)
        after = None
        for p in range(len(pieces) - 1, 0 if edge else -1, -1):
            key = (f"{name}-backward", p) + channels
            graph[key] = (_backward_chunk, call, unit, pieces[p], before[p], after, dtype)
            after = (f"{name}-after", p) + channels
            graph[after] = (operator.getitem, key, 1)
            t = p - 1 if edge else p
            graph[(name,) + _index(channels, axis, t)] = (operator.getitem, key, 0)
    return _array(graph, name, x.chunks, dtype)


def _checked(sos, x: da.Array, axis, workers, form):
    """sos as rows and as the library's sections, the form, the threads and the axis as an
    index, checked as the in-memory call checks them."""
    checks.dimensions(x.ndim)
    sos = checks.sos_rows(sos)
    threads = checks.worker_count(workers)
    form = checks.form(form)
    checks.real_sections(form, sos.dtype.kind == "c")
    return sos, prepared_sections(sos), form, threads, checks.axis_index(axis, x.ndim)


def _checked_zi(zi, count: int, x: da.Array, axis: int, form):
    """zi, a numpy or dask array (its chunk sizes computed where unknown), of the shape scipy
    requires for x (or the form's own state, where it takes that); a ValueError else."""
    if isinstance(zi, da.Array):
        zi = _known_sizes(zi)
    checks.zi_shape(zi.shape, count, x.shape, axis, "zi", form)
    return zi


def _zi_blocks(zi, x: da.Array, axis: int):
    """The graph that zi's blocks need, and a function giving the block (a task or an array)
    of zi that goes with a channel chunk of x."""
    if zi is None:
        return {}, None
    width = zi.shape[axis + 1]
    chunks = ((zi.shape[0],),) + tuple((width,) if k == axis else c
                                       for k, c in enumerate(x.chunks))
    if isinstance(zi, da.Array):
        zi = zi.rechunk(chunks)
        graph, tasks = _chunk_tasks(zi)
        return graph, lambda channels: tasks[(0,) + _index(channels, axis, 0)]
    starts = [np.cumsum((0,) + c) for c in chunks]

    def block(channels):
        index = (0,) + _index(channels, axis, 0)
        return zi[tuple(slice(starts[k][i], starts[k][i + 1]) for k, i in enumerate(index))]
    return {}, block


def _known_sizes(x: da.Array, exclude: int | None = None) -> da.Array:
    """x with its chunk sizes known, computing them (and so x) where some are nan, on any axis
    but `exclude`."""
    if any(np.isnan(c).any() for k, c in enumerate(x.chunks) if k != exclude):
        x = x.copy()
        x.compute_chunk_sizes()
    return x


def _ends(x: da.Array, axis: int, edge: int) -> da.Array:
    """The first and last edge + 1 samples of every channel, one chunk along axis: x itself
    where they overlap."""
    length = x.shape[axis]
    if length > 2 * (edge + 1):
        def along(start, stop):
            return x[tuple(slice(start, stop) if k == axis else slice(None)
                           for k in range(x.ndim))]
        x = da.concatenate([along(0, edge + 1), along(length - edge - 1, length)], axis=axis)
    return x.rechunk({axis: -1})


def _channel_chunks(x: da.Array, axis: int):
    """The index of each chunk of channels: x's block index on every axis but axis."""
    return itertools.product(*(range(len(c)) for k, c in enumerate(x.chunks) if k != axis))


def _index(channels: tuple, axis: int, t: int) -> tuple:
    return channels[:axis] + (t,) + channels[axis:]


def _chunk_tasks(x: da.Array) -> tuple[dict, dict]:
    """x's graph, optimised as computing x would optimise it, and the task that makes each of
    its chunks, by block index. A task is given to the step that filters its chunk as an
    argument rather than as a key, so that the chunk is read when that step runs and not
    before: the scheduler runs a task with no inputs as soon as a thread is free."""
    keys = list(dask.core.flatten(x.__dask_keys__()))
    graph = dict(x.__dask_optimize__(x.__dask_graph__(), keys))
    tasks = {}
    for key in keys:
        task = graph[key]
        while ishashable(task) and task in graph:
            task = graph[task]
        tasks[key[1:]] = task
    return graph, tasks


def _array(graph: dict, name: str, chunks, dtype) -> da.Array:
    meta = np.empty((0,) * len(chunks), dtype)
    return da.Array(HighLevelGraph.from_collections(name, graph, dependencies=[]), name,
                    chunks=chunks, dtype=dtype, meta=meta)


def _working(block) -> np.ndarray:
    """A chunk in the precision the passes run in: float64, or complex128."""
    block = np.asarray(block)
    return block.astype(np.complex128 if block.dtype.kind == "c" else np.float64, copy=False)


def _first(block: np.ndarray, axis: int, last: bool = False) -> np.ndarray:
    where = [slice(None)] * block.ndim
    where[axis] = slice(-1, None) if last else slice(0, 1)
    return block[tuple(where)]


def _others(x: da.Array, axis: int, channels: tuple) -> tuple:
    """The shape of a chunk of channels without the filtered axis."""
    sizes = [chunks for k, chunks in enumerate(x.chunks) if k != axis]
    return tuple(int(c[i]) for c, i in zip(sizes, channels))


def _filter_chunk(call, block, state, zi):
    """A time chunk filtered from the state block the one before it ended in (None for the
    first, which starts from zi or zero): the chunk's output and its final state block."""
    block = np.asarray(block)
    if state is not None:
        state = state.copy()
    elif zi is not None:
        state = call.state_in(np.asarray(zi))
    else:
        others = block.shape[:call.axis] + block.shape[call.axis + 1:]
        state = call.block(int(np.prod(others, dtype=np.int64)))
    return filtered(call, block, state), state


def _pads(ends, edge: int, padtype: str, axis: int):
    """The extensions before and after the channels of ends (their first and last edge + 1
    samples, or all of them), edge samples each."""
    return floating_pads(ends, edge, padtype, axis)


def _pass_from(call, unit, block: np.ndarray, state):
    """A pass's state block for a block of what it filters: a copy of the one the pass ended
    in before the block, or, where the block holds the pass's first samples, the steady state
    of the first. None while the pass has seen no sample."""
    if state is not None:
        return state.copy()
    if block.shape[call.axis]:
        return call.steady_block(unit, _first(block, call.axis))
    return None


def _forward_state(call, unit, piece, state):
    """The forward pass's state after a piece of the extended signal."""
    block = _working(piece)
    state = _pass_from(call, unit, block, state)
    if state is not None:
        filtered(call, block, state)
    return state


def _backward_chunk(call, unit, piece, forward_state, backward_state, dtype):
    """A piece's forward output computed again from its boundary state, then filtered
    backwards from the state the backward pass left after the piece after it (or, for the last
    samples of all, from the steady state of the last): the piece's output and the backward
    state it ends in."""
    block = _working(piece)
    state = _pass_from(call, unit, block, forward_state)
    if state is None:
        return block.astype(dtype), backward_state
    reversed_ = np.flip(filtered(call, block, state), call.axis)
    back = _pass_from(call, unit, reversed_, backward_state)
    if back is None:
        return reversed_.astype(dtype), None
    y = np.flip(filtered(call, reversed_, back), call.axis)
    return y.astype(dtype, copy=False), back
