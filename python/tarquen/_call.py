"""Lean calls of the module: real data borrowed where it lies, complex data split into planes
of a scratch buffer, and the result written into an array given for it (through planes of
another scratch buffer when it is complex). From numpy, kelhost.Module's general call costs
more than filtering a few hundred samples does, and makes fresh memory for every copy."""
from __future__ import annotations

import ctypes
import threading

import numpy as np

import kelhost

from . import _memory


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


def _call(module: kelhost.Module, sections: kelhost.HostArray, m: int, n: int,
          data: tuple, result: tuple) -> int:
    """kelCall with sections and an m-by-n argument over the planes data (real, imaginary or
    None), the result placed in the planes result (the same); gives the result's handle."""
    kr, kel, place, clear = _host()
    records = _records
    argument = kr.krWrapDoubleMatrix(m, n, *data)
    if not argument:
        raise MemoryError("no memory for a host array")
    arguments, slots = records.arguments, records.slots
    arguments[0], arguments[1] = sections._array, argument
    try:
        if result[0] is not None:
            # Not cleared: the module writes every element of its result.
            place(m, n, int(result[1] is not None), *result, False)
        # The module stays loaded while the call runs, whoever closes it meanwhile.
        caller = threading.get_ident()
        handle = module._enter_call(caller)
        try:
            succeeded = kel.kelCall(handle, 1, slots, 2, arguments, records.outcome_reference)
        finally:
            module._leave_call(caller)
    finally:
        if result[0] is not None:
            clear()
        kr.krDestroyArray(argument)
    if not succeeded:
        outcome = records.outcome
        raise kelhost.HostError(outcome.identifier.decode(errors="replace"),
                                outcome.message.decode(errors="replace"))
    return slots[0]


def call_real(module: kelhost.Module, sections: kelhost.HostArray, data: np.ndarray,
              into: np.ndarray | None = None) -> np.ndarray:
    """The module's result for real sections and data, a non-empty column-major float64
    R-by-C array. into, column-major float64 of data's shape, receives the result; without it
    the result is the host's own plane, seen by numpy."""
    kr = _host()[0]
    m, n = data.shape
    result = _call(module, sections, m, n, (data.ctypes.data, None),
                   (None if into is None else into.ctypes.data, None))
    if into is not None and kr.krGetPr(result) == into.ctypes.data:
        kr.krDestroyArray(result)
        return into
    return kelhost._take_result(kr, result, [])


def call_complex(module: kelhost.Module, sections: kelhost.HostArray, data: np.ndarray,
                 into: np.ndarray) -> None:
    """The module's complex result for sections and data, non-empty and R-by-C, into into,
    column-major complex128. Real data must be column-major float64; complex data may lie
    in any order and is split once into planes."""
    kr = _host()[0]
    m, n = data.shape
    planes = _memory.scratch((2, n, m), np.float64)
    given = None
    try:
        if data.dtype.kind == "c":
            given = _memory.scratch((2, n, m), np.float64)
            _memory.split(given[0], given[1], data)
            arguments = (given[0].ctypes.data, given[1].ctypes.data)
        else:
            arguments = (data.ctypes.data, None)
        result = _call(module, sections, m, n, arguments,
                       (planes[0].ctypes.data, planes[1].ctypes.data))
        placed = kr.krGetPr(result) == planes[0].ctypes.data
        if placed:
            _memory.gather(into, planes[0], planes[1])
        else:
            into[...] = kelhost._take_result(kr, result, [])
            result = None
        if result is not None:
            kr.krDestroyArray(result)
    finally:
        _memory.release(planes)
        if given is not None:
            _memory.release(given)
