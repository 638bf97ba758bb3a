"""Long double and object arrays, which tarquen's double-precision arithmetic cannot hold, handed
to scipy.signal's own functions where scipy is importable: the results scipy gives them."""
from __future__ import annotations

import numpy as np

from . import _checks as checks
from ._forms import TRANSPOSED

# The dtype characters scipy.signal filters that double precision cannot hold: long double,
# complex long double and objects (Decimal, Fraction, ...).
_WIDE = "gGO"


def is_wide(*values) -> bool:
    """Whether any of values (arrays, array-likes or None) is of long double or of objects."""
    for value in values:
        if value is None:
            continue
        try:
            dtype = value.dtype if isinstance(value, np.ndarray) else np.asarray(value).dtype
        except (TypeError, ValueError):
            continue  # not an array at all: the usual checks say so
        if dtype.char in _WIDE:
            return True
    return False


def _scipys(name: str, values) -> object:
    """scipy.signal's own function of that name; TypeError naming the dtype where scipy is not
    importable. The function is taken from where scipy defines it, so that a scipy.signal whose
    functions were replaced by tarquen's is no loop."""
    try:
        from scipy.signal import _signaltools as module
    except ImportError:
        try:
            import scipy.signal as module
        except ImportError:
            module = None
    function = getattr(module, name, None)
    if function is None or getattr(function, "__module__", "").startswith("tarquen"):
        dtype = np.result_type(*(np.asarray(v) for v in values if v is not None))
        raise TypeError(f"tarquen filters in double precision, which cannot hold {dtype} "
                        f"values, and scipy.signal, which filters them, is not importable: "
                        f"convert the arrays to float64 or complex128, or install scipy")
    return function


def _transposed_only(form) -> None:
    if checks.form(form) is not TRANSPOSED:
        raise TypeError(f"form={form!r} computes in double precision: long double and object "
                        f"arrays go through scipy.signal's arithmetic, {TRANSPOSED!r}")


def sosfilt(sos, x, axis, zi, workers, form, out):
    """tarquen.sosfilt for long double or object inputs: scipy.signal.sosfilt's result, written
    into out when it is given."""
    checks.worker_count(workers)
    _transposed_only(form)
    result = _scipys("sosfilt", (sos, x, zi))(sos, x, axis, zi)
    if out is None:
        return result
    y = result if zi is None else result[0]
    out = checks.out(out, y.shape, y.dtype, np.asarray(x))
    out[...] = y
    return out if zi is None else (out, result[1])


def sosfiltfilt(sos, x, axis, padtype, padlen, workers, form):
    checks.worker_count(workers)
    _transposed_only(form)
    return _scipys("sosfiltfilt", (sos, x))(sos, x, axis, padtype, padlen)


def sosfilt_zi(sos):
    return _scipys("sosfilt_zi", (sos,))(sos)
