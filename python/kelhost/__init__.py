"""A host for kelFunction modules in Python, on the stand-in host's libkel and libkr.

    import kelhost
    module = kelhost.load("build/libtarquen.so")
    y = module(sections, data)          # numpy arrays in, numpy arrays out

Arguments are numpy arrays (or anything numpy.asarray takes) of any memory order, of up to two
dimensions; a 1-D array is one column. Real values become a real host array, complex values
one with a separate imaginary plane. A float64 argument already in column-major order (a 1-D
or single-column one included) is not copied: the host reads it where it lies, for the length
of the call, and the module never writes it. A real result is handed back without a copy, as a
column-major view of the host's own plane; a complex result is gathered once into a
complex128 array, the host keeping the two planes apart. An error the module raises comes
back as HostError, with its identifier and message. An argument passed to many calls can be
converted once, as a HostArray.

A module may be called from many threads at once; close() waits for the calls in flight. A call
asks for 0 to MAX_RESULTS results, and a slot the module leaves unset raises RuntimeError. An
argument read where it lies must not be written while a call runs.
"""

import ctypes
import operator
import os
import threading
import warnings

import numpy as np

from . import builds

# From a checkout's python/ folder with no build to use, the import fails saying what to build.
if builds.checkout:
    builds.require("kelhost")

__all__ = ["HostError", "HostArray", "Module", "load", "host_libraries", "builds", "MAX_RESULTS"]

_IDENTIFIER_CAPACITY = 256
_MESSAGE_CAPACITY = 1024

# The most result slots a call may ask for. A module stores a handful; a count far beyond that
# is a mistake, and would cost memory for the slots alone (2**31 of them took 24 GB).
MAX_RESULTS = 1024


class HostError(Exception):
    """An error raised by a module through the host: .identifier and .message."""

    def __init__(self, identifier, message):
        super().__init__(f"{identifier}: {message}")
        self.identifier = identifier
        self.message = message


class _Outcome(ctypes.Structure):
    _fields_ = [
        ("failed", ctypes.c_bool),
        ("identifier", ctypes.c_char * _IDENTIFIER_CAPACITY),
        ("message", ctypes.c_char * _MESSAGE_CAPACITY),
        ("leakedBlocks", ctypes.c_size_t),
        ("leakedArrays", ctypes.c_size_t),
    ]


def host_libraries():
    """Paths of libkr.so and libkel.so: from KELHOST_LIBRARY_DIR when it is set, else the ones
    of the build this package was copied into."""
    folder = os.environ.get("KELHOST_LIBRARY_DIR")
    if folder:
        return os.path.join(folder, "libkr.so"), os.path.join(folder, "libkel.so")
    built = builds.names("kelhost")
    if built is None:
        raise OSError("kelhost: cannot find libkel.so and libkr.so: use the package from a "
                      "build folder (build/python) or set KELHOST_LIBRARY_DIR")
    return built["KR"], built["KEL"]


_host = None
_host_lock = threading.Lock()


def _load_host():
    global _host
    with _host_lock:
        if _host is not None:
            return _host
        kr_path, kel_path = host_libraries()
        # A module loaded later needs libkr.so and libkel.so by those names; the dynamic loader
        # meets that with these, already loaded: one heap and one call scope for host and module.
        kr = ctypes.CDLL(kr_path)
        kel = ctypes.CDLL(kel_path)
        handle, size = ctypes.c_void_p, ctypes.c_size_t
        signatures = [
            (kr.krCreateDoubleMatrix_730, handle, [size, size, ctypes.c_int]),
            (kr.krWrapDoubleMatrix, handle, [size, size, ctypes.c_void_p, ctypes.c_void_p]),
            (kr.krDestroyArray, None, [handle]),
            (kr.krGetM, size, [handle]),
            (kr.krGetN, size, [handle]),
            (kr.krIsComplex, ctypes.c_bool, [handle]),
            (kr.krGetPr, ctypes.c_void_p, [handle]),
            (kr.krGetPi, ctypes.c_void_p, [handle]),
            (kr.krPlaneCacheLimit, size, []),
            (kel.kelOpenModule, handle, [ctypes.c_char_p, ctypes.c_char_p, size]),
            (kel.kelCloseModule, None, [handle]),
            (kel.kelCall, ctypes.c_bool,
             [handle, ctypes.c_int, ctypes.POINTER(handle), ctypes.c_int,
              ctypes.POINTER(handle), ctypes.POINTER(_Outcome)]),
        ]
        for function, result, arguments in signatures:
            function.restype = result
            function.argtypes = arguments
        _host = (kr, kel)
        return _host


