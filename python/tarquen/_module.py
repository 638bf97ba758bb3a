"""Finding the built libraries, and loading the module."""
from __future__ import annotations

import os
import threading

import kelhost
from kelhost import builds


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
    return os.environ.get("TARQUEN_MODULE") or _installed("libtarquen.so", "TARQUEN",
                                                         ", or set TARQUEN_MODULE")


def filter_library_path() -> str:
    """Where the C library, libtarquen_filter.so, is: ``_lib`` inside this package, where
    ``pip install`` puts it, else the one of the build or installation this package belongs to."""
    return _installed("libtarquen_filter.so", "FILTER", "")


def _installed(file: str, name: str, hint: str) -> str:
    """The library file in _lib inside this package, else the one _built.py names name (see
    kelhost.builds)."""
    inside = os.path.join(os.path.dirname(os.path.abspath(__file__)), "_lib", file)
    if os.path.exists(inside):
        return inside
    built = builds.names("tarquen")
    if built is None:
        raise OSError(f"tarquen: cannot find {file}: put build/python on PYTHONPATH, install "
                      f"the package{hint}")
    return built[name]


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
