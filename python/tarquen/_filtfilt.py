"""sosfiltfilt: a forward pass over the data extended at both ends, a backward pass over its
result, each starting from the steady state of its first sample; and the pieces it is made of,
which the dask layer uses to run the same passes a chunk at a time."""
from __future__ import annotations

import numpy as np
from numpy.typing import ArrayLike

from . import _call, _checks as checks, _wide
from ._forms import TRANSPOSED
from ._run import filtered
from ._sections import filtfilt_edge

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
        The length asked for, as scipy takes it: any integer (a bool or numpy's too), 0 or less
        adding nothing; by default scipy's: three times the filter's length, ``2 L + 1`` less
        the smaller of the counts of sections with b2 = 0 and with a2 = 0.
    length : int, optional
        The channel's length along the filtered axis, which must be greater than the result.

    Returns
    -------
    edge : int
        Zero for padtype None, else padlen or its default.

    Raises
    ------
    ValueError
        For a padtype scipy does not know, a length not greater than padlen; for an sos as
        `tarquen.sosfilt` refuses it.
    TypeError
        For a padlen that is not an integer (a real number of 0 or less adds nothing, as with
        scipy).

    Examples
    --------
    >>> import scipy.signal, tarquen
    >>> tarquen.filtfilt_padlen(scipy.signal.butter(4, 0.1, output="sos"))
    15
    """
    checks.padtype(padtype)
    sos = checks.sos_rows(sos)
    if padtype is None:
        edge = 0
    elif padlen is None:
        edge = filtfilt_edge(sos)
    else:
        return checks.padlen_edge(padlen, length)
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
    checks.padtype(padtype)
    x = np.asarray(x)
    axis = checks.axis_index(axis, x.ndim)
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


def floating_pads(x: np.ndarray, edge: int, padtype: str | None, axis: int
                  ) -> tuple[np.ndarray, np.ndarray]:
    """`edge_pads` as sosfiltfilt takes them, in double precision: floating data extended in
    their own type, as scipy extends them, integers in double, where they cannot wrap round."""
    x = np.asarray(x)
    wide = np.complex128 if x.dtype.kind == "c" else np.float64
    source = x if x.dtype.kind in "fc" else x.astype(wide)
    return tuple(pad.astype(wide, copy=False) for pad in edge_pads(source, edge, padtype, axis))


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
    if not before.shape[checks.axis_index(axis, x.ndim)]:
        return x
    return np.concatenate((before, x, after), axis=axis)


def sosfilt_zi(sos: ArrayLike) -> np.ndarray:
    """The transposed form's state of a filter whose input has been 1 for ever, section by
    section: scipy.signal.sosfilt_zi's result, to its bits.

    Times the first value of a channel it is the zi from which `tarquen.sosfilt` filters a
    signal that has been that value for ever, without a transient.

    Parameters
    ----------
    sos : array_like, shape (L, 6)
        Rows ``[b0, b1, b2, a0, a1, a2]``; as with scipy, a section whose a0 is not 1 is
        divided by it (leading zeros of ``[a0, a1, a2]`` dropped first).

    Returns
    -------
    zi : ndarray, shape (L, 2)
        Of sos's dtype, or float64 for integer sections; long double and object sections are
        scipy.signal.sosfilt_zi's.

    Raises
    ------
    numpy.linalg.LinAlgError
        For a section with a pole at z = 1 (1 + a1 + a2 = 0), which has no steady state.

    Examples
    --------
    >>> import tarquen
    >>> tarquen.sosfilt_zi([[1.0, 0.0, 0.0, 1.0, -0.5, 0.0]])
    array([[1., 0.]])
    """
    if _wide.is_wide(sos):
        return _wide.sosfilt_zi(sos)
    return TRANSPOSED.unit(checks.sos_rows(sos, leading_one=False)).copy()


def steady_state(sos: ArrayLike, first: ArrayLike, axis: int = -1,
                 form: str = "transposed") -> np.ndarray:
    """The state (as `tarquen.SosFilter.state` holds it in that form) of a filter whose input
    has been `first` for ever: ``sosfilt_zi(sos) * first`` in the transposed form, as scipy
    computes it.

    In direct form II, a section w = (c0 s1 + v) + c1 s2 with constant v has the internal
    value w = v / ((1 - c0) - c1) in both s1 and s2, and the output v (c2 + c3 + c4) is the
    next section's input; the values for v = 1 are scaled by `first`.

    Parameters
    ----------
    sos : array_like, shape (L, 6)
        Rows ``[b0, b1, b2, 1, a1, a2]``.
    first : array_like
        Of length 1 along axis: the constant input of each channel.
    axis : int, optional
        The filtered axis of first.
    form : {'transposed', 'direct', 'exact'}, optional
        The form whose state is given; in the exact form the state of each section is
        worked out exactly and given as pairs, ``(L, ..., 4, ...)``.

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
    >>> tarquen.steady_state([[1.0, 0.0, 0.0, 1.0, -0.5, 0.0]], np.array([3.0]), form="direct")
    array([[6., 6.]])
    """
    form = checks.form(form)
    sos = checks.sos_rows(sos)
    checks.real_sections(form, sos.dtype.kind == "c")
    first = np.asarray(first)
    return form.steady(form.unit(sos), first, checks.axis_index(axis, first.ndim))


def sosfiltfilt(sos: ArrayLike, x: ArrayLike, axis: int = -1, padtype: str | None = "odd",
                padlen: int | None = None, *, workers: int | None = None,
                form: str = "transposed") -> np.ndarray:
    """Filters x forwards and then backwards along one axis, as scipy.signal.sosfiltfilt does:
    zero phase, the magnitude response squared.

    Each channel is extended by `padlen` samples at each end (`extend_edges`), filtered from
    the steady state of its first sample (`steady_state`), and that result is filtered
    backwards from the steady state of its last sample; the extensions are then cut off. In
    the transposed form, the default, each step is scipy's, in its order, so that float64
    results are scipy's bits. The two passes run in double precision with no rounding between
    them, bit for bit the same whatever the memory order of x, the workers or, for a dask
    array, the chunks.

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
        Samples added at each end, 0 or less for none; scipy's default by default
        (`filtfilt_padlen`). x must be longer than that along axis.
    workers : int, optional
        Threads for each pass, as for `tarquen.sosfilt`.
    form : {'transposed', 'direct', 'exact'}, optional
        The arithmetic of both passes and of the steady states, as for `tarquen.sosfilt`.

    Returns
    -------
    y : ndarray
        Of x's shape and of the dtype scipy gives, ``numpy.result_type(sos, x)`` made floating
        (float64 for integer sections and data; float32 for float32 sections and float32 or
        small integer data, computed in double and rounded once, where scipy computes in
        single precision). Floating data are extended in their own type, as scipy's; integer
        data in double, where scipy's are in the data's integer type and can wrap round.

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
    >>> bool((y == scipy.signal.sosfiltfilt(sos, x)).all())
    True
    """
    if _wide.is_wide(sos, x):
        return _wide.sosfiltfilt(sos, x, axis, padtype, padlen, workers, form)
    form = checks.form(form)
    sos = checks.sos_rows(sos)
    checks.real_sections(form, sos.dtype.kind == "c")
    checks.worker_count(workers)
    x = checks.data(x)
    dtype = checks.filtfilt_dtype(sos.dtype, x.dtype)
    axis = checks.axis_index(axis, x.ndim)
    length = x.shape[axis]
    edge = filtfilt_padlen(sos, padtype, padlen, length)
    dtype = checks.filtfilt_dtype(sos.dtype, x.dtype, padtype == "odd" and edge > 0)
    work = x.astype(np.complex128 if x.dtype.kind == "c" else np.float64, copy=False)
    unit = form.unit(sos)
    before, after = floating_pads(x, edge, padtype, axis)
    # Large data go through in three pieces, with the state carried from one to the next: the
    # bits of one pass over the extended signal, without copying x into it.
    if not edge:
        pieces = (work,)
    elif work.size >= _PIECES_FROM:
        pieces = (before, work, after)
    else:
        pieces = (np.concatenate((before, work, after), axis=axis),)
    call = _call.passes_call(sos, work.dtype, axis, x.ndim, workers, form)
    state = call.steady_block(unit, _taken(pieces[0], slice(0, 1), axis))
    passed = [filtered(call, piece, state) for piece in pieces]
    state = call.steady_block(unit, _taken(passed[-1], slice(-1, None), axis))
    if len(passed) == 3:
        filtered(call, np.flip(passed[2], axis), state)
        y = np.flip(filtered(call, np.flip(passed[1], axis), state), axis)
    else:
        y = _taken(np.flip(filtered(call, np.flip(passed[0], axis), state), axis),
                   slice(edge, edge + length), axis)
    return y.astype(dtype, copy=False)