class _Plane:
    """One plane of a host array seen by numpy as a column-major m-by-n float64 array. When it
    owns the array, the array is destroyed once no numpy array uses the plane any more."""

    def __init__(self, kr, array, address, m, n, owns):
        self._kr, self._array, self._owns = kr, array, owns
        self.__array_interface__ = {
            "version": 3,
            "shape": (m, n),
            "typestr": np.dtype(np.float64).str,  # the host's doubles, in this machine's order
            "strides": (8, 8 * m),
            "data": (address, False),
        }

    def __del__(self):
        if self._owns and self._array:
            self._kr.krDestroyArray(self._array)
            self._array = None

    def __reduce_ex__(self, protocol):
        # A copy would own the same host array and destroy it a second time.
        raise TypeError("a host plane cannot be copied or pickled; copy the numpy array instead")


def _as_two_dimensional(value, position):
    array = np.asarray(value)
    if array.dtype.kind in "biuf":
        complex_ = False
    elif array.dtype.kind == "c":
        complex_ = True
    else:
        raise TypeError(f"argument {position}: expected numbers, got an array of {array.dtype}")
    if array.ndim == 0:
        array = array.reshape(1, 1)
    elif array.ndim == 1:
        array = array.reshape(-1, 1)
    elif array.ndim > 2:
        raise ValueError(f"argument {position}: a host array has at most two dimensions, "
                         f"got shape {array.shape}")
    return array, complex_


def _plane_view(kr, array, address, m, n):
    if m == 0 or n == 0:
        return np.empty((m, n), order="F")
    return np.asarray(_Plane(kr, array, address, m, n, owns=False))


# Values a step of _copy_in_blocks copies: 512 KiB of complex values, which stay in cache from
# the copy of their real parts to that of their imaginary parts.
_BLOCK = 1 << 15


def _copy_in_blocks(pairs):
    """np.copyto(destination, source) for pairs of flat arrays of one length, a block at a
    time, so that the memory the pairs share (interleaved complex values) crosses from main
    memory once instead of once a pair."""
    count = pairs[0][0].size
    for start in range(0, count, _BLOCK):
        for destination, source in pairs:
            np.copyto(destination[start:start + _BLOCK], source[start:start + _BLOCK])


def _borrowable(data):
    """Whether the host can read data as a real plane where it lies."""
    return (data.dtype == np.float64 and data.dtype.isnative and data.flags.f_contiguous
            and data.flags.aligned and data.size > 0)


def _argument_array(kr, value, position):
    """A host array for one argument of a call, with the numpy array whose memory it borrows
    (None when the values were copied into the host's own) and whether that memory is a
    buffer made here rather than the caller's."""
    data, complex_ = _as_two_dimensional(value, position)
    m, n = data.shape
    if complex_ and data.size:
        # The two planes are the halves of a complex128 buffer; once the call has read them,
        # the buffer can take a complex result.
        buffer = np.empty((m, n), dtype=np.complex128, order="F")
        planes = buffer.reshape(-1, order="F").view(np.float64).reshape((m, 2 * n), order="F")
        real, imaginary = planes[:, :n], planes[:, n:]
        if data.flags.f_contiguous:
            values = data.reshape(-1, order="F")
            _copy_in_blocks([(real.reshape(-1, order="F"), values.real),
                             (imaginary.reshape(-1, order="F"), values.imag)])
        else:
            np.copyto(real, data.real)
            np.copyto(imaginary, data.imag)
        return _wrap(kr, real, imaginary, position), buffer, True
    if not _borrowable(data):
        return _new_host_array(kr, data, complex_, position), None, False
    return _wrap(kr, data, None, position), data, False


def _wrap(kr, real, imaginary, position):
    m, n = real.shape
    array = kr.krWrapDoubleMatrix(m, n, real.ctypes.data,
                                  None if imaginary is None else imaginary.ctypes.data)
    if not array:
        raise MemoryError(f"argument {position}: no memory for a host array")
    return array


def _host_array(kr, value, position):
    """A new host array holding value: one pass from any memory order into each plane."""
    return _new_host_array(kr, *_as_two_dimensional(value, position), position)


