"""The C library libtarquen_filter through ctypes: one call filters columns of any layout from
a state the caller holds. ctypes lets go of the GIL for the call, so calls on several threads
run at once."""
from __future__ import annotations

import ctypes
import threading

import numpy as np

from ._module import filter_library_path

_pointer, _size, _stride = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_ssize_t
_signatures = {
    "tarquenFilterReal": [_pointer, _size, _pointer, _pointer, _size, _size, _stride, _stride,
                          _pointer],
    "tarquenFilterSplit": [_pointer, _size, _pointer, _pointer, _pointer, _pointer, _size, _size,
                           _stride, _stride, _pointer],
    "tarquenFilterComplex": [_pointer, _pointer, _size, _pointer, _pointer, _pointer, _pointer,
                             _size, _size, _stride, _stride, _pointer],
}

_functions = None
_lock = threading.Lock()


def _library():
    """The three filters and tarquenErrorText, declared, loaded once for the process."""
    global _functions
    if _functions is None:
        with _lock:
            if _functions is None:
                library = ctypes.CDLL(filter_library_path())
                found = {}
                for name, arguments in _signatures.items():
                    function = getattr(library, name)
                    function.argtypes, function.restype = arguments, ctypes.c_int
                    found[name] = function
                text = library.tarquenErrorText
                text.argtypes, text.restype = [ctypes.c_int], ctypes.c_char_p
                found["tarquenErrorText"] = text
                _functions = found
    return _functions


def _checked(code: int) -> None:
    if code:
        text = _library()["tarquenErrorText"](code)
        raise ValueError(f"tarquen: the filter refused its arguments: "
                         f"{text.decode(errors='replace') if text else code}")


def plane_strides(array: np.ndarray) -> tuple[int, int]:
    """The strides of a 2-D float64 or complex128 array, channels by rows, in doubles: row
    stride first, as the library takes them."""
    columns, rows = array.shape
    # A stride along one value reaches nothing: the ones that lead to no offset are given.
    return (array.strides[1] // 8 if rows > 1 else 1), (array.strides[0] // 8 if columns > 1 else 0)


def filter_columns(sections, x: np.ndarray, y: np.ndarray, state: np.ndarray) -> None:
    """Filters the channels of x, (channels, rows) float64 or complex128 laid out in any way
    whose strides are whole doubles, into y, of the same shape and kind of values, from state
    and leaving the final state there: (channels, sections, 2) float64, or (2, channels,
    sections, 2) when anything is complex, the real parts' half first. Neither size is 0.
    sections is a _sections.Sections."""
    columns, rows = x.shape
    row_stride, column_stride = plane_strides(x)
    functions = _library()
    if not sections.complex and x.dtype.kind != "c":
        code = functions["tarquenFilterReal"](
            sections.real_plane, sections.count, x.ctypes.data, y.ctypes.data, rows, columns,
            row_stride, column_stride, state.ctypes.data)
        _checked(code)
        return
    y_re, y_im, y_strides = _planes(y)
    if y_strides != (row_stride, column_stride):
        raise ValueError("x and y must be laid out alike")
    if x.dtype.kind == "c":
        x_re, x_im, _ = _planes(x)
    else:
        x_re, x_im = x.ctypes.data, None
    if sections.complex:
        code = functions["tarquenFilterComplex"](
            sections.real_plane, sections.imaginary_plane, sections.count, x_re, x_im, y_re,
            y_im, rows, columns, row_stride, column_stride, state.ctypes.data)
    else:
        code = functions["tarquenFilterSplit"](
            sections.real_plane, sections.count, x_re, x_im, y_re, y_im, rows, columns,
            row_stride, column_stride, state.ctypes.data)
    _checked(code)


def _planes(array: np.ndarray):
    """The real and imaginary planes of a complex128 array, as pointers, and its strides."""
    address = array.ctypes.data
    return address, address + 8, plane_strides(array)
