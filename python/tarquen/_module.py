"""Finding and loading the built module."""
from __future__ import annotations

import os
import threading

import kelhost


def module_path() -> str:
    """Where the module, libtarquen.so, is.

    Returns
    -------
    path : str
        ``TARQUEN_MODULE`` when it is set; else ``_lib/libtarquen.so`` inside this package,
        where ``pip install`` puts it; else the module of the build or installation this
        package belongs to.

    Raises
    ------
    OSError
        When none of these is there.
    """
    path = os.environ.get("TARQUEN_MODULE")
    if path:
        return path
    inside = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_lib", "libtarquen.so")
    if os.path.exists(inside):
        return inside
    try:
        from . import _built
    except ImportError:
        raise OSError("tarquen: cannot find libtarquen.so: put build/python on PYTHONPATH, "
                      "install the package, or set TARQUEN_MODULE") from None
    return _built.TARQUEN


def filter_library_path() -> str:
    """Where the C library, libtarquen_filter.so, is: ``_lib`` inside this package, where
    ``pip install`` puts it, else the one of the build or installation this package belongs to."""
    inside = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_lib",
                          "libtarquen_filter.so")
    if os.path.exists(inside):
        return inside
    try:
        from . import _built
    except ImportError:
        raise OSError("tarquen: cannot find libtarquen_filter.so: put build/python on "
                      "PYTHONPATH or install the package") from None
    return _built.FILTER


_default = None
_default_lock = threading.Lock()


def loaded(module: "kelhost.Module | str | os.PathLike | None" = None) -> kelhost.Module:
    """module as a loaded kelhost.Module: itself, the module at that path, or, for None, the
    one at module_path(), loaded once for the process."""
    global _default
    if isinstance(module, kelhost.Module):
        return module
    if module is not None:
        return kelhost.load(module)
    found = _default
    if found is None:
        with _default_lock:
            if _default is None:
                _default = kelhost.load(module_path())
            found = _default
    return found