def _new_host_array(kr, data, complex_, position):
    m, n = data.shape
    array = kr.krCreateDoubleMatrix_730(m, n, 1 if complex_ else 0)
    if not array:
        raise MemoryError(f"argument {position}: no memory for a {m}-by-{n} host array")
    if m and n:
        if complex_:
            np.copyto(_plane_view(kr, array, kr.krGetPr(array), m, n), data.real)
            np.copyto(_plane_view(kr, array, kr.krGetPi(array), m, n), data.imag)
        else:
            np.copyto(_plane_view(kr, array, kr.krGetPr(array), m, n), data)
    return array


def _gather(kr, array, into):
    """Copies the planes of a complex host array into the column-major complex128 array into,
    of the same shape."""
    m, n = into.shape
    values = into.reshape(-1, order="F")
    planes = [_plane_view(kr, array, address, m, n).reshape(-1, order="F")
              for address in (kr.krGetPr(array), kr.krGetPi(array))]
    _copy_in_blocks([(values.real, planes[0]), (values.imag, planes[1])])


def _take_result(kr, array, spare):
    """The numpy array for a result the caller now owns; the host array goes with it. A
    complex result is gathered into one of the spare complex128 buffers when one has its
    size (and that buffer is then used up), else into a new one."""
    m, n = kr.krGetM(array), kr.krGetN(array)
    if kr.krIsComplex(array):
        try:
            fits = [k for k, buffer in enumerate(spare) if buffer.size == m * n]
            if m and n and fits:
                result = spare.pop(fits[0]).reshape((m, n), order="F")
            else:
                result = np.empty((m, n), dtype=np.complex128, order="F")
            if m and n:
                _gather(kr, array, result)
        finally:
            kr.krDestroyArray(array)
        return result
    if m == 0 or n == 0:
        kr.krDestroyArray(array)
        return np.empty((m, n), order="F")
    return np.asarray(_Plane(kr, array, kr.krGetPr(array), m, n, owns=True))


class HostArray:
    """An argument converted into a host array once, to be passed to any number of calls, from
    any number of threads at once. It cannot change: a module only reads its arguments. So a
    copy (copy.copy or copy.deepcopy) is the same object, and a pickled HostArray carries its
    values, to become a new host array where it is unpickled."""

    def __init__(self, value):
        self._kr = _load_host()[0]
        self._array = None
        self._array = _host_array(self._kr, value, 1)
        self._shape = (self._kr.krGetM(self._array), self._kr.krGetN(self._array))
        self._is_complex = bool(self._kr.krIsComplex(self._array))

    @property
    def shape(self):
        return self._shape

    @property
    def is_complex(self):
        return self._is_complex

    def values(self):
        """A new column-major numpy array of the values: float64, or complex128 when complex."""
        m, n = self._shape
        kr, array = self._kr, self._array
        if self._is_complex:
            result = np.empty((m, n), dtype=np.complex128, order="F")
            if m and n:
                _gather(kr, array, result)
            return result
        if m == 0 or n == 0:
            return np.empty((m, n), order="F")
        return _plane_view(kr, array, kr.krGetPr(array), m, n).copy(order="F")

    def __copy__(self):
        return self

    def __deepcopy__(self, memo):
        return self

    def __reduce__(self):
        return HostArray, (self.values(),)

    def __del__(self):
        if getattr(self, "_array", None):
            self._kr.krDestroyArray(self._array)
            self._array = None

    def __repr__(self):
        kind = "complex" if self.is_complex else "real"
        return f"kelhost.HostArray({self.shape[0]}-by-{self.shape[1]} {kind})"


