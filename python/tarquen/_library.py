"""The C library libtarquen_filter through ctypes: one call filters columns of any layout from
a state the caller holds. ctypes lets go of the GIL for the call, so calls on several threads
run at once."""
from __future__ import annotations

import ctypes
import threading

import numpy as np

from ._compiled import native
from ._module import filter_library_path

_pointer, _size, _stride = ctypes.c_void_p, ctypes.c_size_t, ctypes.c_ssize_t
# The arguments of a filter by the kind of values it takes: real sections on real data, real
# sections on the two planes of complex data, complex sections.
ARGUMENTS = {
    "real": [_pointer, _size, _pointer, _pointer, _size, _size, _stride, _stride, _pointer],
    "split": [_pointer, _size, _pointer, _pointer, _pointer, _pointer, _size, _size, _stride,
              _stride, _pointer],
    "complex": [_pointer, _pointer, _size, _pointer, _pointer, _pointer, _pointer, _size, _size,
                _stride, _stride, _pointer],
}

_library_handle = None
_functions: dict = {}
_lock = threading.Lock()


def _loaded() -> ctypes.CDLL:
    global _library_handle
    if _library_handle is None:
        with _lock:
            if _library_handle is None:
                library = ctypes.CDLL(filter_library_path())
                library.tarquenErrorText.argtypes = [ctypes.c_int]
                library.tarquenErrorText.restype = ctypes.c_char_p
                _library_handle = library
    return _library_handle


def function(name: str, kind: str):
    """The library's filter of that name, declared as a filter of that kind takes its
    arguments, loaded once for the process."""
    found = _functions.get(name)
    if found is None:
        found = getattr(_loaded(), name)
        found.argtypes, found.restype = ARGUMENTS[kind], ctypes.c_int
        _functions[name] = found
    return found


def address(name: str) -> int:
    """The address of the library's function of that name, as the compiled face calls it."""
    return ctypes.cast(getattr(_loaded(), name), ctypes.c_void_p).value


def _checked(code: int) -> None:
    text = _loaded().tarquenErrorText(code)
    raise ValueError(f"tarquen: the filter refused its arguments: "
                     f"{text.decode(errors='replace') if text else code}")


_byte_at = ctypes.c_char.from_buffer
_address_of = ctypes.addressof


def own_address(array: np.ndarray) -> int:
    """The address of the first element of an array this package made and writes, which lends
    its buffer where it has no gaps: a third of what array.ctypes.data costs. (Asked of an
    array of the caller's, that would also ask to write to it, which some refuse or warn of.)"""
    flags = array.flags
    if flags.c_contiguous:
        return _address_of(_byte_at(array))
    if flags.f_contiguous:
        return _address_of(_byte_at(array.T))
    return array.ctypes.data


def plane_strides(array: np.ndarray) -> tuple[int, int]:
    """The strides of a 2-D float64 or complex128 array, channels by rows, in doubles: row
    stride first, as the library takes them."""
    columns, rows = array.shape
    # Along a size of one the stride is never used, and numpy may hold anything there.
    column_stride, row_stride = array.strides
    return (row_stride // 8 if rows > 1 else 1), (column_stride // 8 if columns > 1 else 0)


def filter_columns(call, x: np.ndarray, y: np.ndarray, state: np.ndarray) -> None:
    """Filters the channels of x, (channels, rows) float64 or complex128 whose strides are whole
    doubles, into y, laid out as x and of the call's kind of values, from state, leaving the
    final state there: the call's (channels, sections, width) float64 block, or (2, channels,
    sections, width) when anything is complex, the real parts' half first, contiguous. Neither
    size is 0. call is a _call.Call, whose library filter has its sections bound."""
    if call.bound is not None:
        native.run(call.bound, x, y, state)
        return
    columns, rows = x.shape
    row_stride, column_stride = plane_strides(x)
    y_re, at = own_address(y), own_address(state)
    x_re = y_re if x is y else x.ctypes.data
    if call.real:
        code = call.library(x_re, y_re, rows, columns, row_stride, column_stride, at)
    else:
        # A complex128 array's parts are two planes of doubles, the imaginary one 8 bytes on;
        # complex sections on real data read the real plane alone.
        x_im = x_re + 8 if x.dtype.kind == "c" else None
        code = call.library(x_re, x_im, y_re, y_re + 8, rows, columns, row_stride,
                            column_stride, at)
    if code:
        _checked(code)
