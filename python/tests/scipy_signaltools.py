"""Runs scipy's own test_signaltools.py, whole, from where scipy is installed, with tarquen's
sosfilt, sosfiltfilt and sosfilt_zi in scipy.signal's place: every one of its tests must pass.
Exits 77 (skipped) when this interpreter has no pytest or its scipy no tests.

    scipy_signaltools.py [PYTEST ARGUMENTS...]"""
import os
import sys

SWAPPED = ("sosfilt", "sosfiltfilt", "sosfilt_zi")


class SwappedIn:
    """A pytest plugin that refuses to run a test module still holding scipy's own functions:
    the module imports them from scipy.signal, which must hold tarquen's before it is imported."""

    def __init__(self, tarquen):
        self.tarquen = tarquen

    def pytest_collection_finish(self, session):
        modules = {item.module for item in session.items if getattr(item, "module", None)}
        for module in modules:
            for name in SWAPPED:
                if getattr(module, name, None) is not getattr(self.tarquen, name):
                    raise RuntimeError(f"{module.__name__}.{name} is not tarquen's: the test "
                                       f"module was imported before the swap")


def main(arguments):
    try:
        import pytest
        import scipy.signal
    except ImportError as missing:
        print(f"{sys.executable} has no {missing.name}: scipy's signal tests are skipped")
        return 77
    tests = os.path.join(os.path.dirname(scipy.signal.__file__), "tests",
                         "test_signaltools.py")
    if not os.path.exists(tests):
        print(f"scipy {scipy.__version__} is installed without its tests ({tests}): skipped")
        return 77
    import tarquen
    for name in SWAPPED:
        setattr(scipy.signal, name, getattr(tarquen, name))
    # Nothing written next to scipy's installed files: no cache, no bytecode.
    sys.dont_write_bytecode = True
    return pytest.main(["-q", "-p", "no:cacheprovider", tests, *arguments],
                       plugins=[SwappedIn(tarquen)])


if __name__ == "__main__":
    sys.exit(int(main(sys.argv[1:])))
