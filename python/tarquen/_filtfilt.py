"""sosfiltfilt: a forward pass over the data extended at both ends, a backward pass over its
result, each starting from the steady state of its first sample; and the pieces it is made of,
which the dask layer uses to run the same passes a chunk at a time."""
from __future__ import annotations

import numbers

import numpy as np
from numpy.typing import ArrayLike

from ._filter import _axis_index, _is_dask_array, result_dtype, worker_count
from ._sections import _validated_sos
from ._streaming import SosFilter

_PADTYPES = ("even", "odd", "constant", None)
# Values from which x is filtered in place between its pads rather than copied between them.
_PIECES_FROM = 1 << 16


def filtfilt_padlen(sos: ArrayLike, padtype: str | None = "odd", padlen: int | None = None,
                    length: int | None = None) -> int:
    """The number of samples `sosfiltfilt` adds at each end of a channel, checked against the
    channel's length when that is given.

    Parameters
    ----------
    sos : array_like, shape (L, 6)
        Rows ``[b0, b1, b2, 1, a1, a2]``.
    padtype : {'odd', 'even', 'constant', None}, optional
        The kind of extension; None adds nothing.
    padlen : int, optional
        The length asked for; by default scipy's: three times the filter's length, ``2 L + 1``
        less the smaller of the counts of sections with b2 = 0 and with a2 = 0.
    length : int, optional
        The channel's length along the filtered axis, which must be greater than the result.

    Returns
    -------
    edge : int
        Zero for padtype None, else padlen or its default.

    Raises
    ------
    ValueError
        For a padtype scipy does not know, a negative padlen, a length not greater than the
        result; for an sos as `tarquen.sosfilt` refuses it.
    TypeError
        For a padlen that is not an integer.

    Examples
    --------
    >>> import scipy.signal, tarquen
    >>> tarquen.filtfilt_padlen(scipy.signal.butter(4, 0.1, output="sos"))
    15
    """
    if padtype not in _PADTYPES:
        raise ValueError(f"Unknown value '{padtype}' given to padtype.  padtype must be 'even', "
                         f"'odd', 'constant', or None.")
    sos = _validated_sos(sos)
    if padtype is None:
        edge = 0
    elif padlen is None:
        taps = 2 * len(sos) + 1 - min(int((sos[:, 2] == 0).sum()), int((sos[:, 5] == 0).sum()))
        edge = 3 * taps
    elif isinstance(padlen, bool) or not isinstance(padlen, numbers.Integral):
        raise TypeError(f"padlen must be an integer or None, got {padlen!r}")
    elif padlen < 0:
        raise ValueError(f"padlen must not be negative, got {padlen}")
    else:
        edge = int(padlen)
    if length is not None and length <= edge:
        raise ValueError(f"The length of the input vector x must be greater than padlen, "
                         f"which is {edge}.")
    return edge


def _taken(x: np.ndarray, index: slice | int, axis: int) -> np.ndarray:
    where = [slice(None)] * x.ndim
    where[axis] = index
    return x[tuple(where)]


def edge_pads(x: ArrayLike, edge: int, padtype: str | None = "odd", axis: int = -1
              ) -> tuple[np.ndarray, np.ndarray]:
    """The `edge` samples sosfiltfilt puts before x and after it along axis.

    'odd' reflects the samples about the end one and its value (``2 x[0] - x[edge:0:-1]``
    before), 'even' mirrors them about it (``x[edge:0:-1]``), 'constant' repeats it. Only the
    first and last ``edge + 1`` samples are read. None or an edge of 0 gives empty pads.

    Raises
    ------
    ValueError
        For an unknown padtype, or, for 'odd' and 'even', an x not longer than edge.

    Examples
    --------
    >>> import tarquen
    >>> tarquen.edge_pads([1.0, 2.0, 4.0, 8.0], 2)
    (array([-2.,  0.]), array([12., 14.]))
    """
    if padtype not in _PADTYPES:
        raise ValueError(f"Unknown value '{padtype}' given to padtype.  padtype must be 'even', "
                         f"'odd', 'constant', or None.")
    x = np.asarray(x)
    axis = _axis_index(axis, x.ndim)
    length = x.shape[axis]
    if padtype is None or edge < 1:
        empty = _taken(x, slice(0, 0), axis)
        return empty, empty
    if padtype != "constant" and edge > length - 1:
        raise ValueError(f"The extension length n ({edge}) is too big. It must not exceed "
                         f"x.shape[axis]-1, which is {length - 1}.")
    first = _taken(x, slice(0, 1), axis)
    last = _taken(x, slice(length - 1, length), axis)
    if padtype == "constant":
        shape = list(x.shape)
        shape[axis] = edge
        return np.broadcast_to(first, shape).copy(), np.broadcast_to(last, shape).copy()
    before = _taken(x, slice(edge, 0, -1), axis)
    after = _taken(x, slice(length - 2, length - edge - 2 if length - edge - 2 >= 0 else None,
                            -1), axis)
    if padtype == "odd":
        return 2 * first - before, 2 * last - after
    return before.copy(), after.copy()


