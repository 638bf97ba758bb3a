"""Runs the Python host's tests; exits 77 (skipped) when this interpreter has no numpy."""
import os
import sys
import unittest


# Guarded: worker processes that a test starts import this file again as they begin.
if __name__ == "__main__":
    try:
        import numpy  # noqa: F401
    except ImportError:
        print(f"{sys.executable} has no numpy: the Python host's tests are skipped")
        sys.exit(77)

    here = os.path.dirname(os.path.abspath(__file__))
    suite = unittest.defaultTestLoader.discover(here, pattern="test_*.py", top_level_dir=here)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
