"""tarquen for Python: second-order-section IIR filters, bit for bit reproducible.

`sosfilt` is a drop-in for ``scipy.signal.sosfilt``, zi and zf included, `sosfiltfilt` for
``scipy.signal.sosfiltfilt`` and `sosfilt_zi` for ``scipy.signal.sosfilt_zi``, by default to
scipy's bits (form="transposed"; form="direct" is the module's own arithmetic), on any number
of threads, and on dask arrays chunked along any axis; `SosFilter` filters a signal block after
block with the bits of one call on the whole; `cascade` calls the module directly on its own
5-by-L section array, which `sections_from_sos` and `sos_from_sections` convert from and to
scipy's rows.

    >>> import numpy as np, scipy.signal, tarquen
    >>> sos = scipy.signal.butter(4, 0.1, output="sos")       # rows [b0, b1, b2, a0, a1, a2]
    >>> x = np.random.default_rng(0).standard_normal((3, 1000))
    >>> y = tarquen.sosfilt(sos, x)                           # scipy.signal.sosfilt(sos, x)'s bits

The module's section column (c0, c1, c2, c3, c4) is the direct-form II section, form="direct":

    w = (c0*s1 + v) + c1*s2
    u = (c2*w + c3*s1) + c4*s2,     s2 <- s1, s1 <- w

that is, the transfer function (c2 + c3 z^-1 + c4 z^-2) / (1 - c0 z^-1 - c1 z^-2).
"""
import functools
import sys

from . import _fast, _filter, _filtfilt
from ._filter import cascade
from ._filtfilt import edge_pads, extend_edges, filtfilt_padlen, sosfilt_zi, steady_state
from ._module import module_path
from ._sections import sections_from_sos, sos_from_sections
from ._streaming import SosFilter
try:
    from ._version import __version__
except ModuleNotFoundError:
    # In a checkout's python/ folder, which no build writes into: the version the checkout
    # declares, and an ImportError now, saying what to build, when its libraries are not there.
    from kelhost import builds
    __version__ = builds.checkout_version()
    builds.require("tarquen")



# The two calls that take dask arrays choose here, in front of the in-memory ones, which know
# nothing of dask: tarquen.dask builds a graph of in-memory calls. Small calls of the common
# kind are taken whole by the compiled face first (_fast), which gives None for the rest.
@functools.wraps(_filter.sosfilt)
def sosfilt(sos, x, axis=-1, zi=None, *, workers=None, form="transposed", out=None):
    if zi is None and workers is None and _fast.sosfilt is not None:
        y = _fast.sosfilt(sos, x, axis, form, out)
        if y is not None:
            return y
    array = sys.modules.get("dask.array")
    if array is not None and isinstance(x, array.Array):
        if out is not None:
            raise TypeError("out is for numpy data: a dask array's result is a dask array, "
                            "which dask.array.store writes where it should go")
        from . import dask
        return dask.sosfilt(sos, x, axis, zi, workers=workers, form=form)
    return _filter.sosfilt(sos, x, axis, zi, workers=workers, form=form, out=out)


@functools.wraps(_filtfilt.sosfiltfilt)
def sosfiltfilt(sos, x, axis=-1, padtype="odd", padlen=None, *, workers=None,
                form="transposed"):
    if workers is None and _fast.sosfiltfilt is not None:
        y = _fast.sosfiltfilt(sos, x, axis, padtype, padlen, form)
        if y is not None:
            return y
    array = sys.modules.get("dask.array")
    if array is not None and isinstance(x, array.Array):
        from . import dask
        return dask.sosfiltfilt(sos, x, axis, padtype, padlen, workers=workers, form=form)
    return _filtfilt.sosfiltfilt(sos, x, axis, padtype, padlen, workers=workers, form=form)


__all__ = ["sosfilt", "sosfiltfilt", "sosfilt_zi", "SosFilter", "cascade", "sections_from_sos",
           "sos_from_sections", "filtfilt_padlen", "edge_pads", "extend_edges", "steady_state",
           "module_path", "__version__"]
