"""tarquen._native, the compiled face over the C library, where the build made it: in the
package itself once installed, else where the build's _built.py names it. None without it
(or with TARQUEN_NO_NATIVE set), and the library is called through ctypes alone."""
from __future__ import annotations

import importlib
import importlib.util
import os

from kelhost import builds


def _found():
    if os.environ.get("TARQUEN_NO_NATIVE"):
        return None
    try:
        return importlib.import_module(f"{__package__}._native")
    except ImportError:
        pass
    try:
        path = (builds.names("tarquen") or {}).get("NATIVE")
    except OSError:
        return None
    if not path or not os.path.exists(path):
        return None
    module_spec = importlib.util.spec_from_file_location(f"{__package__}._native", path)
    module = importlib.util.module_from_spec(module_spec)
    try:
        module_spec.loader.exec_module(module)
    except ImportError:
        return None
    return module


native = _found()
