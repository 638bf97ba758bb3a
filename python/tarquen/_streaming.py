"""SosFilter: a signal filtered block after block, the state carried exactly from one to the
next."""
from __future__ import annotations

import threading

import numpy as np
from numpy.typing import ArrayLike

from . import _call, _checks as checks, _state
from ._run import filtered
from ._sections import prepared_sections


class SosFilter:
    """A filter that carries on: each call filters the next block of a signal along `axis`.

    The state is carried exactly from one block to the next, so blocks of any sizes, empty
    ones included, give the bits of one `tarquen.sosfilt` call on the whole signal, for every
    `workers` value and memory order.

    Parameters
    ----------
    sos : array_like, shape (L, 6)
        Rows ``[b0, b1, b2, 1, a1, a2]``, as for `tarquen.sosfilt`.
    axis : int, optional
        The axis of the blocks that is time; the last by default.
    zi : array_like, optional
        The initial state, scipy's, as `tarquen.sosfilt` takes it; zero state without it. It
        fixes the shape of the blocks.
    workers : int, optional
        Threads to filter each block on, as for `tarquen.sosfilt`.
    form : {'transposed', 'direct', 'exact'}, optional
        The arithmetic, as for `tarquen.sosfilt`: scipy's by default.

    Attributes
    ----------
    state : ndarray or None
        The state the next block starts from, exact: of zi's shape ``(L, ..., 2, ...)``, the
        2 at the filtered axis' place holding each section's two values: scipy's z1 and z2 in
        the transposed form (the state is zi itself), direct form II's w[n-1] and w[n-2] in
        the direct one. In the exact form it is ``(L, ..., 4, ...)``, the 4 holding z1
        and z2 as pairs hi + lo: ``(z1 hi, z1 lo, z2 hi, z2 lo)``. float64, or complex128 once anything is complex (the real parts are
        the state of the real parts of the data). A copy is given; setting it takes a copy.
        None until the block shape is known.
    zi : ndarray or None
        The same state as scipy's zi and zf, get and set: `state` itself in the transposed
        form, converted in the others (in the exact form each pair rounded once, hi + lo,
        and a zi set is (z1, 0, z2, 0); a zi got and set again drops the low parts, so carry
        `state` to carry on).

    Notes
    -----
    The first block, or the first state or zi set, fixes the blocks' shape apart from the
    filtered axis; a block, state or zi of another shape later is a ValueError, which leaves
    the filter as it was. A real filter given a complex block, state or zi becomes complex,
    its state promoted with zero imaginary parts, and gives complex blocks from then on. The
    state changes only when a block has been filtered completely. A filter is a stream: calls
    from several threads at once are filtered one after another, in the order they take the
    filter's lock, none lost. It can be copied and pickled, its state with it.

    Examples
    --------
    >>> import numpy as np, scipy.signal, tarquen
    >>> sos = scipy.signal.butter(4, 0.1, output="sos")
    >>> x = np.random.default_rng(0).standard_normal((3, 10000))
    >>> f = tarquen.SosFilter(sos)
    >>> y = np.concatenate([f(x[:, k:k + 4096]) for k in range(0, 10000, 4096)], axis=1)
    >>> bool((y == tarquen.sosfilt(sos, x)).all())
    True
    >>> f.state.shape, f.zi.shape
    ((2, 3, 2), (2, 3, 2))
    """

    def __init__(self, sos: ArrayLike, axis: int = -1, zi: ArrayLike | None = None, *,
                 workers: int | None = None, form: str = "transposed"):
        self._sections = prepared_sections(sos)
        self._threads = checks.worker_count(workers)
        self._form = checks.form(form)
        checks.real_sections(self._form, self._sections.complex)
        self._axis_given = checks.integer_axis(axis)
        # One block at a time: each starts from the state the one before left.
        self._lock = threading.Lock()
        self._axis = None
        self._others = None         # the blocks' shape without the filtered axis
        self._complex = self._sections.complex
        self._block = None          # the C library's state block; None is zero state
        self._initial = (None, self._complex)
        if zi is not None:
            self.zi = zi
            self._initial = (self._block.copy(), self._complex)

    def __call__(self, x: ArrayLike, out: np.ndarray | None = None) -> np.ndarray:
        """The next block of the signal, filtered: of x's shape, of the dtype
        `tarquen.sosfilt` gives (complex when the filter is); written into out and out
        returned where it is given, as for `tarquen.sosfilt` (x itself filters in place). A
        refused out leaves the filter as it was."""
        x = checks.data(x)
        dtype = checks.result_dtype(self._sections.dtype, x.dtype)
        with self._lock:
            return self._filtered(x, dtype, out)

    def _filtered(self, x: np.ndarray, dtype: np.dtype, out: np.ndarray | None) -> np.ndarray:
        axis, others = self._layout(x.ndim, "x", x.shape)
        shape = x.shape[:axis] + x.shape[axis + 1:]
        if others is not None and shape != others:
            raise ValueError(f"this filter takes blocks of shape {self._block_shape()}, with "
                             f"any length along axis {axis}; got shape {x.shape}")
        complex_ = self._complex or x.dtype.kind == "c"
        if complex_:
            dtype = np.result_type(dtype, np.complex64)
        if out is not None:
            out = checks.out(out, x.shape, dtype, x)
        block = self._working_block(shape, complex_)
        call = _call.call(self._form, self._sections, complex_, dtype, axis, x.ndim,
                          self._threads)
        result = filtered(call, x, block, out)
        self._axis, self._others, self._complex, self._block = axis, shape, complex_, block
        return result

    def reset(self) -> None:
        """Back to the state the filter was made with: its zi, or zero state. The blocks'
        shape stays fixed."""
        with self._lock:
            initial, self._complex = self._initial
            self._block = None if initial is None else initial.copy()

    def __getstate__(self) -> dict:
        values = self.__dict__.copy()
        del values["_lock"]
        return values

    def __setstate__(self, values: dict) -> None:
        self.__dict__.update(values)
        self._lock = threading.Lock()

    @property
    def state(self) -> np.ndarray | None:
        lines = self._state_lines()
        return None if lines is None else _state.state_of_shape(lines, self._others,
                                                                 self._axis)

    @state.setter
    def state(self, values: ArrayLike) -> None:
        with self._lock:
            values, axis, others = self._checked(values, "state", self._form.width)
            self._set(axis, others, _state.state_lines(values, axis))

    @property
    def zi(self) -> np.ndarray | None:
        lines = self._state_lines()
        if lines is None:
            return None
        lines = self._form.zi_from_state(self._sections.rows, lines)
        return _state.state_of_shape(lines, self._others, self._axis)

    @zi.setter
    def zi(self, values: ArrayLike) -> None:
        with self._lock:
            values = checks.numeric(values, "zi")
            # A zi may also be the form's own state (the exact form's 4 wide), as sosfilt takes.
            width = 2
            if self._form.own_state_as_zi and values.ndim >= 2:
                axis = self._layout(values.ndim - 1, "zi", values.shape)[0]
                if self._form.takes_zi_width(values.shape[axis + 1]):
                    width = values.shape[axis + 1]
            values, axis, others = self._checked(values, "zi", width)
            lines = self._form.state_from_zi(self._sections.rows, _state.state_lines(values, axis))
            self._set(axis, others, lines)

    def __repr__(self) -> str:
        shape = "any" if self._others is None else self._block_shape()
        return (f"tarquen.SosFilter({self._sections.count} sections, blocks of shape {shape}, "
                f"{'complex' if self._complex else 'real'}, "
                f"{self._form.name} form)")

    def _layout(self, ndim: int, name: str, shape: tuple[int, ...]):
        """The filtered axis for data of ndim dimensions, and the fixed shape without it (None
        while it is not fixed)."""
        if self._others is None:
            return checks.axis_index(self._axis_given, ndim), None
        if ndim != len(self._others) + 1:
            raise ValueError(f"this filter takes blocks of shape {self._block_shape()}, with "
                             f"any length along axis {self._axis}; {name} has shape {shape}")
        return self._axis, self._others

    def _block_shape(self) -> tuple:
        others = self._others
        return others[:self._axis] + ("n",) + others[self._axis:]

    def _checked(self, values: ArrayLike, name: str, width: int = 2):
        """values as a state or zi for this filter, with the axis and block shape it gives.
        Raises as `tarquen.sosfilt` does for a zi of another shape or dtype."""
        values = checks.numeric(values, name)
        checks.with_state_dtype(np.dtype(np.float64), values.dtype)
        if values.ndim < 2:
            raise ValueError(f"{name} must have shape (sections, ..., {width}, ...), at least "
                             f"2-D; got shape {values.shape}")
        axis, others = self._layout(values.ndim - 1, name, values.shape)
        if others is None:
            others = values.shape[1:axis + 1] + values.shape[axis + 2:]
        expected = (self._sections.count,) + others[:axis] + (width,) + others[axis:]
        if values.shape != expected:
            blocks = others[:axis] + ("n",) + others[axis:]
            raise ValueError(f"{name} must have shape {expected} for {self._sections.count} "
                             f"sections and blocks of shape {blocks} filtered along axis "
                             f"{axis}; got shape {values.shape}")
        return values, axis, others

    def _set(self, axis: int, others: tuple[int, ...], lines: np.ndarray) -> None:
        complex_ = self._complex or np.iscomplexobj(lines)
        block = _state.packed(lines, complex_)
        self._axis, self._others, self._complex, self._block = axis, others, complex_, block

    def _working_block(self, others: tuple[int, ...], complex_: bool) -> np.ndarray:
        """A copy of the state block for the next block to update, promoted when complex_."""
        if self._block is None:
            channels = int(np.prod(others, dtype=np.int64))
            return np.zeros(((2,) if complex_ else ()) + (channels, self._sections.count,
                                                          self._form.width))
        if complex_ and self._block.ndim == 3:
            return _state.packed(self._block, True)
        return self._block.copy()

    def _state_lines(self) -> np.ndarray | None:
        if self._others is None:
            return None
        if self._block is None:
            channels = int(np.prod(self._others, dtype=np.int64))
            return np.zeros((channels, self._sections.count, self._form.width),
                            np.complex128 if self._complex else np.float64)
        return _state.unpacked(self._block)
