"""A lean call of the module for real data: the data borrowed where it lies, the result
written into an array given for it, and nothing else made. From numpy, kelhost.Module's
general call costs more than filtering a few hundred samples does."""
from __future__ import annotations

import ctypes
import threading

import numpy as np

import kelhost


class _PerThread(threading.local):
    """The ctypes records of a call, made once for each thread that calls."""

    def __init__(self):
        self.arguments = (ctypes.c_void_p * 2)()
        self.slots = (ctypes.c_void_p * 1)()
        self.outcome = kelhost._Outcome()
        self.outcome_reference = ctypes.byref(self.outcome)


_records = _PerThread()
_functions = None


def _host():
    """libkr, libkel, and libkr's krPlaceNextArray and krClearArrayPlacement, declared."""
    global _functions
    if _functions is None:
        kr, kel = kelhost._load_host()
        place, clear = kr.krPlaceNextArray, kr.krClearArrayPlacement
        place.argtypes = [ctypes.c_size_t, ctypes.c_size_t, ctypes.c_int, ctypes.c_void_p,
                          ctypes.c_void_p, ctypes.c_bool]
        place.restype = ctypes.c_bool
        clear.argtypes, clear.restype = [], None
        _functions = (kr, kel, place, clear)
    return _functions


def call_real(module: kelhost.Module, sections: kelhost.HostArray, data: np.ndarray,
              into: np.ndarray | None = None, zeroed: bool = False) -> np.ndarray:
    """The module's result for sections and data, a non-empty column-major float64 R-by-C
    array. into, column-major float64 of data's shape, receives the result (zeroed says it
    holds zeros already); without it the result is the host's own plane, seen by numpy."""
    kr, kel, place, clear = _host()
    records = _records
    m, n = data.shape
    argument = kr.krWrapDoubleMatrix(m, n, data.ctypes.data, None)
    if not argument:
        raise MemoryError("no memory for a host array")
    arguments, slots = records.arguments, records.slots
    arguments[0], arguments[1] = sections._array, argument
    try:
        if into is not None:
            place(m, n, 0, into.ctypes.data, None, zeroed)
        succeeded = kel.kelCall(module._handle, 1, slots, 2, arguments,
                                records.outcome_reference)
    finally:
        if into is not None:
            clear()
        kr.krDestroyArray(argument)
    if not succeeded:
        outcome = records.outcome
        raise kelhost.HostError(outcome.identifier.decode(errors="replace"),
                                outcome.message.decode(errors="replace"))
    result = slots[0]
    if into is not None and kr.krGetPr(result) == into.ctypes.data:
        kr.krDestroyArray(result)
        return into
    return kelhost._take_result(kr, result, [])
