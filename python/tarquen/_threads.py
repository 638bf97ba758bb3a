"""The thread runner: tasks on a pool of threads kept for later calls, the calling thread among
them, every error raised once after all have stopped."""
from __future__ import annotations

import itertools
import os
import threading
from concurrent.futures import ThreadPoolExecutor

_pool = None
_pool_size = 0
_pool_pid = None
_pool_lock = threading.Lock()


def _new_lock_in_child():
    """A child forked while another thread held _pool_lock would wait for it for ever; the
    pool's threads are not in the child, so _submit makes a new pool there."""
    global _pool_lock
    _pool_lock = threading.Lock()


os.register_at_fork(after_in_child=_new_lock_in_child)


def _submit(task, count: int) -> list:
    """task submitted count times to a pool of at least count threads, kept for later calls; a
    new pool after a fork. Submitted under the lock: a caller that grows the pool shuts the old
    one down, which refuses new tasks but runs those it has."""
    global _pool, _pool_size, _pool_pid
    with _pool_lock:
        if _pool is None or _pool_size < count or _pool_pid != os.getpid():
            if _pool is not None and _pool_pid == os.getpid():
                _pool.shutdown(wait=False)
            _pool = ThreadPoolExecutor(max_workers=count, thread_name_prefix="tarquen")
            _pool_size, _pool_pid = count, os.getpid()
        return [_pool.submit(task) for _ in range(count)]


def run(task, groups: list, threads: int) -> None:
    """task(group) for every group, on threads threads (the calling one among them), each
    taking the next group left when it is done. The error of the first group that failed is
    raised, once, after every thread has stopped; no new group starts after a failure. An
    interruption of the calling thread (KeyboardInterrupt) stops the groups not yet started
    and is raised once the others have stopped, for they write into the caller's result and
    read its copies until then."""
    if threads == 1:
        for group in groups:
            task(group)
        return
    following = itertools.count()
    failures = []

    def work():
        while not failures:
            index = next(following)
            if index >= len(groups):
                return
            try:
                task(groups[index])
            except BaseException as error:  # noqa: B902 - raised again by the caller
                failures.append((index, error))
                return

    others = _submit(work, threads - 1)
    try:
        work()
    except BaseException as error:  # noqa: B902 - raised below, once the others have stopped
        failures.append((-1, error))
    for other in others:
        while True:
            try:
                other.result()
                break
            except BaseException as error:  # noqa: B902 - an interruption while waiting
                failures.append((-1, error))
    if failures:
        raise min(failures, key=lambda failure: failure[0])[1]