def extend_edges(x: ArrayLike, edge: int, padtype: str | None = "odd", axis: int = -1
                 ) -> np.ndarray:
    """x with `edge_pads` before and after it along axis, as sosfiltfilt extends it; x itself
    for padtype None or an edge of 0.

    Examples
    --------
    >>> import tarquen
    >>> tarquen.extend_edges([1.0, 2.0, 4.0, 8.0], 2)
    array([-2.,  0.,  1.,  2.,  4.,  8., 12., 14.])
    """
    before, after = edge_pads(x, edge, padtype, axis)
    x = np.asarray(x)
    if not before.shape[_axis_index(axis, x.ndim)]:
        return x
    return np.concatenate((before, x, after), axis=axis)


def steady_state(sos: ArrayLike, first: ArrayLike, axis: int = -1) -> np.ndarray:
    """The direct-form II state (as `tarquen.SosFilter.state` holds it) of a filter whose input
    has been `first` for ever: the state scipy's ``sosfilt_zi(sos) * first`` stands for.

    In a section w = (c0 s1 + v) + c1 s2, constant v gives the internal value
    w = v / ((1 - c0) - c1) in both s1 and s2, and the output v (c2 + c3 + c4) is the next
    section's input; the values for v = 1 are scaled by `first`.

    Parameters
    ----------
    sos : array_like, shape (L, 6)
        Rows ``[b0, b1, b2, 1, a1, a2]``.
    first : array_like
        Of length 1 along axis: the constant input of each channel.
    axis : int, optional
        The filtered axis of first.

    Returns
    -------
    state : ndarray, shape (L, ..., 2, ...)
        first's shape with 2 along axis, after a leading axis of sections.

    Raises
    ------
    numpy.linalg.LinAlgError
        For a section with a pole at z = 1 (1 + a1 + a2 = 0), which has no steady state, as
        scipy.signal.sosfilt_zi.

    Examples
    --------
    >>> import numpy as np, tarquen
    >>> tarquen.steady_state([[1.0, 0.0, 0.0, 1.0, -0.5, 0.0]], np.array([3.0]))
    array([[6., 6.]])
    """
    return _scaled(_unit_state(_validated_sos(sos)), first, axis)


def _unit_state(sos: np.ndarray) -> np.ndarray:
    """Each section's internal value in the steady state of a unit input to the cascade."""
    sos = sos.astype(np.complex128 if sos.dtype.kind == "c" else np.float64)
    divisor = (1 + sos[:, 4]) + sos[:, 5]
    if not divisor.all():
        raise np.linalg.LinAlgError(f"Singular matrix: sos row {np.flatnonzero(divisor == 0)[0]} "
                                    f"has a pole at z = 1 (1 + a1 + a2 = 0), so no steady state")
    # Section k's input is the product of the gains before it, (b0 + b1 + b2) / divisor each.
    gains = ((sos[:, 0] + sos[:, 1]) + sos[:, 2]) / divisor
    inputs = np.concatenate(([1], np.cumprod(gains[:-1])))
    return inputs / divisor


def _scaled(unit: np.ndarray, first: ArrayLike, axis: int) -> np.ndarray:
    first = np.asarray(first)
    axis = _axis_index(axis, first.ndim)
    pair = np.broadcast_to(first, first.shape[:axis] + (2,) + first.shape[axis + 1:])
    return unit.reshape((len(unit),) + (1,) * first.ndim) * pair


