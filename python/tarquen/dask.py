"""tarquen.sosfilt on dask arrays: data larger than memory, or than one machine.

Every chunk holds whole channels along the filtered axis and is filtered by the in-memory
`tarquen.sosfilt`, on whatever scheduler is active: threads, processes or a distributed
cluster. A channel is filtered the same way whichever chunk it is in, so the bits are those of
the in-memory call on the whole array.
"""
from __future__ import annotations

import numpy as np
from numpy.typing import ArrayLike

import dask.array as da

from ._filter import _axis_index, result_dtype, sosfilt as _sosfilt, worker_count
from ._sections import _validated_sos

__all__ = ["sosfilt"]


def sosfilt(sos: ArrayLike, x: ArrayLike, axis: int = -1, zi: None = None, *,
            workers: int | None = None) -> da.Array:
    """Filters a dask array along one axis through second-order sections.

    Parameters
    ----------
    sos : array_like, shape (L, 6)
        Rows ``[b0, b1, b2, 1, a1, a2]``, as for `tarquen.sosfilt`.
    x : dask.array.Array or array_like
        The data. A channel is filtered in one piece, so where the filtered axis spans
        several chunks, x is rechunked to one chunk along it, and dask chooses the other
        axes' chunks ("auto") to keep each near its configured size (``array.chunk-size``);
        where some chunk sizes are unknown, the other axes keep their chunks.
    axis : int, optional
        The axis to filter along; the last by default.
    zi : None
        Must be None, as for `tarquen.sosfilt`.
    workers : int, optional
        Threads for each chunk, as for `tarquen.sosfilt`; the default, one, suits a scheduler
        that runs several chunks at once already.

    Returns
    -------
    y : dask.array.Array
        Lazily filtered, of x's shape and (after any rechunking) chunks, of the dtype
        `tarquen.sosfilt` gives.

    Examples
    --------
    >>> import numpy as np, scipy.signal, dask.array as da, tarquen, tarquen.dask
    >>> sos = scipy.signal.butter(4, 0.1, output="sos")
    >>> data = np.random.default_rng(0).standard_normal((6, 1000))
    >>> x = da.from_array(data, chunks=(2, 1000))                  # whole channels
    >>> y = tarquen.dask.sosfilt(sos, x)
    >>> y.chunks
    ((2, 2, 2), (1000,))
    >>> tarquen.dask.sosfilt(sos, x.rechunk((6, 250))).chunks     # rechunked along time
    ((6,), (1000,))
    >>> bool((y.compute() == tarquen.sosfilt(sos, data)).all())
    True
    """
    if zi is not None:
        _sosfilt(sos, np.zeros(1), zi=zi)  # raises the in-memory call's error
    sos = _validated_sos(sos)
    worker_count(workers)
    x = da.asarray(x)
    if x.ndim == 0:
        raise ValueError("x must be at least 1-D, got a scalar")
    dtype = result_dtype(sos.dtype, x.dtype)
    axis = _axis_index(axis, x.ndim)
    if len(x.chunks[axis]) > 1:
        # Dask cannot choose chunks anew ("auto") where any size is unknown: the other axes
        # keep theirs then.
        other = "auto" if not np.isnan(x.shape).any() else None
        x = x.rechunk({k: -1 if k == axis else other for k in range(x.ndim)})
    return x.map_blocks(_filter_block, sos, axis, workers, dtype=dtype,
                        meta=np.empty((0,) * x.ndim, dtype))


def _filter_block(block: np.ndarray, sos: np.ndarray, axis: int, workers) -> np.ndarray:
    return _sosfilt(sos, block, axis=axis, workers=workers)
