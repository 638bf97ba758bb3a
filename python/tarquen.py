"""tarquen for Python: filter every column of the data through a cascade of biquad sections.

    import scipy.signal, tarquen
    sos = scipy.signal.butter(4, 0.1, output="sos")       # rows [b0, b1, b2, a0, a1, a2]
    y = tarquen.cascade(tarquen.sections_from_sos(sos), x)

The module's section array has 5 rows and one column per section; the column
(c0, c1, c2, c3, c4) is the direct-form II section

    w = (c0*s1 + v) + c1*s2
    u = (c2*w + c3*s1) + c4*s2,     s2 <- s1, s1 <- w

that is, the transfer function (c2 + c3 z^-1 + c4 z^-2) / (1 - c0 z^-1 - c1 z^-2). Every column
of the data is one channel, filtered from zero state; a 1-D array is one channel and its result
is 1-D too.
"""

import os
import threading

import numpy as np

import kelhost

__all__ = ["sections_from_sos", "sos_from_sections", "cascade", "module_path"]


def _numeric(value, name):
    array = np.asarray(value)
    if array.dtype.kind not in "biufc":
        raise TypeError(f"{name} must hold numbers, got an array of {array.dtype}")
    return array.astype(np.complex128 if array.dtype.kind == "c" else np.float64, copy=False)


def _divided(x, a0):
    """x / a0, a real a0 dividing each part of a complex x alone: numpy would make a0 complex,
    and complex division is not exact even by 1."""
    if np.iscomplexobj(x) and not np.iscomplexobj(a0):
        quotient = np.empty_like(x)
        quotient.real = x.real / a0
        quotient.imag = x.imag / a0
        return quotient
    return x / a0


def sections_from_sos(sos):
    """The section array for second-order sections in rows [b0, b1, b2, a0, a1, a2]: 5 rows,
    one column (-a1/a0, -a2/a0, b0/a0, b1/a0, b2/a0) per row of sos, complex when sos is."""
    sos = _numeric(sos, "sos")
    if sos.ndim != 2 or sos.shape[0] < 1 or sos.shape[1] != 6:
        raise ValueError(f"sos must be an L-by-6 array with L >= 1, rows [b0, b1, b2, a0, a1, "
                         f"a2]; got shape {sos.shape}")
    a0 = sos[:, 3]
    zero = np.flatnonzero(a0 == 0)
    if zero.size:
        raise ValueError(f"sos row {zero[0]} has a0 = 0, which is not a filter")
    if np.iscomplexobj(a0) and not np.any(a0.imag):
        a0 = a0.real
    sections = np.empty((5, sos.shape[0]), dtype=sos.dtype, order="F")
    sections[0] = _divided(-sos[:, 4], a0)
    sections[1] = _divided(-sos[:, 5], a0)
    sections[2] = _divided(sos[:, 0], a0)
    sections[3] = _divided(sos[:, 1], a0)
    sections[4] = _divided(sos[:, 2], a0)
    return sections


def sos_from_sections(sections):
    """The rows [b0, b1, b2, 1, a1, a2] of a section array, the inverse of sections_from_sos
    for sections whose a0 is 1."""
    sections = _numeric(sections, "sections")
    if sections.ndim != 2 or sections.shape[0] != 5 or sections.shape[1] < 1:
        raise ValueError(f"sections must be a 5-by-L array with L >= 1; got shape "
                         f"{sections.shape}")
    sos = np.empty((sections.shape[1], 6), dtype=sections.dtype)
    sos[:, 0:3] = sections[2:5].T
    sos[:, 3] = 1
    sos[:, 4] = -sections[0]
    sos[:, 5] = -sections[1]
    return sos


def module_path():
    """Where the built module is: TARQUEN_MODULE when it is set, else libtarquen.so beside this
    file, else the one of the build this file was copied into."""
    path = os.environ.get("TARQUEN_MODULE")
    if path:
        return path
    beside = os.path.join(os.path.dirname(os.path.abspath(__file__)), "libtarquen.so")
    if os.path.exists(beside):
        return beside
    try:
        from kelhost import _built
    except ImportError:
        raise OSError("tarquen: cannot find libtarquen.so: use this file from a build folder "
                      "(build/python), put the module beside it, or set TARQUEN_MODULE") from None
    return _built.TARQUEN


_default_module = None
_default_lock = threading.Lock()


def _module(module):
    global _default_module
    if isinstance(module, kelhost.Module):
        return module
    if module is not None:
        return kelhost.load(module)
    with _default_lock:
        if _default_module is None:
            _default_module = kelhost.load(module_path())
        return _default_module


def cascade(sections, data, module=None):
    """Filters every column of data through the sections (a 5-by-L section array, see
    sections_from_sos) and returns the result, of data's shape, complex when either is.
    module is a kelhost.Module or a path to the module; by default the built one."""
    data = np.asarray(data)
    result = _module(module)(sections, data)
    return result.reshape(data.shape) if data.ndim < 2 else result
