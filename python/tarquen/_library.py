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
# The transposed form's filters take the same arguments, the sections as scipy's rows; the exact
# form's, real sections only, the section array.
_signatures.update({name.replace("Filter", "Sosfilt"): arguments
                    for name, arguments in _signatures.items()})
_signatures.update({name.replace("Filter", "FilterExact"): _signatures[name]
                    for name in ("tarquenFilterReal", "tarquenFilterSplit")})
# Each form's filters in the library, by the form's name.
_FORM_NAMES = {"direct": "Filter", "transposed": "Sosfilt", "exact": "FilterExact"}

_functions = None
_lock = threading.Lock()
# The filters of each form, bound once the library is loaded: a call finds them without a
# lookup. By the form's name.
_real = _split = _complex = None


def _library():
    """Every form's filters (real, split and, where the form has one, complex) and
    tarquenErrorText, declared, loaded once for the process."""
    global _functions, _real, _split, _complex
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
                _real, _split, _complex = (
                    {form: found[f"tarquen{name}{kind}"] for form, name in _FORM_NAMES.items()
                     if f"tarquen{name}{kind}" in found}
                    for kind in ("Real", "Split", "Complex"))
                _functions = found
    return _functions


def _checked(code: int) -> None:
    if code:
        text = _library()["tarquenErrorText"](code)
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


def filter_columns(sections, x: np.ndarray, y: np.ndarray, state: np.ndarray,
                   form: str = "direct") -> None:
    """Filters the channels of x, (channels, rows) float64 or complex128 laid out in any way
    whose strides are whole doubles, into y, of the same shape and kind of values, from state
    and leaving the final state there: (channels, sections, width) float64, or (2, channels,
    sections, width) when anything is complex, the real parts' half first. Neither size is 0.
    sections is a _sections.Sections; form names the arithmetic: "transposed", whose state is
    scipy's z1 and z2, "direct", direct form II's w[n-1] and w[n-2], width 2 both; or "exact",
    real sections only, w[n-1] and w[n-2] as pairs hi + lo, width 4."""
    columns, rows = x.shape
    row_stride, column_stride = strides = plane_strides(x)
    if y.shape != x.shape or plane_strides(y) != strides:
        raise ValueError("x and y must be laid out alike")
    real = not sections.complex and x.dtype.kind != "c"
    if (state.dtype != np.float64 or not state.flags.c_contiguous
            or state.size != (2 - real) * (4 if form == "exact" else 2) * sections.count
            * columns):
        raise ValueError("the state must be one contiguous float64 block for these channels")
    if _functions is None:
        _library()
    y_re, at = own_address(y), own_address(state)
    x_re = y_re if x is y else x.ctypes.data
    real_plane, imaginary_plane = sections.planes[form]
    if real:
        code = _real[form](real_plane, sections.count, x_re, y_re, rows, columns,
                                 row_stride, column_stride, at)
        if code:
            _checked(code)
        return
    # A complex128 array's parts are two planes of doubles, the imaginary one 8 bytes on.
    x_im = x_re + 8 if x.dtype.kind == "c" else None
    if sections.complex:
        code = _complex[form](real_plane, imaginary_plane, sections.count, x_re,
                        x_im, y_re, y_re + 8, rows, columns, row_stride, column_stride, at)
    else:
        code = _split[form](real_plane, sections.count, x_re, x_im, y_re, y_re + 8, rows,
                      columns, row_stride, column_stride, at)
    _checked(code)