class Module:
    """A loaded module; call it with numpy arrays: module(*arrays, nout=1).

    Calls may come from many threads at once. close() (or the end of a with block) refuses new
    calls at once and unloads the module once every call in flight has returned, so it may
    wait. A copy, or an unpickled module, is a second handle on the library at the same path,
    closed apart from this one."""

    def __init__(self, path):
        self._handle = None
        self._lock = threading.Lock()
        self._state = threading.Condition(self._lock)  # notified when no call is in flight
        self._callers = {}  # thread identifier: calls that thread has in flight
        self._closing = False
        self._kr, self._kel = _load_host()
        path = os.fspath(path)
        encoded = os.fsencode(path)
        if b"\0" in encoded:
            raise ValueError(f"module path {path!r} has a NUL character in it")
        reason = ctypes.create_string_buffer(1024)
        handle = self._kel.kelOpenModule(encoded, reason, len(reason))
        if not handle:
            raise OSError(reason.value.decode(errors="replace"))
        self._handle = handle
        self.path = path
        # Where a copy loads the library again, whatever the working folder is by then.
        self._where = os.path.abspath(path)

    def close(self):
        """Unloads the module once the calls in flight on other threads have returned; calls
        made after close() begins raise ValueError. Closing twice does nothing."""
        state = getattr(self, "_state", None)
        if state is None:
            return
        with state:
            if self._handle is None:
                return
            if self._callers.get(threading.get_ident()):
                raise RuntimeError(f"{self.path}: cannot close the module inside one of its "
                                   "own calls on this thread")
            self._closing = True
            state.wait_for(lambda: not self._callers)
            handle, self._handle = self._handle, None
            if handle:
                self._kel.kelCloseModule(handle)

    def __del__(self):
        self.close()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()

    def __reduce__(self):
        if self._handle is None or self._closing:
            raise ValueError("the module has been closed")
        return load, (self._where,)

    def _enter_call(self, caller):
        """The module's handle, which stays open until the matching _leave_call(caller), for
        caller = threading.get_ident(). Whatever calls kelCall on the handle does so between
        the two; ValueError when the module is closed or closing."""
        with self._lock:
            if self._handle is None or self._closing:
                raise ValueError("the module has been closed")
            callers = self._callers
            callers[caller] = callers.get(caller, 0) + 1
            return self._handle

    def _leave_call(self, caller):
        with self._lock:
            callers = self._callers
            count = callers.pop(caller) - 1
            if count:
                callers[caller] = count
            elif not callers and self._closing:
                self._state.notify_all()

    def __call__(self, *arrays, nout=1):
        """Calls kelFunction with these arguments and nout result slots (0 to MAX_RESULTS).
        Gives the first result for nout 0 or 1 (None when nout is 0 and the module stored
        none), else a tuple of nout. A slot the module left unset raises RuntimeError."""
        if self._handle is None or self._closing:
            raise ValueError("the module has been closed")
        if type(nout) is not int:
            try:
                nout = operator.index(nout)
            except TypeError:
                raise ValueError(f"nout must be a count of results, got {nout!r}") from None
        if not 0 <= nout <= MAX_RESULTS:
            raise ValueError(f"nout must be a count of results from 0 to {MAX_RESULTS}, "
                             f"got {nout}")
        kr = self._kr
        arguments = (ctypes.c_void_p * max(len(arrays), 1))()
        slots = (ctypes.c_void_p * max(nout, 1))()
        # made: host arrays of this call; lent: memory they borrow, kept alive through it;
        # spare: buffers of our own among that memory, free for results once the call is over.
        made, lent, spare = [], [], []
        # Slots whose arrays results have taken over; the others are destroyed here whatever
        # ends the call early, a KeyboardInterrupt that arrives during kelCall included.
        taken = 0
        try:
            try:
                for position, value in enumerate(arrays, start=1):
                    if isinstance(value, HostArray):
                        arguments[position - 1] = value._array
                    else:
                        array, memory, own = _argument_array(kr, value, position)
                        made.append(array)
                        lent.append(memory)
                        if own:
                            spare.append(memory)
                        arguments[position - 1] = array
                outcome = _Outcome()
                caller = threading.get_ident()
                handle = self._enter_call(caller)
                try:
                    succeeded = self._kel.kelCall(handle, nout, slots, len(arrays), arguments,
                                                  ctypes.byref(outcome))
                finally:
                    self._leave_call(caller)
            finally:
                for array in made:
                    kr.krDestroyArray(array)
            if not succeeded:
                raise HostError(outcome.identifier.decode(errors="replace"),
                                outcome.message.decode(errors="replace"))
            if outcome.leakedBlocks or outcome.leakedArrays:
                warnings.warn(f"{self.path}: the module left {outcome.leakedBlocks} blocks and "
                              f"{outcome.leakedArrays} arrays behind; they have been released",
                              RuntimeWarning, stacklevel=2)
            if nout and not all(slots):
                unset = next(k for k, slot in enumerate(slots) if not slot)
                raise RuntimeError(f"{self.path}: the module left result {unset + 1} of {nout} "
                                   "unset")
            results = []
            for slot in slots:
                taken += 1  # _take_result owns the slot's array even when it raises
                results.append(_take_result(kr, slot, spare) if slot else None)
        except BaseException:
            for slot in slots[taken:]:
                if slot:
                    kr.krDestroyArray(slot)
            raise
        return results[0] if nout <= 1 else tuple(results)

    def __repr__(self):
        return f"kelhost.Module({self.path!r})"


def load(path):
    """Loads the module at path, a shared library that exports kelFunction."""
    return Module(path)