def sosfiltfilt(sos: ArrayLike, x: ArrayLike, axis: int = -1, padtype: str | None = "odd",
                padlen: int | None = None, *, workers: int | None = None) -> np.ndarray:
    """Filters x forwards and then backwards along one axis, as scipy.signal.sosfiltfilt does:
    zero phase, the magnitude response squared.

    Each channel is extended by `padlen` samples at each end (`extend_edges`), filtered from
    the steady state of its first sample (`steady_state`), and that result is filtered
    backwards from the steady state of its last sample; the extensions are then cut off. The
    two passes run in double precision with no rounding between them, bit for bit the same
    whatever the memory order of x, the workers or, for a dask array, the chunks.

    Parameters
    ----------
    sos : array_like, shape (L, 6)
        Rows ``[b0, b1, b2, 1, a1, a2]``, real or complex, as for `tarquen.sosfilt`.
    x : array_like or dask.array.Array
        The data; a dask array gives a dask array (see `tarquen.dask.sosfiltfilt`).
    axis : int, optional
        The axis to filter along; the last by default.
    padtype : {'odd', 'even', 'constant', None}, optional
        The extension at each end, as scipy's: 'odd' by default.
    padlen : int, optional
        Samples added at each end; scipy's default by default (`filtfilt_padlen`). x must be
        longer than that along axis.
    workers : int, optional
        Threads for each pass, as for `tarquen.sosfilt`.

    Returns
    -------
    y : ndarray
        Of x's shape and of the dtype scipy gives, ``numpy.result_type(sos, x)`` made floating
        (float32 only when both are float32: computed in double and rounded once).

    Raises
    ------
    ValueError
        For x not longer than padlen along axis ("The length of the input vector x must be
        greater than padlen, which is N."), an unknown padtype, a negative padlen, and the
        errors of `tarquen.sosfilt`.
    numpy.linalg.LinAlgError
        For a section with a pole at z = 1, which has no steady state.
    TypeError, NotImplementedError
        As `tarquen.sosfilt`.

    Examples
    --------
    >>> import numpy as np, scipy.signal, tarquen
    >>> sos = scipy.signal.butter(4, 0.1, output="sos")
    >>> x = np.random.default_rng(0).standard_normal((3, 1000))
    >>> y = tarquen.sosfiltfilt(sos, x)
    >>> bool(np.allclose(y, scipy.signal.sosfiltfilt(sos, x), rtol=0, atol=1e-12))
    True
    """
    if _is_dask_array(x):
        from . import dask as tarquen_dask
        return tarquen_dask.sosfiltfilt(sos, x, axis=axis, padtype=padtype, padlen=padlen,
                                        workers=workers)
    sos = _validated_sos(sos)
    worker_count(workers)
    x = np.asarray(x)
    if x.ndim == 0:
        raise ValueError("x must be at least 1-D, got a scalar")
    dtype = result_dtype(sos.dtype, x.dtype)
    axis = _axis_index(axis, x.ndim)
    length = x.shape[axis]
    edge = filtfilt_padlen(sos, padtype, padlen, length)
    work = x.astype(np.complex128 if x.dtype.kind == "c" else np.float64, copy=False)
    unit = _unit_state(sos)
    before, after = edge_pads(work, edge, padtype, axis)
    # Large data go through in three pieces, with the state carried from one to the next: the
    # bits of one pass over the extended signal, without copying x into it.
    pieces = (before, work, after) if edge and work.size >= _PIECES_FROM else (
        extend_edges(work, edge, padtype, axis),)
    forward = SosFilter(sos, axis, workers=workers)
    forward.state = _scaled(unit, _taken(pieces[0], slice(0, 1), axis), axis)
    passed = [forward(piece) for piece in pieces]
    backward = SosFilter(sos, axis, workers=workers)
    backward.state = _scaled(unit, _taken(passed[-1], slice(-1, None), axis), axis)
    if len(passed) == 3:
        backward(np.flip(passed[2], axis))
        y = np.flip(backward(np.flip(passed[1], axis)), axis)
    else:
        y = _taken(np.flip(backward(np.flip(passed[0], axis)), axis), slice(edge, edge + length),
                   axis)
    return y.astype(dtype, copy=False)
