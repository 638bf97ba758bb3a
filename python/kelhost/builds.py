"""Which libraries the packages kelhost and tarquen use, as a _built.py file names them: the
one place that finds a build for both (kelhost.builds.names, require, checkout_version).

A build folder (build/python), cmake --install and pip install write _built.py beside each
package; pip install -e writes it into the checkout's python/ folder, naming the libraries of
its own build. The packages imported from a checkout's python/ folder (PYTHONPATH=python) use
the build folder that TARQUEN_BUILD_DIR names, else that _built.py, else the checkout's build/.
"""
from __future__ import annotations

import importlib
import os
import re

_packages = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The checkout whose python/ folder holds these packages; None for the copies in a build folder
# or an installation, which hold no CMakeLists.txt.
checkout = (os.path.dirname(_packages)
            if os.path.exists(os.path.join(_packages, "CMakeLists.txt"))
            and os.path.exists(os.path.join(_packages, "..", "CMakeLists.txt")) else None)


def names(package: str) -> dict[str, str] | None:
    """package's libraries, by the names its _built.py gives them (KR, KEL, TARQUEN, FILTER).

    Returns None for a copy outside a checkout that has no _built.py. In a checkout, raises
    OSError saying what to build when the libraries are not there."""
    folder = os.environ.get("TARQUEN_BUILD_DIR") if checkout else None
    if not folder:
        try:
            built = importlib.import_module(f"{package}._built")
        except ModuleNotFoundError:
            if checkout is None:
                return None
            folder = os.path.join(checkout, "build")
        else:
            found = {name: value for name, value in vars(built).items() if name.isupper()}
            if checkout:
                _require(package, found, f"pip install -e {checkout} again, or set "
                                         f"TARQUEN_BUILD_DIR to a build folder of the checkout")
            return found
    return _of_build_folder(os.path.abspath(folder), package,
                            "TARQUEN_BUILD_DIR" if os.environ.get("TARQUEN_BUILD_DIR") else
                            "the default; TARQUEN_BUILD_DIR names another")


def require(package: str) -> None:
    """ImportError, saying what to build, unless package's libraries are there."""
    try:
        names(package)
    except OSError as error:
        raise ImportError(str(error)) from None


def checkout_version() -> str:
    """The version the checkout's CMakeLists.txt declares, for a checkout no build has
    written tarquen/_version.py into."""
    if checkout is None:
        raise ImportError("tarquen: no tarquen/_version.py: the package is incomplete")
    with open(os.path.join(checkout, "CMakeLists.txt")) as cmake:
        return re.search(r"project\(tarquen VERSION ([0-9.]+)", cmake.read()).group(1)


def _of_build_folder(folder: str, package: str, named_by: str) -> dict[str, str]:
    build = f"cmake -S {checkout} -B {folder} && cmake --build {folder} -j4"
    listing = os.path.join(folder, "python", package, "_built.py")
    try:
        with open(listing) as source:
            text = source.read()
    except OSError:
        raise OSError(f"{package}: imported from {_packages}, the packages use a build of "
                      f"the checkout, and there is none in {folder} ({named_by}): build it with "
                      f"`{build}`, or set TARQUEN_BUILD_DIR to another build folder of the "
                      f"checkout") from None
    found = {}
    exec(compile(text, listing, "exec"), found)
    found = {name: value for name, value in found.items() if name.isupper()}
    _require(package, found, f"build them with `cmake --build {folder} -j4`")
    return found


def _require(package: str, found: dict[str, str], remedy: str) -> None:
    missing = [path for path in found.values() if not os.path.exists(path)]
    if missing:
        raise OSError(f"{package}: {', '.join(missing)} not there: {remedy}")
