"""sosfilt on numpy data, and cascade: the module called directly."""
from __future__ import annotations

import os

import numpy as np
from numpy.typing import ArrayLike

import kelhost

from . import _checks as checks, _wide
from ._call import sosfilt_call
from ._module import loaded
from ._run import filtered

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
        and zf are converted to and from its state, which rounds. 'exact' is scipy's
        transposed form in double-double arithmetic: every state value, section input and
        output (each part of a complex one) a pair hi + lo of doubles, products split
        exactly, sums by error-free two-sums, the result rounded once, within half a unit in
        the last place of the largest output on top of that rounding, also on the designs
        where the other forms lose digits (drift high-passes, low band-passes, large
        offsets), at up to about eight times the transposed form's time; infinite and NaN
        where the transposed form is. Its state is four values a section, scipy's z1 and z2
        as pairs: ``(z1 hi, z1 lo, z2 hi, z2 lo)``; a scipy zi is ``(z1, 0, z2, 0)`` in it,
        and a zf rounds to scipy's as ``(z1 hi + z1 lo, z2 hi + z2 lo)``.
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
        range, a zi of another shape or (direct form) one the filter cannot reach;
        for workers of 0 or fewer than minus the core count, a form that is none of the three,
        and an out of another shape, read-only, or sharing memory with x without being x.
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
    if _wide.is_wide(sos, x, zi):
        return _wide.sosfilt(sos, x, axis, zi, workers, form, out)
    call, x, zi = sosfilt_call(sos, x, axis, zi, workers, form)
    if out is not None:
        out = checks.out(out, x.shape, call.dtype, x)
    if zi is None:
        return filtered(call, x, None, out)
    block = call.state_in(zi)
    result = filtered(call, x, block, out)
    return result, call.zf(block, x.shape[:call.axis] + x.shape[call.axis + 1:])
