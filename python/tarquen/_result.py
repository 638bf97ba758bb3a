"""New results. A large one lies in a memory map of its own, advised for huge pages, which goes
back to a short list of free maps once no array uses it, so that the next result of its size is
written into pages the process already has, instead of pages the kernel must find, clear and
fault in one by one while the filter writes them."""
from __future__ import annotations

import collections
import math
import mmap
import os
import threading
import weakref

import numpy as np

# Below this, numpy's own allocation: the C library keeps freed blocks of these sizes for reuse
# itself, and maps larger ones afresh every time.
_LEAST = 32 << 20
# Maps are whole huge pages, so that no part of a result lies in small pages.
_HUGE_PAGE = 2 << 20
# Bytes of free maps kept for reuse; the oldest are unmapped first.
_LIMIT = 256 << 20

_free = collections.deque()
_kept = 0  # bytes in _free
# Reentrant: a result dropped by the garbage collector while this thread holds the lock gives
# its map back from within.
_lock = threading.RLock()


def _new_lock_in_child():
    """A child forked while another thread held _lock would wait for it for ever."""
    global _lock
    _lock = threading.RLock()


os.register_at_fork(after_in_child=_new_lock_in_child)


def empty(shape: tuple, dtype, order: str = "C") -> np.ndarray:
    """An uninitialised writable array of shape and dtype in order ("C" or "F"), as np.empty
    gives; from _LEAST bytes on, in a reused or new map that is freed with its last array."""
    dtype = np.dtype(dtype)
    count = math.prod(shape)
    size = count * dtype.itemsize
    if size < _LEAST:
        return np.empty(shape, dtype, order)
    length = -(-size // _HUGE_PAGE) * _HUGE_PAGE
    block = _reused(length)
    if block is None:
        try:
            block = mmap.mmap(-1, length, flags=mmap.MAP_PRIVATE)
        except (AttributeError, OSError, TypeError, ValueError):
            return np.empty(shape, dtype, order)
        _advise(block, "MADV_HUGEPAGE")
    # Every array made from the result refers to this one (numpy stops at it when it follows a
    # view's bases, its own base being the map's), so it ends with the last of them.
    whole = np.frombuffer(block, dtype, count)
    weakref.finalize(whole, _returned, block).atexit = False
    return whole.reshape(shape, order=order)


def _reused(length: int) -> mmap.mmap | None:
    """The most recently freed map of length bytes, taken off the list; None if there is none."""
    global _kept
    with _lock:
        for index in range(len(_free) - 1, -1, -1):
            if len(_free[index]) == length:
                block = _free[index]
                del _free[index]
                _kept -= length
                return block
    return None


def _returned(block: mmap.mmap) -> None:
    """block, which no array uses any more, kept for reuse, its pages the kernel's to take back
    if it runs short before they are written again; the oldest maps beyond _LIMIT dropped, which
    unmaps them."""
    global _kept
    if len(block) > _LIMIT:
        return
    _advise(block, "MADV_FREE")
    with _lock:
        _free.append(block)
        _kept += len(block)
        while _kept > _LIMIT:
            _kept -= len(_free.popleft())


def _advise(block: mmap.mmap, name: str) -> None:
    """block.madvise with the advice called name, where this Python and kernel have it."""
    advice = getattr(mmap, name, None)
    if advice is not None:
        try:
            block.madvise(advice)
        except (OSError, ValueError):
            pass
