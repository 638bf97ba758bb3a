"""Memory for the copies and results of calls: huge pages for large buffers, and the last few
given back kept for reuse."""
from __future__ import annotations

import collections
import ctypes
import ctypes.util
import math
import os
import threading

import numpy as np

import kelhost

_HUGE_PAGE = 2 << 20
_MADV_HUGEPAGE = 14
# Below this, memory malloc already holds is the quicker to have; the stand-in host also keeps
# planes this large in mappings of their own.
LARGE = 4 << 20

try:
    _madvise = ctypes.CDLL(ctypes.util.find_library("c") or None, use_errno=True).madvise
    _madvise.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int]
    _madvise.restype = ctypes.c_int
except (OSError, AttributeError):
    _madvise = None


def zeros(shape: tuple[int, ...], dtype: np.dtype) -> np.ndarray:
    """numpy.zeros(shape, dtype), C order, where a large array starts on a 2 MiB boundary and is
    advised to use transparent huge pages. Filling fresh memory otherwise takes a page fault
    every 4 KiB: 64 MiB took 63 ms to fill in 4 KiB pages and 7 ms in huge pages here. The
    memory comes from calloc, so it is zero without being written; the advice is only advice."""
    dtype = np.dtype(dtype)
    count = int(np.prod(shape, dtype=np.int64))
    nbytes = count * dtype.itemsize
    if nbytes < LARGE or _madvise is None:
        return np.zeros(shape, dtype)
    raw = np.zeros(nbytes + _HUGE_PAGE, np.uint8)
    start = (-raw.ctypes.data) % _HUGE_PAGE
    _madvise(raw.ctypes.data + start, nbytes - nbytes % _HUGE_PAGE, _MADV_HUGEPAGE)
    return raw[start:start + nbytes].view(dtype).reshape(shape)


# Buffers given back recently, for the next copy or result of the same size: memory already
# mapped is written at memory speed, fresh memory at the speed of its page faults (8 channels of
# 10^6 samples copied in 9 ms instead of 20; 64 channels filtered through 4 sections in 216 ms
# instead of 296), and needs no clearing, which a new host array's does. At most four buffers,
# the oldest going first, and no more bytes than the host keeps of its own freed planes, so
# that one setting (KR_PLANE_CACHE_BYTES, 0 keeping nothing) bounds what is kept after use.
_KEPT_COUNT = 4
_kept: list = []
_kept_lock = threading.Lock()


def _kept_bytes_limit() -> int:
    return kelhost._load_host()[0].krPlaneCacheLimit()



def _new_lock_in_child():
    """A child forked while another thread held _kept_lock would wait for it for ever."""
    global _kept_lock
    _kept_lock = threading.Lock()


os.register_at_fork(after_in_child=_new_lock_in_child)

# Results given back by their last numpy array. A finaliser may run inside any allocation,
# even one made while _kept_lock is held, so it only appends here, which needs no lock.
_returned: collections.deque = collections.deque()


def _keep(flat: np.ndarray) -> None:
    """Adds flat to the kept buffers; the caller holds _kept_lock."""
    limit = _kept_bytes_limit()
    if LARGE <= flat.nbytes <= limit:
        _kept.append(flat)
        while len(_kept) > _KEPT_COUNT or sum(kept.nbytes for kept in _kept) > limit:
            _kept.pop(0)


def _take(nbytes: int) -> np.ndarray:
    """A kept buffer of nbytes bytes, or a new one: uint8, uninitialised."""
    found = None
    with _kept_lock:
        while _returned:
            _keep(_returned.popleft())
        for k in range(len(_kept) - 1, -1, -1):
            if _kept[k].nbytes == nbytes:
                found = _kept.pop(k)
                break
    return found if found is not None else zeros((nbytes,), np.uint8)


def scratch(shape: tuple[int, ...], dtype: np.dtype) -> np.ndarray:
    """An uninitialised C-order array for a copy, to be given back with release once used."""
    dtype = np.dtype(dtype)
    return _take(math.prod(shape) * dtype.itemsize).view(dtype).reshape(shape)


def release(array: np.ndarray) -> None:
    """Gives back an array from scratch for a later copy or result."""
    with _kept_lock:
        _keep(array.reshape(-1).view(np.uint8))


class _Recycled:
    """The memory of a result handed to the caller, given back for later use once no numpy
    array uses it any more."""

    def __init__(self, flat: np.ndarray, shape: tuple[int, ...], dtype: np.dtype):
        self._flat = flat
        self.__array_interface__ = {"version": 3, "shape": shape, "typestr": dtype.str,
                                    "data": (flat.ctypes.data, False)}

    def __del__(self):
        _returned.append(self._flat)


def result(shape: tuple[int, ...], dtype: np.dtype) -> np.ndarray:
    """An uninitialised C-order array for a result: a buffer given back before when it is
    large, its memory kept for later results once the caller drops the array. One too large to
    keep is freed when dropped."""
    dtype = np.dtype(dtype)
    nbytes = math.prod(shape) * dtype.itemsize
    if nbytes < LARGE:
        return np.empty(shape, dtype)
    if nbytes > _kept_bytes_limit():
        return _take(nbytes).view(dtype).reshape(shape)
    return np.asarray(_Recycled(_take(nbytes), shape, dtype))


# Bytes of the source that a step of copy_transposed moves: a block of the source and of the
# destination stay in cache (8 channels of 10^6 samples: 9 ms instead of 19 in one copy).
_BLOCK_BYTES = 512 << 10


def copy_transposed(destination: np.ndarray, source: np.ndarray) -> None:
    """destination[...] = source.T for a 2-D source, a block of rows at a time: numpy's one
    copy walks one of the two arrays across its rows, a cache miss a value; blocks keep both
    in cache."""
    rows, columns = source.shape
    step = max(256, _BLOCK_BYTES // (8 * max(columns, 1)))
    if columns <= 1 or rows <= step:
        np.copyto(destination, source.T)
        return
    for start in range(0, rows, step):
        np.copyto(destination[:, start:start + step], source[start:start + step].T)


def split(real: np.ndarray, imaginary: np.ndarray, values: np.ndarray) -> None:
    """The parts of values, R-by-c and complex, into the C-order c-by-R planes real and
    imaginary: a block at a time, so that each value crosses from memory once."""
    if not values.flags.f_contiguous:
        copy_transposed(real, values.real)
        copy_transposed(imaginary, values.imag)
        return
    flat = values.reshape(-1, order="F")
    kelhost._copy_in_blocks([(real.reshape(-1), flat.real), (imaginary.reshape(-1), flat.imag)])


def gather(values: np.ndarray, real: np.ndarray, imaginary: np.ndarray) -> None:
    """The inverse of split, into values, column-major complex128."""
    flat = values.reshape(-1, order="F")
    kelhost._copy_in_blocks([(flat.real, real.reshape(-1)), (flat.imag, imaginary.reshape(-1))])
